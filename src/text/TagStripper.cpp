#include "text/TagStripper.h"

#include "text/LargeBuffer.h"

#include <algorithm>

namespace vorlin {

namespace {
// The kernel writes into a small buffer that stays in the cache, and the kept bytes are
// appended from there (a string offers no room that is not filled first). Measured here,
// larger pieces were slower: copies of a few kilobytes take a slower path in memcpy.
constexpr std::size_t PieceSize = 1024;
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

std::string strip(std::string_view text)
{
    std::string out;
    reserveLarge(out, text.size());
    TagStripper stripper;
    stripper.feed(text, out);
    return out;
}

} // namespace vorlin
