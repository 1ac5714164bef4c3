#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlin {

// The character sets of the WHATWG Encoding standard, each with its decoder and encoder,
// working from the standard's own indexes. No Qt: text is UTF-16 code units.
//
// A byte that is part of no character of its set (a stray byte) is kept in decoded text as
// a stand-in: an unpaired low surrogate, U+DC00 plus the byte's value. No decoder gives one,
// so a stand-in is never taken for a character; encoding writes it back as its byte.

inline constexpr char16_t StandInBase = 0xDC00;

constexpr char16_t standIn(unsigned char byte)
{
    return char16_t(StandInBase + byte);
}

// The byte that text[i] stands for, or -1 when it is no stand-in (a low surrogate that
// follows a high one is half of a character).
int standInByte(std::u16string_view text, std::size_t i);

struct DecodedText
{
    std::u16string text;
    std::size_t characters = 0; // decoded characters outside ASCII
    std::size_t strays = 0;     // bytes kept as stand-ins
};

class Encoding
{
public:
    virtual ~Encoding() = default;

    // The encoding of that name, as encodingForLabel() gives names ("UTF-8", "windows-1251",
    // "Shift_JIS", "UTF-16LE", "x-user-defined", ...), or nullptr for a name that is no
    // encoding of the standard and for "replacement", which decodes nothing.
    static const Encoding *forName(std::string_view name);

    virtual std::string_view name() const = 0;

    // The bytes decoded as the standard's decoder for this encoding decodes them, except that
    // each byte the standard turns into an error (U+FFFD) is kept as a stand-in of its own
    // (a byte the standard reads again after an error is read again here too). A byte-order
    // mark is decoded as the character U+FEFF, not removed.
    virtual DecodedText decode(std::string_view bytes) const = 0;

    // The text encoded as the standard's encoder for this encoding encodes it; a stand-in is
    // written as its byte. A character that decode() gives but that the standard's encoder
    // does not write (Big5's HKSCS characters, Shift_JIS's user-defined area, ...) is written
    // with the bytes decode() reads it from, so that nothing decode() gives is lost. Any other
    // character the encoding cannot hold is written as '?' and counted in `*unencodable`.
    // (So GBK writes the four-byte sequences of gb18030 that its decoder reads, Big5 writes a
    // letter and its combining mark as the one pointer that is read as both, and EUC-JP
    // writes JIS X 0212 after 0x8F. ISO-2022-JP writes a stand-in in a state where its byte
    // is no character, with escape sequences of its own around it where needed.)
    virtual std::string encode(std::u16string_view text, std::size_t *unencodable = nullptr) const = 0;

    // Whether encode() writes the code point as bytes that decode() reads back as it.
    virtual bool canEncode(char32_t c) const = 0;

    // The bytes without their tags: a '<' and everything up to and including the next '>',
    // as TagStripper removes them, but found among the decoded characters, for encodings
    // where a character's bytes may include 0x3C or 0x3E (UTF-16, ISO-2022-JP); for every
    // other encoding the same bytes as vorlin::strip(). What is kept is kept as the bytes
    // it was read from, and reads back as the same characters.
    virtual std::string withoutTags(std::string_view bytes) const = 0;

    // Whether tags must be found among the decoded characters, not the bytes.
    virtual bool tagsNeedDecoding() const = 0;
};

} // namespace vorlin
