// The Print command: the text area's lines as they are shown, in its font, through the
// printer as a text device.

#include "window/ByteTextEdit.h"
#include "window/Prompts.h"
#include "window/Unit1.h"
#include "window/print/PrintJob.h"
#include "window/print/PrintLayout.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

const QString TMainForm::PrintMargin = QStringLiteral("          ");

namespace {

// Text lighter than this would barely show on paper.
constexpr int LightestInk = 160;

} // namespace

void TMainForm::createPrinting()
{
    connectCommand(print1, &TMainForm::print1Click);
}

void TMainForm::SpeedButton3Click()
{
    print1->trigger();
}

QString TMainForm::proposedPdfName() const
{
    if (CurrentFile.isEmpty())
        return QDir::home().filePath(QStringLiteral("print.pdf"));
    const QFileInfo current(CurrentFile);
    return current.absoluteDir().filePath(current.completeBaseName() + QStringLiteral(".pdf"));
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
        (printer.outputFileName().isEmpty() || printer.outputFileName() == m_proposedPdfName)) {
        m_proposedPdfName = proposedPdfName();
        printer.setOutputFileName(m_proposedPdfName);
    }
    if (!m_prompts.setUpPrinter(this, printer))
        return;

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
}
