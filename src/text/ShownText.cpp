/*
 * Takes a page from bytes to characters and back. pageText decides the character set and removes
 * the tags, normalizedLineBreaks evens out the line breaks of what is left, and shownText decodes
 * that, turning to windows-1252 when the set does not fit. From the characters, documentBytes
 * gives bytes in the document's encoding and readableUtf8 gives UTF-8 for reading. The functions
 * share no state: the character set's name and the encoding are handed from step to step.
 */
#include "text/ShownText.h"

#include "text/Charset.h"
#include "text/TagStripper.h"

namespace vorlin {

namespace {

bool isUtf16(std::string_view charset)
{
    return charset == "UTF-16LE" || charset == "UTF-16BE";
}

std::string normalizedBytes(std::string_view bytes)
{
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    std::string out;
    // Room for one added byte in every 32. More lone breaks than that only cost another
    // allocation.
    out.reserve(bytes.size() + bytes.size() / 32);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            out += "\r\n";
            // The LF of a pair is passed over here; otherwise it would become a second line break.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string normalizedUtf16(std::string_view bytes, bool littleEndian)
{
    const auto unitAt = [&](std::size_t i) {
        // Goes through unsigned char because a negative char would spread its sign bits over the
        // other byte. Little-endian 0D 00 gives 0x000D.
        const auto first = char16_t(static_cast<unsigned char>(bytes[i]));
        const auto second = char16_t(static_cast<unsigned char>(bytes[i + 1]));
        return littleEndian ? char16_t(first | second << 8) : char16_t(first << 8 | second);
    };
    const auto append = [&](std::string &out, char16_t unit) {
        const char low = char(unit & 0xFF), high = char(unit >> 8);
        if (littleEndian)
            out.append({low, high});
        else
            out.append({high, low});
    };
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = unitAt(i);
        if (unit == 0)
            return out;
        if (unit == '\r' || unit == '\n') {
            append(out, '\r');
            append(out, '\n');
            // i + 3 is the second byte of the next unit, so the test keeps unitAt(i + 2) inside
            // the bytes.
            if (unit == '\r' && i + 3 < bytes.size() && unitAt(i + 2) == '\n')
                i += 2;
        } else {
            out.append(bytes.substr(i, 2));
        }
    }
    // An odd last byte is a stray byte of its own.
    if (i < bytes.size() && bytes[i] != '\0')
        out += bytes[i];
    return out;
}

// The text area keeps these characters for itself: the bytes of one are shown as stand-ins.
bool keptByTheTextArea(char16_t unit)
{
    return unit == 0x2029 || unit == 0xFDD0 || unit == 0xFDD1;
}

// Keeps the decoder's counts in step with the text, since shownText weighs strays against
// characters afterwards.
void keepReservedCharactersOut(DecodedText &decoded, const Encoding &encoding)
{
    std::u16string &text = decoded.text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!keptByTheTextArea(text[i]))
            continue;
        const std::string bytes = encoding.encode(text.substr(i, 1));
        std::u16string standIns;
        for (const char b : bytes)
            standIns += standIn(static_cast<unsigned char>(b));
        text.replace(i, 1, standIns);
        i += standIns.size() - 1;
        --decoded.characters;
        decoded.strays += standIns.size();
    }
}

const Encoding &windows1252()
{
    return *Encoding::forName("windows-1252");
}

} // namespace

PageText pageText(std::string_view loaded)
{
    // The character set is decided before the tag that declares it is removed.
    const std::string_view charset = decideCharset(loaded).name;
    // Null for a set without an encoding here; the tags are then looked for in the bytes as they
    // are.
    const Encoding *encoding = Encoding::forName(charset);
    if (encoding && encoding->tagsNeedDecoding())
        return {encoding->withoutTags(loaded), charset};
    return {strip(loaded), charset};
}

std::string normalizedLineBreaks(std::string_view bytes, std::string_view charset)
{
    if (isUtf16(charset))
        return normalizedUtf16(bytes, charset == "UTF-16LE");
    return normalizedBytes(bytes);
}

ShownText shownText(std::string_view bytes, std::string_view charset)
{
    if (const Encoding *encoding = Encoding::forName(charset)) {
        // Without strays the set is kept even when characters is 0. With strays it needs more
        // characters than strays: 3 against 3 is not enough.
        DecodedText decoded = encoding->decode(bytes);
        keepReservedCharactersOut(decoded, *encoding);
        // More stray bytes than characters: the page is not written in this set.
        if (decoded.strays == 0 || decoded.characters > decoded.strays)
            return {encoding, std::move(decoded.text)};
    }
    return {&windows1252(), windows1252().decode(bytes).text};
}

std::string documentBytes(const Encoding &encoding, std::u16string_view text,
                          std::size_t *unencodable)
{
    // A text that already starts with U+FEFF gets no second mark. The added mark is encoded
    // without the counter, so `unencodable` concerns the text alone.
    if (isUtf16(encoding.name()) && !text.starts_with(u'\uFEFF'))
        return encoding.encode(u"\uFEFF") + encoding.encode(text, unencodable);
    return encoding.encode(text, unencodable);
}

std::string readableUtf8(std::u16string_view text)
{
    // Every surrogate that is not half of a pair (a stand-in, or no character at all) reads
    // as the replacement mark.
    std::u16string readable(text);
    // D83D DE00 D800 keeps its first two units, passed over as a pair, and the third becomes
    // U+FFFD.
    for (std::size_t i = 0; i < readable.size(); ++i) {
        const char16_t u = readable[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < readable.size() && readable[i + 1] >= 0xDC00 &&
            readable[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            readable[i] = u'\uFFFD';
    }
    return Encoding::forName("UTF-8")->encode(readable);
}

} // namespace vorlin
