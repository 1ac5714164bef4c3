#include "text/Encoding.h"

#include <QTest>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using vorlin::DecodedText;
using vorlin::Encoding;

// The decoders and encoders held against the Encoding standard's own data: the index files
// are read here, and the bytes of each entry are worked out from its pointer as the
// standard's algorithms define them, not taken from the program's tables.

namespace {

// One line of an index file. In the four-byte ranges file an entry is the start of a run of
// consecutive pointers and code points, not a single character, so the tests treat that family
// apart.
struct IndexEntry
{
    std::uint32_t pointer;
    char32_t codePoint;
};

// Returns the entries in the order of the file. Callers depend on that order: the range code takes
// entry i + 1 as the end of entry i, and the encoder test takes the first entry seen for a code
// point as its first pointer.
std::vector<IndexEntry> readIndex(const QString &name)
{
    // The macro has to expand to a quoted string literal, because it is joined to "/index-" by
    // literal concatenation before the name is appended.
    const std::string path = VORLIN_ENCODING_INDEX_DIR "/index-" + name.toStdString() + ".txt";
    std::ifstream in(path);
    // A missing index ends the whole run here, so no test can go on with an empty list.
    if (!in)
        qFatal("cannot read %s", path.c_str());
    std::vector<IndexEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::uint32_t pointer = 0;
        std::string codePoint;
        // The pointer is decimal and the code point hexadecimal, where stoul() in base 16 also
        // takes a 0x prefix. The rest of the line is left unread. A line without a second field
        // would make stoul() throw.
        fields >> pointer >> codePoint;
        entries.push_back({pointer, char32_t(std::stoul(codePoint, nullptr, 16))});
    }
    return entries;
}

// How an index's pointers become bytes.
enum class Family
{
    SingleByte,
    Gb,       // two bytes, trail offset 0x40 / 0x41
    GbRanges, // four bytes
    Big5,
    ShiftJis,
    EucJp,     // jis0208
    EucJp0212, // 0x8F and two bytes
    Iso2022Jp, // jis0208 between ESC $ B and ESC ( B
    EucKr
};

// Inverts the arithmetic by which a decoder turns bytes into a pointer. The pointer must lie in
// the family's range: the casts to char cut larger values to eight bits without notice.
std::string bytesFor(Family family, std::uint32_t p)
{
    auto two = [](unsigned a, unsigned b) { return std::string{char(a), char(b)}; };
    switch (family) {
    case Family::SingleByte:
        // The single-byte indexes cover the upper half alone, so pointer 0 is byte 0x80 and
        // pointer 127 is 0xFF.
        return std::string(1, char(0x80 + p));
    case Family::Gb:
        // A lead byte has 190 trails, 0x40 to 0xFE without 0x7F, and the larger offset steps over
        // that gap. Pointer 6432 is 33 * 190 + 162, which gives A2 E3, the euro sign's two bytes.
        return two(p / 190 + 0x81, p % 190 + (p % 190 < 0x3F ? 0x40 : 0x41));
    case Family::GbRanges:
        // The digits run over 126, 10, 126 and 10 values, hence the divisors 12600, 1260 and 10.
        // Pointer 7457 leaves 0, 5, 115 and 7, so the bytes are 81 35 F4 37.
        return std::string{char(p / 12600 + 0x81), char(p % 12600 / 1260 + 0x30),
                           char(p % 1260 / 10 + 0x81), char(p % 10 + 0x30)};
    case Family::Big5:
        // The 157 trails come in two blocks, 63 from 0x40 to 0x7E and 94 from 0xA1 to 0xFE. Offset
        // 0x3F therefore jumps to 0x3F + 0x62 = 0xA1. Pointer 1133 is 7 * 157 + 34, bytes 88 62.
        return two(p / 157 + 0x81, p % 157 + (p % 157 < 0x3F ? 0x40 : 0x62));
    case Family::ShiftJis:
        // Both bytes have a gap. Leads stop at 0x9F and go on at 0xE0 (0x1F + 0xC1), and trails
        // leave out 0x7F. Pointer 8836 is 47 * 188 + 0, which gives F0 40.
        return two(p / 188 + (p / 188 < 0x1F ? 0x81 : 0xC1),
                   p % 188 + (p % 188 < 0x3F ? 0x40 : 0x41));
    case Family::EucJp:
        // A plain grid of 94 by 94 with both bytes starting at 0xA1, so pointer 8835 is FE FE and
        // a larger one would not fit.
        return two(p / 94 + 0xA1, p % 94 + 0xA1);
    case Family::EucJp0212:
        return "\x8F" + two(p / 94 + 0xA1, p % 94 + 0xA1);
    case Family::Iso2022Jp:
        // The return to ASCII makes each result complete in itself, as the encoder ends its output
        // too. PageMaker cuts the pair out at offset 3, so the opening escape must stay three
        // bytes long.
        return "\x1B$B" + two(p / 94 + 0x21, p % 94 + 0x21) + "\x1B(B";
    case Family::EucKr:
        // The trails 0x41 to 0xFE are counted without a gap here, so one offset serves all 190 of
        // them.
        return two(p / 190 + 0x81, p % 190 + 0x41);
    }
    // Each enumerator returns above, so this is reached just for a value outside the enum.
    return {};
}

// Pointers a decoder of the family cannot reach: EUC-JP's and ISO-2022-JP's two bytes end
// at pointer 8835, and the later part of jis0208 is Shift_JIS's alone.
bool reachable(Family family, std::uint32_t p)
{
    return (family != Family::EucJp && family != Family::Iso2022Jp) || p < 94 * 94;
}

