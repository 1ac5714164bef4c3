// Pages in many character sets, loaded through the window: each must be shown in
// readable characters, copied and printed as shown, and saved byte for byte.

#include "FormFixture.h"
#include "common/CharsetSamples.h"
#include "common/TestFiles.h"
#include "window/AppTitle.h"
#include "window/ByteTextEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <string>

namespace {

// Passing the size keeps zero bytes in the result. The UTF-16 pages need this, since an ASCII
// character such as '<' is 3C 00 there.
QByteArray qbytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The page's head, then its body text inside a paragraph. Stripped, it leaves the text
// between two line breaks.
std::string page(const std::string &head, const std::string &body)
{
    // The empty title adds no text, so the CR LF after the head and the one after the closing tag
    // are what surrounds the body once the tags are gone. The head passed in must leave its head
    // element open, as it is closed here.
    return head + "<title></title></head>\r\n<body><p>" + body + "</p></body></html>\r\n";
}

// Left open so that a row can append its meta tag before page() closes the head; used alone, it
// makes a page that declares nothing.
const std::string Html = "<html><head>";

// The text in UTF-16 of the given byte order.
std::string utf16(const QString &text, bool littleEndian)
{
    std::string out;
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        // A character beyond U+FFFF takes two QChars and so comes out as two units, each in the
        // given byte order. "К", U+041A, becomes 1A 04 in little-endian order and 04 1A in
        // big-endian order.
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name and runs the test once
// per row, with init() and cleanup() around every run. The tests drive the form as a user would:
// answers to its dialogs are queued in the fixture's prompts first, then the click handler is
// called, then the prompts that were asked are checked.
class CharsetPagesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pageShownReadablyAndSavedExactly_data();
    void pageShownReadablyAndSavedExactly();
    void printedInReadableCharacters_data();
    void printedInReadableCharacters();
    void declarationsInTheHead_data();
    void declarationsInTheHead();
    void strayByteShownCopiedAndSavedExactly();
    void typedCharactersTheCharsetCannotStore_data();
    void typedCharactersTheCharsetCannotStore();
    void closingGoesBackToTheText();

private:
    // Holds the form and the scripted prompts of the current row. It is rebuilt for every row, so
    // unused answers and recorded questions do not reach the next one.
    std::unique_ptr<FormFixture> m_f;
};

void CharsetPagesTest::init()
{
    m_f = std::make_unique<FormFixture>();
    // If this check fails, Qt Test does not run the test function, so the tests can use the form
    // without checking for it.
    QVERIFY(m_f->start(nullptr, false));
}

void CharsetPagesTest::cleanup()
{
    // Qt Test calls this after a failed row too, so the window of a failed check does not outlive
    // its row.
    m_f.reset();
}

void CharsetPagesTest::pageShownReadablyAndSavedExactly_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("saved");
    using namespace samples;
    // Builds a row from the body given twice, as bytes and as text. The text with "\n" around it
    // is what must be shown, and the same bytes with CR LF around them are what must be saved, so
    // neither a line ending nor a character may change on the way through the window.
    auto row = [](const char *name, const std::string &head, const std::string &body,
                  const char *charset, const QString &text) {
        QTest::newRow(name) << qbytes(page(head, body)) << QByteArray(charset)
                            << QStringLiteral("\n") + text + QStringLiteral("\n")
                            << qbytes("\r\n" + body + "\r\n");
    };
    row("meta charset: windows-1251", Html + "<meta charset=\"windows-1251\">", RussianCp1251,
        "windows-1251", Russian);
    row("http-equiv: KOI8-R",
        Html + "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">",
        RussianKoi8R, "KOI8-R", Russian);
    // The label is an alias without quotes; the charset is expected under its standard name, not
    // as the page spelled it.
    row("meta charset label latin2: ISO-8859-2", Html + "<meta charset=latin2>", CzechLatin2,
        "ISO-8859-2", Czech);
    // Tag, attribute names and the word CHARSET are in capitals, one value has no quotes and the
    // other has single ones, and no space follows the semicolon. The declaration has to be found
    // in spite of all that.
    row("http-equiv in capitals: Shift_JIS",
        Html + "<META HTTP-EQUIV=Content-Type CONTENT='text/html;CHARSET=Shift_JIS'>",
        JapaneseShiftJis, "Shift_JIS", Japanese);
    row("meta charset: EUC-JP", Html + "<meta charset=\"euc-jp\" />", JapaneseEucJp, "EUC-JP",
        Japanese);
    row("meta charset: ISO-2022-JP", Html + "<meta charset=\"iso-2022-jp\">", JapaneseIso2022Jp,
        "ISO-2022-JP", JapaneseShort);
    row("XML declaration: EUC-KR", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>" + Html,
        KoreanEucKr, "EUC-KR", Korean);
    // The declared gb2312 is reported as GBK, while the same bytes without a declaration are
    // reported below as gb18030. The text shown is the same in both.
    row("meta charset gb2312: GBK", Html + "<meta charset=\"gb2312\">", ChineseGbk, "GBK", Chinese);
    row("meta charset: Big5", Html + "<meta charset=\"big5\">", ChineseBig5, "Big5",
        TraditionalChinese);
    row("no declaration: guessed windows-1251", Html, RussianCp1251, "windows-1251", Russian);
    row("no declaration: guessed KOI8-R", Html, RussianKoi8R, "KOI8-R", Russian);
    row("no declaration: guessed EUC-KR", Html, KoreanEucKr, "EUC-KR", Korean);
    row("no declaration: guessed Shift_JIS", Html, JapaneseShiftJis, "Shift_JIS", Japanese);
    row("no declaration: guessed gb18030", Html, ChineseGbk, "gb18030", Chinese);
    row("no declaration, valid UTF-8", Html, Korean.toStdString(), "UTF-8", Korean);
    // A label that names no known character set counts as no declaration: the result equals that
    // of the undeclared EUC-KR page above.
    row("unknown label: guessed", Html + "<meta charset=\"x-klingon\">", KoreanEucKr, "EUC-KR",
        Korean);
    // The bytes are not valid UTF-8, yet no guess is expected here, unlike on the undeclared page
    // with the same bytes. fromLatin1 gives every byte the code point of its own value, which
    // agrees with windows-1252 outside the range 80 to 9F.
    row("lying declaration: byte per character", Html + "<meta charset=\"utf-8\">", RussianCp1251,
        "windows-1252", QString::fromLatin1(qbytes(RussianCp1251)));
    // The label iso-8859-1 means windows-1252 in browsers. E9 is é in both, 80 becomes the euro
    // sign U+20AC, and 81, which windows-1252 leaves unassigned, becomes U+0081 so that it can be
    // saved again as 81.
    row("declared windows-1252 stays byte per character", Html + "<meta charset=iso-8859-1>",
        "caf\xe9 \x80 \x81", "windows-1252", QStringLiteral(u"caf\u00e9 \u20ac \u0081"));

