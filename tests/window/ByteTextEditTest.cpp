#include "window/ByteTextEdit.h"

#include "common/CharsetSamples.h"
#include "text/ShownText.h"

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
// Both helpers go by length, so bytes after a NUL are not lost in the test itself.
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
    void shiftEnterBreaksTheLine();
    void shownInItsCharset_data();
    void shownInItsCharset();
    void typedCharactersInThePageCharset_data();
    void typedCharactersInThePageCharset();
    void strayBytesShownAndGivenBack_data();
    void strayBytesShownAndGivenBack();
    void editingAroundAStrayByte();
    void pastedTextHoldsNoStandIn();
    void ownFormatOnlyAsWritten_data();
    void ownFormatOnlyAsWritten();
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
    // The byte-order mark belongs to the content and has to come back with it.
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
    // These five bytes have no character in windows-1252, yet each must come back as itself.
    row("undefined windows-1252 bytes", "\x81\x8d\x8f\x90\x9d", "\x81\x8d\x8f\x90\x9d", false);
    // C3 announces a second byte, but 28 is no continuation byte.
    row("invalid UTF-8", "\xc3\x28 x", "\xc3\x28 x", false);
    // The character lacks its third byte. With no other character beyond ASCII to speak for UTF-8,
    // the fallback is taken.
    row("truncated UTF-8 at the end", "ok\xe2\x80", "ok\xe2\x80", false);
    row("line separator",
        "a\xe2\x80\xa8"
        "b",
        "a\xe2\x80\xa8"
        "b",
        true);
    // U+2029 is what Qt's document uses between its paragraphs, so it cannot be held as a
    // character without turning into a line break. U+2028 in the row above has no such trouble and
    // stays UTF-8.
    row("paragraph separator",
        "a\xe2\x80\xa9"
        "b",
        "a\xe2\x80\xa9"
        "b",
        false);
    // The bytes are U+FDD0, which Qt's document uses as a mark of its own.
    row("noncharacter the document keeps",
        "a\xef\xb7\x90"
        "b",
        "a\xef\xb7\x90"
        "b",
        false);
    row("four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true);
    // The bytes from the NUL on are dropped for good: saving gives "ab", not what was loaded.
    row("NUL ends the content", "ab\0cd"s, "ab", true);
    // One of the rows whose saved bytes differ from the loaded ones, as every kind of line break
    // is written as CR LF.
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
    // This table knows two outcomes only, so a flag is enough to name the character set.
    QCOMPARE(edit.charset(), utf8 ? QByteArray("UTF-8") : QByteArray("windows-1252"));
}

void ByteTextEditTest::everyByteSurvivesInTheOneByteForm()
{
    std::string all;
    // Zero is left out because it would end the content, CR and LF because they would be rewritten
    // as CR LF.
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
    // The spy is attached after the first load, so that load's own signal is not counted.
    QSignalSpy changed(&edit, &QPlainTextEdit::textChanged);
    // Setting equal text must raise no signal, or whoever listens would take it for an edit.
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
    // A final line break closes its line and opens no new one, so "a" with and without it counts
    // the same.
    QTest::newRow("empty last line not counted") << QByteArray("a\r\n") << 1;
    QTest::newRow("blank line before the end counts") << QByteArray("a\r\n\r\n") << 2;
    QTest::newRow("two lines") << QByteArray("a\r\nb") << 2;
    // The break closes an empty line, which counts as 1, whereas a text with nothing in it counts
    // as 0.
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
    // The narrow width makes the long line wrap. Wrapping depends on the laid-out width, so the
    // widget is shown before its lines are counted.
    edit.resize(200, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
    edit.setBytes(words + "\r\nshort\r\n");
    QCoreApplication::processEvents();
    const QStringList shown = edit.shownLines();
    // Two source lines giving more than two shown ones proves that wrapping took place; otherwise
    // the checks below would say nothing about it.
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
    // Qt's own plain-text conversion turns a no-break space into a blank and U+2028 into a line
    // feed. Copy must not take its text from there.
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
    // Without an HTML form, a program pasting the text has to take the exact characters checked
    // above.
    QVERIFY(!data->hasHtml());
    // Pasting it back gives the same bytes.
    edit.clear();
    edit.paste();
    QCOMPARE(qbytes(edit.bytes()), text);
}

void ByteTextEditTest::shiftEnterBreaksTheLine()
{
    ByteTextEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setBytes("ab");
    edit.moveCursor(QTextCursor::End);
    // By default Qt answers this key with U+2028 inside the same paragraph, which would be saved
    // as three bytes in UTF-8. The editor has to make a real line break of it, saved as CR LF.
    QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&edit, QStringLiteral("c"));
    QCOMPARE(qbytes(edit.bytes()), QByteArray("ab\r\nc"));
}

