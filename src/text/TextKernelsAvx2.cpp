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

// For each set of kept bytes in an 8-byte group, the shuffle that packs them to the front;
// `first` is the index of the group's first byte in its 16-byte lane (0 or 8).
constexpr std::array<std::uint64_t, 256> makePackTable(unsigned first)
{
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t shuffle = 0;
        unsigned slot = 0;
        for (unsigned j = 0; j < 8; ++j) {
            if (mask & (1u << j))
                shuffle |= std::uint64_t(first + j) << (8 * slot++);
        }
        table[mask] = shuffle;
    }
    return table;
}

alignas(64) constexpr std::array<std::uint64_t, 256> PackLow = makePackTable(0);
alignas(64) constexpr std::array<std::uint64_t, 256> PackHigh = makePackTable(8);

VORLIN_AVX2 std::uint64_t equalMask64(__m256i lo, __m256i hi, __m256i c)
{
    const auto l = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, c)));
    const auto h = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, c)));
    return std::uint64_t(l) | (std::uint64_t(h) << 32);
}

// Writes the `kept` bytes of the 32 bytes in `bytes` to `o` and returns the end of what was
// written. One shuffle packs the kept bytes of each 8-byte group to the group's front (the
// byte shuffle works within 16-byte lanes, so the tables for a lane's two groups differ),
// and each group's 8 bytes are stored where the previous group's kept bytes end. Each store
// lands at or before the group's own place in the input, so it stays inside room as large
// as the input.
//
// No test here for a block kept or dropped whole: on real pages such blocks come and go at
// random, and the mispredicted branches cost more than the packing they save (keepTwoBlocks
// looks for two in a row, which are rare there).
VORLIN_AVX2 char *keepBytes(__m256i bytes, std::uint32_t kept, char *o)
{
    const unsigned g0 = kept & 0xffu;
    const unsigned g1 = (kept >> 8) & 0xffu;
    const unsigned g2 = (kept >> 16) & 0xffu;
    const unsigned g3 = kept >> 24;
    const __m128i lane0 = _mm_castpd_si128(_mm_loadh_pd(
        _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&PackLow[g0]))),
        reinterpret_cast<const double *>(&PackHigh[g1])));
    const __m128i lane1 = _mm_castpd_si128(_mm_loadh_pd(
        _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(&PackLow[g2]))),
        reinterpret_cast<const double *>(&PackHigh[g3])));
    const __m256i packed = _mm256_shuffle_epi8(
        bytes, _mm256_inserti128_si256(_mm256_castsi128_si256(lane0), lane1, 1));
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    // Where each group's kept bytes go: after the kept bytes of the groups before it.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o), low);
    _mm_storeh_pi(reinterpret_cast<__m64 *>(o + __builtin_popcount(g0)), _mm_castsi128_ps(low));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o + __builtin_popcount(kept & 0xffffu)), high);
    _mm_storeh_pi(reinterpret_cast<__m64 *>(o + __builtin_popcount(kept & 0xffffffu)),
                  _mm_castsi128_ps(high));
    return o + __builtin_popcount(kept);
}

// The kept bytes of one 64-byte block, loaded as lo and hi.
VORLIN_AVX2 char *keepBlock(__m256i lo, __m256i hi, std::uint64_t kept, char *o)
{
    o = keepBytes(lo, std::uint32_t(kept), o);
    return keepBytes(hi, std::uint32_t(kept >> 32), o);
}

// The kept bytes of two blocks in a row. Text without tags keeps both blocks whole, and a
// long tag (an inline image or drawing, say) drops both: then one copy, or nothing, does.
// On pages where tags come every few dozen bytes two such blocks in a row are rare, so the
// branches stay well predicted there.
VORLIN_AVX2 char *keepTwoBlocks(__m256i a0, __m256i a1, __m256i b0, __m256i b1, std::uint64_t keptA,
                                std::uint64_t keptB, char *o)
{
    if ((keptA & keptB) == ~std::uint64_t(0)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), a0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32), a1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 64), b0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 96), b1);
        return o + 128;
    }
    if ((keptA | keptB) == 0)
        return o;
    return keepBlock(b0, b1, keptB, keepBlock(a0, a1, keptA, o));
}

