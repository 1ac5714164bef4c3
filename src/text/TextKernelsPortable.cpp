#include "text/TextKernelsImpl.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Tag stripping on bit masks, eight bytes at a time: the addition of keptInBlock (see
// TextKernelsImpl.h) on 8-bit masks, where the carry out of bit 7 is the state after the
// eight bytes.

namespace vorlin::kernels {

namespace {

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t Highs = 0x8080808080808080ull;

std::uint64_t loadWord(const char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// Bit j set when byte j of `w` equals `c`; exact, no false hits.
unsigned byteMask(std::uint64_t w, unsigned char c)
{
    const std::uint64_t t = w ^ (Ones * c);
    const std::uint64_t zeroHighs = ~(((t & ~Highs) + ~Highs) | t) & Highs;
    // Gathers the high bit of byte j into bit 56 + j; the partial products never overlap.
    return unsigned((zeroHighs * 0x0002040810204081ull) >> 56);
}

bool hasByte(std::uint64_t w, unsigned char c)
{
    const std::uint64_t t = w ^ (Ones * c);
    return ((t - Ones) & ~t & Highs) != 0;
}

} // namespace

std::size_t stripPortable(const char *in, std::size_t n, char *out, bool &inside)
{
    unsigned carry = inside ? 1 : 0;
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t w = loadWord(in + i);
        const unsigned s = byteMask(w, '<');
        const unsigned notR = ~byteMask(w, '>') & 0xffu;
        const unsigned sum = notR + s + carry;
        carry = sum >> 8;
        const unsigned kept = ~(s | ((sum ^ notR ^ s) & 0xffu)) & 0xffu;
        if (kept == 0xffu) {
            std::memcpy(out + o, in + i, 8);
            o += 8;
        } else if (kept != 0) {
            // Every byte is written and the kept ones advance; o never passes i + j.
            for (unsigned j = 0; j < 8; ++j) {
                out[o] = in[i + j];
                o += (kept >> j) & 1u;
            }
        }
    }
    bool open = carry != 0;
    for (; i < n; ++i) {
        const char c = in[i];
        if (c == '<') {
            open = true;
        } else if (open) {
            if (c == '>')
                open = false;
        } else {
            out[o++] = c;
        }
    }
    inside = open;
    return o;
}

std::size_t plainRunPortable(const char *in, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            const std::uint64_t w = loadWord(in + i);
            if (!hasByte(w, Cr) && !hasByte(w, CtrlZ)) {
                i += 8;
                continue;
            }
        }
        const char c = in[i];
        if (c == CtrlZ)
            return i;
        if (c == Cr) {
            if (i + 1 < n && in[i + 1] == Lf) {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    return n;
}

// The plain start first, then its tags: two passes, but each of them eight bytes a step.
std::size_t stripPlainRunPortable(const char *in, std::size_t n, char *out, std::size_t &kept,
                                  bool &inside)
{
    const std::size_t run = plainRunPortable(in, n);
    kept = stripPortable(in, run, out, inside);
    return run;
}

} // namespace vorlin::kernels
