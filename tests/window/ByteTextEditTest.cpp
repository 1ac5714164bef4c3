#include "window/ByteTextEdit.h"

#include "common/CharsetSamples.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <string>

using namespace std::string_literals;

namespace {
QByteArray qbytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}
std::string sbytes(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}
} // namespace

class ByteTextEditTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void everyByteSurvivesInTheOneByteForm();
    void equalTextIsNoChange();
    void lineCount_data();
    void lineCount();
    void wrappedLinesCountOncePerPiece();
    void copyPutsTheExactSelection_data();
    void copyPutsTheExactSelection();
    void typedCharacterWithoutAByte();
    void shiftEnterBreaksTheLine();
    void shownInItsCharset_data();
    void shownInItsCharset();
    void typedCharactersInThePageCharset_data();
    void typedCharactersInThePageCharset();
    void sameBytesInAnotherCharsetIsNoChange();
    void savedBytesAreLoadedBytes_data();
    void savedBytesAreLoadedBytes();
};

void ByteTextEditTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("utf8");
    // Without a character set named, the bytes decide for themselves; the ones here are
    // too few for a guess, so what is not UTF-8 is shown one character per byte.
    auto row = [](const char *name, const std::string &in, const std::string &out, bool utf8) {
        QTest::newRow(name) << qbytes(in) << qbytes(out) << utf8;
    };
    row("ASCII", "plain text", "plain text", true);
    row("UTF-8 with a BOM", "\xef\xbb\xbfhi\r\n", "\xef\xbb\xbfhi\r\n", true);
    row("NBSP in UTF-8",
        "a\xc2\xa0"
        "b",
        "a\xc2\xa0"
        "b",
        true);
    row("NBSP in windows-1252",
        "a\xa0"
        "b",
        "a\xa0"
        "b",
        false);
    row("windows-1252 letters", "caf\xe9 \x80\x93\x85", "caf\xe9 \x80\x93\x85", false);
    row("undefined windows-1252 bytes", "\x81\x8d\x8f\x90\x9d", "\x81\x8d\x8f\x90\x9d", false);
    row("invalid UTF-8", "\xc3\x28 x", "\xc3\x28 x", false);
    row("truncated UTF-8 at the end", "ok\xe2\x80", "ok\xe2\x80", false);
    row("line separator",
        "a\xe2\x80\xa8"
        "b",
        "a\xe2\x80\xa8"
        "b",
        true);
    row("paragraph separator",
        "a\xe2\x80\xa9"
        "b",
        "a\xe2\x80\xa9"
        "b",
        false);
    row("noncharacter the document keeps",
        "a\xef\xb7\x90"
        "b",
        "a\xef\xb7\x90"
        "b",
        false);
    row("four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true);
    row("NUL ends the content", "ab\0cd"s, "ab", true);
    row("lone CR and lone LF become CR LF", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd", true);
    row("trailing line break kept", "a\r\n", "a\r\n", true);
    row("blank lines kept", "\r\n\r\na\r\n\r\n", "\r\n\r\na\r\n\r\n", true);
    row("tab and form feed",
        "a\tb\x0c"
        "c",
        "a\tb\x0c"
        "c",
        true);
    row("empty", "", "", true);
}

void ByteTextEditTest::roundTrip()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, expected);
    QFETCH(bool, utf8);
    ByteTextEdit edit;
    edit.setBytes(sbytes(given));
    QCOMPARE(qbytes(edit.bytes()), expected);
    QCOMPARE(edit.charset(), utf8 ? QByteArray("UTF-8") : QByteArray("windows-1252"));
}

void ByteTextEditTest::everyByteSurvivesInTheOneByteForm()
{
    std::string all;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            all += char(b);
    }
    ByteTextEdit edit;
    edit.setBytes(all);
    QCOMPARE(edit.charset(), QByteArray("windows-1252"));
    QCOMPARE(qbytes(edit.bytes()), qbytes(all));
}