// Gives one or two units. A lone surrogate passes through as it is, and the code point must not
// exceed U+10FFFF.
std::u16string utf16(char32_t c)
{
    if (c < 0x10000)
        return std::u16string(1, char16_t(c));
    // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 that a pair's value leaves out.
    // U+1F600 gives 0xD7C0 + 0x7D = D83D and 0xDC00 + 0x200 = DE00.
    return {char16_t(0xD7C0 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
}

// Lets the rows spell bytes as "41 00 42". The bytes are appended one by one, so a 00 is kept,
// where a C string literal would end at it. An empty string gives no bytes.
std::string hexBytes(const char *spaced)
{
    std::string out;
    std::istringstream in(spaced);
    std::string h;
    while (in >> h)
        out.push_back(char(std::stoul(h, nullptr, 16)));
    return out;
}

// Passes the length along with the data, so that zero bytes, common in UTF-16, do not cut the copy
// short. bytes() below does the same the other way.
QByteArray qbytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

std::string bytes(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// The units as they are: QString::fromUtf16() would take a leading U+FEFF for a
// byte-order mark and drop it.
QString qtext(const char16_t *s, std::size_t n)
{
    return QString(reinterpret_cast<const QChar *>(s), qsizetype(n));
}

QString qtext(const std::u16string &s)
{
    return qtext(s.data(), s.size());
}

// For literals: the length is found from the terminating zero, so a text with U+0000 in it needs
// one of the other overloads. The temporary string lives until the QString has copied its units.
QString qtext(const char16_t *s)
{
    return qtext(std::u16string(s));
}

// Drops the units that stand for undecodable bytes and keeps the characters.
std::u16string withoutStandIns(const std::u16string &text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (vorlin::standInByte(text, i) < 0)
            out.push_back(text[i]);
    }
    return out;
}

// A pointer, not a reference: GCC 13 and later warn of a reference returned by a call with
// a temporary argument.
const Encoding *encodingNamed(const QString &name)
{
    const Encoding *e = Encoding::forName(name.toStdString());
    if (!e)
        qFatal("no encoding %s", qPrintable(name));
    return e;
}

// Spelled exactly as forName() must accept them and name() must return them. The round-trip test
// makes a row from each entry, so a name added here is tested there as well, with identical bytes
// expected unless it is also put in that test's textOnly list.
const QStringList AllNames = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "UTF-16BE",     "UTF-16LE",     "x-user-defined"};

} // namespace

// Lets Qt Test carry a Family in a data column and QFETCH take it out again. It has to stand at
// global scope, after the enum is complete and before the first use as a column type.
Q_DECLARE_METATYPE(Family)

class EncodingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namesAsCharsetDetectionGivesThem();
    // Qt Test finds the table of a test by the suffix _data and runs the test once for each of its
    // rows.
    void everyIndexEntryDecodes_data();
    void everyIndexEntryDecodes();
    // The encoding test borrows the decoding test's table, so an index added there is checked in
    // both directions.
    void everyIndexCodePointEncodesAsTheStandardSays_data() { everyIndexEntryDecodes_data(); }
    void everyIndexCodePointEncodesAsTheStandardSays();
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void canEncode_data();
    void canEncode();
    void decodedTextEncodesBack_data();
    void decodedTextEncodesBack();
    void withoutTags_data();
    void withoutTags();
    void iso2022JpWithoutTagsKeepsTheCharacters();
};

void EncodingTest::namesAsCharsetDetectionGivesThem()
{
    for (const QString &name : AllNames) {
        const Encoding *e = Encoding::forName(name.toStdString());
        // On failure this returns from the test, so the next line never dereferences a null
        // pointer.
        QVERIFY2(e, qPrintable(name));
        // Built from pointer and size, which asks for no terminating zero after the name.
        QCOMPARE(QString::fromUtf8(e->name().data(), qsizetype(e->name().size())), name);
    }
    // "replacement" decodes nothing; names are matched exactly, not as labels.
    for (const char *none : {"replacement", "utf-8", "latin1", ""})
        QVERIFY2(!Encoding::forName(none), none);
}

// Every entry, with the exceptions the standard itself makes: EUC-JP and ISO-2022-JP read
// jis0208 pointers below 8836 only (the rest is Shift_JIS's IBM extensions, which the first
// part holds too); pointer 7457 of the four-byte ranges is U+E7C7. What the standard decodes
// outside the indexes (Big5's pointers 1133, 1135, 1164 and 1166, Shift_JIS's user-defined
// area, GBK's 80) is in decode().
void EncodingTest::everyIndexEntryDecodes_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("index");
    QTest::addColumn<Family>("family");
    // Encoding name and index file name. ISO-8859-8-I has no index of its own: it differs from
    // ISO-8859-8 in the direction of the text, not in its characters.
    const std::pair<const char *, const char *> singleByte[] = {
        {"IBM866", "ibm866"},
        {"ISO-8859-2", "iso-8859-2"},
        {"ISO-8859-3", "iso-8859-3"},
        {"ISO-8859-4", "iso-8859-4"},
        {"ISO-8859-5", "iso-8859-5"},
        {"ISO-8859-6", "iso-8859-6"},
        {"ISO-8859-7", "iso-8859-7"},
        {"ISO-8859-8", "iso-8859-8"},
        {"ISO-8859-8-I", "iso-8859-8"},
        {"ISO-8859-10", "iso-8859-10"},
        {"ISO-8859-13", "iso-8859-13"},
        {"ISO-8859-14", "iso-8859-14"},
        {"ISO-8859-15", "iso-8859-15"},
        {"ISO-8859-16", "iso-8859-16"},
        {"KOI8-R", "koi8-r"},
        {"KOI8-U", "koi8-u"},
        {"macintosh", "macintosh"},
        {"windows-874", "windows-874"},
        {"windows-1250", "windows-1250"},
        {"windows-1251", "windows-1251"},
        {"windows-1252", "windows-1252"},
        {"windows-1253", "windows-1253"},
        {"windows-1254", "windows-1254"},
        {"windows-1255", "windows-1255"},
        {"windows-1256", "windows-1256"},
        {"windows-1257", "windows-1257"},
        {"windows-1258", "windows-1258"},
        {"x-mac-cyrillic", "x-mac-cyrillic"},
    };
    for (const auto &[name, index] : singleByte)
        QTest::newRow(name) << name << index << Family::SingleByte;
    // GBK is read by the same decoder rules as gb18030, four-byte sequences included, so both
    // names get the same two indexes. Their differences in writing are handled in the encoding
    // test.
    QTest::newRow("GBK") << "GBK"
                         << "gb18030" << Family::Gb;
    QTest::newRow("GBK four bytes") << "GBK"
                                    << "gb18030-ranges" << Family::GbRanges;
    QTest::newRow("gb18030") << "gb18030"
                             << "gb18030" << Family::Gb;
    QTest::newRow("gb18030 four bytes") << "gb18030"
                                        << "gb18030-ranges" << Family::GbRanges;
    QTest::newRow("Big5") << "Big5"
                          << "big5" << Family::Big5;
    QTest::newRow("Shift_JIS") << "Shift_JIS"
                               << "jis0208" << Family::ShiftJis;
    // EUC-JP draws on two indexes with different byte forms, so it has two rows, each with its own
    // family.
    QTest::newRow("EUC-JP jis0208") << "EUC-JP"
                                    << "jis0208" << Family::EucJp;
    QTest::newRow("EUC-JP jis0212") << "EUC-JP"
                                    << "jis0212" << Family::EucJp0212;
    QTest::newRow("ISO-2022-JP") << "ISO-2022-JP"
                                 << "jis0208" << Family::Iso2022Jp;
    QTest::newRow("EUC-KR") << "EUC-KR"
                            << "euc-kr" << Family::EucKr;
}

