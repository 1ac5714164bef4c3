#include "print/PrintLayout.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

constexpr char16_t Tab = 9;
constexpr char16_t LineFeed = 10;
constexpr char16_t FormFeed = 12;
constexpr char16_t CarriageReturn = 13;
constexpr int TabStopChars = 8;
// Extra height of a line with text over the text itself.
constexpr int LineSpacing = 2;

bool isControl(char16_t c)
{
    return c == Tab || c == LineFeed || c == FormFeed || c == CarriageReturn;
}

// No character below U+0300 combines with its neighbours, so there every UTF-16 unit is
// a character of its own; elsewhere a character may be a surrogate pair or a letter
// with combining marks, which must never be split.
qsizetype nextCharacterEnd(QStringView text, qsizetype pos)
{
    if (text[pos].unicode() < 0x300 && (pos + 1 == text.size() || text[pos + 1].unicode() < 0x300))
        return pos + 1;
    // A character longer than this window is cut at its end; none is in real text.
    const QStringView window = text.sliced(pos, std::min<qsizetype>(text.size() - pos, 64));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    const qsizetype next = finder.toNextBoundary();
    return next > 0 ? pos + next : pos + window.size();
}

} // namespace

PrintLayout::PrintLayout(const PrintFontMetrics &metrics, int pageWidth, int pageHeight)
    : m_metrics(metrics), m_pageWidth(pageWidth), m_pageHeight(pageHeight),
      m_tabWidth(std::max(1, TabStopChars * metrics.averageCharWidth())), m_pages(1)
{
    m_asciiAdvance.fill(-1);
}

void PrintLayout::writeLine(QStringView text)
{
    write(text);
    write(u"\r\n");
}

void PrintLayout::write(QStringView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isControl(c))
            continue;
        writeText(text.sliced(start, i - start));
        start = i + 1;
        switch (c) {
        case Tab:
            tab();
            break;
        case LineFeed:
            endLine();
            break;
        case FormFeed:
            formFeed();
            break;
        default: // a CR does nothing
            break;
        }
    }
    writeText(text.sliced(start));
}

void PrintLayout::writeText(QStringView text)
{
    while (!text.isEmpty()) {
        startPendingPage();
        qsizetype length = fittingLength(text);
        if (length == 0) {
            if (m_x > 0) {
                endLine();
                continue;
            }
            // Wider than the page: it still takes a line of its own, or this never ends.
            length = nextCharacterEnd(text, 0);
        }
        const QStringView piece = text.first(length);
        m_pages.back().runs.push_back({m_x, m_y, piece.toString()});
        m_lineHeight = std::max(m_lineHeight, m_metrics.textHeight(piece) + LineSpacing);
        m_x += width(piece);
        text = text.sliced(length);
        if (!text.isEmpty())
            endLine();
    }
}

void PrintLayout::tab()
{
    startPendingPage();
    const int stop = ((m_x + 1) / m_tabWidth + 1) * m_tabWidth;
    if (stop > m_pageWidth)
        endLine();
    else
        m_x = stop;
}

void PrintLayout::endLine()
{
    startPendingPage();
    const bool hasText = m_lineHeight > 0;
    m_y += hasText ? m_lineHeight : m_metrics.charHeight();
    m_x = 0;
    // A line without text takes nothing off the page height.
    if (m_y > m_pageHeight - 2 * m_lineHeight) {
        m_pageBreakPending = true;
        m_y = 0;
    }
    m_lineHeight = 0;
}

void PrintLayout::formFeed()
{
    startPendingPage();
    m_pages.emplace_back();
    m_x = 0;
    m_y = 0;
    m_lineHeight = 0;
}

void PrintLayout::startPendingPage()
{
    // A full page is followed by a new one only when something comes after it, so that
    // a printout that ends with a full page has no blank sheet after it.
    if (m_pageBreakPending) {
        m_pages.emplace_back();
        m_pageBreakPending = false;
    }
}

qsizetype PrintLayout::fittingLength(QStringView text) const
{
    const int room = m_pageWidth - m_x;
    if (room < 0)
        return 0;
    // Estimate from the characters' own advances, so that a long line costs no more
    // than one walk over the characters that fit.
    std::vector<qsizetype> ends;
    qsizetype end = 0;
    int sum = 0;
    while (end < text.size()) {
        const qsizetype next = nextCharacterEnd(text, end);
        sum += advance(text.sliced(end, next - end));
        if (sum > room)
            break;
        end = next;
        ends.push_back(end);
    }
    // A run is drawn as a whole and may come out a little wider or narrower than its
    // characters one by one (kerning, rounding): settle the estimate on the run's width.
    bool shortened = false;
    while (!ends.empty() && width(text.first(ends.back())) > room) {
        ends.pop_back();
        shortened = true;
    }
    qsizetype fit = ends.empty() ? 0 : ends.back();
    if (!shortened) {
        while (fit < text.size()) {
            const qsizetype next = nextCharacterEnd(text, fit);
            if (width(text.first(next)) > room)
                break;
            fit = next;
        }
    }
    return fit;
}

int PrintLayout::advance(QStringView character) const
{
    if (character.size() == 1 && character[0].unicode() < m_asciiAdvance.size()) {
        int &cached = m_asciiAdvance[character[0].unicode()];
        if (cached < 0)
            cached = m_metrics.width(character);
        return cached;
    }
    const QString key = character.toString();
    auto it = m_advance.constFind(key);
    if (it == m_advance.constEnd())
        it = m_advance.insert(key, m_metrics.width(character));
    return it.value();
}

int PrintLayout::width(QStringView text) const
{
    return m_metrics.width(text);
}

std::vector<int> printedPageOrder(int pageCount, int fromPage, int toPage, int copies, bool collate,
                                  bool lastPageFirst)
{
    int first = 1;
    int last = pageCount;
    if (fromPage > 0 || toPage > 0) {
        first = std::max(1, fromPage);
        if (toPage > 0)
            last = std::min(toPage, pageCount);
    }
    std::vector<int> chosen;
    for (int page = first; page <= last; ++page)
        chosen.push_back(page - 1);
    if (lastPageFirst)
        std::reverse(chosen.begin(), chosen.end());

    copies = std::max(1, copies);
    std::vector<int> order;
    order.reserve(chosen.size() * std::size_t(copies));
    if (collate) {
        for (int copy = 0; copy < copies; ++copy)
            order.insert(order.end(), chosen.begin(), chosen.end());
    } else {
        for (int page : chosen)
            order.insert(order.end(), std::size_t(copies), page);
    }
    return order;
}