void ByteTextEditTest::shownInItsCharset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("given");
    // The given name is only a claim about the bytes; shownIn is the set the editor settles on,
    // which differs where the bytes contradict the claim.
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
    // The same bytes are valid in both sets, and the name reported must be the one that was given.
    row("GBK bytes as gb18030", ChineseGbk, "gb18030", Chinese, "gb18030");
    row("Big5", ChineseBig5, "Big5", TraditionalChinese, "Big5");
    row("EUC-KR", KoreanEucKr, "EUC-KR", Korean, "EUC-KR");
    // The first character is 8C 63. The literal is split because c is a hex digit and would run
    // into the escape.
    row("EUC-KR as browsers read it: with the Windows extension",
        "\x8c"
        "c\xb9\xe6",
        "EUC-KR", QStringLiteral(u"똠방"), "EUC-KR");
    row("lines kept", "\xcf\xf0\xe8\r\n\r\n\xe2\xe5\xf2\r\n", "windows-1251",
        QStringLiteral(u"При\n\nвет\n"), "windows-1251");
    // The expected text is made with Latin-1, which agrees with windows-1252 except from 80 to 9F.
    // A sample with bytes in that range would need another conversion.
    row("UTF-8 declared, windows-1251 written", RussianCp1251, "UTF-8",
        QString::fromLatin1(qbytes(RussianCp1251)), "windows-1252");
    // A blank cannot follow the lead byte 82, so nothing decodes beyond ASCII and each 82 is shown
    // as windows-1252's U+201A.
    row("Shift_JIS declared, not Shift_JIS written", "a\x82 b\x82", "Shift_JIS",
        QStringLiteral(u"a\u201a b\u201a"), "windows-1252");
    // Only the last byte is left over. The many characters before it keep the page in EUC-KR, and
    // that byte is shown as one replacement mark.
    row("EUC-KR declared, ends inside a character", KoreanEucKr + "\xc7", "EUC-KR",
        Korean + u'\ufffd', "EUC-KR");
    // An unknown name is treated as no name: E9 alone is not UTF-8, and the text is too short for
    // a guess.
    row("a name no converter knows", "caf\xe9", "x-klingon", QStringLiteral(u"caf\u00e9"),
        "windows-1252");
    // Every code the Encoding standard's index has is shown as its character, those with
    // two codes too; unedited, the bytes come back as they were.
    row("Shift_JIS: NEC and IBM extensions", "\x87\x90\x82\xa0\xed\x40", "Shift_JIS",
        QStringLiteral(u"≒あ纊"), "Shift_JIS");
    row("Big5: HKSCS", "\xc6\xa1\xa4\xa4", "Big5", QStringLiteral(u"①中"), "Big5");
    // The mark stays in the document as U+FEFF. The CR and LF units together make one line break,
    // and the s suffix keeps the zero bytes.
    row("UTF-16LE with its byte-order mark", "\xff\xfe\x1f\x04\x40\x04\r\0\n\0<\0"s, "UTF-16LE",
        QStringLiteral(u"\ufeffПр\n<"), "UTF-16LE");
    row("UTF-16BE with a lone surrogate", "\xfe\xff\x04\x1f\xd8\x00\x04\x40"s, "UTF-16BE",
        QStringLiteral(u"\ufeffП\ufffd\ufffdр"), "UTF-16BE");
    row("undecided: valid UTF-8", "caf\xc3\xa9", "", QStringLiteral(u"caf\u00e9"), "UTF-8");
    // The sample is long enough to be guessed from its bytes, unlike the short texts of the
    // round-trip table.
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
    QString raw = ByteTextEdit::readable(edit.document()->toRawText());
    raw.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    QCOMPARE(raw, shown);
    // Showing the text must not have touched it: the bytes are compared with the loaded ones, even
    // where replacement marks are shown.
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
    QTest::addColumn<QStringList>("unstorable");
    // bytes() when the character set stores every character, utf8Bytes() otherwise
    QTest::addColumn<QByteArray>("saved");
    auto row = [](const char *name, const char *charset, const QByteArray &loaded,
                  const QString &typed, const QStringList &unstorable, const QByteArray &saved) {
        QTest::newRow(name) << QByteArray(charset) << loaded << typed << unstorable << saved;
    };
    // The euro sign is 88 in windows-1251 and the letter is E8, so both are saved as one byte
    // each.
    row("windows-1251 stores what it has", "windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2",
        QStringLiteral(u"€ и"), {}, "\xcf\xf0\xe8\xe2\xe5\xf2\x88 \xe8");
    // One character the set lacks is enough to have the whole page saved as UTF-8, so even the
    // loaded CF comes out as D0 9F.
    row("windows-1251 lacks the snowman", "windows-1251", "\xcf\xf0\xe8\xe2\xe5\xf2",
        QStringLiteral(u"€ и ☃"), {QStringLiteral(u"☃")},
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\xe2\x82\xac \xd0\xb8 \xe2\x98\x83");
    // Repeats are left out and the order is that of first appearance. The emoji takes two UTF-16
    // units but is listed as one character.
    row("each character once, in order, however many", "windows-1251", "x",
        QStringLiteral(u"☃é☃😀é"),
        {QStringLiteral(u"☃"), QStringLiteral(u"é"), QStringLiteral(u"😀")},
        "x\xe2\x98\x83\xc3\xa9\xe2\x98\x83\xf0\x9f\x98\x80\xc3\xa9");
    row("one byte per character: windows-1252 lacks Cyrillic", "windows-1252", "caf\xe9",
        QStringLiteral(u"€Жук"), {QStringLiteral(u"Ж"), QStringLiteral(u"у"), QStringLiteral(u"к")},
        "caf\xc3\xa9\xe2\x82\xac\xd0\x96\xd1\x83\xd0\xba");
    // The second bytes of these characters can be ASCII: 83 65 ends in the letter e. It stands in
    // a literal of its own because it is also a hex digit.
    row("Shift_JIS", "Shift_JIS", "\x93\xfa\x96{", QStringLiteral(u"テスト"), {},
        "\x93\xfa\x96{\x83"
        "e\x83X\x83g");
    row("Shift_JIS lacks the snowman", "Shift_JIS", "\x93\xfa\x96{", QStringLiteral(u"テ☃"),
        {QStringLiteral(u"☃")}, "\xe6\x97\xa5\xe6\x9c\xac\xe3\x83\x86\xe2\x98\x83");
    // Edited, the text is written as the standard's encoder writes it: "≒" by its first code.
    row("Shift_JIS: a character with two codes", "Shift_JIS", "\x87\x90", QStringLiteral(u"≒纊"),
        {}, "\x81\xe0\x81\xe0\xfa\x5c");
    // The emoji is saved as its surrogate pair D83D DE00, low byte first. The expected value is
    // given with its length because one of its bytes is zero.
    row("UTF-16LE", "UTF-16LE", QByteArray("\xff\xfe\x1f\x04", 4), QStringLiteral(u"ё😀"), {},
        QByteArray("\xff\xfe\x1f\x04\x51\x04\x3d\xd8\x00\xde", 10));
    // The loaded text ends with the switch back to ASCII. After typing, that switch comes behind
    // the new character and before the a, so adding bytes to the old ones would not give this
    // result.
    row("ISO-2022-JP, back to ASCII", "ISO-2022-JP", "\x1b$BF|K\\\x1b(B", QStringLiteral(u"語a"),
        {}, "\x1b$BF|K\\8l\x1b(Ba");
    row("EUC-KR", "EUC-KR", "\xc7\xd1\xb1\xb9\xbe\xee", QStringLiteral(u"한"), {},
        "\xc7\xd1\xb1\xb9\xbe\xee\xc7\xd1");
    row("UTF-8 stores every character", "UTF-8", "a", QStringLiteral(u"☃😀"), {},
        "a\xe2\x98\x83\xf0\x9f\x98\x80");
}

