#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <vector>

// What the printer text device needs to know of the font, in device units.
class PrintFontMetrics
{
public:
    virtual ~PrintFontMetrics() = default;
    // The advance of a run of text as it is drawn.
    virtual int width(QStringView text) const = 0;
    virtual int averageCharWidth() const = 0;
    // The height of a run of text as it is drawn.
    virtual int textHeight(QStringView text) const = 0;
    // The height of the font's character cell, used for a line without text.
    virtual int charHeight() const = 0;
};

// A piece of text at its place on a page: (x, y) is its top-left corner, measured from
// the top-left corner of the page's printable area.
struct PrintRun
{
    int x = 0;
    int y = 0;
    QString text;

    bool operator==(const PrintRun &other) const = default;
};

struct PrintPage
{
    std::vector<PrintRun> runs;
};

// The printer as a text device: text written to it is laid out line by line, top to
// bottom, page after page, over a printable area of the given size.
//
// - Every line starts at the left edge of the printable area.
// - A line that does not fit is broken after its last character that still fits; a
//   character wider than the page still takes a line of its own.
// - A tab advances to the next tab stop, one every eight average character widths; from
//   one device unit before a stop it moves on to the stop after it. A tab that passes
//   the right edge starts a new line.
// - A form feed starts a new page at once, a CR does nothing, a LF ends the line.
// - A line is as high as its tallest text plus 2 units, or the character height when
//   it holds no text.
// - When the position has moved below the page height less twice the height of the
//   line just ended (nothing taken off for a line without text), the next line goes to
//   the top of a new page.
class PrintLayout
{
public:
    PrintLayout(const PrintFontMetrics &metrics, int pageWidth, int pageHeight);

    void write(QStringView text);
    // The text followed by a line break.
    void writeLine(QStringView text);

    // The pages so far; there is always at least one.
    const std::vector<PrintPage> &pages() const { return m_pages; }

private:
    void writeText(QStringView text);
    void tab();
    void endLine();
    void formFeed();
    void startPendingPage();
    // How many UTF-16 units of `text`, whole characters only, fit between the position
    // and the right edge.
    qsizetype fittingLength(QStringView text) const;
    int advance(QStringView cluster) const;
    int width(QStringView text) const;

    const PrintFontMetrics &m_metrics;
    const int m_pageWidth;
    const int m_pageHeight;
    const int m_tabWidth;
    std::vector<PrintPage> m_pages;
    int m_x = 0;
    int m_y = 0;
    // Height of the tallest text on the current line plus 2; 0 while it has no text.
    int m_lineHeight = 0;
    // The current page is full: the next line starts a new one.
    bool m_pageBreakPending = false;

    mutable std::array<int, 128> m_asciiAdvance;
    mutable QHash<QString, int> m_advance;
};

// Which pages go to the printer, in order, as indices into the pages (from 0): all of
// them or pages `fromPage` to `toPage` (counted from 1; 0 and 0 mean all), last page
// first when asked, and `copies` times, collated (whole printouts one after the other)
// or not (each page `copies` times). Empty when the range holds no page.
std::vector<int> printedPageOrder(int pageCount, int fromPage, int toPage, int copies, bool collate,
                                  bool lastPageFirst);
