/*
 * Checks how the character set of a page is found, from looking up a single label to the decision
 * for a whole page. The lookup, the meta and XML declarations and the UTF-8 check are first tested
 * alone, then together through decideCharset, which also tells what its answer rests on. Tables of
 * short pages fix the individual rules, and the html5lib files check the decision against a
 * conforming parser. The tests keep no state between them, so they do not depend on their order.
 */
#include "text/Charset.h"

#include "common/CharsetSamples.h"
#include "text/TextLoader.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <string>

using namespace std::string_literals;

namespace {

// Copies by length, so zero bytes inside a UTF-16 page survive.
QByteArray qbytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Only a view: the array has to outlive its use and stay unchanged meanwhile. The tests pass local
// variables, which last until the compared call is over.
std::string_view sview(const QByteArray &b)
{
    return std::string_view(b.constData(), std::size_t(b.size()));
}

using samples::KoreanEucKr;
using samples::RussianCp1251;

} // namespace

class CharsetTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void labels_data();
    void labels();
    void metaDeclarations_data();
    void metaDeclarations();
    void prescanLimit_data();
    void prescanLimit();
    void xmlDeclarations_data();
    void xmlDeclarations();
    void utf8Validity_data();
    void utf8Validity();
    void decision_data();
    void decision();
    void html5libSuite_data();
    void html5libSuite();
};

// An empty expected name means that the label is unknown.
void CharsetTest::labels_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("exact") << QByteArray("utf-8") << QByteArray("UTF-8");
    // Blanks, tabs and line ends around a label are dropped, but a blank inside it makes it
    // unknown, as a later row shows.
    QTest::newRow("case and blanks ignored")
        << QByteArray(" \tShift_JIS\r\n") << QByteArray("Shift_JIS");
    QTest::newRow("iso-8859-1 is windows-1252")
        << QByteArray("ISO-8859-1") << QByteArray("windows-1252");
    QTest::newRow("ascii is windows-1252") << QByteArray("us-ascii") << QByteArray("windows-1252");
    QTest::newRow("gb2312 is GBK") << QByteArray("GB2312") << QByteArray("GBK");
    QTest::newRow("ks_c_5601-1987 is EUC-KR")
        << QByteArray("ks_c_5601-1987") << QByteArray("EUC-KR");
    QTest::newRow("latin9") << QByteArray("l9") << QByteArray("ISO-8859-15");
    QTest::newRow("koi8") << QByteArray("koi8") << QByteArray("KOI8-R");
    // A refused label still gives a name, "replacement", which sets it apart from an unknown one
    // with its empty result.
    QTest::newRow("iso-2022-kr is refused")
        << QByteArray("iso-2022-kr") << QByteArray("replacement");
    QTest::newRow("unknown") << QByteArray("klingon") << QByteArray();
    QTest::newRow("no blanks inside") << QByteArray("utf -8") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
}

void CharsetTest::labels()
{
    QFETCH(QByteArray, label);
    QFETCH(QByteArray, name);
    QCOMPARE(qbytes(vorlin::encodingForLabel(sview(label))), name);
}

