// The printing module: the Print command's printer, its dialog and its job, loaded on the
// first print (see printing/PrintInterface.h).

#include "base/Error.h"
#include "files/AcceptedName.h"
#include "files/AtomicFile.h"
#include "print/PrintJob.h"
#include "print/PrintLayout.h"
#include "printing/PrintInterface.h"

#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstring>
#include <exception>
#include <type_traits>

namespace {

// A PDF file is replaced only by the whole printout: a failure leaves what was there.
void writePdfFile(const QByteArray &name, const QByteArray &document)
{
    switch (vorlin::replaceFile(name, document)) {
    case vorlin::WriteResult::Written:
        return;
    case vorlin::WriteResult::CannotCreate:
        throw vorlin::Error("Cannot create file " + name.toStdString());
    case vorlin::WriteResult::WriteFailed:
        throw vorlin::Error("Cannot write file " + name.toStdString());
    }
}

// Qt's print dialog on `printer`; false when the user cancels.
bool runPrintDialog(QWidget *parent, QPrinter &printer)
{
    // Qt's dialog selects a print queue as it is built, and so turns a printer set to a PDF
    // file back to that queue: the user's last choice is given back before the dialog
    // shows, which then selects the file again.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString file = printer.outputFileName();
    QPrintDialog dialog(&printer, parent);
    if (toFile && printer.outputFormat() != QPrinter::PdfFormat) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
    return dialog.exec() == QDialog::Accepted;
}

class Session final : public vorlin::PrintSession
{
public:
    std::optional<std::string> print(const vorlin::PrintOrder &order) override
    {
        // Nothing is thrown back into the program: it gets the message.
        const std::string failed = "The print job could not be completed";
        try {
            printOrThrow(order);
            return std::nullopt;
        } catch (const std::exception &e) {
            return *e.what() ? std::string(e.what()) : failed;
        } catch (...) {
            return failed;
        }
    }

private:
    void printOrThrow(const vorlin::PrintOrder &order)
    {
        if (!m_printer)
            m_printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        const std::shared_ptr<QPrinter> keep = m_printer;
        QPrinter &printer = *keep;
        printer.setDocName(QString());
        // Without a printer the dialog offers only a PDF file, and without a name for it
        // the user could not print at all on some platforms: propose one beside the
        // document, until the user has chosen a name of their own.
        if (QPrinterInfo::availablePrinterNames().isEmpty() &&
            (printer.outputFileName().isEmpty() ||
             vorlin::acceptedName(m_proposedPdfName, printer.outputFileName()) ==
                 m_proposedPdfName)) {
            m_proposedPdfName = order.proposedPdfName;
            printer.setOutputFileName(QFile::decodeName(m_proposedPdfName));
        }
        if (!order.setUpPrinter(printer, [&] { return runPrintDialog(order.window, printer); }))
            return;
        // The proposal, when taken, is written under its own bytes, which the printer's
        // name of the file cannot hold when they are not valid text.
        const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
        const QByteArray pdfFile =
            toFile ? vorlin::acceptedName(m_proposedPdfName, printer.outputFileName())
                   : QByteArray();
        // The dialog asked before replacing the file it knows by its readable name; a file
        // whose name's bytes it could not show is asked about here, and No prints nothing.
        if (toFile && vorlin::replacesUnasked(pdfFile, printer.outputFileName()) &&
            !order.askToReplace(QFileInfo(printer.outputFileName()).fileName()))
            return;

        PrintJob job(printer, order.font, order.colour);
        PrintLayout layout(job.metrics(), job.pageWidth(), job.pageHeight());
        layout.writeLine(u" ");
        for (const QString &line : order.lines())
            layout.writeLine(line);
        try {
            job.print(layout.pages());
        } catch (...) {
            // Qt leaves a printer whose job could not start busy for good: the next print
            // gets a fresh one.
            if (printer.printerState() != QPrinter::Idle)
                m_printer.reset();
            throw;
        }
        if (toFile)
            writePdfFile(pdfFile, job.pdfDocument());
    }

    std::shared_ptr<QPrinter> m_printer;
    QByteArray m_proposedPdfName;
};

class Module final : public vorlin::PrintModule
{
public:
    std::unique_ptr<vorlin::PrintSession> newSession() override
    {
        return std::make_unique<Session>();
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) vorlin::PrintModule *
vorlin_print_module(const char *build)
{
    static Module module;
    return build && std::strcmp(build, VORLIN_PRINT_MODULE_BUILD) == 0 ? &module : nullptr;
}
static_assert(std::is_same_v<decltype(&vorlin_print_module), VorlinPrintModuleEntry>);
