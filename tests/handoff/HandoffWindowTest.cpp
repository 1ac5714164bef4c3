#include "../window/ScriptedPrompts.h"
#include "base/Error.h"
#include "handoff/TPBShareMap.h"
#include "window/ByteTextEdit.h"
#include "window/SecondStart.h"
#include "window/Unit1.h"
#include "window/Unit2.h"

#include <QAction>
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
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A later start in this process, up to where it would build a window of its own.
SecondStart::Outcome startLater(QList<QByteArray> arguments, Prompts &prompts)
{
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return SecondStart::tryHandOver(CommandLine(int(arguments.size()), argv.data()), prompts);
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
    void handoffWaitsForOpenDialog_data();
    void handoffWaitsForOpenDialog();
    void startsAndDropsUnderADialogKeepTheirOrder_data();
    void startsAndDropsUnderADialogKeepTheirOrder();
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
    void onlyNamesTheWindowCanOpenAreHandedOver();
    void pipedPageStaysWithItsStart();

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
    QTest::addColumn<QString>("shown");        // the page handed over first
    QTest::addColumn<bool>("edited");          // the user typed into it
    QTest::addColumn<bool>("savedSince");      // ...and saved it with Save As afterwards
    QTest::addColumn<QString>("next");         // the next start's page; empty: none
    QTest::addColumn<int>("answer");           // to the save prompt; -1: none expected
    QTest::addColumn<bool>("saveAsCancelled"); // ...Yes, and then Cancel in the Save As
    QTest::addColumn<QString>("showsAfter");   // the page shown afterwards
    QTest::addColumn<bool>("keepsTyping");     // the typed text is still there
    QTest::addColumn<bool>("toFront");

    const int none = -1;
    const int yes = int(Prompts::Answer::Yes);
    const int no = int(Prompts::Answer::No);
    const int cancel = int(Prompts::Answer::Cancel);
    QTest::newRow("unedited, file")
        << "a" << false << false << "b" << none << false << "b" << false << true;
    QTest::newRow("unedited, no file")
        << "a" << false << false << "" << none << false << "" << false << true;
    QTest::newRow("saved since edited, file")
        << "a" << true << true << "b" << none << false << "b" << false << true;
    QTest::newRow("edited, file, Yes")
        << "a" << true << false << "b" << yes << false << "b" << false << true;
    QTest::newRow("edited, file, No")
        << "a" << true << false << "b" << no << false << "b" << false << true;
    QTest::newRow("edited, file, Cancel")
        << "a" << true << false << "b" << cancel << false << "a" << true << true;
    QTest::newRow("edited, no file, No")
        << "a" << true << false << "" << no << false << "" << false << true;
    QTest::newRow("edited, no file, Cancel")
        << "a" << true << false << "" << cancel << false << "a" << true << true;
    QTest::newRow("edited, same file")
        << "a" << true << false << "a" << none << false << "a" << true << false;
    // Yes asks for a Save As; cancelling it keeps the typing, as Cancel does.
    QTest::newRow("edited, file, Yes, Save As cancelled")
        << "a" << true << false << "b" << yes << true << "a" << true << true;
}

void TestHandoffWindow::handoffMeetsTheShownText()
{
    QFETCH(QString, shown);
    QFETCH(bool, edited);
    QFETCH(bool, savedSince);
    QFETCH(QString, next);
    QFETCH(int, answer);
    QFETCH(bool, saveAsCancelled);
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
    if (answer == int(Prompts::Answer::Yes) && saveAsCancelled)
        m_prompts->saveFileAnswers.push_back(std::nullopt);
    else if (answer == int(Prompts::Answer::Yes))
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
    if ((answer == int(Prompts::Answer::Yes) && !saveAsCancelled) || savedSince) {
        QFile saved(savedTo);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().toStdString(), typed);
    }
}

// A later start that arrives while one of the window's dialogs or boxes is open changes
// nothing underneath it: it is carried out once the dialog has closed.
void TestHandoffWindow::handoffWaitsForOpenDialog_data()
{
    QTest::addColumn<QString>("kind");     // the dialog open when the start arrives
    QTest::addColumn<QString>("command");  // the window's command that opens it
    QTest::addColumn<QString>("opened");   // the file Open picks, if it picks one
    QTest::addColumn<int>("laterAnswers"); // save prompts answered No afterwards

    QTest::newRow("save prompt") << "save"
                                 << "open"
                                 << "" << 1;
    QTest::newRow("Open dialog") << "open"
                                 << "open"
                                 << "" << 0;
    QTest::newRow("Save As dialog") << "saveFile"
                                    << "saveAs"
                                    << "" << 0;
    QTest::newRow("Font dialog") << "font"
                                 << "font"
                                 << "" << 0;
    QTest::newRow("Print dialog") << "print"
                                  << "print"
                                  << "" << 0;
    QTest::newRow("About box") << "modal"
                               << "about"
                               << "" << 0;
    QTest::newRow("too-big box") << "message"
                                 << "open"
                                 << "big.htm" << 0;
    QTest::newRow("error box") << "error"
                               << "open"
                               << "/proc/self/mem" << 0;
}