void ByteTextEditTest::equalTextIsNoChange()
{
    ByteTextEdit edit;
    edit.setBytes("one\r\ntwo");
    QSignalSpy changed(&edit, &QPlainTextEdit::textChanged);
    edit.setBytes("one\r\ntwo");
    edit.setBytes("one\ntwo"); // the same once the line break is made CR LF
    QCOMPARE(changed.count(), 0);
    edit.setBytes("one\r\ntwo!");
    QCOMPARE(changed.count(), 1);
}

void ByteTextEditTest::lineCount_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one line") << QByteArray("a") << 1;
    QTest::newRow("empty last line not counted") << QByteArray("a\r\n") << 1;
    QTest::newRow("blank line before the end counts") << QByteArray("a\r\n\r\n") << 2;
    QTest::newRow("two lines") << QByteArray("a\r\nb") << 2;
    QTest::newRow("only a line break") << QByteArray("\r\n") << 1;
}

void ByteTextEditTest::lineCount()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lines);
    ByteTextEdit edit;
    edit.setBytes(sbytes(text));
    QCOMPARE(edit.lineCount(), lines);
    QCOMPARE(edit.shownLines().size(), lines);
}

void ByteTextEditTest::wrappedLinesCountOncePerPiece()
{
    ByteTextEdit edit;
    edit.resize(200, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
    edit.setBytes(words + "\r\nshort\r\n");
    QCoreApplication::processEvents();
    const QStringList shown = edit.shownLines();
    QVERIFY2(shown.size() > 2, qPrintable(shown.join(QLatin1Char('|'))));
    QCOMPARE(edit.lineCount(), shown.size());
    QCOMPARE(shown.last(), QStringLiteral("short"));
    // The pieces put together give the long line back, blanks included.
    QCOMPARE(shown.mid(0, shown.size() - 1).join(QString()), QString::fromStdString(words));
}

void ByteTextEditTest::copyPutsTheExactSelection_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("clipboard");
    QTest::newRow("NBSP stays") << QByteArray("a\xc2\xa0"
                                              "b")
                                << QStringLiteral("a\u00a0b");
    QTest::newRow("line separator stays") << QByteArray("a\xe2\x80\xa8"
                                                        "b")
                                          << QStringLiteral("a\u2028b");
    QTest::newRow("line break") << QByteArray("a\r\nb") << QStringLiteral("a\nb");
}

void ByteTextEditTest::copyPutsTheExactSelection()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, clipboard);
    ByteTextEdit edit;
    edit.setBytes(sbytes(text));
    edit.selectAll();
    edit.copy();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->text(), clipboard);
    QVERIFY(!data->hasHtml());
    // Pasting it back gives the same bytes.
    edit.clear();
    edit.paste();
    QCOMPARE(qbytes(edit.bytes()), text);
}

void ByteTextEditTest::typedCharacterWithoutAByte()
{
    ByteTextEdit edit;
    edit.setBytes("caf\xe9");
    QCOMPARE(edit.charset(), QByteArray("windows-1252"));
    edit.moveCursor(QTextCursor::End);
    edit.insertPlainText(QStringLiteral("\u20ac\u4e2d"));
    QCOMPARE(qbytes(edit.bytes()), QByteArray("caf\xe9\x80?"));
}

void ByteTextEditTest::shiftEnterBreaksTheLine()
{
    ByteTextEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setBytes("ab");
    edit.moveCursor(QTextCursor::End);
    QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&edit, QStringLiteral("c"));
    QCOMPARE(qbytes(edit.bytes()), QByteArray("ab\r\nc"));
}