    // The bytes of "ー" and "示" hold a '<': the tags are found among the characters.
    row("meta charset: ISO-2022-JP, a '<' inside characters", Html + "<meta charset=iso-2022-jp>",
        JapaneseIso2022JpFull, "ISO-2022-JP", Japanese);

    // A byte-order mark stays in the text, as a character of its own.
    QTest::newRow("byte-order mark: UTF-8")
        << qbytes(page("\xef\xbb\xbf" + Html + "<meta charset=\"koi8-r\">", Russian.toStdString()))
        << QByteArray("UTF-8") << QStringLiteral(u"\ufeff\n") + samples::Russian + u'\n'
        << qbytes("\xef\xbb\xbf\r\n" + Russian.toStdString() + "\r\n");
    // A UTF-16 page, as Notepad and PowerShell write them: its tags are removed from its
    // characters, and its lines read in code units ("К" is 1A 04, its first byte a Ctrl-Z).
    for (const bool littleEndian : {true, false}) {
        // U+0D0A is a single character whose big-endian bytes are 0D 0A, the same as CR LF in
        // ASCII. A reader that looked for line ends among bytes would break the line there.
        const QString text = QStringLiteral(u"Клавиша — \u0D0A ") + Japanese;
        // The declared koi8-r contradicts the byte-order mark on purpose: the expected charset is
        // the one of the mark.
        const QString whole = QStringLiteral(u"\ufeff<html><head><meta charset=koi8-r></head>\r\n"
                                             u"<body><p>%1</p></body></html>\r\n")
                                  .arg(text);
        QTest::newRow(littleEndian ? "byte-order mark: UTF-16LE" : "byte-order mark: UTF-16BE")
            << qbytes(utf16(whole, littleEndian))
            << QByteArray(littleEndian ? "UTF-16LE" : "UTF-16BE")
            << QStringLiteral(u"\ufeff\n") + text + u'\n'
            << qbytes(utf16(QStringLiteral(u"\ufeff\r\n") + text + QStringLiteral(u"\r\n"),
                            littleEndian));
    }
}

