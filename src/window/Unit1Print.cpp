// The Print command: the text area's lines as they are shown, in its font, through the
// printer as a text device.

#include "settings/AtomicFile.h"
#include "text/Error.h"
#include "window/AcceptedName.h"
#include "window/ByteTextEdit.h"
#include "window/Prompts.h"
#include "window/Unit1.h"
#include "window/print/PrintJob.h"
#include "window/print/PrintLayout.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>

const QString TMainForm::PrintMargin = QStringLiteral("          ");

namespace {

// Text lighter than this would barely show on paper.
constexpr int LightestInk = 160;

// A PDF file is replaced only by the whole printout: a failure leaves what was there.
void writePdfFile(const QByteArray &name, const QByteArray &document)
{
    switch (vorlin::replaceFile(name, document, true)) {
    case vorlin::WriteResult::Written:
        return;
    case vorlin::WriteResult::CannotCreate:
        throw vorlin::Error("Cannot create file " + name.toStdString());
    case vorlin::WriteResult::WriteFailed:
        throw vorlin::Error("Cannot write file " + name.toStdString());
    }
}

} // namespace

void TMainForm::createPrinting()
{
    connectCommand(print1, &TMainForm::print1Click);
}

void TMainForm::SpeedButton3Click()
{
    print1->trigger();
}

QByteArray TMainForm::proposedPdfName() const
{
    const QByteArray current = currentFileName();
    if (current.isEmpty())
        return QFile::encodeName(QDir::home().filePath(QStringLiteral("print.pdf")));
    // Beside the document, named as it is without its extension; the name of a hidden
    // file (".hidden") is all name.
    const QByteArray document = vorlin::absoluteName(current);
    const qsizetype nameStart = document.lastIndexOf('/') + 1;
    const qsizetype dot = document.lastIndexOf('.');
    return (dot > nameStart ? document.left(dot) : document) + ".pdf";
}

void TMainForm::print1Click()
{
    if (!m_printer)
        m_printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    const std::shared_ptr<QPrinter> keep = m_printer;
    QPrinter &printer = *keep;
    printer.setDocName(QString());
    // Without a printer the dialog offers only a PDF file, and without a name for it the
    // user could not print at all on some platforms: propose one beside the document,
    // until the user has chosen a name of their own.
    if (QPrinterInfo::availablePrinterNames().isEmpty() &&
        (printer.outputFileName().isEmpty() ||
         vorlin::acceptedName(m_proposedPdfName, printer.outputFileName()) == m_proposedPdfName)) {
        m_proposedPdfName = proposedPdfName();
        printer.setOutputFileName(QFile::decodeName(m_proposedPdfName));
    }
    if (!m_prompts.setUpPrinter(this, printer))
        return;
    // The proposal, when taken, is written under its own bytes, which the printer's name
    // of the file cannot hold when they are not valid text.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QByteArray pdfFile =
        toFile ? vorlin::acceptedName(m_proposedPdfName, printer.outputFileName()) : QByteArray();

    // The text area's font: name, size and style, and its colour unless that would not
    // show on paper (a light text colour of a dark desktop theme).
    QFont font = Memo1->font();
    if (font.pointSizeF() <= 0 && font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / Memo1->logicalDpiY());
    QColor colour = Memo1->palette().color(QPalette::Text);
    if (qGray(colour.rgb()) > LightestInk)
        colour = Qt::black;

    PrintJob job(printer, font, colour);
    PrintLayout layout(job.metrics(), job.pageWidth(), job.pageHeight());
    layout.writeLine(u" ");
    for (QString line : Memo1->shownLines()) {
        // A line separator ends a shown line: the line break is the printout's own.
        line.remove(QChar(QChar::LineSeparator));
        layout.writeLine(PrintMargin + ByteTextEdit::readable(line));
    }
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