void ByteTextEditTest::typedCharactersInThePageCharset()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, loaded);
    QFETCH(QString, typed);
    QFETCH(QStringList, unstorable);
    QFETCH(QByteArray, saved);
    ByteTextEdit edit;
    edit.setBytes(sbytes(loaded), sbytes(charset));
    QCOMPARE(edit.charset(), charset);
    // Freshly loaded text has nothing to report; only typing or pasting can bring in a character
    // the set lacks.
    QVERIFY(edit.unstorableCharacters(10).isEmpty());
    // Typing at the end keeps the loaded text as the start of the saved value, as the rows expect.
    edit.moveCursor(QTextCursor::End);
    edit.insertPlainText(typed);
    QCOMPARE(edit.unstorableCharacters(10), unstorable);
    // The argument is an upper bound on the list: with 1 only the first missing character is
    // named.
    QCOMPARE(edit.unstorableCharacters(1), unstorable.mid(0, 1));
    // The choice between the two ways of saving is the caller's, made by whether any character was
    // reported.
    QCOMPARE(qbytes(unstorable.isEmpty() ? edit.bytes() : edit.utf8Bytes()), saved);
}

void ByteTextEditTest::strayBytesShownAndGivenBack_data()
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
    const std::string russian = Russian.toStdString();
    // Two characters beyond ASCII decode and one byte does not, so the page stays UTF-8. The 5 is
    // split off because it is a hex digit.
    row("UTF-8 with a Latin-1 pound sign",
        "Caf\xc3\xa9 \xe2\x80\x94 \xa3"
        "5",
        "UTF-8", QStringLiteral(u"Café — \ufffd5"), "UTF-8");
    // With no name given the outcome is the same: a single stray byte does not rule out UTF-8.
    row("UTF-8 undeclared, with a stray byte",
        "Caf\xc3\xa9 \xe2\x80\x94 \xa3"
        "5",
        "", QStringLiteral(u"Café — \ufffd5"), "UTF-8");
    // D0 is the first half of a Cyrillic letter whose second byte never comes.
    row("UTF-8 cut inside its last character", russian + "\xd0", "UTF-8", Russian + u'\ufffd',
        "UTF-8");
    // The page's own replacement mark, and a private-use character a scheme of
    // U+F700 plus the byte would take for a stand-in, stay what they are.
    row("beside a real replacement mark and a private-use character",
        "\xef\xbf\xbd \xa3 \xef\x9e\xa3 \xc3\xa9", "UTF-8",
        QStringLiteral(u"\ufffd \ufffd \uf7a3 é"), "UTF-8");
    row("a character the text area keeps for itself", russian + "\xe2\x80\xa9", "UTF-8",
        Russian + QStringLiteral(u"\ufffd\ufffd\ufffd"), "UTF-8");
    // Six bytes are three characters here, so the cut falls between characters and first(3)
    // matches it. The blank after 82 is kept and not swallowed as its second byte.
    row("Shift_JIS with a lead byte before a blank",
        JapaneseShiftJis.substr(0, 6) + "\x82 " + JapaneseShiftJis.substr(6), "Shift_JIS",
        Japanese.first(3) + QStringLiteral(u"\ufffd ") + Japanese.sliced(3), "Shift_JIS");
    row("GBK with a lead byte before a blank",
        ChineseGbk.substr(0, 4) + "\x81 " + ChineseGbk.substr(4), "GBK",
        Chinese.first(2) + QStringLiteral(u"\ufffd ") + Chinese.sliced(2), "GBK");
    row("Big5 cut inside its last character", ChineseBig5 + "\xa4", "Big5",
        TraditionalChinese + u'\ufffd', "Big5");
    // Two bytes make one character in this sample, so the stray A4 comes after the first one.
    row("EUC-JP with a lead byte before a blank",
        JapaneseEucJp.substr(0, 2) + "\xa4 " + JapaneseEucJp.substr(2), "EUC-JP",
        Japanese.first(1) + QStringLiteral(u"\ufffd ") + Japanese.sliced(1), "EUC-JP");
    // E9 and E8 do not decode and only C3 A9 does: two against one. The page falls back, and the
    // pair is shown as two characters.
    row("more stray bytes than characters: one byte per character", "caf\xe9 cr\xe8me \xc3\xa9",
        "UTF-8", QStringLiteral(u"café crème Ã©"), "windows-1252");
}

