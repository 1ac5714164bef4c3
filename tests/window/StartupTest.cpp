/*
 * Checks what a TMainForm holds when freshly built and after start-up with different command
 * lines, by comparing its text, status panel, bounds and enabled buttons. ScriptedPrompts stands
 * in for the message boxes and records them, so a test can tell a quiet start from one that
 * reported something. Most start-up tests write a file into the shared temporary directory, run
 * FormCreate through start() and then inspect the form. Slots ending in _data supply the rows that
 * the slot of the same name fetches with QFETCH.
 */
#include "ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

class StartupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the other slots; if it fails, they are skipped, since the
    // fixtures would have nowhere to go.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void designState();
    void startedWith_data();
    void startedWith();
    void tooBigFileKeepsTheDesignContent();
    void sizeBoundary_data();
    void sizeBoundary();
    void readErrorEndsStartUpAndIsShown();
    void commandLine_data();
    void commandLine();

private:
    QString write(const QString &name, const QByteArray &content)
    {
        return writeFixture(m_dir.filePath(name), content);
    }
    // Runs start-up without showing the form. The prompts belong to the caller, which declares
    // them before the form so that they are destroyed after it.
    std::unique_ptr<TMainForm> start(ScriptedPrompts &prompts, const QStringList &arguments)
    {
        auto form = std::make_unique<TMainForm>(prompts);
        // The program name fills the first place, which is not taken as a file; the test's
        // arguments follow it.
        form->setCommandLine(QStringList{QStringLiteral("vorlin")} + arguments);
        // An exception from FormCreate does not reach the test: it arrives as an "error" prompt,
        // which readErrorEndsStartUpAndIsShown relies on.
        form->runGuarded([&form] { form->FormCreate(); });
        return form;
    }
    // Not the opposite of noText(): in the design state SpeedButton2 is disabled and SpeedButton3
    // enabled, so both return false.
    static bool hasText(const TMainForm &form)
    {
        return form.Save1->isEnabled() && form.print1->isEnabled() &&
               form.SpeedButton2->isEnabled() && form.SpeedButton3->isEnabled();
    }
    static bool noText(const TMainForm &form)
    {
        return !form.Save1->isEnabled() && !form.print1->isEnabled() &&
               !form.SpeedButton2->isEnabled() && !form.SpeedButton3->isEnabled();
    }

    // Shared by all tests and removed with its files at the end, so fixtures need distinct names.
    QTemporaryDir m_dir;
};

// Builds the form directly instead of through start(), so FormCreate has not run and these are the
// constructor's values.
void StartupTest::designState()
{
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    QCOMPARE(form.windowTitle(), QStringLiteral("Vorlin"));
    QCOMPARE(QByteArray::fromStdString(form.Memo1->bytes()), QByteArray("Memo1"));
    QVERIFY(!form.SpeedButton2->isEnabled());
    QVERIFY(form.SpeedButton1->isEnabled() && form.SpeedButton3->isEnabled() &&
            form.SpeedButton4->isEnabled());
    QCOMPARE(form.SpeedButton1->toolTip(), QStringLiteral("Open New File"));
    QCOMPARE(form.SpeedButton2->toolTip(), QStringLiteral("Save File"));
    QCOMPARE(form.SpeedButton3->toolTip(), QStringLiteral("Print File"));
    QCOMPARE(form.SpeedButton4->toolTip(), QStringLiteral("Close Vorlin"));
    // The buttons are alike and show their pictures whole; the status panel has room for
    // a page's name of some length; the window, before its settings are read, lies on the
    // screen.
    for (const QToolButton *button : {form.SpeedButton2, form.SpeedButton3, form.SpeedButton4})
        QCOMPARE(button->size(), form.SpeedButton1->size());
    QVERIFY(form.SpeedButton1->width() >= form.SpeedButton1->iconSize().width() &&
            form.SpeedButton1->height() >= form.SpeedButton1->iconSize().height());
    const QString longName = QStringLiteral("/home/someone/Documents/Saved pages/index.html");
    // Measured in the panel's own font, so a change of font or of panel width can break this.
    QVERIFY(form.StatusBar1Panel->fontMetrics().horizontalAdvance(longName) <=
            form.StatusBar1Panel->width());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(screen.contains(QRect(form.Left(), form.Top(), form.Width(), form.Height())));
    QCOMPARE(form.Cut1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    QCOMPARE(form.Delete1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    QCOMPARE(form.ClassicToolbar1->text(), QStringLiteral("'Classic'  Toolbar"));
}

void StartupTest::startedWith_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("text");
    // The expected text shows what loading does to this page: tags go, "&amp;" stays undecoded,
    // and the last line gains a CR LF although the file ends without one.
    const QString page = write(QStringLiteral("page.html"),
                               "<html><body><h1>Title</h1>\r\n<p>A &amp; B</p></body></html>");
    const QString missing = m_dir.filePath(QStringLiteral("missing.html"));
    QTest::newRow("no argument") << QStringList() << QString() << QByteArray();
    // A file that does not exist raises no prompt: the text is emptied, yet the name still appears
    // as CurrentFile and in the status panel.
    QTest::newRow("missing file") << QStringList{missing} << missing << QByteArray();
    QTest::newRow("a page") << QStringList{page} << page << QByteArray("Title\r\nA &amp; B\r\n");
    QTest::newRow("empty argument skipped")
        << QStringList{QString(), page} << page << QByteArray("Title\r\nA &amp; B\r\n");
}

void StartupTest::startedWith()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, status);
    QFETCH(QByteArray, text);
    ScriptedPrompts prompts;
    auto form = start(prompts, arguments);
    // Checked first, so that an unexpected box is named in the failure output before the
    // comparisons it would upset.
    QVERIFY2(prompts.asked.empty(), qPrintable(prompts.kinds().join(QLatin1Char(','))));
    QCOMPARE(QByteArray::fromStdString(form->Memo1->bytes()), text);
    QCOMPARE(form->CurrentFile, status);
    QCOMPARE(form->StatusBar1Panel->text(), status);
    QVERIFY(!form->FileSaved);
    QVERIFY(text.isEmpty() ? noText(*form) : hasText(*form));
    // The values a missing settings file gives.
    QCOMPARE(form->Left(), 20);
    QCOMPARE(form->Top(), 50);
    QCOMPARE(form->Width(), 580);
    QCOMPARE(form->Height(), 370);
    QVERIFY(!form->FlatToolbar);
    QVERIFY(form->ClassicToolbar1->isChecked());
    QVERIFY(!form->SpeedButton1->autoRaise());
}

