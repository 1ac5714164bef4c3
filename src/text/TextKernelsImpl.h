#pragma once

// The versions of the text kernels, for the dispatcher. Nothing outside src/text includes
// this file.

#include <cstddef>

namespace vorlin::kernels {

inline constexpr char Cr = 13;
inline constexpr char Lf = 10;
inline constexpr char CtrlZ = 26;

// Plain C++ on 64-bit words; runs everywhere and finishes the tails of the others.
std::size_t stripPortable(const char *in, std::size_t n, char *out, bool &inside);
std::size_t plainRunPortable(const char *in, std::size_t n);

#if defined(__x86_64__) && defined(__GNUC__)
#define VORLIN_X86_KERNELS 1
// AVX2 (with POPCNT).
std::size_t stripAvx2(const char *in, std::size_t n, char *out, bool &inside);
std::size_t plainRunAvx2(const char *in, std::size_t n);
// AVX-512 F, BW and VBMI2 (byte compress).
std::size_t stripAvx512(const char *in, std::size_t n, char *out, bool &inside);
std::size_t plainRunAvx512(const char *in, std::size_t n);
#endif

} // namespace vorlin::kernels
