#include "text/TagStripper.h"

#include "text/LargeBuffer.h"

#include <algorithm>

namespace vorlin {

namespace {
// The kernel writes into a small buffer that stays in the cache, and the kept bytes are
// appended from there (a string offers no room that is not filled first). Measured here,
// larger pieces were slower: copies of a few kilobytes take a slower path in memcpy.
constexpr std::size_t PieceSize = 1024;
// The block size of the fastest plain-run kernels.
constexpr std::size_t PlainBlock = 64;
} // namespace

void TagStripper::feed(std::string_view in, std::string &out)
{
    const char *p = in.data();
    std::size_t left = in.size();
    char buffer[PieceSize];
    while (left > 0) {
        const std::size_t piece = std::min(left, PieceSize);
        const std::size_t kept = m_kernels->strip(p, piece, buffer, m_inside);
        out.append(buffer, kept);
        p += piece;
        left -= piece;
    }
}

std::size_t LoadedTextStripper::feed(std::string_view in, char *out)
{
    const char *p = in.data();
    const char *const end = p + in.size();
    char *o = out;
    while (p < end && !m_lines.ended()) {
        if (m_lines.atPlainRun()) {
            std::size_t kept = 0;
            std::size_t taken =
                m_kernels->stripPlainRun(p, std::size_t(end - p), o, kept, m_inside);
            o += kept;
            // A run cut between a CR and its LF takes the LF too, so that line reading
            // never sees a LF that another way has already given its CR.
            if (taken != 0 && p[taken - 1] == '\r') {
                o += m_kernels->strip(p + taken, 1, o, m_inside);
                ++taken;
            }
            m_lines.passedPlainRun(std::string_view(p, taken));
            p += taken;
            if (p == end)
                break;
        }
        // The bytes where the plain run stopped, one block's worth, through line reading
        // and then the strip kernel; the plain run is tried again after them.
        const std::size_t piece = std::min(std::size_t(end - p), PlainBlock);
        o += stripLines(std::string_view(p, piece), o);
        p += piece;
    }
    return std::size_t(o - out);
}

std::size_t LoadedTextStripper::finish(char *out)
{
    m_loaded.clear();
    m_lines.finish(m_loaded);
    return m_kernels->strip(m_loaded.data(), m_loaded.size(), out, m_inside);
}

std::size_t LoadedTextStripper::stripLines(std::string_view in, char *out)
{
    m_loaded.clear();
    m_lines.feed(in, m_loaded);
    return m_kernels->strip(m_loaded.data(), m_loaded.size(), out, m_inside);
}

std::string strip(std::string_view text)
{
    std::string out;
    reserveLarge(out, text.size());
    TagStripper stripper;
    stripper.feed(text, out);
    return out;
}

} // namespace vorlin