void CharsetPagesTest::pageShownReadablyAndSavedExactly()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, charset);
    QFETCH(QString, shown);
    QFETCH(QByteArray, saved);
    TMainForm &form = *m_f->form;
    const QString file = writeFixture(m_f->path(QStringLiteral("page.html")), page);
    form.runGuarded([&] { form.loadDocument(file); });

    QCOMPARE(form.Memo1->charset(), charset);
    // toRawText() keeps characters that toPlainText() would replace, such as a no-break space
    // turned into a plain one. In return it separates paragraphs with U+2029, which is changed to
    // a line feed for the comparison.
    QString raw = form.Memo1->document()->toRawText();
    raw.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    QCOMPARE(raw, shown);

    form.SelectAll1Click();
    form.Copy1Click();
    QCOMPARE(QApplication::clipboard()->text(), shown);

    // Printing prints the lines as shown.
    QStringList lines = shown.split(QLatin1Char('\n'));
    // The expected text ends with a line break, so split() leaves an empty last piece: "\nX\n"
    // gives "", "X", "". shownLines() does not count that piece as a line.
    lines.removeLast();
    QCOMPARE(form.Memo1->shownLines(), lines);

    const QString out = m_f->path(QStringLiteral("page.txt"));
    // The answer must be queued before the click, because the handler asks for the file name while
    // it runs.
    m_f->prompts.saveFileAnswers.push_back(out);
    form.runGuarded([&] { form.Save1Click(); });
    QCOMPARE(m_f->prompts.count(QStringLiteral("error")), 0);
    QCOMPARE(readAll(out), saved);
}

void CharsetPagesTest::printedInReadableCharacters_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("printed");
    QTest::newRow("KOI8-R") << qbytes(page(Html + "<meta charset=koi8-r>", samples::RussianKoi8R))
                            << QByteArray("KOI8-R") << samples::Russian;
    // A stray byte prints as the replacement mark it is shown as.
    QTest::newRow("UTF-8 with a stray byte")
        << qbytes(page(Html + "<meta charset=utf-8>", samples::Russian.toStdString() + "\xa3"))
        << QByteArray("UTF-8") << samples::Russian + u'\ufffd';
}

void CharsetPagesTest::printedInReadableCharacters()
{
    // The skip comes before any page is loaded, so a machine without the tool reports the row as
    // skipped, not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, charset);
    QFETCH(QString, printed);
    TMainForm &form = *m_f->form;
    const QString file = writeFixture(m_f->path(QStringLiteral("page.html")), page);
    form.runGuarded([&] { form.loadDocument(file); });
    QCOMPARE(form.Memo1->charset(), charset);

    const QString pdf = m_f->path(QStringLiteral("page.pdf"));
    // The callback turns the print job into a PDF file that can be read back. It holds a reference
    // to the local path, so it may run only while this function does.
    m_f->prompts.onPrint = [&pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    m_f->prompts.printAnswers.push_back(true);
    form.runGuarded([&] { form.print1Click(); });
    QCOMPARE(m_f->prompts.count(QStringLiteral("error")), 0);

    QProcess pdftotext;
    // The dash makes pdftotext write the text to standard output instead of a file.
    pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(60000));
    // simplified() turns each run of spaces and line breaks into one space, so the layout of the
    // printed page does not matter. The expected text must itself have single spaces for the
    // search below to find it.
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(printed), qPrintable(text));
}

// A page's declaration counts in its first 1024 bytes and, beyond them, in its head, as in
// browsers: a script or a text area further on that holds one does not change how the
// page is shown.
void CharsetPagesTest::declarationsInTheHead_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset");
    const std::string russian = samples::Russian.toStdString();
    // Puts the text at the given byte offset, counted from zero, by filling up with spaces. The
    // head is 31 bytes long, so 1247 takes 1216 spaces; an offset below 31 would wrap around to a
    // huge length.
    const auto padded = [](std::size_t at, const std::string &text) {
        const std::string head = Html + "<title>News</title>";
        return head + std::string(at - head.size(), ' ') + text;
    };
    // The head is still open here, so position alone would make this declaration count. It is
    // ignored because it is part of a script's text.
    QTest::newRow("a script's declaration at byte 1247")
        << qbytes(padded(1247, "<script>popup.document.write('<meta charset=\"iso-8859-1\">');"
                               "</script></head><body><p>") +
                  russian + "</p></body></html>")
        << QByteArray("UTF-8");
    // The head closes first, and the meta tag starts at byte 1053, which is past both limits.
    QTest::newRow("a text area's declaration after byte 1024")
        << qbytes(padded(1030, "</head><body><textarea><meta charset=\"windows-1251\"></textarea>"
                               "<p>") +
                  russian + "</p></body></html>")
        << QByteArray("UTF-8");
    // The tag is 23 bytes long and fills bytes 1000 to 1022, so it lies wholly within the first
    // 1024.
    QTest::newRow("a declaration at byte 1000 counts")
        << qbytes(padded(1000, "<meta charset=\"koi8-r\"></head><body><p>") +
                  samples::RussianKoi8R + "</p></body></html>")
        << QByteArray("KOI8-R");
    QTest::newRow("a declaration in the head at byte 3000 counts")
        << qbytes(padded(3000, "<meta charset=\"koi8-r\"></head><body><p>") +
                  samples::RussianKoi8R + "</p></body></html>")
        << QByteArray("KOI8-R");
}

