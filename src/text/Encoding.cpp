#include "text/Encoding.h"

#include "text/EncodingImpl.h"
#include "text/EncodingTables.h"
#include "text/TagStripper.h"

#include <initializer_list>
#include <vector>

namespace vorlin {

namespace encoding {

// Answers by a round trip, because an encoder may succeed and still change the character:
// Shift_JIS writes U+00A5 as 0x5C, which decodes as a backslash, so the answer there is false.
bool EncodingBase::canEncode(char32_t c) const
{
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return false;
    std::u16string text;
    if (c < 0x10000) {
        text.push_back(char16_t(c));
    } else {
        // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same step: U+1F600
        // gives 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
        text.push_back(char16_t(0xD7C0 + (c >> 10)));
        text.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    }
    std::size_t unencodable = 0;
    const std::string bytes = encode(text, &unencodable);
    return unencodable == 0 && decode(bytes).text == text;
}

// Working on raw bytes is right only where 0x3C and 0x3E are never part of a longer character. An
// encoding that breaks this rule must override this method and tagsNeedDecoding() together.
std::string EncodingBase::withoutTags(std::string_view bytes) const
{
    return strip(bytes);
}

namespace {

// One class serves all the single-byte sets; they differ only in name and table. The table is
// pointed to, not owned, and must outlive the object.
class SingleByteEncoding final : public EncodingBase
{
public:
    SingleByteEncoding(std::string_view name, const tables::SingleByteIndex &index)
        : EncodingBase(name), m_index(&index)
    {
    }

    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        // The table covers only the upper half, so byte 0x80 is entry 0. An entry of 0 marks a
        // byte with no character, which is kept as a stray.
        const char16_t *table = m_index->decode;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (isAsciiByte(b))
                out.ascii(b);
            else if (const char16_t c = table[b - 0x80])
                out.character(c);
            else
                out.strays(bytes, i, i + 1);
        }
        return out.take();
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        return encodeWith(text, unencodable, [this](char32_t c, char32_t, std::string &o) {
            if (c < 0x80) {
                o.push_back(char(c));
                return 1;
            }
            // Pointer 0 is a valid result (byte 0x80, the euro sign in windows-1252), so only a
            // negative one means the set lacks the character. The function then returns 0, and
            // otherwise the number of code points it wrote.
            const long pointer = tables::findPointer(m_index->encode, m_index->encodeSize, c);
            if (pointer < 0)
                return 0;
            o.push_back(char(pointer + 0x80));
            return 1;
        });
    }

private:
    const tables::SingleByteIndex *m_index;
};

class Utf8Encoding final : public EncodingBase
{
public:
    Utf8Encoding() : EncodingBase("UTF-8") {}

    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (isAsciiByte(b)) {
                out.ascii(b);
                ++i;
                continue;
            }
            std::size_t needed = 0;
            char32_t c = 0;
            // These bounds apply to the next byte only. They start at the full continuation range
            // and are narrowed below for the lead bytes that need it.
            unsigned lower = 0x80, upper = 0xBF;
            // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the strays,
            // as do lone continuation bytes and 0xF5 and above.
            if (inRange(b, 0xC2, 0xDF)) {
                needed = 1;
                c = b & 0x1F;
            } else if (inRange(b, 0xE0, 0xEF)) {
                // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F
                // would give a surrogate.
                lower = b == 0xE0 ? 0xA0 : 0x80;
                upper = b == 0xED ? 0x9F : 0xBF;
                needed = 2;
                c = b & 0xF;
            } else if (inRange(b, 0xF0, 0xF4)) {
                // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F
                // would pass U+10FFFF.
                lower = b == 0xF0 ? 0x90 : 0x80;
                upper = b == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                c = b & 0x7;
            } else {
                out.strays(bytes, i, i + 1);
                ++i;
                continue;
            }
            // The standard's decoder reads the sequence byte by byte; at the first byte
            // that cannot continue it, the bytes so far are errors and that byte is read
            // again.
            std::size_t seen = 0;
            bool complete = true;
            while (seen < needed) {
                const std::size_t at = i + 1 + seen;
                if (at == n || !inRange(static_cast<unsigned char>(bytes[at]), lower, upper)) {
                    complete = false;
                    break;
                }
                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
                // The narrowed bounds are then reset, since they concern the second byte alone.
                c = (c << 6) | (static_cast<unsigned char>(bytes[at]) & 0x3F);
                lower = 0x80;
                upper = 0xBF;
                ++seen;
            }
            if (complete)
                out.character(c);
            else
                out.strays(bytes, i, i + 1 + seen);
            // Steps over the lead and the accepted bytes only. For E2 82 41 that is two strays,
            // and 0x41 is then read as a letter; the lead is always consumed, so the loop moves
            // on.
            i += 1 + seen;
        }
        return out.take();
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        // Every code point has a UTF-8 form, so this never reports a failure. U+1F600 becomes F0
        // 9F 98 80.
        return encodeWith(text, unencodable, [](char32_t c, char32_t, std::string &o) {
            if (c < 0x80) {
                o.push_back(char(c));
            } else if (c < 0x800) {
                o.push_back(char(0xC0 | (c >> 6)));
                o.push_back(char(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                o.push_back(char(0xE0 | (c >> 12)));
                o.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                o.push_back(char(0x80 | (c & 0x3F)));
            } else {
                o.push_back(char(0xF0 | (c >> 18)));
                o.push_back(char(0x80 | ((c >> 12) & 0x3F)));
                o.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                o.push_back(char(0x80 | (c & 0x3F)));
            }
            return 1;
        });
    }
};

class Utf16Encoding final : public EncodingBase
{
public:
    Utf16Encoding(std::string_view name, bool bigEndian)
        : EncodingBase(name), m_bigEndian(bigEndian)
    {
    }

    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i + 1 < n) {
            const char16_t unit = unitAt(bytes, i);
            if (unit >= 0xD800 && unit < 0xDC00) {
                if (i + 3 >= n) {
                    // Cut short by the end: every byte since the last character is an error.
                    break;
                }
                const char16_t next = unitAt(bytes, i + 2);
                if (next >= 0xDC00 && next < 0xE000) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                    out.character(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (next - 0xDC00));
                    i += 4;
                } else {
                    // The next unit is read again.
                    out.strays(bytes, i, i + 2);
                    i += 2;
                }
            } else if (unit >= 0xDC00 && unit < 0xE000) {
                out.strays(bytes, i, i + 2);
                i += 2;
            } else {
                out.character(unit);
                i += 2;
            }
        }
        // Takes what the loop left: nothing, an odd last byte, or a high surrogate with up to one
        // byte after it.
        out.strays(bytes, i, n);
        return out.take();
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        std::string out;
        out.reserve(2 * text.size());
        const auto unit = [this](char16_t u, std::string &o) {
            const char high = char(u >> 8), low = char(u & 0xFF);
            o.push_back(m_bigEndian ? high : low);
            o.push_back(m_bigEndian ? low : high);
        };
        const std::size_t missed = forEachCodePoint(
            text, out,
            [&unit](char32_t c, char32_t, std::string &o) {
                if (c < 0x10000) {
                    unit(char16_t(c), o);
                } else {
                    unit(char16_t(0xD7C0 + (c >> 10)), o);
                    unit(char16_t(0xDC00 + (c & 0x3FF)), o);
                }
                return 1;
            },
            writeByte, [&unit](std::string &o) { unit(u'?', o); });
        if (unencodable)
            *unencodable = missed;
        return out;
    }

    // Tags are found among the code units; the units kept are kept as their bytes, and an
    // odd last byte is kept unless a tag is open.
    std::string withoutTags(std::string_view bytes) const override
    {
        std::string out;
        out.reserve(bytes.size());
        bool inside = false;
        std::size_t i = 0;
        for (; i + 1 < bytes.size(); i += 2) {
            const char16_t u = unitAt(bytes, i);
            if (inside) {
                // The closing '>' is dropped with its tag, and a tag that is never closed drops
                // everything up to the end.
                inside = u != u'>';
            } else if (u == u'<') {
                inside = true;
            } else {
                out.append(bytes.substr(i, 2));
            }
        }
        if (i < bytes.size() && !inside)
            out.push_back(bytes[i]);
        return out;
    }

    // A byte 0x3C may be half of another character: U+043C in UTF-16LE is 3C 04.
    bool tagsNeedDecoding() const override { return true; }

