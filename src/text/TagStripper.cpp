#include "text/TagStripper.h"

#include <cstring>

namespace vorlin {

void TagStripper::feed(std::string_view in, std::string &out)
{
    const char *p = in.data();
    const char *const end = p + in.size();
    bool inside = m_inside;
    while (p < end) {
        if (inside) {
            // Everything up to the next '>' goes, the '>' too; another '<' changes nothing.
            const auto *gt = static_cast<const char *>(std::memchr(p, '>', size_t(end - p)));
            if (!gt) {
                p = end;
                break;
            }
            p = gt + 1;
            inside = false;
        } else {
            const auto *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
            const char *stop = lt ? lt : end;
            out.append(p, size_t(stop - p));
            if (!lt) {
                p = end;
                break;
            }
            p = lt + 1;
            inside = true;
        }
    }
    m_inside = inside;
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