void CharsetPagesTest::declarationsInTheHead()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, charset);
    TMainForm &form = *m_f->form;
    const QString file = writeFixture(m_f->path(QStringLiteral("page.html")), page);
    form.runGuarded([&] { form.loadDocument(file); });
    QCOMPARE(form.Memo1->charset(), charset);
    // The page's title and padding come before the body, so the text is searched, not compared
    // whole. On failure the last 100 characters are printed, where the body is.
    QVERIFY2(form.Memo1->toPlainText().contains(samples::Russian),
             qPrintable(form.Memo1->toPlainText().right(100)));
}

// A UTF-8 page with one Latin-1 byte in it is shown in UTF-8, the byte as a stand-in that
// is copied as U+FFFD and saved as the byte it stands for.
void CharsetPagesTest::strayByteShownCopiedAndSavedExactly()
{
    TMainForm &form = *m_f->form;
    // The literal is split because a hex escape takes in every hex digit that follows: "\xa35"
    // would be read as one escape. A3 is the pound sign in Latin-1 and cannot stand alone in
    // UTF-8.
    const std::string body = "Caf\xc3\xa9 \xe2\x80\x94 \xa3"
                             "5";
    const QString file = writeFixture(m_f->path(QStringLiteral("page.html")),
                                      qbytes(page(Html + "<meta charset=\"utf-8\">", body)));
    form.runGuarded([&] { form.loadDocument(file); });
    QCOMPARE(form.Memo1->charset(), QByteArray("UTF-8"));
    const QString shown = QStringLiteral(u"\nCafé — \ufffd5\n");
    // The document holds its own mark for the stray byte, not U+FFFD itself, so readable() is
    // needed before comparing with the shown text.
    QString raw = ByteTextEdit::readable(form.Memo1->document()->toRawText());
    raw.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    QCOMPARE(raw, shown);

    form.SelectAll1Click();
    form.Copy1Click();
    QCOMPARE(QApplication::clipboard()->text(), shown);

    const QString out = m_f->path(QStringLiteral("page.txt"));
    m_f->prompts.saveFileAnswers.push_back(out);
    form.runGuarded([&] { form.Save1Click(); });
    // The whole list of prompts is compared, so this also proves that the stray byte led to no
    // error and no question about UTF-8.
    QCOMPARE(m_f->prompts.kinds(), QStringList{QStringLiteral("saveFile")});
    QCOMPARE(readAll(out), qbytes("\r\n" + body + "\r\n"));
}

void CharsetPagesTest::typedCharactersTheCharsetCannotStore_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<bool>>("answers"); // to the question about UTF-8
    QTest::addColumn<QString>("named");       // in the question; empty when none is asked
    QTest::addColumn<QByteArray>("saved");    // empty when nothing is written
    // What the loaded page saves as. The typed text goes to the end, after the last CR LF, so the
    // row that stores ñ and € expects F1 80 right behind it.
    const QByteArray latin1 = "\r\ncaf\xe9\r\n";
    QTest::newRow("stored: saved in the page's character set, no question")
        << QStringLiteral(u"ñ€") << QList<bool>{} << QString() << latin1 + "\xf1\x80";
    QTest::newRow("back to the text: nothing written")
        << QStringLiteral(u"Жук") << QList<bool>{false}
        << QStringLiteral(u"Ж (U+0416), у (U+0443), к (U+043A)") << QByteArray();
    // The é that came from the page is converted as well, from E9 to C3 A9, so the file does not
    // mix two encodings.
    QTest::newRow("save as UTF-8: the whole text in UTF-8")
        << QStringLiteral(u"Жук") << QList<bool>{true}
        << QStringLiteral(u"Ж (U+0416), у (U+0443), к (U+043A)")
        << QByteArray("\r\ncaf\xc3\xa9\r\n\xd0\x96\xd1\x83\xd0\xba");
    // Seven characters are typed; the question lists the first five with their code points and
    // ends with an ellipsis for the other two.
    QTest::newRow("five named, the rest left out")
        << QStringLiteral(u"абвгдеж") << QList<bool>{false}
        << QStringLiteral(u"а (U+0430), б (U+0431), в (U+0432), г (U+0433), д (U+0434), …")
        << QByteArray();
}

