#pragma once

#include "text/TextKernels.h"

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

// The whole text without its tags.
std::string strip(std::string_view text);

} // namespace vorlin
