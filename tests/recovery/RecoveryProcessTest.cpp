// The real program under its own X server, typed into as a user types (xdotool), then
// ended the ways nobody asks about: its text must be in its copy, and the next start must
// offer it and show it byte for byte.

#include "common/ChildProcesses.h"
#include "common/TestFiles.h"
#include "recovery/RecoveryCopy.h"
#include "window/XServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {
const QString Vorlin = QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin");
constexpr int StartTimeoutMs = 60000; // sanitizers on a loaded machine
// Plain ASCII, so the keys typed and the bytes expected in the copy are the same in UTF-8 and
// windows-1252.
const QByteArray Typed = "typed, not saved";
} // namespace

class RecoveryProcessTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unaskedEndKeepsTypedText_data();
    void unaskedEndKeepsTypedText();
    void runningWindowsCopyIsNotOffered();

private:
    QProcess *start(const QStringList &arguments, const QString &runFolder);
    QString runFolder(const QString &name);
    // Must match the XDG_STATE_HOME that start() sets, or the tests would look for copies in the
    // wrong place.
    QString copyFolder() const { return m_dir->filePath(QStringLiteral("state/vorlin")); }
    QStringList copies() const;
    // The windows the process shows: its main window, and a box while one is open.
    QStringList windowsOf(const QProcess *process);
    QByteArray xdotool(const QStringList &arguments);
    void typeInto(const QProcess *process);
    qint64 lockHolder(const QString &copy) const;

    XServer m_x;
    std::unique_ptr<QTemporaryDir> m_dir;
    ChildProcesses m_processes;
};

void RecoveryProcessTest::initTestCase()
{
    // A skip here skips every test of the class.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("xdotool is not installed");
}

void RecoveryProcessTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The test expects these words at the start of the copy, with the typed text after them.
    QVERIFY(writeAll(m_dir->filePath(QStringLiteral("page.htm")), "<p>The page's own text.</p>"));
    QVERIFY2(m_x.start(), qPrintable(m_x.error()));
}

void RecoveryProcessTest::cleanup()
{
    // The processes go first, while their display still exists. After the "display" row the server
    // may already have been stopped by the test itself.
    endAll(m_processes);
    m_x.stop();
}

QString RecoveryProcessTest::runFolder(const QString &name)
{
    const QString folder = m_dir->filePath(name);
    QDir().mkpath(folder);
    // mkpath leaves the mode to the umask, while a runtime folder has to be open to its owner
    // alone.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// Starts within one test share the state folder, so a later one finds the copies of an earlier
// one. The runtime folder is the caller's choice, and a different one keeps two starts apart.
QProcess *RecoveryProcessTest::start(const QStringList &arguments, const QString &runFolder)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x.display()));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir->filePath(QStringLiteral("state")));
    return startProgram(m_processes, Vorlin, arguments, m_dir->path(), runFolder, env);
}

QStringList RecoveryProcessTest::copies() const
{
    // The pattern passes over the locks, whose names end in ".copy.lock". A folder not made yet
    // gives an empty list, so callers may poll before the program has written anything.
    QStringList names = QDir(copyFolder()).entryList({QStringLiteral("*.copy")}, QDir::Files);
    for (QString &name : names)
        name = QDir(copyFolder()).filePath(name);
    return names;
}

QByteArray RecoveryProcessTest::xdotool(const QStringList &arguments)
{
    return m_x.xdotool(arguments);
}

QStringList RecoveryProcessTest::windowsOf(const QProcess *process)
{
    return m_x.windowsOf(process->processId());
}

void RecoveryProcessTest::typeInto(const QProcess *process)
{
    // Exactly one window means that the main window is up and no box covers it.
    QTRY_COMPARE_WITH_TIMEOUT(windowsOf(process).size(), 1, StartTimeoutMs);
    const QString window = windowsOf(process).first();
    // The typing below names no window and goes to whichever has the focus, so the activation must
    // be complete before it starts.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool(
        {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+End")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
             QString::fromLatin1(Typed)});
}

// The first line of the lock file is the holder's process number. A missing lock gives -1 and an
// unreadable number gives 0, neither of which matches a running process.
qint64 RecoveryProcessTest::lockHolder(const QString &copy) const
{
    QFile lock(copy + QStringLiteral(".lock"));
    if (!lock.open(QIODevice::ReadOnly))
        return -1;
    return lock.readLine().trimmed().toLongLong();
}