// A byte that does not decode is shown as a stand-in, copied as U+FFFD, and given back as
// that very byte; everything else is shown in the page's character set.
void ByteTextEditTest::strayBytesShownAndGivenBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, given);
    QFETCH(QString, shown);
    QFETCH(QByteArray, shownIn);
    ByteTextEdit edit;
    edit.setBytes(sbytes(bytes), sbytes(given));
    QCOMPARE(edit.charset(), shownIn);
    QCOMPARE(ByteTextEdit::readable(edit.document()->toRawText()), shown);
    QCOMPARE(qbytes(edit.bytes()), bytes);
    QVERIFY(edit.unstorableCharacters(10).isEmpty());
    edit.selectAll();
    edit.copy();
    QCOMPARE(QApplication::clipboard()->text(), shown);
    // Shown through a converter, the stray bytes stay what they are in UTF-8 too.
    if (shownIn == "UTF-8")
        QCOMPARE(qbytes(edit.utf8Bytes()), bytes);
}

// Typing beside a stand-in, deleting it and undoing that keep each byte what it is.
void ByteTextEditTest::editingAroundAStrayByte()
{
    const QByteArray before = "Caf\xc3\xa9 \xe2\x80\x94 ";
    ByteTextEdit edit;
    edit.setBytes(sbytes(before + "\xa3" + "5"), "UTF-8");
    const qsizetype standIn = edit.toPlainText().indexOf(QChar(u'5')) - 1;
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(int(standIn + 1));
    // A typed pound sign is a real character and is saved as C2 A3, while the stray A3 beside it
    // stays one byte.
    cursor.insertText(QStringLiteral(u"£"));
    QCOMPARE(qbytes(edit.bytes()), before + "\xa3\xc2\xa3" + "5");
    cursor.setPosition(int(standIn));
    cursor.deleteChar();
    QCOMPARE(qbytes(edit.bytes()), before + "\xc2\xa3" + "5");
    edit.undo();
    QCOMPARE(qbytes(edit.bytes()), before + "\xa3\xc2\xa3" + "5");
}

