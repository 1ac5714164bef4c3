#pragma once

#include "text/TextKernels.h"
#include "text/TextLoader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlin {

// Removes mark-up tags: a '<' and everything up to and including the next '>'.
// A '>' outside a tag stays; a second '<' inside a tag changes nothing; a '<' that is
// never closed removes everything after it. Works on bytes; nothing is decoded.
//
// The stripper keeps its inside-tag state between calls, so a text may be fed in
// pieces of any size and gives the same bytes as one call over the whole text.
class TagStripper
{
public:
    // Uses the given version of the inner loop; all versions give the same bytes.
    explicit TagStripper(const TextKernels &kernels = textKernels()) : m_kernels(&kernels) {}

    // Appends the kept bytes of `in` to `out`.
    void feed(std::string_view in, std::string &out);
    bool insideTag() const { return m_inside; }

private:
    const TextKernels *m_kernels;
    bool m_inside = false;
};

// A file's bytes straight to its loaded text without tags, in one pass: the same bytes as
// LineEndNormalizer followed by TagStripper, but most of the text goes from the read buffer
// to the output in one step. The bytes that line reading changes (a CR without its LF, byte
// 26) and a few around them take the way through both.
//
// Bytes may arrive in pieces of any size; the result is the same as for one piece.
class LoadedTextStripper
{
public:
    explicit LoadedTextStripper(const TextKernels &kernels = textKernels())
        : m_kernels(&kernels), m_lines(kernels)
    {
    }

    // The room `out` needs for a piece of n bytes: a CR without its LF becomes two bytes.
    static constexpr std::size_t roomFor(std::size_t n) { return 2 * n + 2; }

    // Writes the text for `in` without its tags to `out`, which has room for
    // roomFor(in.size()) bytes, and returns the number of bytes written. Once byte 26 has
    // been met (ended()), nothing after it belongs to the file and nothing more is written.
    std::size_t feed(std::string_view in, char *out);
    // Ends the last line when the file did not end one: at most 2 bytes to `out`.
    std::size_t finish(char *out);
    bool ended() const { return m_lines.ended(); }
    bool insideTag() const { return m_inside; }

private:
    std::size_t stripLines(std::string_view in, char *out);

    const TextKernels *m_kernels;
    LineEndNormalizer m_lines;
    std::string m_loaded;
    bool m_inside = false;
};

// The whole text without its tags.
std::string strip(std::string_view text);

} // namespace vorlin
