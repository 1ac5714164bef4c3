#include "text/TextKernels.h"

#include "text/TextKernelsImpl.h"

#include <array>

namespace vorlin {

namespace {

struct KernelList
{
    std::array<TextKernels, 3> items{};
    std::size_t count = 0;

    void add(const TextKernels &k) { items[count++] = k; }
};

KernelList detectKernels()
{
    KernelList list;
    list.add({"portable", kernels::stripPortable, kernels::plainRunPortable});
#ifdef VORLIN_X86_KERNELS
    // libgcc's checks also make sure the system saves the wider registers.
    __builtin_cpu_init();
    const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt && __builtin_cpu_supports("avx2"))
        list.add({"avx2", kernels::stripAvx2, kernels::plainRunAvx2});
    if (popcnt && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi2"))
        list.add({"avx512", kernels::stripAvx512, kernels::plainRunAvx512});
#endif
    return list;
}

const KernelList &kernelList()
{
    static const KernelList list = detectKernels();
    return list;
}

} // namespace

std::span<const TextKernels> supportedTextKernels()
{
    const KernelList &list = kernelList();
    return {list.items.data(), list.count};
}

const TextKernels &textKernels()
{
    static const TextKernels &best = supportedTextKernels().back();
    return best;
}

} // namespace vorlin
