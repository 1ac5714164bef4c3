#include "print/PrintJob.h"

#include "base/Error.h"
#include "print/CupsJob.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace {

vorlin::Error error(const QString &message)
{
    return vorlin::Error(message.toLocal8Bit().toStdString());
}

} // namespace

PaintDeviceFontMetrics::PaintDeviceFontMetrics(const QFont &font, QPaintDevice *device)
    : m_metrics(font, device)
{
}

int PaintDeviceFontMetrics::width(QStringView text) const
{
    return m_metrics.horizontalAdvance(text.toString());
}

int PaintDeviceFontMetrics::averageCharWidth() const
{
    return m_metrics.averageCharWidth();
}

int PaintDeviceFontMetrics::textHeight(QStringView) const
{
    return m_metrics.height();
}

int PaintDeviceFontMetrics::charHeight() const
{
    return m_metrics.height();
}

PrintJob::PrintJob(QPrinter &printer, const QFont &font, const QColor &colour)
    : m_printer(printer), m_font(font), m_colour(colour)
{
    // Without a printer, Qt's printer prints to a PDF file that has no name yet.
    const bool noPrinter = printer.outputFormat() == QPrinter::PdfFormat
                               ? printer.outputFileName().isEmpty()
                               : printer.printerName().isEmpty();
    if (noPrinter)
        throw error(QStringLiteral("There is no default printer currently selected"));
    // Both a PDF file and a printer get the document made in memory first: the file is
    // replaced only by a whole document, and the printer's queue gets it in one piece
    // from our own hands, so that its answer can be read (Qt's printer drops it).
    // The printer's page layout carries the printable area of the queue's driver.
    m_pdfBuffer = std::make_unique<QBuffer>();
    m_pdfBuffer->open(QIODevice::WriteOnly);
    m_pdfWriter = std::make_unique<QPdfWriter>(m_pdfBuffer.get());
    m_pdfWriter->setResolution(printer.resolution());
    m_pdfWriter->setPageLayout(printer.pageLayout());
    m_pdfWriter->setTitle(printer.docName());
    m_pdfWriter->setCreator(printer.creator());
    m_pdfWriter->setPdfVersion(printer.pdfVersion());
    if (printer.colorMode() == QPrinter::GrayScale) {
        const int gray = qGray(m_colour.rgb());
        m_colour = QColor(gray, gray, gray);
    }
    m_device = m_pdfWriter.get();
    m_metrics = std::make_unique<PaintDeviceFontMetrics>(m_font, m_device);
}

PrintJob::~PrintJob() = default;

int PrintJob::pageWidth() const
{
    return m_device->width();
}

int PrintJob::pageHeight() const
{
    return m_device->height();
}

void PrintJob::print(const std::vector<PrintPage> &pages)
{
    const bool ranged = m_printer.printRange() == QPrinter::PageRange;
    const bool toFile = m_printer.outputFormat() == QPrinter::PdfFormat;
    // A file gets every copy drawn; a print server makes the copies itself.
    const int copies = toFile ? m_printer.copyCount() : 1;
    const std::vector<int> order = printedPageOrder(
        int(pages.size()), ranged ? m_printer.fromPage() : 0, ranged ? m_printer.toPage() : 0,
        copies, m_printer.collateCopies(), m_printer.pageOrder() == QPrinter::LastPageFirst);
    if (order.empty()) {
        const QString total = pages.size() == 1 ? QStringLiteral("1 page")
                                                : QStringLiteral("%1 pages").arg(pages.size());
        throw error(QStringLiteral("Pages %1 to %2 are not in the printout, which has %3")
                        .arg(m_printer.fromPage())
                        .arg(m_printer.toPage())
                        .arg(total));
    }
    if (toFile) {
        if (!drawPages(pages, order,
                       QStringLiteral("Cannot create file %1").arg(m_printer.outputFileName())))
            throw error(QStringLiteral("The print job could not be completed"));
        return;
    }
    if (!drawPages(pages, order, QStringLiteral("Printer selected is not valid")))
        throw error(QStringLiteral("The print job could not be completed"));
    submitCupsJob(m_printer, m_pdfBuffer->data());
}

const QByteArray &PrintJob::pdfDocument() const
{
    return m_pdfBuffer->data();
}

bool PrintJob::drawPages(const std::vector<PrintPage> &pages, const std::vector<int> &order,
                         const QString &startError)
{
    QPainter painter;
    if (!painter.begin(m_device))
        throw error(startError);
    bool written = true;
    try {
        painter.setFont(m_font);
        painter.setPen(m_colour);
        const int ascent = m_metrics->ascent();
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i > 0 && !m_device->newPage()) {
                written = false;
                break;
            }
            // Runs hold no tabs or line breaks, which drawText would act on itself.
            for (const PrintRun &run : pages[std::size_t(order[i])].runs)
                painter.drawText(QPoint(run.x, run.y + ascent), run.text);
        }
    } catch (...) {
        painter.end();
        throw;
    }
    // Ending the job sends what was drawn, also after a failure.
    const bool ended = painter.end();
    return written && ended;
}