// Builds the bytes of each entry, decodes them alone and expects exactly that character. The range
// index is first turned into a list of range ends, so that one loop serves each family.
void EncodingTest::everyIndexEntryDecodes()
{
    QFETCH(QString, encoding);
    QFETCH(QString, index);
    QFETCH(Family, family);
    const Encoding &e = *encodingNamed(encoding);
    std::vector<IndexEntry> entries = readIndex(index);
    if (family == Family::GbRanges) {
        // Each range's first and last pointer; the ranges of the BMP end at pointer 39419.
        // Pointer 7457 is U+E7C7, as the standard's decoder says, whatever its range gives.
        std::vector<IndexEntry> ends;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ends.push_back(entries[i]);
            // The exclusive end of the range: the start of the next one, or for the last range one
            // past pointer 1237575, which is U+10FFFF (E3 32 9A 35).
            std::uint32_t next = i + 1 < entries.size() ? entries[i + 1].pointer : 1237576;
            if (entries[i].pointer < 39420)
                next = std::min<std::uint32_t>(next, 39420);
            // Inside a range pointer and code point grow together. If a range starts at pointer 0
            // with U+0080 and the next at 36, its end is pointer 35 with U+00A3. A range of one
            // pointer is simply listed twice.
            ends.push_back({next - 1, entries[i].codePoint + (next - 1 - entries[i].pointer)});
        }
        ends.push_back({7457, 0xE7C7});
        // Should 7457 also be the end of a range, the value worked out for it would contradict the
        // entry just added. The condition on the code point spares that entry.
        std::erase_if(
            ends, [](const IndexEntry &x) { return x.pointer == 7457 && x.codePoint != 0xE7C7; });
        entries = ends;
    }
    // Counts the entries really tried, so that an empty index or a filter that rejects everything
    // fails the test instead of passing it.
    int checked = 0;
    for (const IndexEntry &entry : entries) {
        if (!reachable(family, entry.pointer))
            continue;
        const std::string in = bytesFor(family, entry.pointer);
        const DecodedText out = e.decode(in);
        // A character beyond the BMP takes two units but still counts as one in characters.
        // Checking strays as well catches a decoder that gives the right text and wrong counts.
        if (out.text != utf16(entry.codePoint) || out.characters != 1 || out.strays != 0) {
            QFAIL(qPrintable(QStringLiteral("pointer %1 (bytes %2) gave \"%3\", not U+%4")
                                 .arg(entry.pointer)
                                 .arg(QString::fromLatin1(qbytes(in).toHex(' ')))
                                 .arg(qtext(out.text))
                                 .arg(uint(entry.codePoint), 4, 16, QLatin1Char('0'))));
        }
        ++checked;
    }
    QVERIFY(checked > 0);
}

