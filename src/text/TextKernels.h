#pragma once

#include <cstddef>
#include <span>

namespace vorlin {

// The inner loops of tag stripping and line reading, in one version per instruction set.
// Every version gives exactly the same bytes; the fastest one the processor can run is
// chosen once, at run time.
struct TextKernels
{
    const char *name;

    // Removes tags from in[0, n) and writes the kept bytes to `out`, which has room for
    // n bytes (a version may use all of them as scratch). `inside` is the inside-tag
    // state before the first byte and becomes the state after the last. Returns the
    // number of bytes kept.
    std::size_t (*strip)(const char *in, std::size_t n, char *out, bool &inside);

    // The length of the longest start of in[0, n) that line reading copies unchanged:
    // it ends before a byte 26, before a CR that no LF follows and before a CR that is
    // the last byte (whose next byte is not known yet).
    std::size_t (*plainRun)(const char *in, std::size_t n);

    // Line reading and tag stripping in one pass, for the bytes line reading copies
    // unchanged: takes a start of in[0, n) that holds no byte 26 and no CR without a LF
    // right after it (that LF may be the first byte not taken), writes its kept bytes to
    // `out`, which has room for n bytes, and returns the length taken. `kept` becomes the
    // number of bytes written; `inside` is the inside-tag state as for strip. A version
    // may take less than the whole plain start (whole blocks, say), and takes nothing when
    // the first byte cannot be taken.
    std::size_t (*stripPlainRun)(const char *in, std::size_t n, char *out, std::size_t &kept,
                                 bool &inside);
};

// Every version this processor can run, the portable one first and the fastest last.
std::span<const TextKernels> supportedTextKernels();

// The fastest version this processor can run.
const TextKernels &textKernels();

} // namespace vorlin
