/*
 * Grows a string's room, then advises the kernel about the whole pages inside it when that room is
 * large.
 */
#include "text/LargeBuffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace vorlin {

namespace {
constexpr std::size_t HugePageWorthwhile = 4u << 20;
} // namespace

void reserveLarge(std::string &text, std::size_t size)
{
    text.reserve(size);
#ifdef MADV_HUGEPAGE
    if (text.capacity() < HugePageWorthwhile)
        return;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    // Both ends are rounded inwards: madvise needs a page-aligned start, and the pages at the
    // edges may also hold other heap data.
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + text.capacity()) & ~(page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#endif
}

} // namespace vorlin