// Goes through the index backwards: for each code point it chooses the one pointer the encoder
// should use, then compares bytes. Duplicates make this more than the reverse of the decoding
// test. Of the four-byte ranges the first code point of each is tried.
void EncodingTest::everyIndexCodePointEncodesAsTheStandardSays()
{
    QFETCH(QString, encoding);
    QFETCH(QString, index);
    QFETCH(Family, family);
    const Encoding &e = *encodingNamed(encoding);
    const std::vector<IndexEntry> entries = readIndex(index);

    // The pointer the standard's encoder writes each code point as: the first, but for
    // Shift_JIS not one of the NEC selection at 8272 to 8835, and for Big5 none below lead
    // byte 0xA1 and the last for six code points. A code point that the standard's encoder
    // cannot write (Big5's other Hong Kong extensions) is expected as the bytes the decoder
    // reads it from: its first pointer.
    std::map<char32_t, std::uint32_t> first, chosen;
    // emplace() leaves an existing key alone, so with the entries in file order the lowest pointer
    // stays.
    for (const IndexEntry &x : entries)
        first.emplace(x.codePoint, x.pointer);
    const std::u32string big5LastOnes = U"\u2550\u255E\u2561\u256A\u5341\u5345";
    for (const IndexEntry &x : entries) {
        const char32_t c = x.codePoint;
        // These pointers are the bytes ED 40 to EF FC. The character 纊 shows the effect: it is
        // read from ED 40 too, but must be written as FA 5C, pointer 10744.
        if (family == Family::ShiftJis && x.pointer >= 8272 && x.pointer <= 8835)
            continue;
        // The limit is 32 * 157 = 5024, the pointer of the first trail after lead 0xA1.
        if (family == Family::Big5 && x.pointer < (0xA1 - 0x81) * 157)
            continue;
        // The assignment overwrites, so the last pointer wins for the six, while emplace() in the
        // other branch keeps the first.
        if (family == Family::Big5 &&
            std::find(big5LastOnes.begin(), big5LastOnes.end(), c) != big5LastOnes.end())
            chosen[c] = x.pointer;
        else
            chosen.emplace(c, x.pointer);
    }
    // Fills in the code points that the filters above left without a pointer. For Big5 that
    // includes U+00CA, which lies at pointer 1137 and is expected as 88 66.
    for (const auto &[c, p] : first)
        chosen.emplace(c, p);

    // EUC-JP writes a JIS X 0212 character that JIS X 0208 also holds as JIS X 0208; the
    // others as the three bytes they are read from.
    std::map<char32_t, std::uint32_t> jis0208;
    // The first pointer matters here as well: the repeated entries from 8836 on have no two-byte
    // form in EUC-JP. For 丨 it is 8284, so F9 AD is expected although 8F B0 A9 reads as the same
    // character.
    if (family == Family::EucJp0212) {
        for (const IndexEntry &x : readIndex("jis0208"))
            jis0208.emplace(x.codePoint, x.pointer);
    }

    for (const auto &[c, p] : chosen) {
        std::string expected = bytesFor(family, p);
        if (family == Family::EucJp0212 && jis0208.count(c))
            expected = bytesFor(Family::EucJp, jis0208[c]);
        // The index holds the euro sign at A2 E3, and gb18030 writes it there. GBK alone prefers
        // the single byte, hence the test on the encoding and not on the family.
        if (encoding == "GBK" && c == 0x20AC)
            expected = "\x80";
        if (family == Family::GbRanges && c < 0x80)
            continue;
        // Starts at a value no correct call leaves behind, so an encode() that never sets the
        // count is noticed.
        std::size_t unencodable = 99;
        const std::string out = e.encode(utf16(c), &unencodable);
        if (out != expected || unencodable != 0) {
            QFAIL(qPrintable(QStringLiteral("U+%1 gave %2, not %3")
                                 .arg(uint(c), 4, 16, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(qbytes(out).toHex(' ')))
                                 .arg(QString::fromLatin1(qbytes(expected).toHex(' ')))));
        }
        // canEncode() promises more than encode() does, namely that the bytes read back as the
        // same character. For code points taken from the index both must hold.
        QVERIFY2(e.canEncode(c), qPrintable(QString::number(uint(c), 16)));
    }
}

