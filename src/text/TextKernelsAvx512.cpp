// The text kernels for processors with AVX-512 F, BW and VBMI2. Only the functions below
// are compiled for AVX-512 (by their target attribute), so the rest of the program still
// runs everywhere.

#include "text/TextKernelsImpl.h"

#ifdef VORLIN_X86_KERNELS

#include <cstdint>
#include <immintrin.h>

#define VORLIN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))

namespace vorlin::kernels {

namespace {

// The low `count` bits, for count < 64.
constexpr std::uint64_t lowBits(unsigned count)
{
    return (std::uint64_t(1) << count) - 1;
}

} // namespace

// 64 bytes per step: compare masks of '<' and '>', the inside-tag state of every byte
// from one addition with carry (see the portable version), and one compress that packs
// the kept bytes. The compress goes to a register and a full store follows, which is far
// quicker than a compressing store on some processors; the store lands at or before the
// block's own place in the input, so it stays inside the n bytes of `out`.
VORLIN_AVX512 std::size_t stripAvx512(const char *in, std::size_t n, char *out, bool &inside)
{
    const __m512i lt = _mm512_set1_epi8('<');
    const __m512i gt = _mm512_set1_epi8('>');
    unsigned char carry = inside ? 1 : 0;
    char *o = out;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i bytes = _mm512_loadu_si512(in + i);
        const std::uint64_t s = _mm512_cmpeq_epi8_mask(bytes, lt);
        const std::uint64_t notR = ~std::uint64_t(_mm512_cmpeq_epi8_mask(bytes, gt));
        unsigned long long sum;
        carry = _addcarry_u64(carry, notR, s, &sum);
        const std::uint64_t kept = ~(s | (sum ^ notR ^ s));
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, bytes));
        o += __builtin_popcountll(kept);
    }
    const auto rest = unsigned(n - i);
    if (rest != 0) {
        // The bytes past the end read as zero, which is neither '<' nor '>', so the
        // state passes through them up to the top.
        const std::uint64_t valid = lowBits(rest);
        const __m512i bytes = _mm512_maskz_loadu_epi8(valid, in + i);
        const std::uint64_t s = _mm512_cmpeq_epi8_mask(bytes, lt);
        const std::uint64_t notR = ~std::uint64_t(_mm512_cmpeq_epi8_mask(bytes, gt));
        unsigned long long sum;
        _addcarry_u64(carry, notR, s, &sum);
        const std::uint64_t before = sum ^ notR ^ s;
        const std::uint64_t kept = ~(s | before) & valid;
        const auto count = unsigned(__builtin_popcountll(kept));
        _mm512_mask_storeu_epi8(o, lowBits(count), _mm512_maskz_compress_epi8(kept, bytes));
        o += count;
        carry = (before >> rest) & 1u;
    }
    inside = carry != 0;
    return std::size_t(o - out);
}

// 64 bytes per step, reading one byte ahead to see whether a LF follows each CR.
VORLIN_AVX512 std::size_t plainRunAvx512(const char *in, std::size_t n)
{
    const __m512i cr = _mm512_set1_epi8(Cr);
    const __m512i lf = _mm512_set1_epi8(Lf);
    const __m512i ctrlZ = _mm512_set1_epi8(CtrlZ);
    std::size_t i = 0;
    for (; i + 65 <= n; i += 64) {
        const __m512i here = _mm512_loadu_si512(in + i);
        const __m512i next = _mm512_loadu_si512(in + i + 1);
        const std::uint64_t loneCr =
            _mm512_cmpeq_epi8_mask(here, cr) & ~std::uint64_t(_mm512_cmpeq_epi8_mask(next, lf));
        const std::uint64_t stop = loneCr | _mm512_cmpeq_epi8_mask(here, ctrlZ);
        if (stop != 0)
            return i + std::size_t(__builtin_ctzll(stop));
    }
    return i + plainRunPortable(in + i, n - i);
}

} // namespace vorlin::kernels

#endif