void ByteTextEditTest::pastedTextHoldsNoStandIn()
{
    ByteTextEdit edit;
    edit.setBytes("a", "UTF-8");
    edit.moveCursor(QTextCursor::End);
    auto *data = new QMimeData;
    // This unit is what the editor itself uses for the byte A3. Coming from elsewhere it must turn
    // into a real U+FFFD, or pasting it would put a bare A3 into a UTF-8 page.
    data->setText(QString(QChar(char16_t(0xDCA3))));
    // The clipboard takes ownership of the data, so the test does not delete it.
    QApplication::clipboard()->setMimeData(data);
    edit.paste();
    QCOMPARE(qbytes(edit.bytes()), QByteArray("a\xef\xbf\xbd"));
}

void ByteTextEditTest::ownFormatOnlyAsWritten_data()
{
    // UTF-16 code units, little-endian, put behind what Copy wrote in the own format.
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QByteArray>("pasted");
    // The results tell the two ways apart: A3 means the own format was used, EF BF BD that the
    // plain text with its replacement mark was taken.
    QTest::newRow("as written: the stray byte is kept") << QByteArray() << QByteArray("\xa3");
    // One byte more makes the length odd, which whole UTF-16 units cannot give.
    QTest::newRow("cut short inside a code unit") << QByteArray("x") << QByteArray("\xef\xbf\xbd");
    // It would pair with the stand-in after the insertion point, whose byte would be lost.
    QTest::newRow("ends in half a surrogate pair")
        << QByteArray("\x00\xd8", 2) << QByteArray("\xef\xbf\xbd");
    QTest::newRow("a stand-in for a line feed, which is only ever part of a line break")
        << QByteArray("\x0a\xdc") << QByteArray("\xef\xbf\xbd");
}