void ByteTextEditTest::shownInItsCharset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("shownIn");
    auto row = [](const char *name, const std::string &bytes, const char *given,
                  const QString &shown, const char *shownIn) {
        QTest::newRow(name) << qbytes(bytes) << QByteArray(given) << shown << QByteArray(shownIn);
    };
    using namespace samples;
    row("windows-1251", RussianCp1251, "windows-1251", Russian, "windows-1251");
    row("KOI8-R", RussianKoi8R, "KOI8-R", Russian, "KOI8-R");
    row("ISO-8859-2", CzechLatin2, "ISO-8859-2", Czech, "ISO-8859-2");
    row("Shift_JIS", JapaneseShiftJis, "Shift_JIS", Japanese, "Shift_JIS");
    row("EUC-JP", JapaneseEucJp, "EUC-JP", Japanese, "EUC-JP");
    row("ISO-2022-JP", JapaneseIso2022Jp, "ISO-2022-JP", JapaneseShort, "ISO-2022-JP");
    row("GBK", ChineseGbk, "GBK", Chinese, "GBK");
    row("GBK bytes as gb18030", ChineseGbk, "gb18030", Chinese, "gb18030");
    row("Big5", ChineseBig5, "Big5", TraditionalChinese, "Big5");
    row("EUC-KR", KoreanEucKr, "EUC-KR", Korean, "EUC-KR");
    row("EUC-KR as browsers read it: with the Windows extension",
        "\x8c"
        "c\xb9\xe6",
        "EUC-KR", QStringLiteral(u"똠방"), "EUC-KR");
    row("lines kept", "\xcf\xf0\xe8\r\n\r\n\xe2\xe5\xf2\r\n", "windows-1251",
        QStringLiteral(u"При\n\nвет\n"), "windows-1251");
    row("UTF-8 declared, windows-1251 written", RussianCp1251, "UTF-8",
        QString::fromLatin1(qbytes(RussianCp1251)), "windows-1252");
    row("Shift_JIS declared, not Shift_JIS written", "a\x82 b\x82", "Shift_JIS",
        QStringLiteral(u"a\u201a b\u201a"), "windows-1252");
    row("EUC-KR declared, ends inside a character", KoreanEucKr + "\xc7", "EUC-KR",
        QString::fromLatin1(qbytes(KoreanEucKr + "\xc7")), "windows-1252");
    row("a name no converter knows", "caf\xe9", "x-klingon", QStringLiteral(u"caf\u00e9"),
        "windows-1252");
    row("undecided: valid UTF-8", "caf\xc3\xa9", "", QStringLiteral(u"caf\u00e9"), "UTF-8");
    row("undecided: guessed", RussianCp1251, "", Russian, "windows-1251");
}

void ByteTextEditTest::shownInItsCharset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, given);
    QFETCH(QString, shown);
    QFETCH(QByteArray, shownIn);
    ByteTextEdit edit;
    edit.setBytes(sbytes(bytes), sbytes(given));
    QCOMPARE(edit.charset(), shownIn);
    QString raw = edit.document()->toRawText();
    raw.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    QCOMPARE(raw, shown);
    QCOMPARE(qbytes(edit.bytes()), bytes);
    // Copy gives the characters as shown.
    edit.selectAll();
    edit.copy();
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

void ByteTextEditTest::typedCharactersInThePageCharset_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("windows-1251") << QByteArray("windows-1251")
                                  << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")
                                  << QStringLiteral(u"€ и ☃")
                                  << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\x88 \xe8 ?");
    QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << QByteArray("\x93\xfa\x96{")
                               << QStringLiteral(u"テスト☃")
                               << QByteArray("\x93\xfa\x96{\x83"
                                             "e\x83X\x83g?");
    QTest::newRow("ISO-2022-JP, back to ASCII")
        << QByteArray("ISO-2022-JP") << QByteArray("\x1b$BF|K\\\x1b(B") << QStringLiteral(u"語a☃")
        << QByteArray("\x1b$BF|K\\8l\x1b(Ba?");
    QTest::newRow("EUC-KR") << QByteArray("EUC-KR") << QByteArray("\xc7\xd1\xb1\xb9\xbe\xee")
                            << QStringLiteral(u"한☃")
                            << QByteArray("\xc7\xd1\xb1\xb9\xbe\xee\xc7\xd1?");
    QTest::newRow("UTF-8 holds every character")
        << QByteArray("UTF-8") << QByteArray("a") << QStringLiteral(u"☃")
        << QByteArray("a\xe2\x98\x83");
}

