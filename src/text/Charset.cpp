/*
 * Finds which character encoding a page of raw bytes is written in. decideCharset asks one source
 * after another, from the byte order mark through the declarations in the mark-up to a look at the
 * bytes themselves, and takes the first answer that is not empty. Whatever a source finds is
 * mapped to one fixed spelling per encoding by the label table. An empty view means "no answer"
 * throughout, and the names returned are views of string literals, so they outlive the page and
 * the scanning strings.
 */
#include "text/Charset.h"

#include "text/TagStripper.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <uchardet/uchardet.h>

namespace vorlin {

namespace {

// One row of a lookup table. The label has to be stored in lower case, because the comparison
// lowers just the text it is given.
struct Label
{
    std::string_view label;
    std::string_view name;
};

// Every label of the WHATWG Encoding standard, lower case, with its encoding.
constexpr Label Labels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// Names the detector gives that are no WHATWG label, for encodings browsers do know.
constexpr Label DetectorNames[] = {
    {"uhc", "EUC-KR"},
    {"mac-cyrillic", "x-mac-cyrillic"},
};

// The detector guesses wildly from a few letters (a lone "é" may come out as Latin-2):
// below this many bytes outside ASCII its answer is not taken. Measured on sentences in
// Russian, Czech, Japanese, Chinese and Korean, the guess settles between 10 and 22.
constexpr std::size_t DetectorMinimum = 24;

// Takes no locale into account and leaves out the vertical tab, so std::isspace is no substitute.
bool isSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Changes ASCII letters alone; bytes from 0x80 up pass through as they are, whatever encoding they
// belong to.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Lowers `text` but not `lowerWord`: a capital in the second argument can match nothing.
bool equalsLower(std::string_view text, std::string_view lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lowerWord[i])
            return false;
    }
    return true;
}

bool startsWithLower(std::string_view text, std::size_t at, std::string_view lowerWord)
{
    // The first test keeps the unsigned subtraction from wrapping round when `at` lies beyond the
    // end.
    return at <= text.size() && text.size() - at >= lowerWord.size() &&
           equalsLower(text.substr(at, lowerWord.size()), lowerWord);
}

// The result is a view into `s`, and empty when `s` is nothing but blanks.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// A plain linear search for the whole label. No row has an empty label, so an empty one finds
// nothing.
std::string_view lookUp(std::string_view label, const Label *begin, const Label *end)
{
    for (const Label *l = begin; l != end; ++l) {
        if (equalsLower(label, l->label))
            return l->name;
    }
    return {};
}

// Browsers look for a declaration in the first 1024 bytes of a page only.
constexpr std::size_t PrescanLength = 1024;

// A page within the limit comes back whole, which lets metaDeclaredEncoding compare the two sizes
// to learn whether the page was cut.
std::string_view prescanned(std::string_view page)
{
    return page.substr(0, std::min(page.size(), PrescanLength));
}

// What a page read as bytes can use of a declared encoding.
std::string_view usableDeclared(std::string_view name)
{
    // The declaration was found by reading single ASCII bytes, which would not have worked on
    // UTF-16 text, so such a name is taken as UTF-8.
    if (name == "UTF-16BE" || name == "UTF-16LE")
        return "UTF-8";
    if (name == "x-user-defined")
        return "windows-1252";
    // Counts as no declaration, so that decideCharset goes on to its next source.
    if (name == "replacement")
        return {};
    return name;
}

