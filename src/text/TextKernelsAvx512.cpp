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
// from one addition (see keptInBlock), and one compress that packs the kept bytes. The
// compress goes to a register and a full store follows, which is far quicker than a
// compressing store on some processors; the store lands at or before the block's own
// place in the input, so it stays inside the n bytes of `out`.
VORLIN_AVX512 std::size_t stripAvx512(const char *in, std::size_t n, char *out, bool &inside)
{
    const __m512i lt = _mm512_set1_epi8('<');
    const __m512i gt = _mm512_set1_epi8('>');
    unsigned char state = inside ? 1 : 0;
    char *o = out;
    std::size_t i = 0;
    // Two blocks per step give the processor independent work to overlap.
    for (; i + 128 <= n; i += 128) {
        const __m512i a = _mm512_loadu_si512(in + i);
        const __m512i b = _mm512_loadu_si512(in + i + 64);
        const std::uint64_t keptA =
            keptInBlock(_mm512_cmpeq_epi8_mask(a, lt), _mm512_cmpeq_epi8_mask(a, gt), state);
        const std::uint64_t keptB =
            keptInBlock(_mm512_cmpeq_epi8_mask(b, lt), _mm512_cmpeq_epi8_mask(b, gt), state);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keptA, a));
        o += __builtin_popcountll(keptA);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keptB, b));
        o += __builtin_popcountll(keptB);
    }
    if (i + 64 <= n) {
        const __m512i bytes = _mm512_loadu_si512(in + i);
        const std::uint64_t kept = keptInBlock(_mm512_cmpeq_epi8_mask(bytes, lt),
                                               _mm512_cmpeq_epi8_mask(bytes, gt), state);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, bytes));
        o += __builtin_popcountll(kept);
        i += 64;
    }
    const auto rest = unsigned(n - i);
    if (rest != 0) {
        // The bytes past the end read as zero, which is neither '<' nor '>'.
        const std::uint64_t valid = lowBits(rest);
        const __m512i bytes = _mm512_maskz_loadu_epi8(valid, in + i);
        const std::uint64_t kept = keptInBlock(_mm512_cmpeq_epi8_mask(bytes, lt),
                                               _mm512_cmpeq_epi8_mask(bytes, gt), state) &
                                   valid;
        const auto count = unsigned(__builtin_popcountll(kept));
        _mm512_mask_storeu_epi8(o, lowBits(count), _mm512_maskz_compress_epi8(kept, bytes));
        o += count;
    }
    inside = state != 0;
    return std::size_t(o - out);
}

// 64 bytes per step; whether a LF follows each CR comes from the LF mask moved down by
// one, and for the last byte of the block from the first byte of the next.
VORLIN_AVX512 std::size_t plainRunAvx512(const char *in, std::size_t n)
{
    const __m512i cr = _mm512_set1_epi8(Cr);
    const __m512i lf = _mm512_set1_epi8(Lf);
    const __m512i ctrlZ = _mm512_set1_epi8(CtrlZ);
    std::size_t i = 0;
    for (; i + 65 <= n; i += 64) {
        const __m512i bytes = _mm512_loadu_si512(in + i);
        const std::uint64_t lfNext = (std::uint64_t(_mm512_cmpeq_epi8_mask(bytes, lf)) >> 1) |
                                     (std::uint64_t(in[i + 64] == Lf) << 63);
        const std::uint64_t stop =
            (_mm512_cmpeq_epi8_mask(bytes, cr) & ~lfNext) | _mm512_cmpeq_epi8_mask(bytes, ctrlZ);
        if (stop != 0)
            return i + std::size_t(__builtin_ctzll(stop));
    }
    return i + plainRunPortable(in + i, n - i);
}

namespace {

// A byte of zero where byte i of the block at `in` (loaded as `bytes`) ends the plain
// start: a byte 26, or a CR whose next byte, which may be the first of the next block, is no
// LF. Vector operations only, which leave the port that compares into masks to the rest.
VORLIN_AVX512 __m512i plainStops(const char *in, __m512i bytes)
{
    const __m512i next = _mm512_loadu_si512(in + 1);
    // 1 where the next byte is a LF, else 0.
    const __m512i lfNext =
        _mm512_subs_epu8(_mm512_set1_epi8(1), _mm512_xor_si512(next, _mm512_set1_epi8(Lf)));
    // Zero where the byte is a CR and no LF follows: (bytes ^ CR) | lfNext.
    const __m512i loneCr = _mm512_ternarylogic_epi32(bytes, _mm512_set1_epi8(Cr), lfNext, 0xbe);
    return _mm512_min_epu8(loneCr, _mm512_xor_si512(bytes, _mm512_set1_epi8(CtrlZ)));
}

bool VORLIN_AVX512 anyZero(__m512i v)
{
    return _mm512_testn_epi8_mask(v, v) != 0;
}

// Writes the kept bytes of one block to `o` (see stripAvx512) and returns the end of them.
VORLIN_AVX512 char *stripBlock(__m512i bytes, unsigned char &state, char *o)
{
    const std::uint64_t kept =
        keptInBlock(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('<')),
                    _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('>')), state);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, bytes));
    return o + __builtin_popcountll(kept);
}

} // namespace

// 64 bytes per block, as stripAvx512, after a look for the bytes that end the plain start
// (a block is taken only when one more byte follows it, so that each CR's next byte is
// known). Two blocks per step, with one test for both.
VORLIN_AVX512 std::size_t stripPlainRunAvx512(const char *in, std::size_t n, char *out,
                                              std::size_t &kept, bool &inside)
{
    unsigned char state = inside ? 1 : 0;
    char *o = out;
    std::size_t i = 0;
    for (; i + 129 <= n; i += 128) {
        const __m512i a = _mm512_loadu_si512(in + i);
        const __m512i b = _mm512_loadu_si512(in + i + 64);
        if (anyZero(_mm512_min_epu8(plainStops(in + i, a), plainStops(in + i + 64, b))))
            break;
        o = stripBlock(a, state, o);
        o = stripBlock(b, state, o);
    }
    for (; i + 65 <= n; i += 64) {
        const __m512i bytes = _mm512_loadu_si512(in + i);
        if (anyZero(plainStops(in + i, bytes)))
            break;
        o = stripBlock(bytes, state, o);
    }
    inside = state != 0;
    kept = std::size_t(o - out);
    return i;
}

} // namespace vorlin::kernels

#endif