void CharsetTest::metaDeclarations_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("name");
    // Takes plain C strings, which end at their first zero byte. A page that contains zero bytes
    // has to be added with an explicit length, as the last row is.
    auto row = [](const char *name, const char *page, const char *encoding) {
        QTest::newRow(name) << QByteArray(page) << QByteArray(encoding);
    };
    row("meta charset", "<html><head><meta charset=\"windows-1251\">", "windows-1251");
    row("meta charset unquoted", "<META CHARSET=koi8-r>", "KOI8-R");
    row("meta charset single quotes, blanks", "<meta charset = ' euc-kr ' />", "EUC-KR");
    row("http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">",
        "EUC-JP");
    row("http-equiv, content first",
        "<meta content='text/html;charset=\"big5\"' http-equiv=content-type>", "Big5");
    // A content attribute counts only in a tag whose http-equiv is content-type; the next row has
    // the wrong kind and is ignored too.
    row("content without http-equiv is no declaration",
        "<meta content=\"text/html; charset=big5\">", "");
    row("http-equiv of another kind", "<meta http-equiv=\"refresh\" content=\"5; charset=big5\">",
        "");
    // In "charsets" the word is followed by an "s" and not by "=", so the search goes on and finds
    // the second "charset=".
    row("charset= needed after the word",
        "<meta http-equiv=content-type "
        "content=\"charsets; charset=gbk\">",
        "GBK");
    row("unknown label passed over", "<meta charset=\"klingon\"><meta charset=\"iso-8859-2\">",
        "ISO-8859-2");
    row("the first usable one wins", "<meta charset=\"shift_jis\"><meta charset=\"gbk\">",
        "Shift_JIS");
    // The tag could be read byte by byte as ASCII, so the page cannot really be UTF-16.
    row("declared UTF-16 is UTF-8", "<meta charset=\"utf-16\">", "UTF-8");
    row("x-user-defined is windows-1252", "<meta charset=x-user-defined>", "windows-1252");
    row("replacement passed over", "<meta charset=iso-2022-kr>", "");
    row("in a comment", "<!-- <meta charset=\"koi8-r\"> --><p>", "");
    row("after a comment", "<!-- x --><meta charset=\"koi8-r\">", "KOI8-R");
    // The quoted value is read as a whole, so a tag inside it is not seen.
    row("inside another tag's quoted value", "<a title='<meta charset=koi8-r>'>x</a>", "");
    row("metadata is not meta", "<metadata charset=koi8-r>", "");
    row("none", "<html><body>plain</body></html>", "");
    row("cut off", "<meta charset=\"koi8", "");
    // The two dashes that open the comment also serve to close it.
    row("empty comment \"<!-->\" ends at once", "<!--><meta charset=koi8-r>", "KOI8-R");
    // A blank between the dashes and ">" does not close a comment, so the meta tag stays inside
    // it.
    row("unclosed comment hides the rest", "<!-- <p> -- > <meta charset=koi8-r>", "");
    row("an end tag's attributes are read too", "</p title='>'><meta charset=koi8-r>", "KOI8-R");
    // Quotes do not count here. The first ">" is the one of the meta tag inside, so that tag is
    // swallowed with the instruction.
    row("processing instruction ends at its '>'", "<?php echo '<meta charset=gbk>' ?>", "");
    // Only the first charset of a tag is taken. It is unknown here, so the whole tag yields
    // nothing and the next one decides.
    row("an attribute repeated counts once",
        "<meta charset=klingon charset=koi8-r><meta charset=gbk>", "GBK");
    // Five characters of two bytes each. Here UTF-16LE is the answer, because the zero bytes
    // themselves show the encoding.
    QTest::newRow("XML declaration in UTF-16")
        << QByteArray("<\0?\0x\0m\0l\0", 10) << QByteArray("UTF-16LE");
}