private:
    // Needs i + 1 to be within the bytes. The casts to unsigned keep a byte of 0x80 or more from
    // spreading its sign into the other half.
    char16_t unitAt(std::string_view bytes, std::size_t i) const
    {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return m_bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    }

    bool m_bigEndian;
};

// Bytes 0x80 to 0xFF are U+F780 to U+F7FF.
class UserDefinedEncoding final : public EncodingBase
{
public:
    UserDefinedEncoding() : EncodingBase("x-user-defined") {}

    // Every byte has a character here, so this decoder yields no strays.
    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (isAsciiByte(b))
                out.ascii(b);
            else
                out.character(0xF780 + b - 0x80);
        }
        return out.take();
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        return encodeWith(text, unencodable, [](char32_t c, char32_t, std::string &o) {
            // The reverse of decode(): U+F7A9 becomes 0x29 + 0x80 = 0xA9. Anything outside ASCII
            // and those 128 code points is refused.
            if (c < 0x80)
                o.push_back(char(c));
            else if (c >= 0xF780 && c <= 0xF7FF)
                o.push_back(char(c - 0xF780 + 0x80));
            else
                return 0;
            return 1;
        });
    }
};

const Encoding *findSingleByte(std::string_view name)
{
    // Built at the first look-up, not when the program starts.
    static const std::vector<SingleByteEncoding> encodings = [] {
        std::vector<SingleByteEncoding> all;
        for (std::size_t i = 0; i < tables::singleByteIndexCount; ++i) {
            const tables::SingleByteIndex &index = tables::singleByteIndexes[i];
            all.emplace_back(index.name, index);
            // ISO-8859-8-I is ISO-8859-8 read in logical order: the same characters.
            if (index.name == "ISO-8859-8")
                all.emplace_back("ISO-8859-8-I", index);
        }
        return all;
    }();
    // Pointers into the vector can be handed out because it is complete and constant by now;
    // growing it later could move its elements.
    for (const SingleByteEncoding &e : encodings) {
        if (e.name() == name)
            return &e;
    }
    return nullptr;
}

} // namespace

} // namespace encoding