// Data in the program's own format that Copy cannot have written is passed over for the
// plain text beside it.
void ByteTextEditTest::ownFormatOnlyAsWritten()
{
    QFETCH(QByteArray, appended);
    QFETCH(QByteArray, pasted);
    ByteTextEdit from;
    from.setBytes("\xc3\xa9\xc3\xa9 \xa3", "UTF-8");
    from.selectAll();
    from.copy();
    const QString format = QString::fromLatin1(ByteTextEdit::BytesFormat);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied->hasFormat(format));
    auto *data = new QMimeData;
    data->setText(copied->text());
    // The data is put together from the clipboard's present content before being set, because
    // setting it replaces the object that copied points to.
    data->setData(format, copied->data(format) + appended);
    QApplication::clipboard()->setMimeData(data);

    ByteTextEdit into;
    into.setBytes("\xc3\xa8\xc3\xa8\xa4", "UTF-8");
    QTextCursor cursor = into.textCursor();
    cursor.setPosition(2);
    into.setTextCursor(cursor);
    into.paste();
    // The final A4 shows that the neighbour of the pasted text kept its byte, whichever form was
    // pasted.
    QCOMPARE(qbytes(into.bytes()), "\xc3\xa8\xc3\xa8\xc3\xa9\xc3\xa9 " + pasted + "\xa4");
}

void ByteTextEditTest::sameBytesInAnotherCharsetIsNoChange()
{
    ByteTextEdit edit;
    edit.setBytes(samples::RussianCp1251, "windows-1252");
    QSignalSpy changed(&edit, &QPlainTextEdit::textChanged);
    // The shown characters change but the bytes do not, and the signal stands for a change of the
    // bytes. Code that waits for textChanged will not hear of a new character set.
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
    // These sets come with real text, since random bytes alone would seldom form valid characters
    // in the multi-byte ones. The UTF-8 sample has characters of two, three and four bytes.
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
    // Without a sample these sets are tried with random bytes alone, and the check that the set
    // was really used is left out.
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
    // The seed comes from the name, so a row gets the same bytes on each run and a failure can be
    // repeated.
    QRandomGenerator random(quint32(qHash(charset)));
    // One editor serves all rounds, so whatever an earlier text left behind would show up in a
    // later one.
    ByteTextEdit edit;
    int readable = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        // Gives 0 to 11 pieces; with none the empty text is tried.
        const int pieces = random.bounded(12);
        for (int i = 0; i < pieces; ++i) {
            if (!sample.isEmpty() && random.bounded(2)) {
                const int at = random.bounded(int(sample.size()));
                // Takes 1 to 6 bytes from anywhere in the sample, so characters are often cut at
                // either end. Near the sample's end the piece is just shorter.
                const int length = random.bounded(1, 7);
                bytes += sbytes(sample.mid(at, length));
            } else {
                bytes += char(random.bounded(256));
            }
        }
        edit.setBytes(bytes, sbytes(charset));
        // Random bytes hold line breaks that loading rewrites, so they cannot be compared as they
        // are. The character set is passed along because in UTF-16 a break is made of two-byte
        // units.
        const std::string expected = vorlin::normalizedLineBreaks(bytes, sbytes(charset));
        QCOMPARE(qbytes(edit.bytes()), qbytes(expected));
        // Counts the rounds shown in the set asked for and not in a fallback.
        readable += edit.charset() == charset;
    }
    // Whole sentences in the character set are shown in it.
    if (!sample.isEmpty()) {
        edit.setBytes(sbytes(sample), sbytes(charset));
        QCOMPARE(edit.charset(), charset);
        QCOMPARE(qbytes(edit.bytes()), sample);
        // If each of the 300 rounds had fallen back, the comparisons would have tried only the
        // fallback and never the set that names the row.
        QVERIFY(readable > 0);
    }
}

// Widgets and the clipboard need a QApplication, which this macro creates.
QTEST_MAIN(ByteTextEditTest)
#include "ByteTextEditTest.moc"
