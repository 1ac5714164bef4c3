#include "../window/ScriptedPrompts.h"
#include "handoff/TPBShareMap.h"
#include "text/Error.h"
#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
const QString MapName = QStringLiteral("PBShareMap-OIRCHSGOFAA");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
// Files named by bytes that need not be valid text, which QFile cannot name.
void writeNamed(const QByteArray &path, const QByteArray &bytes)
{
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(file);
}

QByteArray readNamed(const QByteArray &path)
{
    QByteArray bytes;
    const int file = ::open(path.constData(), O_RDONLY);
    if (file < 0)
        return "(missing)";
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    ::close(file);
    return bytes;
}
} // namespace

// The running window's side of the handoff, with later starts played by a second list in
// this process or by the real program.
class TestHandoffWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handoffMeetsTheShownText_data();
    void handoffMeetsTheShownText();
    void sameNameTwiceChangesNothing();
    void emptyNameBeforeAnyHandoffChangesNothing();
    void startWithAnotherFileThanTheShownOneIsCarriedOut();
    void tooBigFileKeepsTheTextButTakesTheName();
    void unreadableFileKeepsEverything();
    void laterStartEndsAfterHandingOver();
    void laterStartCarriesOnWhenNobodyAnswers();
    void programHandsOverNamesMadeAbsolute_data();
    void programHandsOverNamesMadeAbsolute();
    void namesThatAreNotTextSurviveStartHandoffAndSaveAs();

private:
    void startHolder();
    bool handOver(const QByteArray &name);
    bool handOver(const QString &name) { return handOver(QFile::encodeName(name)); }
    // Another window takes the focus, so that coming to the front shows.
    void focusElsewhere();
    bool atFront() const { return QApplication::activeWindow() == m_form.get(); }
    int runLater(const QList<QByteArray> &arguments, const QString &folder);
    void cleanupNamed();

    QTemporaryDir m_run;
    QTemporaryDir m_files;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<QSignalSpy> m_updates;
    std::unique_ptr<QWidget> m_elsewhere;
    // Files whose names are not text, removed by the test.
    QList<QByteArray> m_named;
};

void TestHandoffWindow::initTestCase()
{
    QVERIFY(m_run.isValid() && m_files.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_run.path()));
    writeFile(m_files.filePath(QStringLiteral("a.htm")), "<p>Page <b>A</b></p>\r\n");
    writeFile(m_files.filePath(QStringLiteral("b.htm")), "<p>Page B</p>\r\n");
    writeFile(m_files.filePath(QStringLiteral("c.htm")), "<p>Page C</p>\r\n");
    writeFile(m_files.filePath(QStringLiteral("big.htm")), QByteArray(20001, 'x'));
}

void TestHandoffWindow::init()
{
    m_prompts = std::make_unique<ScriptedPrompts>();
}

void TestHandoffWindow::cleanup()
{
    m_updates.reset();
    m_form.reset();
    m_elsewhere.reset();
    cleanupNamed();
}

void TestHandoffWindow::startHolder()
{
    m_form = std::make_unique<TMainForm>(*m_prompts);
    m_form->FormCreate();
    m_form->show();
    QVERIFY(m_form->PBShareMap1->isHolder());
    QVERIFY(!m_form->terminateRequested());
    m_updates = std::make_unique<QSignalSpy>(m_form->PBShareMap1, &TPBShareMap::OnUpdate);
}

bool TestHandoffWindow::handOver(const QByteArray &name)
{
    TPBShareMap later;
    later.setMapName(MapName);
    later.open();
    if (!later.alreadyRunning())
        qFatal("the list is not held");
    return later.setIfDifferent(m_form->HandoffKey, name);
}

void TestHandoffWindow::focusElsewhere()
{
    if (!m_elsewhere) {
        m_elsewhere = std::make_unique<QWidget>();
        m_elsewhere->setWindowTitle(QStringLiteral("elsewhere"));
        m_elsewhere->show();
    }
    m_elsewhere->activateWindow();
    QTRY_VERIFY(m_elsewhere->isActiveWindow());
}

