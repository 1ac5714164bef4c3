#pragma once

#include "text/Encoding.h"

#include <string>
#include <string_view>

namespace vorlin {

// How a document's bytes are shown as characters and given back as bytes: the page's
// character set decided, its tags removed, its bytes decoded. The window's text area and
// vorlin-strip --utf8 both go this way, so that both show a page alike.

// A loaded page (tags still in it) made ready to show: the character set it is written in,
// decided the way browsers decide it, and its bytes without their tags, found among the
// characters where that set's bytes can carry a '<' or '>' inside a character.
struct PageText
{
    std::string bytes;
    std::string_view charset;
};
PageText pageText(std::string_view loaded);

// Cuts the bytes at a first NUL and turns every lone CR or lone LF into CR LF; in a UTF-16
// character set, the code units U+0000, CR and LF.
std::string normalizedLineBreaks(std::string_view bytes, std::string_view charset);

// The way a document is shown: its characters and the encoding that gives them back.
struct ShownText
{
    const Encoding *encoding = nullptr; // never null
    std::u16string text;                // line breaks as CR LF
};

// The bytes (with their line breaks normalized) shown in the character set of that name:
// each character as the set's decoder reads it, and each byte that is part of no character
// as a stand-in. When the stand-ins would outnumber the characters outside ASCII, the set
// does not fit the page (or is one nothing here decodes): every byte is then one
// windows-1252 character instead, which every byte has. A character that a text area keeps for itself (U+2029, U+FDD0,
// U+FDD1) is shown as stand-ins for its bytes.
ShownText shownText(std::string_view bytes, std::string_view charset);

// The document's text as bytes of its encoding. A UTF-16 document always starts with a
// byte-order mark: without one, neither browsers nor this program would know it as UTF-16.
std::string documentBytes(const Encoding &encoding, std::u16string_view text,
                          std::size_t *unencodable = nullptr);

// The text in UTF-8, with U+FFFD for each stand-in, as it reads.
std::string readableUtf8(std::u16string_view text);

} // namespace vorlin
