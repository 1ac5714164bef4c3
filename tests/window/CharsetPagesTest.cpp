// Pages in many character sets, loaded through the window: each must be shown in
// readable characters, copied and printed as shown, and saved byte for byte.

#include "FormFixture.h"
#include "common/CharsetSamples.h"
#include "common/TestFiles.h"
#include "window/ByteTextEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <string>

namespace {

QByteArray qbytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The page's head, then its body text inside a paragraph. Stripped, it leaves the text
// between two line breaks.
std::string page(const std::string &head, const std::string &body)
{
    return head + "<title></title></head>\r\n<body><p>" + body + "</p></body></html>\r\n";
}

const std::string Html = "<html><head>";

} // namespace

class CharsetPagesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pageShownReadablyAndSavedExactly_data();
    void pageShownReadablyAndSavedExactly();
    void printedInReadableCharacters();

private:
    std::unique_ptr<FormFixture> m_f;
};

void CharsetPagesTest::init()
{
    m_f = std::make_unique<FormFixture>();
    QVERIFY(m_f->start(nullptr, false));
}

void CharsetPagesTest::cleanup()
{
    m_f.reset();
}

void CharsetPagesTest::pageShownReadablyAndSavedExactly_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("saved");
    using namespace samples;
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
    row("meta charset label latin2: ISO-8859-2", Html + "<meta charset=latin2>", CzechLatin2,
        "ISO-8859-2", Czech);
    row("http-equiv in capitals: Shift_JIS",
        Html + "<META HTTP-EQUIV=Content-Type CONTENT='text/html;CHARSET=Shift_JIS'>",
        JapaneseShiftJis, "Shift_JIS", Japanese);
    row("meta charset: EUC-JP", Html + "<meta charset=\"euc-jp\" />", JapaneseEucJp, "EUC-JP",
        Japanese);
    row("meta charset: ISO-2022-JP", Html + "<meta charset=\"iso-2022-jp\">", JapaneseIso2022Jp,
        "ISO-2022-JP", JapaneseShort);
    row("XML declaration: EUC-KR", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>" + Html,
        KoreanEucKr, "EUC-KR", Korean);
    row("meta charset gb2312: GBK", Html + "<meta charset=\"gb2312\">", ChineseGbk, "GBK", Chinese);
    row("meta charset: Big5", Html + "<meta charset=\"big5\">", ChineseBig5, "Big5",
        TraditionalChinese);
    row("no declaration: guessed windows-1251", Html, RussianCp1251, "windows-1251", Russian);
    row("no declaration: guessed KOI8-R", Html, RussianKoi8R, "KOI8-R", Russian);
    row("no declaration: guessed EUC-KR", Html, KoreanEucKr, "EUC-KR", Korean);
    row("no declaration: guessed Shift_JIS", Html, JapaneseShiftJis, "Shift_JIS", Japanese);
    row("no declaration: guessed gb18030", Html, ChineseGbk, "gb18030", Chinese);
    row("no declaration, valid UTF-8", Html, Korean.toStdString(), "UTF-8", Korean);
    row("unknown label: guessed", Html + "<meta charset=\"x-klingon\">", KoreanEucKr, "EUC-KR",
        Korean);
    row("lying declaration: byte per character", Html + "<meta charset=\"utf-8\">", RussianCp1251,
        "windows-1252", QString::fromLatin1(qbytes(RussianCp1251)));
    row("declared windows-1252 stays byte per character", Html + "<meta charset=iso-8859-1>",
        "caf\xe9 \x80 \x81", "windows-1252", QStringLiteral(u"caf\u00e9 \u20ac \u0081"));

    // A byte-order mark stays in the text, as a character of its own.
    QTest::newRow("byte-order mark: UTF-8")
        << qbytes(page("\xef\xbb\xbf" + Html + "<meta charset=\"koi8-r\">", Russian.toStdString()))
        << QByteArray("UTF-8") << QStringLiteral(u"\ufeff\n") + samples::Russian + u'\n'
        << qbytes("\xef\xbb\xbf\r\n" + Russian.toStdString() + "\r\n");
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
    QString raw = form.Memo1->document()->toRawText();
    raw.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    QCOMPARE(raw, shown);

    form.SelectAll1Click();
    form.Copy1Click();
    QCOMPARE(QApplication::clipboard()->text(), shown);

    // Printing prints the lines as shown.
    QStringList lines = shown.split(QLatin1Char('\n'));
    lines.removeLast();
    QCOMPARE(form.Memo1->shownLines(), lines);

    const QString out = m_f->path(QStringLiteral("page.txt"));
    m_f->prompts.saveFileAnswers.push_back(out);
    form.runGuarded([&] { form.Save1Click(); });
    QCOMPARE(m_f->prompts.count(QStringLiteral("error")), 0);
    QCOMPARE(readAll(out), saved);
}

void CharsetPagesTest::printedInReadableCharacters()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    TMainForm &form = *m_f->form;
    const QString file =
        writeFixture(m_f->path(QStringLiteral("page.html")),
                     qbytes(page(Html + "<meta charset=koi8-r>", samples::RussianKoi8R)));
    form.runGuarded([&] { form.loadDocument(file); });
    QCOMPARE(form.Memo1->charset(), QByteArray("KOI8-R"));

    const QString pdf = m_f->path(QStringLiteral("page.pdf"));
    m_f->prompts.onPrint = [&pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    m_f->prompts.printAnswers.push_back(true);
    form.runGuarded([&] { form.print1Click(); });
    QCOMPARE(m_f->prompts.count(QStringLiteral("error")), 0);

    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(60000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
    QVERIFY2(printed.contains(samples::Russian), qPrintable(printed));
}

QTEST_MAIN(CharsetPagesTest)
#include "CharsetPagesTest.moc"