void StartupTest::tooBigFileKeepsTheDesignContent()
{
    const QString big = write(QStringLiteral("big.html"), QByteArray(30000, 'x'));
    ScriptedPrompts prompts;
    auto form = start(prompts, {big});
    QCOMPARE(prompts.kinds(), QStringList{QStringLiteral("message")});
    const auto *message = prompts.last(QStringLiteral("message"));
    QCOMPARE(message->message, QStringLiteral("Sorry, the file is too big!"));
    // The caption does not follow the "vorlin" that start() passes as program name.
    QCOMPARE(message->caption, QStringLiteral("Startuptest"));
    // Left + Width div 2 - 50, Top + Height div 2 - 30 with the bounds 20, 50, 580 x 370.
    QCOMPARE(message->topLeft, QPoint(260, 205));
    QVERIFY(!form->isVisible());
    QCOMPARE(QByteArray::fromStdString(form->Memo1->bytes()), QByteArray("Memo1"));
    QCOMPARE(form->StatusBar1Panel->text(), big);
    // The content was not replaced, so the enabled states are still those of the design.
    QVERIFY(!form->SpeedButton2->isEnabled());
    QVERIFY(form->SpeedButton3->isEnabled() && form->Save1->isEnabled() &&
            form->print1->isEnabled());
}

void StartupTest::sizeBoundary_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<bool>("accepted");
    // The loaded text is the file plus the CR LF that ends its last line.
    QTest::newRow("20000 as read") << 19998 << true;
    // One byte over the limit: 19999 + 2 = 20001.
    QTest::newRow("20001 as read") << 19999 << false;
}

void StartupTest::sizeBoundary()
{
    QFETCH(int, fileSize);
    QFETCH(bool, accepted);
    QByteArray content(fileSize, 'a');
    // An empty tag makes the stripping visible in the size: 19998 bytes load as 20000, and losing
    // "<>" leaves 19998, the file's own size. Rows need at least two bytes for these writes.
    content[0] = '<';
    content[1] = '>';
    const QString path = write(QStringLiteral("edge%1.txt").arg(fileSize), content);
    ScriptedPrompts prompts;
    auto form = start(prompts, {path});
    QCOMPARE(prompts.count(QStringLiteral("message")), accepted ? 0 : 1);
    // When refused, the form keeps "Memo1", which is 5 bytes long.
    QCOMPARE(form->Memo1->bytes().size(), accepted ? size_t(fileSize) : size_t(5));
}

void StartupTest::readErrorEndsStartUpAndIsShown()
{
    ScriptedPrompts prompts;
    // On Linux this file opens, but reading from its start fails with EIO, number 5, because
    // nothing is mapped at address 0. That gives a read error without special permissions or a
    // broken disk.
    auto form = start(prompts, {QStringLiteral("/proc/self/mem")});
    QCOMPARE(prompts.kinds(), QStringList{QStringLiteral("error")});
    QCOMPARE(prompts.last(QStringLiteral("error"))->message, QStringLiteral("I/O error 5."));
    QCOMPARE(prompts.last(QStringLiteral("error"))->caption, QStringLiteral("Startuptest"));
    QCOMPARE(QByteArray::fromStdString(form->Memo1->bytes()), QByteArray("Memo1"));
    // The name is already in the panel when the read fails, and it stays there.
    QCOMPARE(form->StatusBar1Panel->text(), QStringLiteral("/proc/self/mem"));
}

void StartupTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("none") << QStringList() << QString();
    QTest::newRow("first of two") << QStringList{QStringLiteral("a b.html"), QStringLiteral("c")}
                                  << QStringLiteral("a b.html");
    QTest::newRow("empty ones skipped")
        << QStringList{QString(), QString(), QStringLiteral("x")} << QStringLiteral("x");
    // The name is not made absolute or tidied.
    QTest::newRow("relative name kept as given")
        << QStringList{QStringLiteral("../p.htm")} << QStringLiteral("../p.htm");
}

// Only the choice of argument is tested; FormCreate is not run, so the named files need not exist.
void StartupTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    ScriptedPrompts prompts;
    TMainForm form(prompts);
    form.setCommandLine(QStringList{QStringLiteral("vorlin")} + arguments);
    QCOMPARE(form.commandLineFile(), file);
}

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