// The encoding in a Content-Type value such as "text/html; charset=koi8-r".
std::string_view encodingFromContentType(std::string_view value)
{
    std::size_t at = 0;
    for (;;) {
        std::size_t found = std::string_view::npos;
        // 7 is the length of "charset". Adding it to i, not taking it from the size, avoids an
        // unsigned wrap on a short value.
        for (std::size_t i = at; i + 7 <= value.size(); ++i) {
            if (startsWithLower(value, i, "charset")) {
                found = i;
                break;
            }
        }
        if (found == std::string_view::npos)
            return {};
        std::size_t i = found + 7;
        while (i < value.size() && isSpace(value[i]))
            ++i;
        // The word without an equals sign is passed over and the search goes on behind it: in
        // "charset charset=utf-8" the first hit is at 0, the search resumes at 7 and finds the
        // second at 8.
        if (i >= value.size() || value[i] != '=') {
            at = found + 7;
            continue;
        }
        ++i;
        while (i < value.size() && isSpace(value[i]))
            ++i;
        if (i >= value.size())
            return {};
        if (value[i] == '"' || value[i] == '\'') {
            const std::size_t close = value.find(value[i], i + 1);
            // A quote that is opened but not closed voids the value; the rest of the text is not
            // taken in its place.
            if (close == std::string_view::npos)
                return {};
            return encodingForLabel(value.substr(i + 1, close - i - 1));
        }
        // An unquoted value runs to a blank, a semicolon or the end, so "koi8-r; x" gives
        // "koi8-r".
        std::size_t end = i;
        while (end < value.size() && !isSpace(value[end]) && value[end] != ';')
            ++end;
        return encodingForLabel(value.substr(i, end - i));
    }
}

// Whether a tag whose attributes have been read up to `pos` is closed there, and not cut
// short by the end of the page (a line break that loading added to the last line leaves
// it open all the same).
bool endsTag(std::string_view page, std::size_t pos)
{
    return pos < page.size() && page[pos] == '>';
}

// Reads the attributes of a tag the way browsers pre-scan them: names lower-cased,
// values quoted or not.
class AttributeReader
{
public:
    // `pos` is held by reference and moved as the tag is read; it has to outlive the reader, as do
    // the bytes of `page`.
    AttributeReader(std::string_view page, std::size_t &pos) : m_page(page), m_pos(pos) {}

    // False at the tag's '>' or at the end of the page.
    bool next(std::string &name, std::string &value)
    {
        // Callers pass the same two strings for each attribute, so what the last one left has to
        // go first.
        name.clear();
        value.clear();
        // A slash separates attributes just as a blank does, which also covers the one before a
        // closing bracket.
        while (more() && (isSpace(cur()) || cur() == '/'))
            ++m_pos;
        if (!more() || cur() == '>')
            return false;
        for (;; ++m_pos) {
            if (!more())
                return false;
            const char c = cur();
            // An equals sign in first place belongs to the name: "=a=b" is the attribute "=a" with
            // the value "b".
            if (c == '=' && !name.empty()) {
                ++m_pos;
                return readValue(value);
            }
            // A blank ends the name but not yet the attribute, since an equals sign may still
            // follow it.
            if (isSpace(c))
                break;
            // An attribute without a value. The position stays on this character, so that the next
            // call sees a closing bracket and reports the end of the tag.
            if (c == '/' || c == '>')
                return true;
            name += lower(c);
        }
        while (more() && isSpace(cur()))
            ++m_pos;
        // Something other than an equals sign follows: the name stands alone and the next call
        // starts at that character. At the end of the page the result is false and the name is
        // dropped.
        if (!more() || cur() != '=')
            return more();
        ++m_pos;
        return readValue(value);
    }

private:
    bool more() const { return m_pos < m_page.size(); }
    char cur() const { return m_page[m_pos]; }

    // False means that the page ended inside the value, and next() passes that on, so a half-read
    // value is not reported. Values are lowered as they are read, which lets metaEncoding compare
    // them with lower-case words.
    bool readValue(std::string &value)
    {
        while (more() && isSpace(cur()))
            ++m_pos;
        if (!more())
            return false;
        const char quote = cur();
        if (quote == '"' || quote == '\'') {
            for (++m_pos; more(); ++m_pos) {
                if (cur() == quote) {
                    // Steps over the closing quote, or the next call would take it as the start of
                    // a name.
                    ++m_pos;
                    return true;
                }
                value += lower(cur());
            }
            return false;
        }
        // The tag ends right after the equals sign: the value is empty, and the bracket is left
        // for the next call.
        if (quote == '>')
            return true;
        // A slash does not end an unquoted value: a charset written as utf-8 with a slash right
        // behind it reads as "utf-8/", which matches no label.
        for (; more(); ++m_pos) {
            if (isSpace(cur()) || cur() == '>')
                return true;
            value += lower(cur());
        }
        return false;
    }