void TestHandoffWindow::handoffWaitsForOpenDialog()
{
    QFETCH(QString, kind);
    QFETCH(QString, command);
    QFETCH(QString, opened);
    QFETCH(int, laterAnswers);
    const QString a = m_files.filePath(QStringLiteral("a.htm"));
    const QString b = m_files.filePath(QStringLiteral("b.htm"));
    const QString savedTo = m_files.filePath(QStringLiteral("under-dialog.txt"));
    QFile::remove(savedTo);
    startHolder();
    m_form->Form2 = new TForm2(*m_form, m_form.get());
    QVERIFY(handOver(a));
    QTRY_COMPARE(m_form->CurrentFile, a);
    if (kind == QLatin1String("save")) {
        m_form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(m_form->Memo1, QStringLiteral("typed"));
    }
    const std::string shown = m_form->Memo1->bytes();

    bool arrived = false;
    m_prompts->whileOpen = [&](const QString &open) {
        if (open != kind || arrived)
            return;
        arrived = true;
        const int updates = int(m_updates->count());
        QVERIFY(handOver(b));
        QTRY_COMPARE(m_updates->count(), updates + 1);
        QCoreApplication::processEvents();
        // Under the dialog, nothing has changed.
        QCOMPARE(m_form->Memo1->bytes(), shown);
        QCOMPARE(m_form->CurrentFile, a);
    };
    m_prompts->saveAnswers.push_back(Prompts::Answer::No);
    for (int i = 0; i < laterAnswers; ++i)
        m_prompts->saveAnswers.push_back(Prompts::Answer::No);
    m_prompts->openAnswers.push_back(opened.isEmpty() ? std::optional<QString>()
                                                      : m_files.filePath(opened));
    if (kind == QLatin1String("error"))
        m_prompts->openAnswers.back() = opened; // it fails while it is read
    m_prompts->saveFileAnswers.push_back(savedTo);
    m_prompts->fontAnswers.push_back(std::nullopt);
    m_prompts->printAnswers.push_back(false);
    if (command == QLatin1String("open"))
        m_form->Open1->trigger();
    else if (command == QLatin1String("saveAs"))
        m_form->Save1->trigger();
    else if (command == QLatin1String("font"))
        m_form->Font1->trigger();
    else if (command == QLatin1String("print"))
        m_form->print1->trigger();
    else
        m_form->About1->trigger();
    QVERIFY(arrived);
    if (command == QLatin1String("saveAs")) {
        // The Save As wrote the text shown when it opened, and the page it came from.
        QCOMPARE(readNamed(QFile::encodeName(savedTo)), QByteArray::fromStdString(shown));
        QVERIFY(m_form->FileSaved);
    }

    // Once the dialog has closed, the start is carried out as usual.
    QTRY_COMPARE(m_form->CurrentFile, b);
    QCOMPARE(m_form->Memo1->bytes(), std::string("Page B\r\n"));
    // Open asked first, as the page shown was never saved; nothing else asked.
    QCOMPARE(m_prompts->saveAnswers.size(), std::size_t(command == QLatin1String("open") ? 0 : 1));
    m_prompts->whileOpen = nullptr;
}

// A later start and a file dropped while a dialog is open wait in one line: once it has
// closed they are carried out in the order they came, so the last one is what shows.
void TestHandoffWindow::startsAndDropsUnderADialogKeepTheirOrder_data()
{
    QTest::addColumn<bool>("dropFirst");
    QTest::newRow("drop, then a later start") << true;
    QTest::newRow("a later start, then a drop") << false;
}

