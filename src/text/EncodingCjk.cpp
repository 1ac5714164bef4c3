// The Chinese, Japanese and Korean multi-byte encodings but ISO-2022-JP: gb18030 and GBK,
// Big5, EUC-JP, Shift_JIS and EUC-KR.

#include "text/EncodingImpl.h"
#include "text/EncodingTables.h"

#include <algorithm>
#include <iterator>

namespace vorlin::encoding {

namespace {

unsigned char byteAt(std::string_view bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

// What the two-byte decoders do with a lead byte at i: `trail(lead, trailByte, out)` writes
// the character of the pair and returns true, or returns false for a pair that is none.
// Then the lead is an error, and so is the trail unless it is ASCII, which is read again.
// A lead that the end cuts short is an error.
template <typename Trail>
void leadAndTrail(std::string_view bytes, std::size_t &i, TextOut &out, Trail trail)
{
    if (i + 1 == bytes.size()) {
        out.strays(bytes, i, i + 1);
        ++i;
        return;
    }
    const unsigned char t = byteAt(bytes, i + 1);
    if (trail(byteAt(bytes, i), t, out)) {
        i += 2;
        return;
    }
    const std::size_t errors = isAsciiByte(t) ? 1 : 2;
    out.strays(bytes, i, i + errors);
    i += errors;
}

// The decoders of the sets whose every byte from 0x81 to 0xFE leads a pair (Big5, EUC-KR):
// ASCII is itself, 0x80 and 0xFF are errors, and `trail` reads each pair.
template <typename Trail> DecodedText decodePairs(std::string_view bytes, Trail trail)
{
    TextOut out(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = byteAt(bytes, i);
        if (isAsciiByte(b)) {
            out.ascii(b);
            ++i;
        } else if (b == 0x80 || b == 0xFF) {
            out.strays(bytes, i, i + 1);
            ++i;
        } else {
            leadAndTrail(bytes, i, out, trail);
        }
    }
    return out.take();
}

void twoBytes(unsigned lead, unsigned trail, std::string &out)
{
    out.push_back(char(lead));
    out.push_back(char(trail));
}

// gb18030's four-byte sequences: their pointers count through the ranges of code points
// that the two-byte index leaves out.
constexpr std::uint32_t LastBmpRangesPointer = 39419;
constexpr std::uint32_t FirstSupplementaryPointer = 189000;
constexpr std::uint32_t LastRangesPointer = 1237575;

char32_t gb18030RangesCodePoint(std::uint32_t pointer)
{
    if ((pointer > LastBmpRangesPointer && pointer < FirstSupplementaryPointer) ||
        pointer > LastRangesPointer)
        return 0;
    if (pointer == 7457)
        return 0xE7C7;
    const tables::ReverseEntry *begin = tables::gb18030Ranges;
    const tables::ReverseEntry *end = begin + tables::gb18030RangesSize;
    const tables::ReverseEntry *range =
        std::upper_bound(begin, end, pointer, [](std::uint32_t p, const tables::ReverseEntry &e) {
            return p < e.pointer;
        });
    --range; // the first range starts at pointer 0
    return range->codePoint + (pointer - range->pointer);
}

std::uint32_t gb18030RangesPointer(char32_t c)
{
    if (c == 0xE7C7)
        return 7457;
    const tables::ReverseEntry *begin = tables::gb18030Ranges;
    const tables::ReverseEntry *end = begin + tables::gb18030RangesSize;
    const tables::ReverseEntry *range = std::upper_bound(
        begin, end, c, [](char32_t cp, const tables::ReverseEntry &e) { return cp < e.codePoint; });
    --range; // the first range starts at U+0080, and ASCII never comes here
    return range->pointer + (c - range->codePoint);
}

// Code points that gb18030's encoder writes as two bytes that the decoder reads as another
// character (GB18030-2005's places for them).
struct FixedBytes
{
    char16_t codePoint;
    unsigned char lead, trail;
};
constexpr FixedBytes Gb18030FixedBytes[] = {
    {0xE78D, 0xA6, 0xD9}, {0xE78E, 0xA6, 0xDA}, {0xE78F, 0xA6, 0xDB}, {0xE790, 0xA6, 0xDC},
    {0xE791, 0xA6, 0xDD}, {0xE792, 0xA6, 0xDE}, {0xE793, 0xA6, 0xDF}, {0xE794, 0xA6, 0xEC},
    {0xE795, 0xA6, 0xED}, {0xE796, 0xA6, 0xF3}, {0xE81E, 0xFE, 0x59}, {0xE826, 0xFE, 0x61},
    {0xE82B, 0xFE, 0x66}, {0xE82C, 0xFE, 0x67}, {0xE832, 0xFE, 0x6D}, {0xE843, 0xFE, 0x7E},
    {0xE854, 0xFE, 0x90}, {0xE864, 0xFE, 0xA0},
};

class Gb18030Encoding final : public EncodingBase
{
public:
    Gb18030Encoding(std::string_view name, bool isGbk) : EncodingBase(name), m_isGbk(isGbk) {}

    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            const unsigned char b = byteAt(bytes, i);
            if (isAsciiByte(b)) {
                out.ascii(b);
                ++i;
            } else if (b == 0x80) {
                out.character(0x20AC);
                ++i;
            } else if (b == 0xFF) {
                out.strays(bytes, i, i + 1);
                ++i;
            } else if (i + 1 < n && inRange(byteAt(bytes, i + 1), 0x30, 0x39)) {
                fourBytes(bytes, i, out);
            } else {
                leadAndTrail(bytes, i, out, [](unsigned lead, unsigned t, TextOut &o) {
                    if (!inRange(t, 0x40, 0x7E) && !inRange(t, 0x80, 0xFE))
                        return false;
                    const unsigned pointer = (lead - 0x81) * 190 + (t - (t < 0x7F ? 0x40 : 0x41));
                    return o.indexed(tables::gb18030Decode[pointer]);
                });
            }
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
            if (m_isGbk && c == 0x20AC) {
                o.push_back(char(0x80));
                return 1;
            }
            for (const FixedBytes &f : Gb18030FixedBytes) {
                if (f.codePoint == c) {
                    twoBytes(f.lead, f.trail, o);
                    return 1;
                }
            }
            const long pointer =
                tables::findPointer(tables::gb18030Encode, tables::gb18030EncodeSize, c);
            if (pointer >= 0) {
                const unsigned trail = unsigned(pointer % 190);
                twoBytes(unsigned(pointer / 190 + 0x81), trail + (trail < 0x3F ? 0x40 : 0x41), o);
                return 1;
            }
            // GBK's encoder writes no four-byte sequence, but its decoder reads them: the
            // characters they hold are written as gb18030 writes them. U+E5E5, which the
            // two-byte index no longer holds, is written only if a sequence reads as it.
            std::uint32_t p = gb18030RangesPointer(c);
            if (gb18030RangesCodePoint(p) != c)
                return 0;
            char four[4];
            four[3] = char(p % 10 + 0x30);
            p /= 10;
            four[2] = char(p % 126 + 0x81);
            p /= 126;
            four[1] = char(p % 10 + 0x30);
            four[0] = char(p / 10 + 0x81);
            o.append(four, 4);
            return 1;
        });
    }

private:
    // A lead byte followed by a digit, at i: a four-byte sequence or errors.
    static void fourBytes(std::string_view bytes, std::size_t &i, TextOut &out)
    {
        const std::size_t n = bytes.size();
        // A sequence that the end cuts short is an error as a whole; one that a byte out of
        // place cuts short, only its first byte, and the others are read again.
        if (i + 2 == n) {
            out.strays(bytes, i, n);
            i = n;
            return;
        }
        const unsigned char third = byteAt(bytes, i + 2);
        if (!inRange(third, 0x81, 0xFE)) {
            out.strays(bytes, i, i + 1);
            ++i;
            return;
        }
        if (i + 3 == n) {
            out.strays(bytes, i, n);
            i = n;
            return;
        }
        const unsigned char fourth = byteAt(bytes, i + 3);
        if (!inRange(fourth, 0x30, 0x39)) {
            out.strays(bytes, i, i + 1);
            ++i;
            return;
        }
        const std::uint32_t pointer = (byteAt(bytes, i) - 0x81) * (10 * 126 * 10) +
                                      (byteAt(bytes, i + 1) - 0x30) * (10 * 126) +
                                      (third - 0x81) * 10 + (fourth - 0x30);
        if (const char32_t c = gb18030RangesCodePoint(pointer))
            out.character(c);
        else
            out.strays(bytes, i, i + 4);
        i += 4;
    }

