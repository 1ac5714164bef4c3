#include "window/ByteTextEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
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
};

void ByteTextEditTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("utf8");
    auto row = [](const char *name, const std::string &in, const std::string &out, bool utf8) {
        QTest::newRow(name) << qbytes(in) << qbytes(out) << utf8;
    };
    row("ASCII", "plain text", "plain text", true);
    row("UTF-8 with a BOM", "\xef\xbb\xbfhi\r\n", "\xef\xbb\xbfhi\r\n", true);
    row("NBSP in UTF-8", "a\xc2\xa0" "b", "a\xc2\xa0" "b", true);
    row("NBSP in windows-1252", "a\xa0" "b", "a\xa0" "b", false);
    row("windows-1252 letters", "caf\xe9 \x80\x93\x85", "caf\xe9 \x80\x93\x85", false);
    row("undefined windows-1252 bytes", "\x81\x8d\x8f\x90\x9d", "\x81\x8d\x8f\x90\x9d", false);
    row("invalid UTF-8", "\xc3\x28 x", "\xc3\x28 x", false);
    row("truncated UTF-8 at the end", "ok\xe2\x80", "ok\xe2\x80", false);
    row("line separator", "a\xe2\x80\xa8" "b", "a\xe2\x80\xa8" "b", true);
    row("paragraph separator", "a\xe2\x80\xa9" "b", "a\xe2\x80\xa9" "b", false);
    row("noncharacter the document keeps", "a\xef\xb7\x90" "b", "a\xef\xb7\x90" "b", false);
    row("four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true);
    row("NUL ends the content", "ab\0cd"s, "ab", true);
    row("lone CR and lone LF become CR LF", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd", true);
    row("trailing line break kept", "a\r\n", "a\r\n", true);
    row("blank lines kept", "\r\n\r\na\r\n\r\n", "\r\n\r\na\r\n\r\n", true);
    row("tab and form feed", "a\tb\x0c" "c", "a\tb\x0c" "c", true);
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
    QCOMPARE(edit.encoding() == ByteTextEdit::Encoding::Utf8, utf8);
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
    QCOMPARE(edit.encoding(), ByteTextEdit::Encoding::Windows1252);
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
    QTest::newRow("NBSP stays") << QByteArray("a\xc2\xa0" "b") << QStringLiteral("a\u00a0b");
    QTest::newRow("line separator stays") << QByteArray("a\xe2\x80\xa8" "b")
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
    QCOMPARE(edit.encoding(), ByteTextEdit::Encoding::Windows1252);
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

QTEST_MAIN(ByteTextEditTest)
#include "ByteTextEditTest.moc"
