#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The encodings' tables, written at build time by MakeEncodingTables from the Encoding
// standard's index files. A decoding table holds the code point of each pointer (0 for a
// pointer with none); an encoding table holds, sorted by code point, the pointer the
// encoder writes each code point as.
namespace vorlin::tables {

struct ReverseEntry
{
    char32_t codePoint;
    std::uint32_t pointer;
};

struct SingleByteIndex
{
    std::string_view name;
    const char16_t *decode; // bytes 0x80 to 0xFF
    const ReverseEntry *encode;
    std::size_t encodeSize;
};

// Large enough for every pointer a decoder computes, so that none needs a bounds check.
inline constexpr std::size_t Jis0208Size = 60 * 188; // Shift_JIS's lead bytes
inline constexpr std::size_t Jis0212Size = 94 * 94;
inline constexpr std::size_t EucKrSize = 126 * 190;
inline constexpr std::size_t Gb18030Size = 126 * 190;
inline constexpr std::size_t Big5Size = 126 * 157;

extern const SingleByteIndex singleByteIndexes[];
extern const std::size_t singleByteIndexCount;

extern const char16_t jis0208Decode[Jis0208Size];
// The first pointer of each code point, as EUC-JP and ISO-2022-JP write it.
extern const ReverseEntry jis0208Encode[];
extern const std::size_t jis0208EncodeSize;
// The first pointer outside 8272 to 8835 (or, for a code point with no other, its first).
extern const ReverseEntry shiftJisEncode[];
extern const std::size_t shiftJisEncodeSize;

extern const char16_t jis0212Decode[Jis0212Size];
extern const ReverseEntry jis0212Encode[];
extern const std::size_t jis0212EncodeSize;

extern const char16_t eucKrDecode[EucKrSize];
extern const ReverseEntry eucKrEncode[];
extern const std::size_t eucKrEncodeSize;

extern const char16_t gb18030Decode[Gb18030Size];
extern const ReverseEntry gb18030Encode[];
extern const std::size_t gb18030EncodeSize;
// The four-byte ranges: the first pointer of each and its code point, in pointer order.
extern const ReverseEntry gb18030Ranges[];
extern const std::size_t gb18030RangesSize;

extern const char32_t big5Decode[Big5Size];
// The index Big5 pointer of each code point; a code point that only the Hong Kong
// extensions below lead byte 0xA1 hold has its first pointer there.
extern const ReverseEntry big5Encode[];
extern const std::size_t big5EncodeSize;

// Half-width katakana U+FF61 to U+FF9F to the full-width characters ISO-2022-JP writes.
extern const char16_t iso2022JpKatakana[63];

// The pointer of a code point in an encoding table, or -1.
inline long findPointer(const ReverseEntry *table, std::size_t size, char32_t c)
{
    std::size_t lo = 0, hi = size;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (table[mid].codePoint < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < size && table[lo].codePoint == c ? long(table[lo].pointer) : -1;
}

} // namespace vorlin::tables
