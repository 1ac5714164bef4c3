#pragma once

#include "print/PrintLayout.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <memory>
#include <vector>

class QBuffer;
class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

// The font metrics of a paint device, the printer's own and never the screen's.
class PaintDeviceFontMetrics : public PrintFontMetrics
{
public:
    PaintDeviceFontMetrics(const QFont &font, QPaintDevice *device);

    int width(QStringView text) const override;
    int averageCharWidth() const override;
    int textHeight(QStringView text) const override;
    int charHeight() const override;
    int ascent() const { return m_metrics.ascent(); }

private:
    QFontMetrics m_metrics;
};

// One print job on the printer chosen in the print dialog: draws laid-out pages in a
// font and colour.
//
// The document is drawn into memory as PDF, on the page and printable area of the
// chosen printer. For a PDF file the whole document is made, and the caller writes it
// (under the bytes of the name it proposed, which the printer's text form may not hold),
// so that a failed job never leaves a cut-off file behind or reports success for a file
// that was not written; a CUPS queue gets the document as one job, and a queue that
// refuses it is an error.
class PrintJob
{
public:
    // Throws vorlin::Error when no printer is selected; starts nothing yet.
    PrintJob(QPrinter &printer, const QFont &font, const QColor &colour);
    ~PrintJob();
    PrintJob(const PrintJob &) = delete;
    PrintJob &operator=(const PrintJob &) = delete;

    const PaintDeviceFontMetrics &metrics() const { return *m_metrics; }
    // The printable area, in device units.
    int pageWidth() const;
    int pageHeight() const;

    // Starts the job, draws the pages the print dialog chose and ends the job; the
    // device is closed in every case once the job has started. Throws vorlin::Error
    // when the job cannot start, nothing of it is to be printed, or it fails (with the
    // print server's reason when the queue did not take it).
    void print(const std::vector<PrintPage> &pages);
    // For a PDF file, once print() has made it: the whole document, for the file.
    const QByteArray &pdfDocument() const;

private:
    // Draws the pages in `order` on the device; false when the device failed.
    bool drawPages(const std::vector<PrintPage> &pages, const std::vector<int> &order,
                   const QString &startError);

    QPrinter &m_printer;
    QFont m_font;
    QColor m_colour;
    std::unique_ptr<QBuffer> m_pdfBuffer;
    std::unique_ptr<QPdfWriter> m_pdfWriter;
    QPagedPaintDevice *m_device = nullptr;
    std::unique_ptr<PaintDeviceFontMetrics> m_metrics;
};
