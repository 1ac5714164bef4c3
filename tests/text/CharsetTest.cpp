#include "text/Charset.h"

#include "common/CharsetSamples.h"

#include <QTest>
#include <string>

using namespace std::string_literals;

namespace {

QByteArray qbytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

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
};

void CharsetTest::labels_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("exact") << QByteArray("utf-8") << QByteArray("UTF-8");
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
    row("content without http-equiv is no declaration",
        "<meta content=\"text/html; charset=big5\">", "");
    row("http-equiv of another kind", "<meta http-equiv=\"refresh\" content=\"5; charset=big5\">",
        "");
    row("charset= needed after the word",
        "<meta http-equiv=content-type "
        "content=\"charsets; charset=gbk\">",
        "GBK");
    row("unknown label passed over", "<meta charset=\"klingon\"><meta charset=\"iso-8859-2\">",
        "ISO-8859-2");
    row("the first usable one wins", "<meta charset=\"shift_jis\"><meta charset=\"gbk\">",
        "Shift_JIS");
    row("declared UTF-16 is UTF-8", "<meta charset=\"utf-16\">", "UTF-8");
    row("x-user-defined is windows-1252", "<meta charset=x-user-defined>", "windows-1252");
    row("replacement passed over", "<meta charset=iso-2022-kr>", "");
    row("in a comment", "<!-- <meta charset=\"koi8-r\"> --><p>", "");
    row("after a comment", "<!-- x --><meta charset=\"koi8-r\">", "KOI8-R");
    row("inside another tag's quoted value", "<a title='<meta charset=koi8-r>'>x</a>", "");
    row("metadata is not meta", "<metadata charset=koi8-r>", "");
    row("none", "<html><body>plain</body></html>", "");
    row("cut off", "<meta charset=\"koi8", "");
    row("empty comment \"<!-->\" ends at once", "<!--><meta charset=koi8-r>", "KOI8-R");
    row("unclosed comment hides the rest", "<!-- <p> -- > <meta charset=koi8-r>", "");
    row("an end tag's attributes are read too", "</p title='>'><meta charset=koi8-r>", "KOI8-R");
    row("processing instruction ends at its '>'", "<?php echo '<meta charset=gbk>' ?>", "");
    row("an attribute repeated counts once",
        "<meta charset=klingon charset=koi8-r><meta charset=gbk>", "GBK");
    QTest::newRow("XML declaration in UTF-16")
        << QByteArray("<\0?\0x\0m\0l\0", 10) << QByteArray("UTF-16LE");
}

// Browsers read a declaration in the first 1024 bytes of a page only, and their pre-scan
// does not know what a script or a text area is.
void CharsetTest::prescanLimit_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("name");
    auto at = [](std::size_t offset, const std::string &text, const std::string &tail = {}) {
        std::string page = "<html><head><title>x</title>";
        page += std::string(offset - page.size(), ' ') + text + tail;
        return qbytes(page);
    };
    const std::string meta = "<meta charset=koi8-r>";
    QTest::newRow("at byte 1000") << at(1000, meta) << QByteArray("KOI8-R");
    QTest::newRow("ending at byte 1024") << at(1024 - meta.size(), meta) << QByteArray("KOI8-R");
    QTest::newRow("at byte 1100") << at(1100, meta) << QByteArray();
    QTest::newRow("cut short by byte 1024")
        << at(1010, "<meta charset=\"windows-1251\">") << QByteArray();
    QTest::newRow("value complete, tag cut by byte 1024")
        << at(1000, "<meta charset='gbk'", "         name=x>") << QByteArray("GBK");
    QTest::newRow("in a comment ending before byte 1024")
        << at(990, "<!-- " + meta + " -->") << QByteArray();
    QTest::newRow("in a script before byte 1024")
        << at(900, "<script>document.write('" + meta + "')</script>") << QByteArray("KOI8-R");
    QTest::newRow("in a script after byte 1024")
        << at(1100, "<script>document.write('" + meta + "')</script>") << QByteArray();
    QTest::newRow("in a textarea before byte 1024")
        << at(900, "<textarea>" + meta + "</textarea>") << QByteArray("KOI8-R");
    QTest::newRow("in a textarea after byte 1024")
        << at(1030, "<textarea>" + meta + "</textarea>") << QByteArray();
}

void CharsetTest::prescanLimit()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, name);
    QCOMPARE(qbytes(vorlin::metaDeclaredEncoding(sview(page))), name);
    // Beyond the limit a declaration leaves the decision to what comes after it.
    const vorlin::CharsetDecision decision = vorlin::decideCharset(sview(page));
    QCOMPARE(qbytes(decision.name), name.isEmpty() ? QByteArray("UTF-8") : name);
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
    QTest::newRow("not at the start")
        << QByteArray("\r\n<?xml version=\"1.0\" encoding=\"koi8-r\"?>") << QByteArray();
    QTest::newRow("no encoding") << QByteArray("<?xml version=\"1.0\"?><p encoding=\"koi8-r\">")
                                 << QByteArray();
    QTest::newRow("unknown") << QByteArray("<?xml version=\"1.0\" encoding=\"x-nope\"?>")
                             << QByteArray();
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
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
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

void CharsetTest::decision_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("source");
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
    row("a lying declaration still decides", "<meta charset=utf-8>" + RussianCp1251, "UTF-8",
        S::Declaration);
    row("valid UTF-8", "<p>caf\xc3\xa9</p>", "UTF-8", S::Utf8);
    row("UTF-8 with a stray Latin-1 byte", "<p>Caf\xc3\xa9 \xe2\x80\x94 \xa3" "5</p>", "UTF-8",
        S::Utf8);
    row("as many stray bytes as UTF-8 characters: not UTF-8", "<p>Caf\xc3\xa9 \xa3" "5</p>",
        "windows-1252", S::Default);
    row("declaration after byte 1024: valid UTF-8",
        "<html><head><title>x</title>" + std::string(1200, ' ') + "<meta charset=iso-8859-1>" +
            samples::Russian.toStdString(),
        "UTF-8", S::Utf8);
    row("ASCII", "<p>cafe</p>", "UTF-8", S::Utf8);
    row("detector: windows-1251", "<html><body><p>" + RussianCp1251 + "</p></body></html>",
        "windows-1251", S::Detector);
    row("detector: EUC-KR", "<p class=\"x\">" + KoreanEucKr + "</p>", "EUC-KR", S::Detector);
    row("unknown label: detector", "<meta charset=klingon>" + KoreanEucKr, "EUC-KR", S::Detector);
    row("too few letters for the detector", "<p>\xcf\xf0\xe8\xe2\xe5\xf2</p>", "windows-1252",
        S::Default);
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

QTEST_APPLESS_MAIN(CharsetTest)
#include "CharsetTest.moc"