void TestHandoffWindow::startsAndDropsUnderADialogKeepTheirOrder()
{
    QFETCH(bool, dropFirst);
    const QString a = m_files.filePath(QStringLiteral("a.htm"));
    const QString b = m_files.filePath(QStringLiteral("b.htm"));
    const QString c = m_files.filePath(QStringLiteral("c.htm"));
    startHolder();
    QVERIFY(handOver(a));
    QTRY_COMPARE(m_form->CurrentFile, a);

    const auto drop = [this, c] {
        emit m_form->Memo1->fileDropped(QFile::encodeName(c));
        QCoreApplication::processEvents();
    };
    const auto start = [this, b] {
        const int updates = int(m_updates->count());
        QVERIFY(handOver(b));
        QTRY_COMPARE(m_updates->count(), updates + 1);
    };
    m_prompts->whileOpen = [&](const QString &kind) {
        if (kind != QLatin1String("font"))
            return;
        if (dropFirst) {
            drop();
            start();
        } else {
            start();
            drop();
        }
        QCOMPARE(m_form->CurrentFile, a);
    };
    // A page shown and never saved: a drop asks before it replaces it, as Open does.
    m_prompts->saveAnswers = {Prompts::Answer::No, Prompts::Answer::No};
    m_prompts->fontAnswers.push_back(std::nullopt);
    m_form->Font1->trigger();
    m_prompts->whileOpen = nullptr;

    const QString last = dropFirst ? b : c;
    QTRY_COMPARE(m_form->CurrentFile, last);
    QTest::qWait(300);
    QCOMPARE(m_form->CurrentFile, last);
    QCOMPARE(m_form->Memo1->bytes(), dropFirst ? std::string("Page B\r\n") : std::string("Page C\r\n"));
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
    m_form->setCurrentFile(QFile::encodeName(QStringLiteral("/w/own.htm")));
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
    m_form->setCurrentFile(QFile::encodeName(QStringLiteral("/w/own.htm")));
    m_prompts->saveFileAnswers.push_back(m_files.filePath(QStringLiteral("own.txt")));
    m_form->Save1Click();
    m_prompts->asked.clear();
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
    // the later one checks the page before it ends.
    startHolder();
    const QString big = m_files.filePath(QStringLiteral("big.htm"));
    ScriptedPrompts laterPrompts;
    const SecondStart::Outcome later =
        startLater({"vorlin", QByteArray(), QFile::encodeName(big)}, laterPrompts);
    QCOMPARE(later.exitCode, std::optional<int>(0));
    QVERIFY(!later.shareMap);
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

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not answer")));
    SecondStart::Outcome outcome = startLater({"vorlin"}, *m_prompts);
    QVERIFY(!outcome.exitCode);
    QVERIFY(outcome.failure);
    // The start's own window, as the program builds it then.
    TMainForm later(*m_prompts, outcome.shareMap.release());
    later.setHandoffFailure(*outcome.failure);
    QVERIFY(later.PBShareMap1->alreadyRunning());
    later.FormCreate();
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

// A later start hands over a name only when the running window can open the same page
// under it; a page that only the later start can read stays with it.
void TestHandoffWindow::onlyNamesTheWindowCanOpenAreHandedOver()
{
    const QByteArray folder = QFile::encodeName(QDir(m_files.path()).canonicalPath());
    const QByteArray page = folder + "/a.htm";
    const QByteArray fifo = folder + "/named.pipe";
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    m_named = {fifo};
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const int pageFd = ::open(page.constData(), O_RDONLY);
    QVERIFY(pageFd >= 0);
    // A page deleted while this start holds it open, beside a file that happens to bear
    // the name the system gives the deleted one.
    const QByteArray gone = folder + "/gone.htm";
    writeNamed(gone, "<p>gone</p>");
    const int goneFd = ::open(gone.constData(), O_RDONLY);
    QVERIFY(goneFd >= 0);
    QCOMPARE(::unlink(gone.constData()), 0);
    const QByteArray impostor = gone + " (deleted)";
    writeNamed(impostor, "<p>another page</p>");
    const QByteArray fdLink = folder + "/fd-link";
    QCOMPARE(::symlink("/proc/self/fd", fdLink.constData()), 0);
    const QByteArray pageLink = folder + "/page-link.htm";
    QCOMPARE(::symlink("a.htm", pageLink.constData()), 0);
    m_named = {fifo, impostor, fdLink, pageLink};
    const auto fd = [](int n) { return QByteArray::number(n); };
    const QByteArray nothing = "(nothing)";

    const struct
    {
        const char *name;
        QByteArray given;
        QByteArray handedOver;
    } cases[] = {
        {"no page", "", ""},
        {"regular file", page, page},
        {"relative name, made absolute", "a.htm", page},
        {"folder", folder, folder},
        {"missing file: the window says so", folder + "/missing.htm", folder + "/missing.htm"},
        {"named pipe", fifo, nothing},
        {"a pipe of this start", "/dev/fd/" + fd(pipeEnds[0]), nothing},
        {"the same through /proc/self", "/proc/self/fd/" + fd(pipeEnds[0]), nothing},
        {"a regular file open in this start", "/dev/fd/" + fd(pageFd), page},
        {"...through /proc/self", "/proc/self/fd/" + fd(pageFd), page},
        {"...through this start's own number", "/proc/" + fd(::getpid()) + "/fd/" + fd(pageFd),
         page},
        {"this start's memory", "/proc/self/mem", nothing},
        {"a device", "/dev/null", nothing},
        // What the name means in the window's process is the file this start meant.
        {"a page deleted since this start opened it", "/dev/fd/" + fd(goneFd), nothing},
        {"/.. before this start's descriptor", "/../proc/self/fd/" + fd(pageFd), page},
        {"a link to this start's descriptors", fdLink + '/' + fd(pageFd), page},
        {"/.. before this start's input", "/../dev/fd/" + fd(pipeEnds[0]), nothing},
        {"a link to a page, as the page", pageLink, page},
        {"a name through .., as given",
         folder + "/../" + folder.mid(folder.lastIndexOf('/') + 1) + "/a.htm",
         folder + "/../" + folder.mid(folder.lastIndexOf('/') + 1) + "/a.htm"},
    };
    const QByteArray before = QFile::encodeName(QDir::currentPath());
    QVERIFY(QDir::setCurrent(m_files.path()));
    for (const auto &c : cases) {
        const std::optional<QByteArray> name = SecondStart::nameToHandOver(c.given);
        QVERIFY2(name.value_or(nothing) == c.handedOver,
                 qPrintable(QStringLiteral("%1: %2").arg(
                     QLatin1String(c.name), QFile::decodeName(name.value_or(nothing)))));
    }
    // A start whose folder was removed cannot tell what a relative name names, and says so.
    const QByteArray removed = folder + "/removed";
    QCOMPARE(::mkdir(removed.constData(), 0700), 0);
    QVERIFY(QDir::setCurrent(QFile::decodeName(removed)));
    QCOMPARE(::rmdir(removed.constData()), 0);
    QString error;
    try {
        SecondStart::nameToHandOver("x.htm");
    } catch (const std::exception &e) {
        error = SecondStart::failureText(e);
    }
    QVERIFY2(error.contains(QStringLiteral("folder this start was made in cannot be found")),
             qPrintable(error));
    QDir::setCurrent(QFile::decodeName(before));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::close(pageFd);
    ::close(goneFd);
}

// A page given as a pipe: the later start reads it once and shows it in a window of its
// own, and the running window is left alone.
void TestHandoffWindow::pipedPageStaysWithItsStart()
{
    const QString a = m_files.filePath(QStringLiteral("a.htm"));
    startHolder();
    QVERIFY(handOver(a));
    QTRY_COMPARE(m_form->CurrentFile, a);
    const int updates = int(m_updates->count());

    const QByteArray fifo = QFile::encodeName(m_files.filePath(QStringLiteral("piped.htm")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    m_named = {fifo};
    // The writer sends the page once the later start opens the pipe, then leaves.
    std::thread writer([fifo] {
        for (int tries = 0; tries < 6000; ++tries) {
            const int out = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (out >= 0) {
                const char page[] = "<p>Piped page</p>";
                [[maybe_unused]] const ssize_t written = ::write(out, page, sizeof page - 1);
                ::close(out);
                return;
            }
            ::usleep(10000);
        }
    });
    ScriptedPrompts laterPrompts;
    SecondStart::Outcome outcome = startLater({"vorlin", fifo}, laterPrompts);
    QVERIFY(!outcome.exitCode);
    QVERIFY(!outcome.failure);
    TMainForm later(laterPrompts, outcome.shareMap.release());
    later.setCommandLine(QList<QByteArray>{"vorlin", fifo});
    later.FormCreate();
    writer.join();
    QCOMPARE(QByteArray::fromStdString(later.Memo1->bytes()), QByteArray("Piped page\r\n"));
    QCOMPARE(later.currentFileName(), fifo);
    QCOMPARE(laterPrompts.kinds(), QStringList());

    QTest::qWait(200);
    QCOMPARE(m_updates->count(), updates);
    QCOMPARE(m_form->CurrentFile, a);
    QCOMPARE(m_form->Memo1->bytes(), std::string("Page A\r\n"));
}

void TestHandoffWindow::cleanupNamed()
{
    // QTemporaryDir cannot remove what it cannot name.
    for (const QByteArray &name : std::exchange(m_named, {}))
        ::unlink(name.constData());
}

QTEST_MAIN(TestHandoffWindow)
#include "HandoffWindowTest.moc"