// The index must lie within the text.
int standInByte(std::u16string_view text, std::size_t i)
{
    const char16_t u = text[i];
    if (u < StandInBase || u >= StandInBase + 0x100)
        return -1;
    if (i > 0 && text[i - 1] >= 0xD800 && text[i - 1] < 0xDC00)
        return -1;
    return u - StandInBase;
}

const Encoding *Encoding::forName(std::string_view name)
{
    using namespace encoding;
    // Being static, these objects keep their addresses, so callers may hold on to the pointer.
    static const Utf8Encoding utf8;
    static const Utf16Encoding utf16le("UTF-16LE", false);
    static const Utf16Encoding utf16be("UTF-16BE", true);
    static const UserDefinedEncoding userDefined;
    for (const Encoding *e :
         std::initializer_list<const Encoding *>{&utf8, &utf16le, &utf16be, &userDefined}) {
        // The comparison is exact, case included, so a page's own label must go through
        // encodingForLabel() first.
        if (e->name() == name)
            return e;
    }
    if (const Encoding *e = findSingleByte(name))
        return e;
    if (const Encoding *e = findCjk(name))
        return e;
    // The last family tried, so its answer, including nullptr for an unknown name, is the answer
    // of the whole look-up.
    return findIso2022Jp(name);
}

} // namespace vorlin