void RecoveryProcessTest::unaskedEndKeepsTypedText_data()
{
    QTest::addColumn<QString>("end");
    // In the first three rows nothing waits for a copy, so the program must write it while ending.
    // SIGKILL cannot be caught, so there the copy must already be on the disk.
    QTest::newRow("SIGTERM at once") << "SIGTERM";
    QTest::newRow("SIGHUP at once") << "SIGHUP";
    QTest::newRow("X server killed at once") << "display";
    QTest::newRow("kill -9 after the delay") << "SIGKILL";
}

void RecoveryProcessTest::unaskedEndKeepsTypedText()
{
    QFETCH(QString, end);
    QProcess *first = start({QStringLiteral("page.htm")}, runFolder(QStringLiteral("run1")));
    typeInto(first);
    const auto pid = pid_t(first->processId());
    if (end == QLatin1String("SIGTERM")) {
        ::kill(pid, SIGTERM);
    } else if (end == QLatin1String("SIGHUP")) {
        ::kill(pid, SIGHUP);
    } else if (end == QLatin1String("display")) {
        m_x.stop();
    } else {
        // Waits for the copy that the program writes unasked some time after typing.
        QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 10000);
        ::kill(pid, SIGKILL);
    }
    QVERIFY(first->waitForFinished(StartTimeoutMs));
    // "SIGH" matches SIGHUP but not SIGKILL. Only the two signals the program can answer must lead
    // to an orderly exit with status 0; how it ends in the other rows is left open.
    if (end.startsWith(QLatin1String("SIGH")) || end == QLatin1String("SIGTERM")) {
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
    }
    QCOMPARE(copies().size(), 1);
    const QString left = copies().first();
    const std::optional<vorlin::recovery::Copy> copy = vorlin::recovery::decode([&] {
        QFile file(left);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    QVERIFY(copy);
    QVERIFY2(copy->text.endsWith(Typed), copy->text.constData());
    // The copy holds the page's text without its markup: the file starts with "<p>", the copy does
    // not.
    QVERIFY2(copy->text.startsWith("The page's own text."), copy->text.constData());
    // The program was given only "page.htm", but the copy must name the full path, since the next
    // start may run in another folder.
    QCOMPARE(copy->pageName, QFile::encodeName(m_dir->filePath(QStringLiteral("page.htm"))));

    // The next start offers it: it takes up the copy and shows the box...
    if (end == QLatin1String("display"))
        QVERIFY2(m_x.start(), qPrintable(m_x.error()));
    // Started without a page, so any text it shows can only come from the copy.
    QProcess *next = start({}, runFolder(QStringLiteral("run2")));
    QTRY_COMPARE_WITH_TIMEOUT(windowsOf(next).size(), 2, StartTimeoutMs);
    // The lock passes to the new process while the box is still open, which keeps other starts
    // from offering the same copy.
    QCOMPARE(lockHolder(left), next->processId());
    // ...and Enter, "Show the text", makes it this window's unsaved text: its own copy
    // holds exactly those bytes, and the one left behind is gone.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(left), 10000);
    // There is no waiting here: once the old copy is gone the new one must already exist. This
    // holds the program to writing its own copy before discarding the old, so that the text is on
    // the disk at every moment.
    QCOMPARE(copies().size(), 1);
    QCOMPARE(lockHolder(copies().first()), next->processId());
    QFile shown(copies().first());
    QVERIFY(shown.open(QIODevice::ReadOnly));
    const std::optional<vorlin::recovery::Copy> taken = vorlin::recovery::decode(shown.readAll());
    QVERIFY(taken);
    QCOMPARE(taken->text, copy->text);
    QCOMPARE(taken->pageName, copy->pageName);
}

void RecoveryProcessTest::runningWindowsCopyIsNotOffered()
{
    QProcess *first = start({QStringLiteral("page.htm")}, runFolder(QStringLiteral("run1")));
    typeInto(first);
    // The copy must exist before the second start, or there would be nothing it could wrongly
    // offer.
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 10000);
    const QString copy = copies().first();

    // Another runtime folder: this start opens a window of its own beside the first.
    QProcess *second = start({}, runFolder(QStringLiteral("run2")));
    QTRY_COMPARE_WITH_TIMEOUT(windowsOf(second).size(), 1, StartTimeoutMs);
    // A box could open after the main window, so the count of one is checked again once it has had
    // time to appear.
    QTest::qWait(2000);
    QCOMPARE(windowsOf(second).size(), 1);
    // The second start must not have taken over the lock either, even without showing a box.
    QCOMPARE(lockHolder(copy), first->processId());
    QVERIFY(QFileInfo::exists(copy));
}

// The test itself needs no display; only the programs it starts connect to the X server.
QTEST_GUILESS_MAIN(RecoveryProcessTest)
#include "RecoveryProcessTest.moc"