// Rows for what the indexes do not show: sequences that are broken, cut short or outside the
// tables, and characters worked out by rule. They also fix how many bytes an error takes and which
// of them are read again as text.
void EncodingTest::decode_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QString>("expected");
    auto row = [](const char *name, const char *encoding, const char *hex, const char16_t *text) {
        QTest::newRow(name) << encoding << qbytes(hexBytes(hex)) << qtext(text);
    };
    // A stand-in is U+DC00 plus its byte.
    row("GBK: FF is no lead byte", "GBK", "FF", u"\xDCFF");
    row("GBK: A2 E3 is the euro sign", "GBK", "A2 E3", u"€");
    row("GBK: 80 alone is the euro sign", "GBK", "80", u"€");
    row("gb18030: the first four-byte sequence", "gb18030", "81 30 81 30", u"\u0080");
    row("gb18030: four bytes beyond the BMP", "gb18030", "90 30 81 30 E3 32 9A 35",
        u"\U00010000\U0010FFFF");
    row("gb18030: pointer 7457", "gb18030", "81 35 F4 37", u"\uE7C7");
    row("gb18030: the gap after the BMP's ranges", "gb18030", "84 31 A5 30",
        u"\xDC84\xDC31\xDCA5\xDC30");
    // The text is split because a hex escape takes in every hex digit after it: written together,
    // the 0 and A would become part of \xDC81. The same goes for the other split literals below.
    row("gb18030: a letter after the digit: the lead alone is an error", "gb18030", "81 30 41",
        u"\xDC81"
        u"0A");
    row("gb18030: a sequence cut short by the end", "gb18030", "41 81 30 81",
        u"A\xDC81\xDC30\xDC81");
    row("gb18030: an ASCII trail is read again", "gb18030", "81 7F", u"\xDC81\x7F");
    row("EUC-KR: 80 is no lead byte", "EUC-KR", "80 41",
        u"\xDC80"
        u"A");
    row("EUC-KR: a lead with a trail of no character", "EUC-KR", "C9 A1 A1 A1",
        u"\xDCC9\xDCA1\u3000");
    row("Big5: FF is no lead byte", "Big5", "FF", u"\xDCFF");
    row("Big5: C6 A1 is a circled one", "Big5", "C6 A1", u"①");
    // Pointers 1133 and 1166 give two units each. decode() counts those units separately, so four
    // characters are expected from two byte pairs.
    row("Big5: one pointer, a letter and its mark", "Big5", "88 62 88 A5",
        u"\u00CA\u0304\u00EA\u030C");
    row("Big5: a lead cut short by the end", "Big5", "41 A4", u"A\xDCA4");
    row("Shift_JIS: an NEC row and a kana", "Shift_JIS", "87 90 82 A0", u"≒あ");
    row("Shift_JIS: an NEC-selected IBM extension", "Shift_JIS", "ED 40", u"纊");
    // F0 40 is pointer 8836 and F9 FC is 10715. The code point is 0xE000 plus the pointer less
    // 8836, so the last one is 0xE000 + 1879 = U+E757.
    row("Shift_JIS: the user-defined area", "Shift_JIS", "F0 40 F9 FC", u"\uE000\uE757");
    row("Shift_JIS: 80, half-width kana and backslash", "Shift_JIS", "80 A1 DF 5C",
        u"\u0080\uFF61\uFF9F\\");
    row("Shift_JIS: A0 and FD are no lead bytes", "Shift_JIS", "A0 FD", u"\xDCA0\xDCFD");
    row("Shift_JIS: a trail outside the set, read again", "Shift_JIS", "81 20", u"\xDC81 ");
    row("EUC-JP: JIS X 0212 after 8F", "EUC-JP", "8F B0 A9", u"丨");
    row("EUC-JP: half-width kana after 8E", "EUC-JP", "8E A1 8E E0", u"\uFF61\xDC8E\xDCE0");
    row("EUC-JP: 8F and a lead, then an ASCII byte", "EUC-JP", "8F A1 41",
        u"\xDC8F\xDCA1"
        u"A");
    row("EUC-JP: 8F and a lead cut short by the end", "EUC-JP", "8F A1", u"\xDC8F\xDCA1");
    row("KOI8-U: short u", "KOI8-U", "AE BE", u"ўЎ");
    row("windows-1253: AA is no character", "windows-1253", "41 AA", u"A\xDCAA");
    row("windows-874: DB is no character", "windows-874", "DB", u"\xDCDB");
    // The upper half is shifted as a block: 0xF780 plus the byte less 0x80, so 80 gives U+F780 and
    // FF gives U+F7FF.
    row("x-user-defined: the upper half", "x-user-defined", "80 FF", u"\uF780\uF7FF");
    row("UTF-8: a byte-order mark stays", "UTF-8", "EF BB BF 41",
        u"\uFEFF"
        u"A");
    row("UTF-8: four bytes", "UTF-8", "F0 9F 98 80", u"\U0001F600");
    row("UTF-8: a sequence cut short by the end", "UTF-8", "41 E2 82", u"A\xDCE2\xDC82");
    row("UTF-8: a sequence cut short by a letter", "UTF-8", "E2 82 41",
        u"\xDCE2\xDC82"
        u"A");
    row("UTF-8: a surrogate's bytes are errors one by one", "UTF-8", "ED A0 80",
        u"\xDCED\xDCA0\xDC80");
    row("UTF-8: above U+10FFFF", "UTF-8", "F4 90 80 80", u"\xDCF4\xDC90\xDC80\xDC80");
    row("UTF-8: an overlong form", "UTF-8", "C0 AF E0 80 AF", u"\xDCC0\xDCAF\xDCE0\xDC80\xDCAF");
    row("UTF-8: a lone continuation byte", "UTF-8", "80", u"\xDC80");
    row("UTF-16LE: a byte-order mark stays", "UTF-16LE", "FF FE 41 00",
        u"\uFEFF"
        u"A");
    row("UTF-16LE: a pair", "UTF-16LE", "3D D8 00 DE", u"\U0001F600");
    row("UTF-16LE: a lone lead surrogate, the next unit read again", "UTF-16LE", "00 D8 41 00",
        u"\xDC00\xDCD8"
        u"A");
    row("UTF-16LE: a lone trail surrogate", "UTF-16LE", "00 DC", u"\xDC00\xDCDC");
    row("UTF-16LE: an odd last byte", "UTF-16LE", "41 00 42", u"A\xDC42");
    row("UTF-16LE: a lead surrogate cut short by the end", "UTF-16LE", "00 D8 41",
        u"\xDC00\xDCD8\xDC41");
    row("UTF-16BE: a pair and an odd byte", "UTF-16BE", "D8 3D DE 00 00", u"\U0001F600\xDC00");
    row("ISO-2022-JP: JIS X 0208 between escapes", "ISO-2022-JP", "1B 24 42 30 21 1B 28 42 41",
        u"亜A");
    row("ISO-2022-JP: Roman", "ISO-2022-JP", "1B 28 4A 5C 7E 41 1B 28 42 5C", u"¥‾A\\");
    row("ISO-2022-JP: katakana", "ISO-2022-JP", "1B 28 49 21 5F", u"\uFF61\uFF9F");
    row("ISO-2022-JP: ESC and no escape: the next byte read again", "ISO-2022-JP", "1B 41",
        u"\xDC1B"
        u"A");
    row("ISO-2022-JP: an escape cut short by the end", "ISO-2022-JP", "41 1B 28", u"A\xDC1B(");
    row("ISO-2022-JP: ESC $ and no final byte", "ISO-2022-JP", "1B 24 41", u"\xDC1B$A");
    row("ISO-2022-JP: two escapes in a row: the second is an error, but switches", "ISO-2022-JP",
        "1B 28 4A 1B 24 42 30 21", u"\xDC1B\xDC24\xDC42亜");
    row("ISO-2022-JP: an escape first is no error", "ISO-2022-JP", "1B 28 42 41", u"A");
    row("ISO-2022-JP: a line break is an error in JIS X 0208", "ISO-2022-JP", "1B 24 42 0A 30 21",
        u"\xDC0A亜");
    row("ISO-2022-JP: a trail outside the set", "ISO-2022-JP", "1B 24 42 30 0A", u"\xDC30\xDC0A");
    row("ISO-2022-JP: a lead and ESC: the lead is an error", "ISO-2022-JP",
        "1B 24 42 30 1B 28 42 41",
        u"\xDC30"
        u"A");
    row("ISO-2022-JP: SO, SI and high bytes", "ISO-2022-JP", "0E 0F 80", u"\xDC0E\xDC0F\xDC80");
}

// The expected counts are worked out from the expected text, so the rows need not state them.
void EncodingTest::decode()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, in);
    QFETCH(QString, expected);
    const DecodedText out = encodingNamed(encoding)->decode(bytes(in));
    QCOMPARE(qtext(out.text), expected);
    const std::u16string want = expected.toStdU16String();
    std::size_t strays = 0, characters = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (vorlin::standInByte(want, i) >= 0)
            ++strays;
        else if (want[i] >= 0x80 && !(want[i] >= 0xDC00 && want[i] < 0xE000))
            ++characters;
    }
    QCOMPARE(out.strays, strays);
    QCOMPARE(out.characters, characters);
}