void ByteTextEditTest::typedCharactersInThePageCharset()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, loaded);
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);
    ByteTextEdit edit;
    edit.setBytes(sbytes(loaded), sbytes(charset));
    QCOMPARE(edit.charset(), charset);
    edit.moveCursor(QTextCursor::End);
    edit.insertPlainText(typed);
    QCOMPARE(qbytes(edit.bytes()), saved);
}

void ByteTextEditTest::sameBytesInAnotherCharsetIsNoChange()
{
    ByteTextEdit edit;
    edit.setBytes(samples::RussianCp1251, "windows-1252");
    QSignalSpy changed(&edit, &QPlainTextEdit::textChanged);
    edit.setBytes(samples::RussianCp1251, "windows-1251");
    QCOMPARE(changed.count(), 0);
    QCOMPARE(edit.charset(), QByteArray("windows-1251"));
    QCOMPARE(edit.toPlainText(), samples::Russian);
}

void ByteTextEditTest::savedBytesAreLoadedBytes_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("sample");
    using namespace samples;
    const std::pair<const char *, std::string> sampled[] = {
        {"windows-1251", RussianCp1251},
        {"KOI8-R", RussianKoi8R},
        {"ISO-8859-2", CzechLatin2},
        {"Shift_JIS", JapaneseShiftJis},
        {"EUC-JP", JapaneseEucJp},
        {"ISO-2022-JP", JapaneseIso2022Jp},
        {"GBK", ChineseGbk},
        {"gb18030", ChineseGbk},
        {"Big5", ChineseBig5},
        {"EUC-KR", KoreanEucKr},
        {"UTF-8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbb\xbf"}};
    for (const auto &[charset, sample] : sampled)
        QTest::newRow(charset) << QByteArray(charset) << qbytes(sample);
    for (const char *charset :
         {"IBM866",       "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",
          "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-10",  "ISO-8859-13",
          "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "KOI8-U",       "macintosh",
          "windows-874",  "windows-1250", "windows-1252", "windows-1253", "windows-1254",
          "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic",
          "UTF-16LE",     "UTF-16BE"})
        QTest::newRow(charset) << QByteArray(charset) << QByteArray();
}

// Random bytes, shown in any character set, are saved as they were loaded; pieces of real
// text among them give the multi-byte forms a fair chance to be shown.
void ByteTextEditTest::savedBytesAreLoadedBytes()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, sample);
    QRandomGenerator random(quint32(qHash(charset)));
    ByteTextEdit edit;
    int readable = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int pieces = random.bounded(12);
        for (int i = 0; i < pieces; ++i) {
            if (!sample.isEmpty() && random.bounded(2)) {
                const int at = random.bounded(int(sample.size()));
                const int length = random.bounded(1, 7);
                bytes += sbytes(sample.mid(at, length));
            } else {
                bytes += char(random.bounded(256));
            }
        }
        edit.setBytes(bytes, sbytes(charset));
        const std::string expected = ByteTextEdit::normalizedLineBreaks(bytes);
        QCOMPARE(qbytes(edit.bytes()), qbytes(expected));
        readable += edit.charset() == charset;
    }
    // Whole sentences in the character set are shown in it.
    if (!sample.isEmpty()) {
        edit.setBytes(sbytes(sample), sbytes(charset));
        QCOMPARE(edit.charset(), charset);
        QCOMPARE(qbytes(edit.bytes()), sample);
        QVERIFY(readable > 0);
    }
}

QTEST_MAIN(ByteTextEditTest)
#include "ByteTextEditTest.moc"
