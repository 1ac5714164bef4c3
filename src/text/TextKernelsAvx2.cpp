// The text kernels for processors with AVX2. Only the functions below are compiled for
// AVX2 (by their target attribute), so the rest of the program still runs everywhere.

#include "text/TextKernelsImpl.h"

#ifdef VORLIN_X86_KERNELS

#include <array>
#include <cstdint>
#include <immintrin.h>

#define VORLIN_AVX2 __attribute__((target("avx2,popcnt")))

namespace vorlin::kernels {

namespace {

// For each set of kept bytes in an 8-byte group, the shuffle that packs them to the front.
constexpr std::array<std::uint64_t, 256> makePackTable()
{
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t shuffle = 0;
        unsigned slot = 0;
        for (unsigned j = 0; j < 8; ++j) {
            if (mask & (1u << j))
                shuffle |= std::uint64_t(j) << (8 * slot++);
        }
        table[mask] = shuffle;
    }
    return table;
}

alignas(64) constexpr std::array<std::uint64_t, 256> PackTable = makePackTable();

VORLIN_AVX2 std::uint64_t equalMask64(__m256i lo, __m256i hi, __m256i c)
{
    const auto l = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c)));
    const auto h = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)));
    return std::uint64_t(l) | (std::uint64_t(h) << 32);
}

} // namespace

// 64 bytes per step: the inside-tag state of every byte comes from one addition (see
// keptInBlock), and the kept bytes of each 8-byte group are packed
// with one byte shuffle.
VORLIN_AVX2 std::size_t stripAvx2(const char *in, std::size_t n, char *out, bool &inside)
{
    const __m256i lt = _mm256_set1_epi8('<');
    const __m256i gt = _mm256_set1_epi8('>');
    unsigned char state = inside ? 1 : 0;
    char *o = out;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
        const std::uint64_t kept =
            keptInBlock(equalMask64(lo, hi, lt), equalMask64(lo, hi, gt), state);
        if (kept == ~std::uint64_t(0)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), hi);
            o += 64;
            continue;
        }
        if (kept == 0)
            continue;
        // Each 8-byte store lands at or before its own group's place in the input, so it
        // stays inside the n bytes of `out`.
        for (unsigned g = 0; g < 8; ++g) {
            const unsigned m = unsigned(kept >> (8 * g)) & 0xffu;
            const __m128i bytes =
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + i + 8 * g));
            const __m128i pack = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&PackTable[m]));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(bytes, pack));
            o += __builtin_popcount(m);
        }
    }
    bool open = state != 0;
    o += stripPortable(in + i, n - i, o, open);
    inside = open;
    return std::size_t(o - out);
}

// 32 bytes per step, reading one byte ahead to see whether a LF follows each CR.
VORLIN_AVX2 std::size_t plainRunAvx2(const char *in, std::size_t n)
{
    const __m256i cr = _mm256_set1_epi8(Cr);
    const __m256i lf = _mm256_set1_epi8(Lf);
    const __m256i ctrlZ = _mm256_set1_epi8(CtrlZ);
    std::size_t i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 1));
        const __m256i loneCr =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(here, cr));
        const __m256i stop = _mm256_or_si256(loneCr, _mm256_cmpeq_epi8(here, ctrlZ));
        const auto mask = std::uint32_t(_mm256_movemask_epi8(stop));
        if (mask != 0)
            return i + std::size_t(__builtin_ctz(mask));
    }
    return i + plainRunPortable(in + i, n - i);
}

} // namespace vorlin::kernels

#endif