void EncodingTest::encode_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("unencodable");
    auto row = [](const char *name, const char *encoding, const char16_t *text, const char *hex,
                  int unencodable = 0) {
        QTest::newRow(name) << encoding << qtext(text) << qbytes(hexBytes(hex)) << unencodable;
    };
    // These bytes do not read back as the same characters, which is why canEncode_data() expects
    // false for the yen sign although encode() reports nothing lost.
    row("Shift_JIS: yen, overline and minus as the standard writes them", "Shift_JIS", u"¥‾−",
        "5C 7E 81 7C");
    row("Shift_JIS: half-width kana and U+0080 as one byte", "Shift_JIS", u"\uFF61\u0080", "A1 80");
    row("Shift_JIS: an IBM extension at its own place, not NEC's", "Shift_JIS", u"纊", "FA 5C");
    row("Shift_JIS: the user-defined area as it is read", "Shift_JIS", u"\uE000\uE757",
        "F0 40 F9 FC");
    row("Shift_JIS: beyond the user-defined area", "Shift_JIS", u"\uE758", "3F", 1);
    row("EUC-JP: yen, half-width kana", "EUC-JP", u"¥\uFF61", "5C 8E A1");
    row("EUC-JP: JIS X 0212 as it is read", "EUC-JP", u"\u02D8", "8F A2 AF");
    row("EUC-JP: JIS X 0212's 丨 as JIS X 0208's", "EUC-JP", u"丨", "F9 AD");
    // The encoder has to look at two characters together here. The next two rows show the parts
    // apart: the letter has a place of its own, the mark has none.
    row("Big5: a letter and its mark as their one pointer", "Big5", u"\u00CA\u0304", "88 62");
    row("Big5: the letter alone where it is read from", "Big5", u"\u00CA", "88 66");
    row("Big5: the mark alone has no place", "Big5", u"\u0304", "3F", 1);
    row("GBK: the euro sign as one byte", "GBK", u"€", "80");
    row("GBK: a four-byte character as it is read", "GBK", u"\U00010000", "90 30 81 30");
    row("gb18030: the euro sign as two bytes", "gb18030", u"€", "A2 E3");
    row("gb18030: GB18030-2005's places", "gb18030", u"\uE78D\uE864", "A6 D9 FE A0");
    row("gb18030: U+E5E5 has no place", "gb18030", u"\uE5E5", "3F", 1);
    row("gb18030: the ideographic space at its first place", "gb18030", u"\u3000", "A1 A1");
    row("gb18030: U+E7C7 as pointer 7457", "gb18030", u"\uE7C7", "81 35 F4 37");
    row("ISO-2022-JP: yen twice, in one Roman stretch", "ISO-2022-JP", u"¥¥",
        "1B 28 4A 5C 5C 1B 28 42");
    row("ISO-2022-JP: back to ASCII at the end", "ISO-2022-JP", u"a亜",
        "61 1B 24 42 30 21 1B 28 42");
    row("ISO-2022-JP: half-width kana as full-width", "ISO-2022-JP", u"\uFF61",
        "1B 24 42 21 23 1B 28 42");
    row("ISO-2022-JP: SO has no place", "ISO-2022-JP", u"\x0E", "3F", 1);
    // The '?' must follow the return to ASCII, as in JIS X 0208 it would be half of a pair. The
    // emoji is two units but counts as one lost character.
    row("ISO-2022-JP: '?' in ASCII after JIS X 0208", "ISO-2022-JP", u"亜😀",
        "1B 24 42 30 21 1B 28 42 3F", 1);
    // Written directly, 1B 28 42 would be read as an escape and vanish from the text. With a real
    // escape put between them, the first 1B stays an error, the escape switches to ASCII, and "(B"
    // is text again.
    row("ISO-2022-JP: a stand-in of ESC before '(' is kept apart from it", "ISO-2022-JP",
        u"\xDC1B(B", "1B 1B 28 42 28 42");
    row("windows-1252: U+0080 has no place, the euro sign is 80", "windows-1252", u"\u0080€",
        "3F 80", 1);
    row("windows-1252: a stand-in is its byte", "windows-1252", u"a\xDCFF", "61 FF");
    row("UTF-8: lone surrogates that are no stand-ins", "UTF-8",
        u"\xD800"
        u"A\xDE00",
        "3F 41 3F", 2);
    row("UTF-8: a stand-in after a character beyond the BMP", "UTF-8", u"\U0001F600\xDC80",
        "F0 9F 98 80 80");
    row("UTF-16LE: '?' is a unit, a stand-in a byte", "UTF-16LE",
        u"\xD800"
        u"A\xDC41",
        "3F 00 41 00 41", 1);
    row("UTF-16BE: a pair", "UTF-16BE", u"\U0001F600", "D8 3D DE 00");
    row("x-user-defined", "x-user-defined", u"\uF780\uF7FF\u00E9", "80 FF 3F", 1);
}

void EncodingTest::encode()
{
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QFETCH(int, unencodable);
    std::size_t missed = 99;
    const std::string out = encodingNamed(encoding)->encode(text.toStdU16String(), &missed);
    // Compared as hex so that a failure shows readable bytes.
    QCOMPARE(qbytes(out).toHex(' '), expected.toHex(' '));
    QCOMPARE(missed, std::size_t(unencodable));
}

// The code points carry the suffix u because a value streamed into a row must have the type of its
// column, here uint.
void EncodingTest::canEncode_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<bool>("expected");
    // True only where the bytes written read back as the same character.
    QTest::newRow("Shift_JIS: yen is written as a backslash") << "Shift_JIS" << 0xA5u << false;
    QTest::newRow("Shift_JIS: U+0080") << "Shift_JIS" << 0x80u << true;
    QTest::newRow("Shift_JIS: the user-defined area") << "Shift_JIS" << 0xE757u << true;
    QTest::newRow("EUC-JP: minus is written as full-width hyphen-minus")
        << "EUC-JP" << 0x2212u << false;
    QTest::newRow("ISO-2022-JP: yen, in Roman") << "ISO-2022-JP" << 0xA5u << true;
    QTest::newRow("ISO-2022-JP: half-width kana") << "ISO-2022-JP" << 0xFF61u << false;
    QTest::newRow("Big5: a combining mark alone") << "Big5" << 0x304u << false;
    // encode() does write this one, as A6 D9, but those bytes read back as another character.
    QTest::newRow("gb18030: a GB18030-2005 place") << "gb18030" << 0xE78Du << false;
    QTest::newRow("GBK: beyond the BMP") << "GBK" << 0x10000u << true;
    QTest::newRow("windows-1252: U+0080") << "windows-1252" << 0x80u << false;
    QTest::newRow("UTF-8: a stand-in is no character") << "UTF-8" << 0xDC80u << false;
    QTest::newRow("UTF-8: beyond Unicode") << "UTF-8" << 0x110000u << false;
    QTest::newRow("UTF-16LE: beyond the BMP") << "UTF-16LE" << 0x10FFFFu << true;
}