// Browsers read a declaration in the first 1024 bytes of a page only, and their pre-scan
// does not know what a script or a text area is.
void CharsetTest::prescanLimit_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("decided");
    // Pads with blanks so that the text starts exactly at the offset, counted from 0. The opening
    // takes 28 bytes, so offset 1000 needs 972 blanks; an offset below 28 would wrap around in the
    // unsigned subtraction. The title is closed, and blanks do not end the head.
    auto at = [](std::size_t offset, const std::string &text, const std::string &tail = {}) {
        std::string page = "<html><head><title>x</title>";
        page += std::string(offset - page.size(), ' ') + text + tail;
        return qbytes(page);
    };
    const std::string meta = "<meta charset=koi8-r>";
    // The prescan's answer, then the whole decision's: beyond the limit a declaration in the
    // head still decides, as browsers change to it when their parser meets it.
    auto row = [](const char *name, const QByteArray &page, const char *prescanned,
                  const char *decided) {
        QTest::newRow(name) << page << QByteArray(prescanned) << QByteArray(decided);
    };
    row("at byte 1000", at(1000, meta), "KOI8-R", "KOI8-R");
    // The tag is 21 bytes long, so it starts at 1003 and its last byte is the last one inside the
    // limit.
    row("ending at byte 1024", at(1024 - meta.size(), meta), "KOI8-R", "KOI8-R");
    row("at byte 1100", at(1100, meta), "", "KOI8-R");
    row("at byte 9000", at(9000, meta), "", "KOI8-R");
    // Only the 14 bytes of "<meta charset=" lie before the limit, so the pre-scan finds no value,
    // while the parser later reads the whole tag.
    row("cut short by byte 1024", at(1010, "<meta charset=\"windows-1251\">"), "", "windows-1251");
    // The value ends at byte 1019 and blanks run past the limit. A complete value is enough for
    // the pre-scan, even though the tag's end lies outside.
    row("value complete, tag cut by byte 1024", at(1000, "<meta charset='gbk'", "         name=x>"),
        "GBK", "GBK");
    // The comment ends at byte 1020, so the pre-scan sees it whole and skips it. With no
    // declaration left, the ASCII page counts as UTF-8.
    row("in a comment ending before byte 1024", at(990, "<!-- " + meta + " -->"), "", "UTF-8");
    row("in a comment after byte 1024", at(1100, "<!-- " + meta + " -->"), "", "UTF-8");
    row("in a script before byte 1024", at(900, "<script>document.write('" + meta + "')</script>"),
        "KOI8-R", "KOI8-R");
    // Past the limit the parser decides, and to it a script's content is text, so the same tag no
    // longer counts.
    row("in a script after byte 1024", at(1100, "<script>document.write('" + meta + "')</script>"),
        "", "UTF-8");
    row("in a style after byte 1024", at(1100, "<style>/*" + meta + "*/</style>"), "", "UTF-8");
    // Neither "a<b" nor the quoted "<p>" may be taken for a tag, as a tag of the body would end
    // the head. The link belongs to the head, so the meta tag after it still counts.
    row("after a script, after byte 1024",
        at(1100, "<script>if (a<b) x('<p>')</script><link rel=x>" + meta), "", "KOI8-R");
    row("in a textarea before byte 1024", at(900, "<textarea>" + meta + "</textarea>"), "KOI8-R",
        "KOI8-R");
    row("in a textarea after byte 1024", at(1030, "<textarea>" + meta + "</textarea>"), "",
        "UTF-8");
    row("after the body begins", at(1100, "</head><body>" + meta), "", "UTF-8");
    // Text other than blanks starts the body even without a body tag.
    row("after text in the head", at(1100, "Hello " + meta), "", "UTF-8");
    row("after a tag of the body", at(1100, "<p>" + meta), "", "UTF-8");
    // A tag without its ">" is not complete at the end of the page and declares nothing.
    row("left open at the page's end", at(1100, "<meta charset=koi8-r"), "", "UTF-8");
}

void CharsetTest::prescanLimit()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, decided);
    QCOMPARE(qbytes(vorlin::metaDeclaredEncoding(sview(page))), name);
    // Uses the same page as the check above, so a row shows at once where the pre-scan and the
    // whole decision differ.
    QCOMPARE(qbytes(vorlin::decideCharset(sview(page)).name), decided);
}

void CharsetTest::metaDeclarations()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, name);
    QCOMPARE(qbytes(vorlin::metaDeclaredEncoding(sview(page))), name);
}

void CharsetTest::xmlDeclarations_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("double quotes")
        << QByteArray("<?xml version=\"1.0\" encoding=\"EUC-KR\"?>\r\n<html>")
        << QByteArray("EUC-KR");
    QTest::newRow("single quotes, blanks")
        << QByteArray("<?xml version='1.0' encoding = 'iso-8859-2' ?>") << QByteArray("ISO-8859-2");
    QTest::newRow("after a BOM") << QByteArray(
                                        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?>")
                                 << QByteArray("UTF-8");
    // The declaration has to be the very first thing in the page, apart from a byte order mark; a
    // line break in front is enough to rule it out.
    QTest::newRow("not at the start")
        << QByteArray("\r\n<?xml version=\"1.0\" encoding=\"koi8-r\"?>") << QByteArray();
    // The search stops at the declaration's own end, so the attribute of the paragraph is not
    // picked up.
    QTest::newRow("no encoding") << QByteArray("<?xml version=\"1.0\"?><p encoding=\"koi8-r\">")
                                 << QByteArray();
    QTest::newRow("unknown") << QByteArray("<?xml version=\"1.0\" encoding=\"x-nope\"?>")
                             << QByteArray();
    // The opening is 19 bytes long, so with 1010 blanks the encoding starts at byte 1029, beyond
    // the limit.
    QTest::newRow("ending after byte 1024")
        << QByteArray("<?xml version=\"1.0\"" + QByteArray(1010, ' ') + "encoding=\"koi8-r\"?>")
        << QByteArray();
}

