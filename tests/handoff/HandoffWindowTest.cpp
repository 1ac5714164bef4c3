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
#include <memory>

namespace {
const QString MapName = QStringLiteral("PBShareMap-OIRCHSGOFAA");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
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

    void handedOverFileReplacesTheDocumentWithoutAsking();
    void sameNameTwiceChangesNothing();
    void emptyNameBeforeAndAfterAHandoff();
    void tooBigFileKeepsTheTextButTakesTheName();
    void unreadableFileKeepsEverything();
    void laterStartEndsAfterHandingOver();
    void laterStartCarriesOnWhenNobodyAnswers();
    void programHandsOverNamesMadeAbsolute_data();
    void programHandsOverNamesMadeAbsolute();

private:
    void startHolder();
    bool handOver(const QString &name);

    QTemporaryDir m_run;
    QTemporaryDir m_files;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<QSignalSpy> m_updates;
};

void TestHandoffWindow::initTestCase()
{
    QVERIFY(m_run.isValid() && m_files.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_run.path()));
    writeFile(m_files.filePath(QStringLiteral("a.htm")), "<p>Page <b>A</b></p>\r\n");
    writeFile(m_files.filePath(QStringLiteral("b.htm")), "<p>Page B</p>\r\n");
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

bool TestHandoffWindow::handOver(const QString &name)
{
    TPBShareMap later;
    later.setMapName(MapName);
    later.open();
    if (!later.alreadyRunning())
        qFatal("the list is not held");
    return later.setIfDifferent(m_form->HandoffKey, name);
}

void TestHandoffWindow::handedOverFileReplacesTheDocumentWithoutAsking()
{
    startHolder();
    m_form->Memo1->setBytes("unsaved typing");
    m_form->FileSaved = true;
    const QString page = m_files.filePath(QStringLiteral("a.htm"));

    QVERIFY(handOver(page));
    QTRY_COMPARE(m_form->CurrentFile, page);
    QCOMPARE(m_form->Memo1->bytes(), std::string("Page A\r\n"));
    QCOMPARE(m_form->StatusBar1Panel->text(), page);
    QVERIFY(!m_form->FileSaved);
    QCOMPARE(m_prompts->kinds(), QStringList());
}

void TestHandoffWindow::sameNameTwiceChangesNothing()
{
    startHolder();
    const QString a = m_files.filePath(QStringLiteral("a.htm"));
    QVERIFY(handOver(a));
    QTRY_COMPARE(m_form->CurrentFile, a);
    m_form->Memo1->setBytes("edited after the handoff");
    m_form->FileSaved = true;

    QVERIFY(!handOver(a));
    // The next real change arrives as the second update: the repeat raised none.
    QVERIFY(handOver(m_files.filePath(QStringLiteral("b.htm"))));
    QTRY_COMPARE(m_updates->count(), 2);
    QTRY_COMPARE(m_form->CurrentFile, m_files.filePath(QStringLiteral("b.htm")));
}

void TestHandoffWindow::emptyNameBeforeAndAfterAHandoff()
{
    startHolder();
    m_form->Memo1->setBytes("the window's own document");
    m_form->CurrentFile = QStringLiteral("/w/own.htm");

    // Before any handoff there is no entry to remove: the window is left alone.
    QVERIFY(!handOver(QString()));
    QVERIFY(handOver(m_files.filePath(QStringLiteral("a.htm"))));
    QTRY_COMPARE(m_updates->count(), 1);
    QTRY_COMPARE(m_form->Memo1->bytes(), std::string("Page A\r\n"));

    // After one, it removes the entry and empties the window, without a save prompt.
    m_form->Memo1->setBytes("edited");
    QVERIFY(handOver(QString()));
    QTRY_COMPARE(m_form->CurrentFile, QString());
    QCOMPARE(m_form->Memo1->bytes(), std::string());
    QCOMPARE(m_form->StatusBar1Panel->text(), QString());
    QCOMPARE(m_prompts->kinds(), QStringList());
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
    // The entry did change, so the next start with the same name changes nothing.
    QVERIFY(!handOver(unreadable));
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

QTEST_MAIN(TestHandoffWindow)
#include "HandoffWindowTest.moc"