void EncodingTest::canEncode()
{
    QFETCH(QString, encoding);
    QFETCH(uint, codePoint);
    QFETCH(bool, expected);
    QCOMPARE(encodingNamed(encoding)->canEncode(char32_t(codePoint)), expected);
}

namespace {

// Bytes that are mostly characters of the encoding: index entries' bytes, ASCII and now and
// then a byte of any value.
class PageMaker
{
public:
    // The seed fixes the pages, so a failure can be repeated. mt19937 gives the same sequence with
    // each standard library, and page() takes remainders rather than a library distribution, whose
    // results may differ.
    PageMaker(const QString &encoding, std::uint32_t seed) : m_random(seed)
    {
        auto add = [this](const char *index, Family family) {
            for (const IndexEntry &x : readIndex(index)) {
                if (reachable(family, x.pointer))
                    m_pieces.push_back(bytesFor(family, x.pointer));
            }
        };
        if (encoding == "GBK" || encoding == "gb18030") {
            add("gb18030", Family::Gb);
            // The steps thin out the ranges to some 1,450 pieces in the two loops. They leave out
            // the pointers from 39420 to 188999, which have no characters; 189000 is U+10000.
            for (std::uint32_t p = 0; p < 39420; p += 97)
                m_pieces.push_back(bytesFor(Family::GbRanges, p));
            for (std::uint32_t p = 189000; p < 1237576; p += 1009)
                m_pieces.push_back(bytesFor(Family::GbRanges, p));
        } else if (encoding == "Big5") {
            add("big5", Family::Big5);
        } else if (encoding == "Shift_JIS") {
            add("jis0208", Family::ShiftJis);
            // The user-defined area is worked out by rule and is not in the index, so its pieces
            // are added by pointer.
            for (std::uint32_t p = 8836; p <= 10715; p += 7)
                m_pieces.push_back(bytesFor(Family::ShiftJis, p));
        } else if (encoding == "EUC-JP") {
            add("jis0208", Family::EucJp);
            add("jis0212", Family::EucJp0212);
        } else if (encoding == "EUC-KR") {
            add("euc-kr", Family::EucKr);
        } else if (encoding == "ISO-2022-JP") {
            // Escapes and pairs, but no half-width katakana (see decodedTextEncodesBack).
            // Escapes come as often as characters, so that every state meets every byte.
            for (const char *piece : {"\x1B(B", "\x1B(J", "\x1B$B", "\x1B$@", "\x1B", "<", ">"})
                m_escapes.push_back(piece);
            for (const IndexEntry &x : readIndex("jis0208")) {
                // Drops the escapes around the pair. Whether the two bytes are then read as one
                // character or as two ASCII ones depends on the escapes that happen to come before
                // them.
                if (x.pointer < 94 * 94)
                    m_pieces.push_back(bytesFor(Family::Iso2022Jp, x.pointer).substr(3, 2));
            }
            // The long vowel mark and another character whose trail is 0x3E.
            m_escapes.push_back("!<");
            m_escapes.push_back("!>");
        } else if (encoding == "UTF-8") {
            // Values at the edges of the sequence lengths: U+07FF is the last with two bytes,
            // U+0800 the first with three, U+10000 the first with four.
            for (char32_t c : {0xE9, 0x7FF, 0x800, 0x3042, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF}) {
                m_pieces.push_back(
                    QString::fromStdU32String(std::u32string(1, c)).toUtf8().toStdString());
            }
        }
    }

    // Joins 0 to 23 pieces, so empty pages occur too. Without mostlyCharacters each piece is one
    // random byte, which brings out the error paths.
    std::string page(bool mostlyCharacters)
    {
        const std::size_t pieces = m_random() % 24;
        std::string out;
        for (std::size_t i = 0; i < pieces; ++i) {
            const unsigned kind = m_random() % 10;
            // Of ten values two give any byte, two printable ASCII from 0x20 to 0x7E, three a
            // character and three an escape. Without escapes the last six are characters. The
            // check for an empty list also keeps the remainder below from dividing by zero.
            if (!mostlyCharacters || m_pieces.empty() || kind < 2)
                out.push_back(char(m_random() % 256));
            else if (kind < 4)
                out.push_back(char(0x20 + m_random() % 0x5F));
            else if (kind < 7 || m_escapes.empty())
                out += m_pieces[m_random() % m_pieces.size()];
            else
                out += m_escapes[m_random() % m_escapes.size()];
        }
        return out;
    }

private:
    std::mt19937 m_random;
    std::vector<std::string> m_pieces;
    std::vector<std::string> m_escapes;
};

QString hexOf(const std::string &b)
{
    return QString::fromLatin1(qbytes(b).toHex(' '));
}

} // namespace

void EncodingTest::decodedTextEncodesBack_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("sameBytes");
    // Where every character has one place, decoded bytes encode back to the same bytes.
    // Where the standard's encoder writes some characters elsewhere than they may be read
    // from, only the text is the same when read again: Shift_JIS, EUC-JP, Big5, GBK and
    // gb18030 hold characters twice (NEC and IBM rows, JIS X 0212 entries that JIS X 0208
    // holds too, Big5's duplicates, gb18030's A3 A0; GBK writes 80 for the euro sign, and
    // gb18030 A2 E3), and ISO-2022-JP writes its own escapes.
    const QStringList textOnly = {"Shift_JIS", "EUC-JP", "Big5", "GBK", "gb18030", "ISO-2022-JP"};
    // An encoding is held to identical bytes unless it is listed above, so a new name starts under
    // the stricter rule.
    for (const QString &name : AllNames)
        QTest::newRow(qPrintable(name)) << name << !textOnly.contains(name);
}