int TestHandoffWindow::runLater(const QList<QByteArray> &arguments, const QString &folder)
{
    // Through the shell, so that the arguments reach the program as the very bytes given:
    // QProcess would pass them as text.
    QByteArray script = "exec \"$0\"";
    for (const QByteArray &argument : arguments) {
        QByteArray escaped;
        for (const char c : argument)
            escaped += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        script += " \"$(printf '" + escaped + "')\"";
    }
    QProcess later;
    later.setProgram(QStringLiteral("/bin/sh"));
    later.setArguments({QStringLiteral("-c"), QString::fromLatin1(script),
                        QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin")});
    later.setWorkingDirectory(folder);
    later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    later.start();
    if (!later.waitForFinished(60000)) {
        later.kill();
        later.waitForFinished();
        return -1;
    }
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
}

// What the window shows (a page handed over earlier, edited or not, saved or not) meets
// the next start's file: an edited text is replaced only when the save prompt allows it.
void TestHandoffWindow::handoffMeetsTheShownText_data()
{
    QTest::addColumn<QString>("shown");      // the page handed over first
    QTest::addColumn<bool>("edited");        // the user typed into it
    QTest::addColumn<bool>("savedSince");    // ...and saved it with Save As afterwards
    QTest::addColumn<QString>("next");       // the next start's page; empty: none
    QTest::addColumn<int>("answer");         // to the save prompt; -1: none expected
    QTest::addColumn<QString>("showsAfter"); // the page shown afterwards
    QTest::addColumn<bool>("keepsTyping");   // the typed text is still there
    QTest::addColumn<bool>("toFront");

    const int none = -1;
    const int yes = int(Prompts::Answer::Yes);
    const int no = int(Prompts::Answer::No);
    const int cancel = int(Prompts::Answer::Cancel);
    QTest::newRow("unedited, file") << "a" << false << false << "b" << none << "b" << false << true;
    QTest::newRow("unedited, no file")
        << "a" << false << false << "" << none << "" << false << true;
    QTest::newRow("saved since edited, file")
        << "a" << true << true << "b" << none << "b" << false << true;
    QTest::newRow("edited, file, Yes")
        << "a" << true << false << "b" << yes << "b" << false << true;
    QTest::newRow("edited, file, No") << "a" << true << false << "b" << no << "b" << false << true;
    QTest::newRow("edited, file, Cancel")
        << "a" << true << false << "b" << cancel << "a" << true << true;
    QTest::newRow("edited, no file, No") << "a" << true << false << "" << no << "" << false << true;
    QTest::newRow("edited, no file, Cancel")
        << "a" << true << false << "" << cancel << "a" << true << true;
    QTest::newRow("edited, same file")
        << "a" << true << false << "a" << none << "a" << true << false;
}

void TestHandoffWindow::handoffMeetsTheShownText()
{
    QFETCH(QString, shown);
    QFETCH(bool, edited);
    QFETCH(bool, savedSince);
    QFETCH(QString, next);
    QFETCH(int, answer);
    QFETCH(QString, showsAfter);
    QFETCH(bool, keepsTyping);
    QFETCH(bool, toFront);
    const auto page = [this](const QString &tag) {
        return tag.isEmpty() ? QString() : m_files.filePath(tag + QStringLiteral(".htm"));
    };
    const auto text = [](const QString &tag) {
        return tag == QLatin1String("a")   ? std::string("Page A\r\n")
               : tag == QLatin1String("b") ? std::string("Page B\r\n")
                                           : std::string();
    };
    const QString savedTo =
        m_files.filePath(QStringLiteral("saved-%1.txt").arg(QTest::currentDataTag()));

    startHolder();
    QVERIFY(handOver(page(shown)));
    QTRY_COMPARE(m_form->CurrentFile, page(shown));
    std::string typed = text(shown);
    if (edited) {
        m_form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(m_form->Memo1, QStringLiteral("typed"));
        typed += "typed";
        QCOMPARE(m_form->Memo1->bytes(), typed);
    }
    if (savedSince) {
        m_prompts->saveFileAnswers.push_back(savedTo);
        m_form->Save1Click();
    }
    QVERIFY(m_form->FileSaved == savedSince);
    if (answer != -1)
        m_prompts->saveAnswers.push_back(Prompts::Answer(answer));
    if (answer == int(Prompts::Answer::Yes))
        m_prompts->saveFileAnswers.push_back(savedTo);
    focusElsewhere();
    m_prompts->asked.clear();
    const int updates = int(m_updates->count());

    handOver(page(next));
    QTRY_COMPARE(m_updates->count(), updates + 1);
    QCoreApplication::processEvents();

    QCOMPARE(m_prompts->count(QStringLiteral("save")), answer == -1 ? 0 : 1);
    if (answer != -1)
        QCOMPARE(m_prompts->last(QStringLiteral("save"))->message,
                 QStringLiteral("Save current file?"));
    QCOMPARE(m_form->CurrentFile, page(showsAfter));
    QCOMPARE(m_form->StatusBar1Panel->text(), page(showsAfter));
    QCOMPARE(m_form->Memo1->bytes(), keepsTyping ? typed : text(showsAfter));
    // FileSaved is cleared by a carried-out handoff and kept by Cancel.
    QCOMPARE(m_form->FileSaved, keepsTyping && savedSince);
    QCOMPARE(m_form->textEdited(), keepsTyping && edited && !savedSince);
    QTRY_COMPARE(atFront(), toFront);
    if (answer == int(Prompts::Answer::Yes) || savedSince) {
        QFile saved(savedTo);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().toStdString(), typed);
    }
}

void TestHandoffWindow::sameNameTwiceChangesNothing()
{
    startHolder();
    const QString a = m_files.filePath(QStringLiteral("a.htm"));
    QVERIFY(handOver(a));
    QTRY_COMPARE(m_form->CurrentFile, a);
    m_form->Memo1->setBytes("changed since");
    focusElsewhere();

    QVERIFY(!handOver(a));
    QTRY_COMPARE(m_updates->count(), 2);
    QCoreApplication::processEvents();
    // Neither reloaded nor brought to the front.
    QCOMPARE(m_form->Memo1->bytes(), std::string("changed since"));
    QVERIFY(!atFront());
    QCOMPARE(m_prompts->kinds(), QStringList());
}

void TestHandoffWindow::emptyNameBeforeAnyHandoffChangesNothing()
{
    startHolder();
    m_form->Memo1->setBytes("the window's own document");
    m_form->CurrentFile = QStringLiteral("/w/own.htm");
    focusElsewhere();

    QVERIFY(!handOver(QString()));
    QTRY_COMPARE(m_updates->count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(m_form->Memo1->bytes(), std::string("the window's own document"));
    QCOMPARE(m_form->CurrentFile, QStringLiteral("/w/own.htm"));
    QVERIFY(!atFront());
}

// The same name as the last handoff, while the window shows another file (opened since,
// or kept by Cancel), is a start like any other.
void TestHandoffWindow::startWithAnotherFileThanTheShownOneIsCarriedOut()
{
    const QString a = m_files.filePath(QStringLiteral("a.htm"));
    const QString b = m_files.filePath(QStringLiteral("b.htm"));
    const QString c = m_files.filePath(QStringLiteral("c.htm"));
    startHolder();
    QVERIFY(handOver(a));
    QTRY_COMPARE(m_form->CurrentFile, a);
    m_prompts->saveAnswers.push_back(Prompts::Answer::No);
    m_prompts->openAnswers.push_back(c);
    m_form->Open1Click();
    QCOMPARE(m_form->CurrentFile, c);

    focusElsewhere();
    QVERIFY(!handOver(a));
    QTRY_COMPARE(m_form->CurrentFile, a);
    QCOMPARE(m_form->Memo1->bytes(), std::string("Page A\r\n"));
    QTRY_VERIFY(atFront());

    // Cancel keeps the text; the same start again asks again.
    m_prompts->asked.clear();
    QTest::keyClicks(m_form->Memo1, QStringLiteral("typed"));
    m_prompts->saveAnswers = {Prompts::Answer::Cancel, Prompts::Answer::No};
    QVERIFY(handOver(b));
    QTRY_COMPARE(m_prompts->count(QStringLiteral("save")), 1);
    QCOMPARE(m_form->CurrentFile, a);
    QVERIFY(!handOver(b));
    QTRY_COMPARE(m_form->CurrentFile, b);
    QCOMPARE(m_prompts->count(QStringLiteral("save")), 2);
    QCOMPARE(m_form->Memo1->bytes(), std::string("Page B\r\n"));
}

void TestHandoffWindow::tooBigFileKeepsTheTextButTakesTheName()
{
    startHolder();
    m_form->Memo1->setBytes("kept");
    const QString big = m_files.filePath(QStringLiteral("big.htm"));
    QVERIFY(handOver(big));
    QTRY_COMPARE(m_form->CurrentFile, big);
    QCOMPARE(m_form->StatusBar1Panel->text(), big);
    QCOMPARE(m_form->Memo1->bytes(), std::string("kept"));
    QCOMPARE(m_prompts->kinds(), QStringList{QStringLiteral("message")});
    QCOMPARE(m_prompts->last(QStringLiteral("message"))->message,
             QStringLiteral("Sorry, the file is too big!"));
}

void TestHandoffWindow::unreadableFileKeepsEverything()
{
    // Reading this process's own memory from its start fails with an input/output error.
    const QString unreadable = QStringLiteral("/proc/self/mem");
    try {
        TMainForm::GetFile(unreadable);
        QSKIP("no file here fails to read");
    } catch (const vorlin::Error &) {
    }
    startHolder();
    m_form->Memo1->setBytes("kept");
    m_form->CurrentFile = QStringLiteral("/w/own.htm");
    m_form->FileSaved = true;
    QVERIFY(handOver(unreadable));
    QTRY_COMPARE(m_prompts->count(QStringLiteral("error")), 1);
    QVERIFY2(
        m_prompts->last(QStringLiteral("error"))->message.startsWith(QStringLiteral("I/O error")),
        qPrintable(m_prompts->last(QStringLiteral("error"))->message));
    QCOMPARE(m_form->Memo1->bytes(), std::string("kept"));
    QCOMPARE(m_form->CurrentFile, QStringLiteral("/w/own.htm"));
    QVERIFY(m_form->FileSaved);
    // The window does not show it, so the same start again is tried again.
    QVERIFY(!handOver(unreadable));
    QTRY_COMPARE(m_prompts->count(QStringLiteral("error")), 2);
}

void TestHandoffWindow::laterStartEndsAfterHandingOver()
{
    // A file too big to show: both the running window and the later start say so, since
    // the later one still runs its whole start-up before it ends.
    startHolder();
    const QString big = m_files.filePath(QStringLiteral("big.htm"));
    ScriptedPrompts laterPrompts;
    TMainForm later(laterPrompts);
    later.setCommandLine({QStringLiteral("vorlin"), QString(), big});
    QVERIFY(later.PBShareMap1->alreadyRunning());
    later.FormCreate();
    QVERIFY(later.terminateRequested());
    QCOMPARE(later.CurrentFile, big);
    QCOMPARE(laterPrompts.kinds(), QStringList{QStringLiteral("message")});
    QCOMPARE(laterPrompts.last(QStringLiteral("message"))->message,
             QStringLiteral("Sorry, the file is too big!"));

    QTRY_COMPARE(m_form->CurrentFile, big);
    QCOMPARE(m_prompts->kinds(), QStringList{QStringLiteral("message")});
}

void TestHandoffWindow::laterStartCarriesOnWhenNobodyAnswers()
{
    // A running instance that hangs: its lock is held and connections are accepted by the
    // system, but nothing answers.
    const QString endpoint = m_run.filePath(MapName);
    QLockFile lock(endpoint + QStringLiteral(".lock"));
    QVERIFY(lock.tryLock(0));
    QLocalServer hung;
    QVERIFY(hung.listen(endpoint));

    TMainForm later(*m_prompts);
    QVERIFY(later.PBShareMap1->alreadyRunning());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not answer")));
    later.FormCreate();
    QVERIFY(!later.terminateRequested());
    QCOMPARE(m_prompts->kinds(), QStringList{QStringLiteral("error")});
    const QString message = m_prompts->last(QStringLiteral("error"))->message;
    QVERIFY2(message.contains(QStringLiteral("did not answer")) &&
                 message.contains(QStringLiteral("opens in a new window")),
             qPrintable(message));
    // ...and it carried on with its own start-up.
    QCOMPARE(later.TooBigMessage, QStringLiteral("Sorry, the file is too big!"));
}

void TestHandoffWindow::programHandsOverNamesMadeAbsolute_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bare name") << "w"
                               << "page1.htm"
                               << "w/page1.htm";
    QTest::newRow("dot slash") << "w"
                               << "./page2.htm"
                               << "w/page2.htm";
    QTest::newRow("below") << "."
                           << "w/sub/page3.htm"
                           << "w/sub/page3.htm";
    QTest::newRow("above") << "w/sub"
                           << "../page4.htm"
                           << "w/sub/../page4.htm";
    QTest::newRow("absolute stays") << "w/sub"
                                    << "@/w/page5.htm"
                                    << "w/page5.htm";
}

void TestHandoffWindow::programHandsOverNamesMadeAbsolute()
{
    QFETCH(QString, folder);
    QFETCH(QString, argument);
    QFETCH(QString, expected);

    // The running window's folder is elsewhere, so only an absolute name finds the file.
    QTemporaryDir tree;
    QVERIFY(QDir(tree.path()).mkpath(QStringLiteral("w/sub")));
    const QString root = QDir(tree.path()).canonicalPath();
    const QByteArray text = QByteArray("<h1>") + QTest::currentDataTag() + "</h1>";
    writeFile(root + QLatin1Char('/') + expected, text);
    argument.replace(QLatin1Char('@'), root);
    expected = root + QLatin1Char('/') + expected;

    startHolder();
    QProcess later;
    later.setProgram(QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin"));
    later.setArguments({argument});
    later.setWorkingDirectory(root + QLatin1Char('/') + folder);
    later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    later.start();
    QVERIFY2(later.waitForFinished(60000), "the second start did not end");
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
    QTRY_COMPARE(m_form->CurrentFile, expected);
    QCOMPARE(m_form->Memo1->bytes(), std::string(QTest::currentDataTag()) + "\r\n");
}

// A page whose name is not valid UTF-8 (written by an older system, say) is found at
// start, handed over and saved beside under its own bytes; "--" ends Qt's options.
void TestHandoffWindow::namesThatAreNotTextSurviveStartHandoffAndSaveAs()
{
    const QString folder = QDir(m_files.path()).canonicalPath();
    const QByteArray page = QFile::encodeName(folder) + "/caf\xe9.html";
    m_named = {page, QFile::encodeName(folder) + "/caf\xe9.txt"};
    writeNamed(page, "<p>Caf\xe9 page</p>\r\n");
    const std::string shown = "Caf\xe9 page\r\n";

    {
        ScriptedPrompts prompts;
        TMainForm first(prompts);
        first.setCommandLine(QList<QByteArray>{"vorlin", page});
        first.FormCreate();
        QCOMPARE(first.Memo1->bytes(), shown);
        QCOMPARE(first.currentFileName(), page);
        QCOMPARE(first.StatusBar1Panel->text(), QFile::decodeName(page));
    }

    startHolder();
    QCOMPARE(runLater({"caf\xe9.html"}, folder), 0);
    QTRY_COMPARE(m_form->currentFileName(), page);
    QCOMPARE(m_form->Memo1->bytes(), shown);
    QCOMPARE(m_form->CurrentFile, QFile::decodeName(page));
    QCOMPARE(m_form->StatusBar1Panel->text(), QFile::decodeName(page));

    const QByteArray text = QFile::encodeName(folder) + "/caf\xe9.txt";
    m_prompts->saveFileAnswers.push_back(QFile::decodeName(text));
    m_form->Save1Click();
    QCOMPARE(m_prompts->last(QStringLiteral("saveFile"))->proposedName, QFile::decodeName(text));
    QCOMPARE(readNamed(text), QByteArray::fromStdString(shown));

    writeNamed(QFile::encodeName(folder) + "/-reverse", "<p>dash</p>\r\n");
    QCOMPARE(runLater({"--", "-reverse"}, folder), 0);
    QTRY_COMPARE(m_form->CurrentFile, folder + QStringLiteral("/-reverse"));
    QCOMPARE(m_form->Memo1->bytes(), std::string("dash\r\n"));
}

void TestHandoffWindow::cleanupNamed()
{
    // QTemporaryDir cannot remove what it cannot name.
    for (const QByteArray &name : std::exchange(m_named, {}))
        ::unlink(name.constData());
}

QTEST_MAIN(TestHandoffWindow)
#include "HandoffWindowTest.moc"
