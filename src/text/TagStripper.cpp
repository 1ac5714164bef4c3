#include "text/TagStripper.h"

#include <algorithm>

namespace vorlin {

namespace {
// The output grows by one piece at a time: growing a string fills the new bytes first, and
// a piece this small is still in the cache when the kernel overwrites it.
constexpr std::size_t PieceSize = 16 * 1024;
} // namespace

void TagStripper::feed(std::string_view in, std::string &out)
{
    const char *p = in.data();
    std::size_t left = in.size();
    while (left > 0) {
        const std::size_t piece = std::min(left, PieceSize);
        const std::size_t start = out.size();
        out.resize(start + piece);
        const std::size_t kept = m_kernels->strip(p, piece, out.data() + start, m_inside);
        out.resize(start + kept);
        p += piece;
        left -= piece;
    }
}

std::string strip(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    TagStripper stripper;
    stripper.feed(text, out);
    return out;
}

} // namespace vorlin