void EncodingTest::decodedTextEncodesBack()
{
    QFETCH(QString, encoding);
    QFETCH(bool, sameBytes);
    const Encoding &e = *encodingNamed(encoding);
    PageMaker maker(encoding, 20261218);
    for (int i = 0; i < 6000; ++i) {
        // Even rounds are random bytes, odd ones mostly characters, 3000 of each.
        const std::string in = maker.page(i % 2 == 1);
        const DecodedText decoded = e.decode(in);
        // ISO-2022-JP's encoder writes half-width katakana as full-width characters.
        if (encoding == "ISO-2022-JP" &&
            std::any_of(decoded.text.begin(), decoded.text.end(),
                        [](char16_t u) { return u >= 0xFF61 && u <= 0xFF9F; }))
            continue;
        std::size_t unencodable = 99;
        const std::string out = e.encode(decoded.text, &unencodable);
        // Text that came from decode() must always be writable, so any count above zero is an
        // error, whichever comparison follows.
        QVERIFY2(unencodable == 0, qPrintable(hexOf(in)));
        if (sameBytes) {
            QVERIFY2(out == in, qPrintable(hexOf(in) + " gave " + hexOf(out)));
        } else {
            const DecodedText again = e.decode(out);
            QVERIFY2(again.text == decoded.text, qPrintable(hexOf(in) + " gave " + hexOf(out)));
        }
    }
}

void EncodingTest::withoutTags_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("expected");
    auto row = [](const char *name, const char *encoding, const char *in, const char *out) {
        QTest::newRow(name) << encoding << qbytes(hexBytes(in)) << qbytes(hexBytes(out));
    };
    row("UTF-16LE page with a byte-order mark", "UTF-16LE", "FF FE 3C 00 70 00 3E 00 68 00 69 00",
        "FF FE 68 00 69 00");
    row("UTF-16BE page with a byte-order mark", "UTF-16BE", "FE FF 00 3C 00 70 00 3E 00 68 00 69",
        "FE FF 00 68 00 69");
    // The unit U+3C3E is stored as 3E 3C, which a search by bytes would take for '>' and '<'. Tags
    // have to be found in whole units.
    row("UTF-16LE: U+3C3E's bytes are no tag", "UTF-16LE", "3E 3C 3C 00 62 00 3E 00 3E 3C",
        "3E 3C 3E 3C");
    row("UTF-16BE: U+3C3E's bytes are no tag", "UTF-16BE", "3C 3E 00 3C 00 62 00 3E 3C 3E",
        "3C 3E 3C 3E");
    row("UTF-16LE: an odd last byte stays", "UTF-16LE", "41 00 3C 00 3E 00 42", "41 00 42");
    row("UTF-16LE: an odd last byte inside an open tag goes", "UTF-16LE", "41 00 3C 00 42",
        "41 00");
    row("ISO-2022-JP: the long vowel mark's bytes 21 3C are no tag", "ISO-2022-JP",
        "1B 24 42 21 3C 1B 28 42 3C 62 3E 78", "1B 24 42 21 3C 1B 28 42 78");
    // The tag holds the switch from Roman to ASCII. The tag goes but its escape is kept, or the 5C
    // at the end would be read as a yen sign and not as a backslash.
    row("ISO-2022-JP: a tag that switches to ASCII", "ISO-2022-JP",
        "1B 28 4A 61 3C 1B 28 42 62 3E 63 5C", "1B 28 4A 61 1B 28 42 63 5C");
    row("ISO-2022-JP: a stretch that starts with its own escape", "ISO-2022-JP",
        "1B 28 4A 3C 62 3E 1B 24 42 30 21 1B 28 42", "1B 28 4A 1B 24 42 30 21 1B 28 42");
    // Once the tag is gone the stray 1B would meet "(B" and form an escape. The same separating
    // escape as in encode() prevents that.
    row("ISO-2022-JP: a stray ESC before a tag is kept apart from what follows it", "ISO-2022-JP",
        "1B 3C 62 3E 28 42", "1B 1B 28 42 28 42");
    row("Shift_JIS: the bytes, as TagStripper keeps them", "Shift_JIS", "82 A0 3C 62 3E 5C",
        "82 A0 5C");
}

void EncodingTest::withoutTags()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, expected);
    const Encoding &e = *encodingNamed(encoding);
    QCOMPARE(qbytes(e.withoutTags(bytes(in))).toHex(' '), expected.toHex(' '));
}

// Removes the tags from the decoded text with a small reference loop and compares that with what
// withoutTags() leaves, over 6000 random pages, three of four of them mostly characters.
void EncodingTest::iso2022JpWithoutTagsKeepsTheCharacters()
{
    // The characters of the page with its tags removed, read from the bytes withoutTags()
    // keeps (stand-ins aside: bytes around a removed tag may pair up differently).
    const Encoding &e = *encodingNamed("ISO-2022-JP");
    QVERIFY(e.tagsNeedDecoding());
    PageMaker maker("ISO-2022-JP", 7);
    for (int i = 0; i < 6000; ++i) {
        const std::string in = maker.page(i % 4 != 0);
        const std::u16string text = withoutStandIns(e.decode(in).text);
        std::u16string expected;
        bool inside = false;
        // A '<' opens a tag and the next '>' closes it. Both are dropped, a '<' inside a tag does
        // not nest, and an open tag swallows the rest. The text "a<b<c>d>" leaves "ad>". Working
        // on characters keeps a 3C inside a pair from counting as '<'.
        for (char16_t u : text) {
            if (inside)
                inside = u != u'>';
            else if (u == u'<')
                inside = true;
            else
                expected.push_back(u);
        }
        const std::string out = e.withoutTags(in);
        QVERIFY2(withoutStandIns(e.decode(out).text) == expected,
                 qPrintable(hexOf(in) + " gave " + hexOf(out)));
        // With no tag the page must come back byte for byte, even its needless escapes and stray
        // bytes, which the comparison of characters above would not notice.
        if (text.find(u'<') == std::u16string::npos)
            QVERIFY2(out == in, qPrintable(hexOf(in)));
    }
}

// The tests need no application object, so this main function creates none. The moc output is
// included after it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_APPLESS_MAIN(EncodingTest)
#include "EncodingTest.moc"
