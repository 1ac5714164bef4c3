/*
 * Finds which versions of the text kernels the processor can run and hands them out. detectKernels
 * adds them from slowest to fastest, kernelList keeps that one list for the whole run, and
 * textKernels normally takes its last entry, so the order of the add calls decides the choice.
 */
#include "text/TextKernels.h"

#include "text/TextKernelsImpl.h"

#include <array>
#include <string_view>

namespace vorlin {

namespace {

// add does not check the room: a fourth version needs a larger array.
struct KernelList
{
    std::array<TextKernels, 3> items{};
    std::size_t count = 0;

    void add(const TextKernels &k) { items[count++] = k; }
};

KernelList detectKernels()
{
    KernelList list;
    list.add({"portable", kernels::stripPortable, kernels::plainRunPortable,
              kernels::stripPlainRunPortable});
#ifdef VORLIN_X86_KERNELS
    // libgcc's checks also make sure the system saves the wider registers.
    __builtin_cpu_init();
    const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt && __builtin_cpu_supports("avx2"))
        list.add({"avx2", kernels::stripAvx2, kernels::plainRunAvx2, kernels::stripPlainRunAvx2});
    if (popcnt && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi2"))
        list.add({"avx512", kernels::stripAvx512, kernels::plainRunAvx512,
                  kernels::stripPlainRunAvx512});
#endif
    return list;
}

const KernelList &kernelList()
{
    // Detected once, at the first call, and kept until the program ends, so spans and references
    // into it stay valid.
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
#ifdef VORLIN_TEXT_KERNEL
    // A build for measuring one version: that one, when the processor runs it.
    for (const TextKernels &k : supportedTextKernels()) {
        if (std::string_view(k.name) == VORLIN_TEXT_KERNEL)
            return k;
    }
#endif
    // The portable version is in the list on every processor, so back() has an entry to give.
    static const TextKernels &best = supportedTextKernels().back();
    return best;
}

} // namespace vorlin