    std::string_view m_page;
    // The caller's own variable. Once next() has returned false it stands on the tag's closing
    // bracket or at the end of the page.
    std::size_t &m_pos;
};

// The encoding a <meta> element declares, read from just after "<meta"; `pos` ends
// behind its attributes. A tag that the page's own end cuts short declares nothing; one
// that the prescan's limit cuts short counts with the attributes it completed.
std::string_view metaEncoding(std::string_view page, std::size_t &pos, bool pageEnds)
{
    AttributeReader reader(page, pos);
    // Only the first attribute of each name counts.
    bool seenHttpEquiv = false, seenContent = false, seenCharset = false;
    bool gotPragma = false;
    enum class NeedPragma
    {
        // No attribute has named an encoding yet.
        Unknown,
        // The encoding came from a content attribute, which counts just when http-equiv says
        // "content-type".
        Yes,
        // The encoding came from a charset attribute, which counts by itself.
        No
    } needPragma = NeedPragma::Unknown;
    std::string_view charset;
    bool charsetSet = false;
    std::string name, value;
    // The attributes may come in any order, so the loop merely collects them and the verdict waits
    // until the tag has been read through.
    while (reader.next(name, value)) {
        if (name == "http-equiv" && !seenHttpEquiv) {
            seenHttpEquiv = true;
            gotPragma = value == "content-type";
        } else if (name == "content" && !seenContent) {
            seenContent = true;
            const std::string_view found = encodingFromContentType(value);
            // A charset attribute seen earlier keeps its place. The name found is a view of the
            // label table, so it stays good when `value` is overwritten.
            if (!found.empty() && !charsetSet) {
                charset = found;
                charsetSet = true;
                needPragma = NeedPragma::Yes;
            }
        } else if (name == "charset" && !seenCharset) {
            seenCharset = true;
            // Replaces what a content attribute gave, even with nothing: a tag with a usable
            // content and an unknown charset label declares no encoding.
            charset = encodingForLabel(value);
            charsetSet = true;
            needPragma = NeedPragma::No;
        }
    }
    // A content attribute that names a charset in some other meta element, a description for
    // instance, is no declaration.
    if (needPragma == NeedPragma::Unknown || (needPragma == NeedPragma::Yes && !gotPragma))
        return {};
    if (pageEnds && !endsTag(page, pos))
        return {};
    return usableDeclared(charset);
}

} // namespace

// Blanks around the label and its case do not count: " Latin1 " gives "windows-1252". An unknown
// label gives an empty view.
std::string_view encodingForLabel(std::string_view label)
{
    return lookUp(trimmed(label), std::begin(Labels), std::end(Labels));
}

std::string_view byteOrderMarkEncoding(std::string_view page)
{
    // None of the three marks begins with another, so the order of these tests does not matter.
    // The mark's bytes stay in the page.
    if (page.starts_with("\xEF\xBB\xBF"))
        return "UTF-8";
    if (page.starts_with("\xFE\xFF"))
        return "UTF-16BE";
    if (page.starts_with("\xFF\xFE"))
        return "UTF-16LE";
    return {};
}