// Typed characters that the page's character set cannot store are never written as
// something else: Save As names them and asks.
void CharsetPagesTest::typedCharactersTheCharsetCannotStore()
{
    QFETCH(QString, typed);
    QFETCH(QList<bool>, answers);
    QFETCH(QString, named);
    QFETCH(QByteArray, saved);
    TMainForm &form = *m_f->form;
    const QString file = writeFixture(m_f->path(QStringLiteral("page.html")),
                                      qbytes(page(Html + "<meta charset=iso-8859-1>", "caf\xe9")));
    form.runGuarded([&] { form.loadDocument(file); });
    QCOMPARE(form.Memo1->charset(), QByteArray("windows-1252"));
    form.Memo1->moveCursor(QTextCursor::End);
    form.Memo1->insertPlainText(typed);

    const QString out = m_f->path(QStringLiteral("page.txt"));
    m_f->prompts.utf8Answers.assign(answers.begin(), answers.end());
    m_f->prompts.saveFileAnswers.push_back(out);
    form.runGuarded([&] { form.Save1Click(); });
    QCOMPARE(m_f->prompts.count(QStringLiteral("error")), 0);
    if (named.isEmpty()) {
        QCOMPARE(m_f->prompts.count(QStringLiteral("utf8")), 0);
    } else {
        const ScriptedPrompts::Asked *asked = m_f->prompts.last(QStringLiteral("utf8"));
        // Without a question the pointer is null, and the check ends the test before it is used
        // below.
        QVERIFY(asked);
        QVERIFY2(asked->message.contains(QStringLiteral("windows-1252")),
                 qPrintable(asked->message));
        QVERIFY2(asked->message.contains(named), qPrintable(asked->message));
        QCOMPARE(asked->caption, applicationTitle(QCoreApplication::applicationFilePath()));
        // The expected corner is computed from the window's current rectangle, so the check does
        // not depend on where the window opened.
        QCOMPARE(asked->topLeft,
                 TMainForm::messagePosition(
                     QRect(form.Left(), form.Top(), form.Width(), form.Height()), 150, 50));
    }
    // The file dialog comes only once the text can be written as it is.
    QCOMPARE(m_f->prompts.count(QStringLiteral("saveFile")), saved.isEmpty() ? 0 : 1);
    // "<unreadable>" is what readAll() is expected to return when no file was written, which tells
    // that case from an empty file.
    QCOMPARE(readAll(out), saved.isEmpty() ? QByteArray("<unreadable>") : saved);
    // Going back to the text must leave the document marked as unsaved; otherwise the typed text
    // could be taken for saved.
    QCOMPARE(form.FileSaved, !saved.isEmpty());
}

// Going back to the text from the question that the save before closing leads to keeps
// the window open with the text, as Cancel does.
void CharsetPagesTest::closingGoesBackToTheText()
{
    TMainForm &form = *m_f->form;
    form.Memo1->setBytes("caf\xe9", "windows-1252");
    form.Memo1->moveCursor(QTextCursor::End);
    form.Memo1->insertPlainText(QStringLiteral(u"Жук"));
    // Two questions follow each other: Yes to saving starts the save, and the save then asks about
    // UTF-8, where false means back to the text.
    m_f->prompts.saveAnswers.push_back(Prompts::Answer::Yes);
    m_f->prompts.utf8Answers.push_back(false);
    // Starts as true, so a false afterwards can only have been set by the close handler.
    bool canClose = true;
    form.runGuarded([&] { form.MyCloseQuery(canClose); });
    QVERIFY(!canClose);
    // The list has no "saveFile", so the file dialog was not reached. The extra parentheses keep
    // the macro from splitting its arguments at the comma inside the braces.
    QCOMPARE(m_f->prompts.kinds(), (QStringList{QStringLiteral("save"), QStringLiteral("utf8")}));
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral(u"caféЖук"));
}

// QTEST_MAIN creates the QApplication that the window and the clipboard need. The moc output is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(CharsetPagesTest)
#include "CharsetPagesTest.moc"