    bool m_isGbk;
};

// Big5 pointers that stand for a letter and a combining mark.
struct TwoCodePoints
{
    unsigned pointer;
    char16_t first, second;
};
constexpr TwoCodePoints Big5Pairs[] = {
    {1133, 0x00CA, 0x0304},
    {1135, 0x00CA, 0x030C},
    {1164, 0x00EA, 0x0304},
    {1166, 0x00EA, 0x030C},
};

class Big5Encoding final : public EncodingBase
{
public:
    Big5Encoding() : EncodingBase("Big5") {}

    DecodedText decode(std::string_view bytes) const override
    {
        return decodePairs(bytes, [](unsigned lead, unsigned t, TextOut &o) {
            if (!inRange(t, 0x40, 0x7E) && !inRange(t, 0xA1, 0xFE))
                return false;
            const unsigned pointer = (lead - 0x81) * 157 + (t - (t < 0x7F ? 0x40 : 0x62));
            for (const TwoCodePoints &pair : Big5Pairs) {
                if (pair.pointer == pointer) {
                    o.character(pair.first);
                    o.character(pair.second);
                    return true;
                }
            }
            return o.indexed(tables::big5Decode[pointer]);
        });
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        return encodeWith(text, unencodable, [](char32_t c, char32_t next, std::string &o) {
            if (c < 0x80) {
                o.push_back(char(c));
                return 1;
            }
            int taken = 1;
            long pointer = -1;
            // A letter and its mark that one pointer stands for are written as that
            // pointer, which the standard's encoder would not write.
            for (const TwoCodePoints &pair : Big5Pairs) {
                if (pair.first == c && pair.second == next) {
                    pointer = long(pair.pointer);
                    taken = 2;
                }
            }
            if (pointer < 0)
                pointer = tables::findPointer(tables::big5Encode, tables::big5EncodeSize, c);
            if (pointer < 0)
                return 0;
            const unsigned trail = unsigned(pointer % 157);
            twoBytes(unsigned(pointer / 157 + 0x81), trail + (trail < 0x3F ? 0x40 : 0x62), o);
            return taken;
        });
    }
};

