/*
 * Plain runs are copied whole, and only the stop bytes are handled singly. A CR is held back as a
 * flag, since its LF may come only with the next piece.
 */
#include "cli/LineBreaks.h"

namespace vorlin::cli {

namespace {
// The bytes that end a plain run: the two line-break bytes, then NUL.
constexpr std::string_view Stops("\r\n\0", 3);
} // namespace

void LineBreaks::feed(std::string_view in, std::string &out)
{
    if (m_ended)
        return;
    const std::string_view stops = Stops.substr(0, m_stopAtNul ? 3 : 2);
    std::size_t i = 0;
    while (i < in.size()) {
        // Settles the held CR: "a\r" then "\nb" gives one break, "a\r" then "b" also one, with the
        // b kept.
        if (m_afterCr) {
            m_afterCr = false;
            out += m_lineBreak;
            if (in[i] == '\n') {
                ++i;
                continue;
            }
        }
        const std::size_t next = in.find_first_of(stops, i);
        const std::size_t end = next == std::string_view::npos ? in.size() : next;
        out.append(in.data() + i, end - i);
        if (end == in.size())
            break;
        const char c = in[end];
        i = end + 1;
        if (c == '\r') {
            m_afterCr = true;
        } else if (c == '\n') {
            out += m_lineBreak;
        } else {
            m_ended = true;
            return;
        }
    }
}

void LineBreaks::finish(std::string &out)
{
    if (m_afterCr && !m_ended)
        out += m_lineBreak;
    // Both flags are cleared so that nothing carries over into the next text.
    m_afterCr = false;
    m_ended = false;
}

} // namespace vorlin::cli