std::string_view metaDeclaredEncoding(std::string_view page)
{
    // The scan reads these bytes and nothing past them: a declaration that the limit cuts
    // short is not one.
    const std::string_view in = prescanned(page);
    // An XML declaration written in UTF-16 names its encoding by its very bytes.
    if (in.starts_with(std::string_view("<\0?\0x\0", 6)))
        return "UTF-16LE";
    // The length has to be spelled out: taken as a C string this literal would end at its leading
    // zero byte, and the empty view left over is a prefix of every page.
    if (in.starts_with(std::string_view("\0<\0?\0x", 6)))
        return "UTF-16BE";
    // Each branch below leaves `pos` behind what it has read, so the scan moves forward and ends.
    std::size_t pos = 0;
    std::string name, value;
    // Only a '<' starts anything the scan looks at.
    while ((pos = in.find('<', pos)) != std::string_view::npos) {
        if (in.compare(pos, 4, "<!--") == 0) {
            // "<!-->" is a whole comment: its "--" may be the opening one.
            const std::size_t end = in.find("-->", pos + 2);
            // A comment that does not end within the scanned bytes hides whatever follows it.
            if (end == std::string_view::npos)
                return {};
            // For the shortest comment, five bytes at 0, the search from 2 finds its end mark at
            // 2, and the scan goes on at 5.
            pos = end + 3;
            continue;
        }
        // The character behind the name has to be a blank or a slash, or an element such as
        // "metadata" would be taken for this one.
        if (startsWithLower(in, pos, "<meta") && pos + 5 < in.size() &&
            (isSpace(in[pos + 5]) || in[pos + 5] == '/')) {
            pos += 5;
            // The last argument is true when the whole page was scanned. An unclosed tag then
            // declares nothing, whereas one cut by the limit may still count.
            const std::string_view found = metaEncoding(in, pos, in.size() == page.size());
            if (!found.empty())
                return found;
            // Steps over the closing bracket. If the tag ran to the end, `pos` is now one beyond
            // it, which find() answers with npos.
            ++pos;
            continue;
        }
        if (pos + 1 < in.size()) {
            // End tags are read in the same way as start tags, attributes included.
            const std::size_t letter = in[pos + 1] == '/' ? pos + 2 : pos + 1;
            if (letter < in.size() && isLetter(in[letter])) {
                // An ordinary tag: its attributes are read so that a '>' inside a quoted
                // value does not end it.
                pos = letter;
                // Moves to the end of the element's name, so that the reader does not take the
                // name for an attribute.
                while (pos < in.size() && !isSpace(in[pos]) && in[pos] != '>')
                    ++pos;
                AttributeReader reader(in, pos);
                while (reader.next(name, value)) {
                }
                ++pos;
                continue;
            }
            const char c = in[pos + 1];
            // A doctype, a processing instruction or an end tag without a name runs to the next
            // closing bracket, quoted or not.
            if (c == '!' || c == '/' || c == '?') {
                const std::size_t end = in.find('>', pos + 2);
                if (end == std::string_view::npos)
                    return {};
                pos = end + 1;
                continue;
            }
        }
        // A bracket that opens nothing is text: go one byte on and look for the next one.
        ++pos;
    }
    return {};
}

namespace {

// Elements whose content is text up to their own end tag, not mark-up.
bool holdsRawText(std::string_view element)
{
    // Expects a lower-case name. The late scan jumps over the content of these elements, so a meta
    // element written inside a script or a noscript is not read there; the prescan makes no such
    // exception.
    return element == "script" || element == "style" || element == "title" ||
           element == "textarea" || element == "noscript" || element == "noframes" ||
           element == "xmp" || element == "iframe" || element == "noembed";
}

// Elements that belong in a page's head: one of them does not begin the body.
bool belongsInHead(std::string_view element)
{
    // Title, style and script are missing here because holdsRawText knows them; the caller asks
    // both before it decides that the body has begun.
    return element == "html" || element == "head" || element == "base" || element == "basefont" ||
           element == "bgsound" || element == "link" || element == "meta" || element == "template";
}

// Where the end tag of a raw text element starts, from `pos` on, or npos.
std::size_t rawTextEnd(std::string_view page, std::size_t pos, std::string_view element)
{
    for (; (pos = page.find("</", pos)) != std::string_view::npos; pos += 2) {
        if (startsWithLower(page, pos + 2, element)) {
            // The name has to end here: inside a script, an end tag named "scripts" is still text,
            // since the character behind the first six letters is an "s".
            const std::size_t after = pos + 2 + element.size();
            if (after == page.size() || isSpace(page[after]) || page[after] == '>' ||
                page[after] == '/')
                return pos;
        }
    }
    return std::string_view::npos;
}

} // namespace