// The pointers of Shift_JIS's user-defined area, read as the private use area from U+E000.
constexpr unsigned FirstEudcPointer = 8836;
constexpr unsigned LastEudcPointer = 10715;

class ShiftJisEncoding final : public EncodingBase
{
public:
    ShiftJisEncoding() : EncodingBase("Shift_JIS") {}

    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        std::size_t i = 0;
        while (i < bytes.size()) {
            const unsigned char b = byteAt(bytes, i);
            if (b <= 0x80) {
                out.character(b);
                ++i;
            } else if (inRange(b, 0xA1, 0xDF)) {
                out.character(0xFF61 - 0xA1 + b);
                ++i;
            } else if (inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xFC)) {
                leadAndTrail(bytes, i, out, [](unsigned lead, unsigned t, TextOut &o) {
                    if (!inRange(t, 0x40, 0x7E) && !inRange(t, 0x80, 0xFC))
                        return false;
                    const unsigned pointer =
                        (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + t - (t < 0x7F ? 0x40 : 0x41);
                    if (pointer >= FirstEudcPointer && pointer <= LastEudcPointer) {
                        o.character(0xE000 - FirstEudcPointer + pointer);
                        return true;
                    }
                    return o.indexed(tables::jis0208Decode[pointer]);
                });
            } else {
                out.strays(bytes, i, i + 1);
                ++i;
            }
        }
        return out.take();
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        return encodeWith(text, unencodable, [](char32_t c, char32_t, std::string &o) {
            if (c <= 0x80) {
                o.push_back(char(c));
                return 1;
            }
            if (c == 0xA5 || c == 0x203E) {
                o.push_back(c == 0xA5 ? 0x5C : 0x7E);
                return 1;
            }
            if (c >= 0xFF61 && c <= 0xFF9F) {
                o.push_back(char(c - 0xFF61 + 0xA1));
                return 1;
            }
            if (c == 0x2212)
                c = 0xFF0D;
            long pointer =
                tables::findPointer(tables::shiftJisEncode, tables::shiftJisEncodeSize, c);
            // The user-defined area, which the standard's encoder does not write, goes back
            // to the bytes it is read from.
            if (pointer < 0 && c >= 0xE000 && c <= 0xE000 + LastEudcPointer - FirstEudcPointer)
                pointer = long(c - 0xE000 + FirstEudcPointer);
            if (pointer < 0)
                return 0;
            const unsigned lead = unsigned(pointer / 188);
            const unsigned trail = unsigned(pointer % 188);
            twoBytes(lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41), o);
            return 1;
        });
    }
};

class EucJpEncoding final : public EncodingBase
{
public:
    EucJpEncoding() : EncodingBase("EUC-JP") {}