void CharsetTest::xmlDeclarations()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, name);
    QCOMPARE(qbytes(vorlin::xmlDeclaredEncoding(sview(page))), name);
}

void CharsetTest::utf8Validity_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("abc") << true;
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << true;
    QTest::newRow("highest code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    // 0xC0 0xAF would spell the slash, 0x2F, in two bytes, and the next row spells it in three.
    // UTF-8 allows only the shortest form.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    // These bytes would stand for U+D800, half of a UTF-16 pair and not a character of its own.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // The first two of the three bytes of the euro sign.
    QTest::newRow("cut short") << QByteArray("a\xe2\x82") << false;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("windows-1251") << qbytes(RussianCp1251) << false;
}

void CharsetTest::utf8Validity()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(vorlin::isValidUtf8(sview(bytes)), valid);
}

// The rows also fix the order of precedence: byte order mark, declaration, XML declaration, a late
// declaration in the head, valid or nearly valid UTF-8, the detector and at last windows-1252.
void CharsetTest::decision_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("source");
    // The source is stored as a plain number, which Qt Test can print when a comparison fails.
    auto row = [](const char *name, const std::string &page, const char *encoding,
                  vorlin::CharsetSource source) {
        QTest::newRow(name) << qbytes(page) << QByteArray(encoding) << int(source);
    };
    using S = vorlin::CharsetSource;
    row("BOM wins over a declaration", "\xef\xbb\xbf<meta charset=koi8-r>", "UTF-8",
        S::ByteOrderMark);
    row("UTF-16 BOM", "\xff\xfe<\0", "UTF-16LE", S::ByteOrderMark);
    row("meta before XML declaration",
        "<?xml version=\"1.0\" encoding=\"euc-jp\"?><meta charset=\"shift_jis\">", "Shift_JIS",
        S::Declaration);
    row("XML declaration", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>" + KoreanEucKr, "EUC-KR",
        S::XmlDeclaration);
    // The bytes are not valid UTF-8, yet the page's own word is taken and the detector is not
    // asked.
    row("a lying declaration still decides", "<meta charset=utf-8>" + RussianCp1251, "UTF-8",
        S::Declaration);
    row("valid UTF-8", "<p>caf\xc3\xa9</p>", "UTF-8", S::Utf8);
    // Two UTF-8 characters outweigh one stray byte. The literal is split because a hex escape
    // takes in all hex digits that follow, the 5 included.
    row("UTF-8 with a stray Latin-1 byte",
        "<p>Caf\xc3\xa9 \xe2\x80\x94 \xa3"
        "5</p>",
        "UTF-8", S::Utf8);
    // One UTF-8 character against one stray byte is a tie, and a tie does not count as UTF-8.
    row("as many stray bytes as UTF-8 characters: not UTF-8",
        "<p>Caf\xc3\xa9 \xa3"
        "5</p>",
        "windows-1252", S::Default);
    row("declaration in the head after byte 1024",
        "<html><head><title>x</title>" + std::string(1200, ' ') + "<meta charset=iso-8859-1>" +
            samples::Russian.toStdString(),
        "windows-1252", S::LateDeclaration);
    // Differs from the row before in that the head is closed first. The declaration then no longer
    // counts, and the text is judged by its bytes.
    row("declaration in the body after byte 1024: valid UTF-8",
        "<html><head><title>x</title></head><body>" + std::string(1200, ' ') +
            "<meta charset=iso-8859-1>" + samples::Russian.toStdString(),
        "UTF-8", S::Utf8);
    row("ASCII", "<p>cafe</p>", "UTF-8", S::Utf8);
    row("detector: windows-1251", "<html><body><p>" + RussianCp1251 + "</p></body></html>",
        "windows-1251", S::Detector);
    row("detector: EUC-KR", "<p class=\"x\">" + KoreanEucKr + "</p>", "EUC-KR", S::Detector);
    row("unknown label: detector", "<meta charset=klingon>" + KoreanEucKr, "EUC-KR", S::Detector);
    // Six letters are not enough for a guess, so the default is used.
    row("too few letters for the detector", "<p>\xcf\xf0\xe8\xe2\xe5\xf2</p>", "windows-1252",
        S::Default);
    // The detector is given only the text between the tags; an attribute's value does not count as
    // letters.
    row("letters only inside tags", "<p title=\"" + RussianCp1251 + "\">x</p>", "windows-1252",
        S::Default);
    row("nothing to go by", "caf\xe9", "windows-1252", S::Default);
}