// Walks the head from the start of the page, one construct at a time and with no limit on its
// length, and gives up at the first sign of the body. Unlike the prescan it passes over raw text,
// so mark-up inside a script cannot pose as a declaration.
std::string_view lateDeclaredEncoding(std::string_view page)
{
    std::string name, value;
    for (std::size_t pos = 0;;) {
        // Text in the head other than blanks begins the body.
        while (pos < page.size() && page[pos] != '<') {
            if (!isSpace(page[pos]))
                return {};
            ++pos;
        }
        if (pos >= page.size())
            return {};
        if (page.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = page.find("-->", pos + 2);
            if (end == std::string_view::npos)
                return {};
            pos = end + 3;
            continue;
        }
        if (pos + 1 < page.size() &&
            (page[pos + 1] == '!' || page[pos + 1] == '?' || page[pos + 1] == '/')) {
            // A doctype, a processing instruction or an end tag.
            const std::size_t end = page.find('>', pos + 2);
            if (end == std::string_view::npos)
                return {};
            pos = end + 1;
            continue;
        }
        // A bracket that starts no tag is text, and text begins the body.
        if (pos + 1 >= page.size() || !isLetter(page[pos + 1]))
            return {};
        // The name ends at a slash too, so that "link/" is recognised as "link".
        std::size_t nameEnd = pos + 1;
        while (nameEnd < page.size() && !isSpace(page[nameEnd]) && page[nameEnd] != '>' &&
               page[nameEnd] != '/')
            ++nameEnd;
        std::string element;
        for (std::size_t i = pos + 1; i < nameEnd; ++i)
            element += lower(page[i]);
        // A body, a paragraph or any other element outside the two lists ends the search, so a
        // long page is not read through for nothing.
        if (!belongsInHead(element) && !holdsRawText(element))
            return {};
        pos = nameEnd;
        if (element == "meta") {
            // Run only when the prescan found nothing usable, so a declaration here is one
            // beyond its limit or one that the limit cut short.
            if (const std::string_view found = metaEncoding(page, pos, true); !found.empty())
                return found;
        } else {
            // The attributes are read for their effect on `pos` alone: a closing bracket inside a
            // quoted value must not end the tag.
            AttributeReader reader(page, pos);
            while (reader.next(name, value)) {
            }
        }
        // The reader stopped at the end of the page and not at a bracket: the tag is unfinished
        // and nothing follows it.
        if (pos >= page.size())
            return {};
        ++pos;
        if (holdsRawText(element)) {
            // `pos` lands on the element's end tag, which the next round skips like any other end
            // tag.
            pos = rawTextEnd(page, pos, element);
            if (pos == std::string_view::npos)
                return {};
        }
    }
}

std::string_view xmlDeclaredEncoding(std::string_view page)
{
    page = prescanned(page);
    // decideCharset has answered for a page with this mark before it gets here, so the step
    // matters to a direct call.
    if (page.starts_with("\xEF\xBB\xBF"))
        page.remove_prefix(3);
    // The size is tested before page[5] is read. The blank asked for there keeps an
    // "xml-stylesheet" instruction from passing as the declaration.
    if (!page.starts_with("<?xml") || page.size() < 6 || !isSpace(page[5]))
        return {};
    const std::size_t end = page.find("?>");
    if (end == std::string_view::npos)
        return {};
    // Cuts the view at the declaration's end, so that the word "encoding" further on in the page
    // is not found.
    const std::string_view declaration = page.substr(0, end);
    const std::size_t key = declaration.find("encoding");
    if (key == std::string_view::npos)
        return {};
    // 8 is the length of "encoding".
    std::size_t i = key + 8;
    while (i < declaration.size() && isSpace(declaration[i]))
        ++i;
    if (i >= declaration.size() || declaration[i] != '=')
        return {};
    ++i;
    while (i < declaration.size() && isSpace(declaration[i]))
        ++i;
    // Unlike a meta attribute, the value has to be quoted.
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return {};
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos)
        return {};
    // A declared "UTF-16" is first mapped to UTF-16LE and then to UTF-8, because the declaration
    // was readable as single bytes.
    return usableDeclared(encodingForLabel(declaration.substr(i + 1, close - i - 1)));
}