    DecodedText decode(std::string_view bytes) const override
    {
        TextOut out(bytes.size());
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            const unsigned char b = byteAt(bytes, i);
            if (isAsciiByte(b)) {
                out.ascii(b);
                ++i;
            } else if (b == 0x8E) {
                leadAndTrail(bytes, i, out, [](unsigned, unsigned t, TextOut &o) {
                    if (!inRange(t, 0xA1, 0xDF))
                        return false;
                    o.character(0xFF61 - 0xA1 + t);
                    return true;
                });
            } else if (b == 0x8F) {
                if (i + 1 < n && inRange(byteAt(bytes, i + 1), 0xA1, 0xFE)) {
                    // JIS X 0212: the lead byte follows 0x8F, and the errors count from 0x8F.
                    if (i + 2 == n) {
                        out.strays(bytes, i, n);
                        i = n;
                        continue;
                    }
                    const unsigned lead = byteAt(bytes, i + 1);
                    const unsigned t = byteAt(bytes, i + 2);
                    char16_t c = 0;
                    if (inRange(t, 0xA1, 0xFE))
                        c = tables::jis0212Decode[(lead - 0xA1) * 94 + t - 0xA1];
                    if (c != 0) {
                        out.character(c);
                        i += 3;
                    } else {
                        const std::size_t errors =
                            isAsciiByte(static_cast<unsigned char>(t)) ? 2 : 3;
                        out.strays(bytes, i, i + errors);
                        i += errors;
                    }
                } else {
                    leadAndTrail(bytes, i, out,
                                 [](unsigned, unsigned, TextOut &) { return false; });
                }
            } else if (inRange(b, 0xA1, 0xFE)) {
                leadAndTrail(bytes, i, out, [](unsigned lead, unsigned t, TextOut &o) {
                    if (!inRange(t, 0xA1, 0xFE))
                        return false;
                    return o.indexed(tables::jis0208Decode[(lead - 0xA1) * 94 + t - 0xA1]);
                });
            } else {
                out.strays(bytes, i, i + 1);
                ++i;
            }
        }
        return out.take();
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        return encodeWith(text, unencodable, [](char32_t c, char32_t, std::string &o) {
            if (c < 0x80) {
                o.push_back(char(c));
                return 1;
            }
            if (c == 0xA5 || c == 0x203E) {
                o.push_back(c == 0xA5 ? 0x5C : 0x7E);
                return 1;
            }
            if (c >= 0xFF61 && c <= 0xFF9F) {
                twoBytes(0x8E, c - 0xFF61 + 0xA1, o);
                return 1;
            }
            if (c == 0x2212)
                c = 0xFF0D;
            long pointer = tables::findPointer(tables::jis0208Encode, tables::jis0208EncodeSize, c);
            if (pointer >= 0) {
                twoBytes(unsigned(pointer / 94 + 0xA1), unsigned(pointer % 94 + 0xA1), o);
                return 1;
            }
            // JIS X 0212, which the standard's encoder does not write, goes back to the
            // three bytes it is read from.
            pointer = tables::findPointer(tables::jis0212Encode, tables::jis0212EncodeSize, c);
            if (pointer < 0)
                return 0;
            o.push_back(char(0x8F));
            twoBytes(unsigned(pointer / 94 + 0xA1), unsigned(pointer % 94 + 0xA1), o);
            return 1;
        });
    }
};

class EucKrEncoding final : public EncodingBase
{
public:
    EucKrEncoding() : EncodingBase("EUC-KR") {}

    DecodedText decode(std::string_view bytes) const override
    {
        return decodePairs(bytes, [](unsigned lead, unsigned t, TextOut &o) {
            if (!inRange(t, 0x41, 0xFE))
                return false;
            return o.indexed(tables::eucKrDecode[(lead - 0x81) * 190 + t - 0x41]);
        });
    }

    std::string encode(std::u16string_view text, std::size_t *unencodable) const override
    {
        return encodeWith(text, unencodable, [](char32_t c, char32_t, std::string &o) {
            if (c < 0x80) {
                o.push_back(char(c));
                return 1;
            }
            const long pointer =
                tables::findPointer(tables::eucKrEncode, tables::eucKrEncodeSize, c);
            if (pointer < 0)
                return 0;
            twoBytes(unsigned(pointer / 190 + 0x81), unsigned(pointer % 190 + 0x41), o);
            return 1;
        });
    }
};

} // namespace

const Encoding *findCjk(std::string_view name)
{
    static const Gb18030Encoding gbk("GBK", true);
    static const Gb18030Encoding gb18030("gb18030", false);
    static const Big5Encoding big5;
    static const ShiftJisEncoding shiftJis;
    static const EucJpEncoding eucJp;
    static const EucKrEncoding eucKr;
    const Encoding *const all[] = {&gbk, &gb18030, &big5, &shiftJis, &eucJp, &eucKr};
    const auto found = std::find_if(std::begin(all), std::end(all),
                                    [name](const Encoding *e) { return e->name() == name; });
    return found == std::end(all) ? nullptr : *found;
}

} // namespace vorlin::encoding
