#pragma once

// The versions of the text kernels, for the dispatcher. Nothing outside src/text includes
// this file.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace vorlin::kernels {

inline constexpr char Cr = 13;
inline constexpr char Lf = 10;
inline constexpr char CtrlZ = 26;

// Plain C++ on 64-bit words; runs everywhere and finishes the tails of the others.
std::size_t stripPortable(const char *in, std::size_t n, char *out, bool &inside);
std::size_t plainRunPortable(const char *in, std::size_t n);
std::size_t stripPlainRunPortable(const char *in, std::size_t n, char *out, std::size_t &kept,
                                  bool &inside);

#if defined(__x86_64__) && defined(__GNUC__)
#define VORLIN_X86_KERNELS 1

// One block of 64 bytes with `s` the bytes that are '<' and `r` those that are '>', bit i
// for byte i. Returns the bytes kept; `inside` is the inside-tag state before the block
// (0 or 1) and becomes the state after it.
//
// The state before each byte is a carry chain: a '<' starts a carry, a '>' stops it,
// every other byte passes it on. The addition ~r + s follows exactly those rules (both
// bits set where s is, both clear where r is, one set elsewhere), so the carry into bit i,
// which is sum ^ ~r ^ s, is the state before byte i, and the carry out of the top is the
// state after the block. A byte is kept when it is no '<' and no tag is open before it:
// a '>' with no open tag stays, a '>' that closes a tag goes.
inline std::uint64_t keptInBlock(std::uint64_t s, std::uint64_t r, unsigned char &inside)
{
    const std::uint64_t notR = ~r;
    unsigned long long sum;
    inside = _addcarry_u64(inside, notR, s, &sum);
    return ~(s | (sum ^ notR ^ s));
}

// AVX2 (with POPCNT).
std::size_t stripAvx2(const char *in, std::size_t n, char *out, bool &inside);
std::size_t plainRunAvx2(const char *in, std::size_t n);
std::size_t stripPlainRunAvx2(const char *in, std::size_t n, char *out, std::size_t &kept,
                              bool &inside);
// AVX-512 F, BW and VBMI2 (byte compress).
std::size_t stripAvx512(const char *in, std::size_t n, char *out, bool &inside);
std::size_t plainRunAvx512(const char *in, std::size_t n);
std::size_t stripPlainRunAvx512(const char *in, std::size_t n, char *out, std::size_t &kept,
                                bool &inside);
#endif

} // namespace vorlin::kernels