// The length of the well-formed UTF-8 sequence that starts at `at`, from 1 to 4, or 0 when there
// is none. `at` has to be less than the size, since the first byte is read without a test.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
    const std::size_t left = bytes.size() - at;
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    // 0xC0 and 0xC1 are left out because they could begin nothing but overlong forms of ASCII;
    // they end up at 0, as do continuation bytes and anything above 0xF4.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0)
            low = 0xA0; // no overlong form
        else if (b == 0xED)
            high = 0x9F; // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        // A smaller second byte would encode a character below U+10000, which has a shorter form.
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length is compared first, so that p[1] is not read beyond the end: E2 82 as the last two
    // bytes has 2 left of the 3 it needs and gives 0.
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    // The narrowed ranges concern the second byte alone; the others may be any continuation byte.
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

// True for an empty page and for pure ASCII as well.
bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// Tolerates damage: a UTF-8 page with a few broken bytes still counts as UTF-8, provided that its
// intact multi-byte characters outnumber them.
bool isUtf8WithStrayBytes(std::string_view bytes)
{
    std::size_t characters = 0, strays = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes, at);
        // ASCII has length 1 and counts on neither side, so the amount of mark-up in a page does
        // not sway the result.
        characters += length > 1;
        strays += length == 0;
        // A stray byte is stepped over singly, so that the next intact character is found again.
        at += std::max<std::size_t>(length, 1);
    }
    // Five multi-byte characters and two strays pass; one of each does not. A page without strays
    // passes even if it is all ASCII.
    return strays == 0 || characters > strays;
}

std::string_view detectedEncoding(std::string_view text)
{
    std::size_t high = 0;
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and fail
    // the comparison.
    for (const char c : text)
        high += static_cast<unsigned char>(c) >= 0x80;
    if (high < DetectorMinimum)
        return {};
    // The detector is a C object; its deleter runs on each return below.
    const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), text.data(), text.size()) != 0)
        return {};
    // Tells the detector that no more data comes, so that it settles on a result; this has to
    // precede the question for the name.
    uchardet_data_end(detector.get());
    // An empty name is the detector's way of saying it is not sure.
    const std::string_view guess = uchardet_get_charset(detector.get());
    if (guess.empty())
        return {};
    // `guess` points into the detector, which is gone after the return, whereas `name` comes from
    // the static tables. "UHC", for example, is no label but is found in the second table as
    // EUC-KR.
    std::string_view name = encodingForLabel(guess);
    if (name.empty())
        name = lookUp(guess, std::begin(DetectorNames), std::end(DetectorNames));
    // The detector cannot know UTF-16 from bytes that went through the loader.
    return usableDeclared(name);
}

// The order is the ranking: what the page says of itself outweighs what its bytes suggest. The
// result always has a name.
CharsetDecision decideCharset(std::string_view page)
{
    if (const std::string_view bom = byteOrderMarkEncoding(page); !bom.empty())
        return {bom, CharsetSource::ByteOrderMark};
    if (const std::string_view meta = metaDeclaredEncoding(page); !meta.empty())
        return {meta, CharsetSource::Declaration};
    if (const std::string_view xml = xmlDeclaredEncoding(page); !xml.empty())
        return {xml, CharsetSource::XmlDeclaration};
    // Has to come after the prescan, because it reads the same head again from its start and
    // relies on nothing usable having been found within the limit.
    if (const std::string_view late = lateDeclaredEncoding(page); !late.empty())
        return {late, CharsetSource::LateDeclaration};
    // Takes pure ASCII pages too, so the detector below sees just pages whose stray bytes equal or
    // outnumber their multi-byte characters.
    if (isUtf8WithStrayBytes(page))
        return {"UTF-8", CharsetSource::Utf8};
    // What is shown is the text outside the tags: the detector looks at that alone.
    if (const std::string_view guess = detectedEncoding(strip(page)); !guess.empty())
        return {guess, CharsetSource::Detector};
    // Reached when the text has too few bytes outside ASCII for the detector, or when the detector
    // gives no usable name.
    return {"windows-1252", CharsetSource::Default};
}

} // namespace vorlin