void CharsetTest::decision()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, name);
    QFETCH(int, source);
    const vorlin::CharsetDecision decision = vorlin::decideCharset(sview(page));
    QCOMPARE(qbytes(decision.name), name);
    QCOMPARE(int(decision.source), source);
}

// The html5lib encoding suite, which browsers' parsers pass: each "#data" block is a page,
// its "#encoding" the character set a conforming parser decides. A page of pure ASCII for
// which it expects windows-1252 may be UTF-8 here: its text is the same. The suite's
// scripted cases (a declaration that a script writes) are not among the rows: scripts do
// not run here.
void CharsetTest::html5libSuite_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("name");
    const QDir suite(QStringLiteral(VORLIN_SOURCE_DIR "/tests/text/html5lib-encoding"));
    // Sorted by name, so the rows come in the same order on any machine.
    for (const QString &file :
         suite.entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name)) {
        QFile in(suite.filePath(file));
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(in.fileName()));
        QByteArray page;
        int count = 0;
        // The part of the block that the current line belongs to. In None, lines are skipped until
        // the next "#data".
        enum
        {
            None,
            Data,
            Encoding
        } part = None;
        for (const QByteArray &line : in.readAll().split('\n')) {
            if (line == "#data") {
                part = Data;
                page.clear();
            } else if (line == "#encoding") {
                part = Encoding;
                // Each line of the page was added with a line break, so the last one is surplus:
                // "<p>" was collected as "<p>" plus a line break and becomes "<p>" again.
                page.chop(1); // the line break before "#encoding" belongs to the format
            } else if (part == Data) {
                page += line + '\n';
            } else if (part == Encoding) {
                // The first line after "#encoding" completes the row. The number restarts in each
                // file, so a row's name leads to its block.
                QTest::addRow("%s %d", qPrintable(file), ++count) << page << line;
                part = None;
            }
        }
    }
    // A page without a declaration, which the suite's detection case expects read as Big5.
    QFile big5(suite.filePath(QStringLiteral("chardet/test_big5.txt")));
    // Also catches a missing suite folder, where the loop above would add no rows and say nothing.
    QVERIFY(big5.open(QIODevice::ReadOnly));
    QTest::newRow("chardet/test_big5.txt") << big5.readAll() << QByteArray("big5");
}

void CharsetTest::html5libSuite()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, name);
    // The page as the window loads it: lines ending in CR LF, the last one too.
    std::string loaded;
    // Positions in the page are counted after this step: CR LF makes it longer than the file,
    // which can move a declaration across byte 1024.
    vorlin::LineEndNormalizer lines;
    lines.feed(sview(page), loaded);
    lines.finish(loaded);
    // The suite writes labels in its own spelling, such as "big5", so they are turned into names
    // by the same lookup before the comparison.
    const std::string_view expected = vorlin::encodingForLabel(sview(name));
    // Without this check, a label that the lookup does not know would be compared as an empty
    // name.
    QVERIFY2(!expected.empty(), name.constData());
    const std::string_view decided = vorlin::decideCharset(loaded).name;
    // Accepts UTF-8 for windows-1252 only if no byte has its high bit set, since such bytes read
    // the same in both. Any other difference reaches the comparison below.
    if (expected == "windows-1252" && decided == "UTF-8" &&
        std::all_of(loaded.begin(), loaded.end(), [](char c) { return (c & 0x80) == 0; }))
        return;
    QCOMPARE(qbytes(decided), qbytes(expected));
}

// No application object is created, so the code tested here has to work without a
// QCoreApplication.
QTEST_APPLESS_MAIN(CharsetTest)
#include "CharsetTest.moc"