// All ones where byte i of the 32 bytes at `in` (loaded as `bytes`) ends the plain start:
// a byte 26, or a CR whose next byte is no LF.
VORLIN_AVX2 __m256i plainStops(const char *in, __m256i bytes)
{
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 1));
    const __m256i loneCr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8(Lf)),
                                               _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(Cr)));
    return _mm256_or_si256(loneCr, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(CtrlZ)));
}

} // namespace

// 64 bytes per step: the inside-tag state of every byte comes from one addition (see
// keptInBlock), and the kept bytes are packed by keepBlock. This one strips pages of at
// most the text area's size and short pieces, where runs of whole blocks are short: no
// branch for them (keepTwoBlocks is for whole files).
VORLIN_AVX2 std::size_t stripAvx2(const char *in, std::size_t n, char *out, bool &inside)
{
    const __m256i lt = _mm256_set1_epi8('<');
    const __m256i gt = _mm256_set1_epi8('>');
    unsigned char state = inside ? 1 : 0;
    char *o = out;
    std::size_t i = 0;
    // Two blocks per step give the processor independent work to overlap.
    for (; i + 128 <= n; i += 128) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 64));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 96));
        o = keepBlock(a0, a1, keptInBlock(equalMask64(a0, a1, lt), equalMask64(a0, a1, gt), state),
                      o);
        o = keepBlock(b0, b1, keptInBlock(equalMask64(b0, b1, lt), equalMask64(b0, b1, gt), state),
                      o);
    }
    if (i + 64 <= n) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
        o = keepBlock(lo, hi, keptInBlock(equalMask64(lo, hi, lt), equalMask64(lo, hi, gt), state),
                      o);
        i += 64;
    }
    bool open = state != 0;
    o += stripPortable(in + i, n - i, o, open);
    inside = open;
    return std::size_t(o - out);
}

// 32 bytes per step, reading one byte ahead to see whether a LF follows each CR.
VORLIN_AVX2 std::size_t plainRunAvx2(const char *in, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 33 <= n; i += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const auto mask = std::uint32_t(_mm256_movemask_epi8(plainStops(in + i, here)));
        if (mask != 0)
            return i + std::size_t(__builtin_ctz(mask));
    }
    return i + plainRunPortable(in + i, n - i);
}

// 64 bytes per block, as stripAvx2, after a look for the bytes that end the plain start (a
// block is taken only when one more byte follows it, so that each CR's next byte is known).
// Two blocks per step, with one test for both. Whole files come this way, where text
// without tags or a long tag may go on for megabytes: keepTwoBlocks copies those.
VORLIN_AVX2 std::size_t stripPlainRunAvx2(const char *in, std::size_t n, char *out,
                                          std::size_t &kept, bool &inside)
{
    const __m256i lt = _mm256_set1_epi8('<');
    const __m256i gt = _mm256_set1_epi8('>');
    unsigned char state = inside ? 1 : 0;
    char *o = out;
    std::size_t i = 0;
    for (; i + 129 <= n; i += 128) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 64));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 96));
        const __m256i stops = _mm256_or_si256(
            _mm256_or_si256(plainStops(in + i, a0), plainStops(in + i + 32, a1)),
            _mm256_or_si256(plainStops(in + i + 64, b0), plainStops(in + i + 96, b1)));
        if (!_mm256_testz_si256(stops, stops))
            break;
        // In this order: each block's state is where the one before it left it.
        const std::uint64_t keptA =
            keptInBlock(equalMask64(a0, a1, lt), equalMask64(a0, a1, gt), state);
        const std::uint64_t keptB =
            keptInBlock(equalMask64(b0, b1, lt), equalMask64(b0, b1, gt), state);
        o = keepTwoBlocks(a0, a1, b0, b1, keptA, keptB, o);
    }
    for (; i + 65 <= n; i += 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
        const __m256i stops = _mm256_or_si256(plainStops(in + i, lo), plainStops(in + i + 32, hi));
        if (!_mm256_testz_si256(stops, stops))
            break;
        o = keepBlock(lo, hi, keptInBlock(equalMask64(lo, hi, lt), equalMask64(lo, hi, gt), state),
                      o);
    }
    inside = state != 0;
    kept = std::size_t(o - out);
    return i;
}

} // namespace vorlin::kernels

#endif
