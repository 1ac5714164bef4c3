#pragma once

// What the encodings share: the base class, decoded text written in place, and the loop
// that hands an encoder the text's code points.

#include "text/Encoding.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vorlin::encoding {

class EncodingBase : public Encoding
{
public:
    constexpr explicit EncodingBase(std::string_view name) : m_name(name) {}

    std::string_view name() const override { return m_name; }
    // Encodes the code point alone and decodes what that wrote.
    bool canEncode(char32_t c) const override;
    // Tags are found among the bytes: no character's bytes hold 0x3C or 0x3E.
    std::string withoutTags(std::string_view bytes) const override;
    bool tagsNeedDecoding() const override { return false; }

private:
    std::string_view m_name;
};

// Decoded text, written into room for one code unit per byte: no decoder gives more units
// than it reads bytes (a character of two units takes at least two bytes, and a stand-in
// takes one).
class TextOut
{
public:
    explicit TextOut(std::size_t bytes)
    {
        m_result.text.resize(bytes);
        m_at = m_result.text.data();
    }

    void ascii(unsigned char byte) { *m_at++ = char16_t(byte); }
    void character(char32_t c)
    {
        if (c < 0x80) {
            *m_at++ = char16_t(c);
            return;
        }
        ++m_result.characters;
        if (c < 0x10000) {
            *m_at++ = char16_t(c);
        } else {
            *m_at++ = char16_t(0xD7C0 + (c >> 10));
            *m_at++ = char16_t(0xDC00 + (c & 0x3FF));
        }
    }
    // The code point an index gives, written unless the index has none there (0); whether
    // it was written.
    bool indexed(char32_t c)
    {
        if (c == 0)
            return false;
        character(c);
        return true;
    }
    // The bytes [from, to) of `bytes`, each kept as its stand-in.
    void strays(std::string_view bytes, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i)
            *m_at++ = standIn(static_cast<unsigned char>(bytes[i]));
        m_result.strays += to - from;
    }
    DecodedText take()
    {
        m_result.text.resize(std::size_t(m_at - m_result.text.data()));
        return std::move(m_result);
    }

private:
    DecodedText m_result;
    char16_t *m_at;
};

inline bool isAsciiByte(unsigned char b)
{
    return b < 0x80;
}
inline bool inRange(unsigned b, unsigned lo, unsigned hi)
{
    return b >= lo && b <= hi;
}

// Walks the text's code points: a stand-in is handed to `stray(byte, out)`, a surrogate
// that is neither half of a pair nor a stand-in is written as '?', and every other code
// point is handed to
// `put(c, next)`, which writes it and returns how many code points it took (1, or 2 for an
// encoder that writes a pair of them as one character), or 0 when it cannot write it.
// `next` is the code point after c, or 0 at the end. `question` writes a '?'.
template <typename Put, typename Stray, typename Question>
std::size_t forEachCodePoint(std::u16string_view text, std::string &out, Put put, Stray stray,
                             Question question)
{
    std::size_t unencodable = 0;
    const std::size_t n = text.size();
    // The code point at i and the number of units it takes; a lone surrogate is itself.
    auto codePointAt = [&](std::size_t i, std::size_t &units) -> char32_t {
        const char16_t u = text[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            units = 2;
            return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        }
        units = 1;
        return u;
    };
    std::size_t i = 0;
    while (i < n) {
        std::size_t units = 0;
        const char32_t c = codePointAt(i, units);
        if (c >= 0xD800 && c < 0xE000) {
            if (c >= StandInBase && c < StandInBase + 0x100) {
                stray(static_cast<unsigned char>(c - StandInBase), out);
            } else {
                question(out);
                ++unencodable;
            }
            i += 1;
            continue;
        }
        std::size_t nextUnits = 0;
        const char32_t next = i + units < n ? codePointAt(i + units, nextUnits) : 0;
        const int taken = put(c, next, out);
        if (taken == 0) {
            question(out);
            ++unencodable;
        }
        i += units + (taken == 2 ? nextUnits : 0);
    }
    return unencodable;
}

inline void writeByte(unsigned char b, std::string &out)
{
    out.push_back(char(b));
}
inline void writeQuestionMark(std::string &out)
{
    out.push_back('?');
}

// An encoder's whole run: `put` writes each code point (see forEachCodePoint), a stand-in is
// its byte, anything else '?'; the count of those goes to `*unencodable`.
template <typename Put>
std::string encodeWith(std::u16string_view text, std::size_t *unencodable, Put put)
{
    std::string out;
    out.reserve(2 * text.size());
    const std::size_t missed = forEachCodePoint(text, out, put, writeByte, writeQuestionMark);
    if (unencodable)
        *unencodable = missed;
    return out;
}

// The encodings of each file, by name, or nullptr.
const Encoding *findCjk(std::string_view name);
const Encoding *findIso2022Jp(std::string_view name);

} // namespace vorlin::encoding
