#pragma once

#include <string>
#include <string_view>

namespace vorlin::cli {

// Rewrites stripped text on its way out, piece by piece, for vorlin-strip's output
// options: every line break (CR LF, a lone CR, a lone LF) as `lineBreak`, and, when
// `stopAtNul` is set, nothing from a first NUL byte to the end of the text, as the
// window's text area shows it.
class LineBreaks
{
public:
    LineBreaks(std::string_view lineBreak, bool stopAtNul)
        : m_lineBreak(lineBreak), m_stopAtNul(stopAtNul)
    {
    }

    // Appends the rewritten `in` to `out`.
    void feed(std::string_view in, std::string &out);
    // Ends one text (a CR may still wait for its LF) and gets ready for the next.
    void finish(std::string &out);

private:
    std::string m_lineBreak;
    bool m_stopAtNul;
    bool m_afterCr = false;
    bool m_ended = false;
};

} // namespace vorlin::cli
