// The real program in an X session: a session manager of the test's own speaks XSMP with
// it over ICE (the one Qt's xcb platform joins when SESSION_MANAGER names it), while the
// test types into the window and answers its boxes as a user does (xdotool). Leave to end
// the session given while it carries on must not let a later close drop the typed text;
// a session that ends without leave to ask keeps that text in its recovery copy.

#include "common/ChildProcesses.h"
#include "common/TestFiles.h"
#include "recovery/RecoveryCopy.h"
#include "window/XServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {
const QString Vorlin = QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin");
constexpr int StartTimeoutMs = 60000; // sanitizers on a loaded machine
constexpr int AnswerTimeoutMs = 30000;
const QByteArray Typed = "typed, not saved";
} // namespace

class SessionManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sessionCarriesOnAfterLeave_data();
    void sessionCarriesOnAfterLeave();
    void sessionEndsAfterLeave();
    void sessionEndRefused();
    void sessionEndsWithoutLeaveToAsk();

private:
    // The program on its page, typed into, and registered with the session manager.
    QProcess *startTyped();
    void tell(const QByteArray &command);
    // Waits for the session manager to report `line`; the lines before it are dropped.
    bool heard(const QByteArray &line, int timeoutMs = AnswerTimeoutMs);
    QString managerLog() const;
    QStringList windowsOf(const QProcess *process);
    // Waits until the program shows `count` windows (2: a box is open); false once it ended.
    bool shows(const QProcess *program, int count);
    QByteArray xdotool(const QStringList &arguments);
    void activate(const QString &window);
    QStringList copies() const;
    QString copyFolder() const { return m_dir->filePath(QStringLiteral("state/vorlin")); }
    QString settingsFile() const { return m_dir->filePath(QStringLiteral("vorlin.ini")); }

    XServer m_x;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_manager;
    QByteArray m_sessionManager;
    QByteArray m_heard;   // not yet matched
    QByteArrayList m_log; // everything the session manager reported
    ChildProcesses m_processes;
};

void SessionManagerTest::initTestCase()
{
#ifndef SESSION_MANAGER_STAND_IN
    QSKIP("libSM and libICE were not found when building (Debian: libsm-dev libice-dev)");
#endif
    for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
}

void SessionManagerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeAll(m_dir->filePath(QStringLiteral("page.htm")), "<p>The page's own text.</p>"));
    // A program of its own, whose settings go beside it, in this test's folder.
    const QString program = m_dir->filePath(QStringLiteral("vorlin"));
    if (::link(QFile::encodeName(Vorlin).constData(), QFile::encodeName(program).constData()) != 0)
        QVERIFY(QFile::copy(Vorlin, program));
    QVERIFY2(m_x.start(), qPrintable(m_x.error()));

#ifdef SESSION_MANAGER_STAND_IN
    m_manager.setProgram(QStringLiteral(SESSION_MANAGER_STAND_IN));
    m_manager.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_heard.clear();
    m_log.clear();
    m_manager.start();
    QVERIFY2(m_manager.waitForStarted(StartTimeoutMs), qPrintable(m_manager.errorString()));
    QVERIFY2(heard("listening", StartTimeoutMs), qPrintable(managerLog()));
    m_sessionManager = m_log.last().mid(int(qstrlen("listening ")));
#endif
}

void SessionManagerTest::cleanup()
{
    endAll(m_processes);
    // The end of its input ends the session manager, which then removes its socket.
    m_manager.closeWriteChannel();
    m_manager.waitForFinished(10000);
    stopProcess(m_manager);
    m_x.stop();
}

QProcess *SessionManagerTest::startTyped()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x.display()));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir->filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("SESSION_MANAGER"), QString::fromLatin1(m_sessionManager));
    // No cookies: the session manager lets in any client of this host.
    env.insert(QStringLiteral("ICEAUTHORITY"), m_dir->filePath(QStringLiteral("ICEauthority")));
    const QString run = m_dir->filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess *process = startProgram(m_processes, m_dir->filePath(QStringLiteral("vorlin")),
                                     {QStringLiteral("page.htm")}, m_dir->path(), run, env);
    if (!process->waitForStarted(StartTimeoutMs))
        return nullptr;
    // Registered, and done with the save every new client is asked for.
    if (!heard("registered", StartTimeoutMs) || !heard("save-yourself-done success=1"))
        return nullptr;
    const QDeadlineTimer shown(StartTimeoutMs);
    while (windowsOf(process).size() != 1) {
        if (shown.hasExpired())
            return nullptr;
        QTest::qWait(200);
    }
    activate(windowsOf(process).first());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
             QString::fromLatin1(Typed)});
    return process;
}

void SessionManagerTest::tell(const QByteArray &command)
{
    m_manager.write(command + '\n');
    m_manager.waitForBytesWritten(AnswerTimeoutMs);
}

bool SessionManagerTest::heard(const QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (m_manager.canReadLine() || m_heard.contains('\n')) {
            m_heard += m_manager.readAll();
            const qsizetype end = m_heard.indexOf('\n');
            const QByteArray next = m_heard.left(end);
            m_heard.remove(0, end + 1);
            m_log.append(next);
            if (next.startsWith(line))
                return true;
        }
        if (deadline.hasExpired() || m_manager.state() != QProcess::Running)
            return false;
        m_manager.waitForReadyRead(200);
        m_heard += m_manager.readAll();
    }
}

QString SessionManagerTest::managerLog() const
{
    return QStringLiteral("the session manager reported: ") +
           QString::fromLatin1(m_log.join(" | ") + " | " + m_heard);
}

QByteArray SessionManagerTest::xdotool(const QStringList &arguments)
{
    return m_x.xdotool(arguments);
}

QStringList SessionManagerTest::windowsOf(const QProcess *process)
{
    return m_x.windowsOf(process->processId());
}

bool SessionManagerTest::shows(const QProcess *program, int count)
{
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    while (program->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (windowsOf(program).size() == count)
            return true;
        QTest::qWait(200);
    }
    return false;
}

void SessionManagerTest::activate(const QString &window)
{
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
}

QStringList SessionManagerTest::copies() const
{
    QStringList names = QDir(copyFolder()).entryList({QStringLiteral("*.copy")}, QDir::Files);
    for (QString &name : names)
        name = QDir(copyFolder()).filePath(name);
    return names;
}

void SessionManagerTest::sessionCarriesOnAfterLeave_data()
{
    // The user lets the session end, and it does not: a close afterwards asks again.
    QTest::addColumn<QByteArray>("save");
    QTest::addColumn<QByteArray>("carryOn"); // what the session manager says then, if anything
    QTest::newRow("checkpoint") << QByteArray("checkpoint any") << QByteArray();
    QTest::newRow("shutdown cancelled") << QByteArray("shutdown any") << QByteArray("cancel");
}

void SessionManagerTest::sessionCarriesOnAfterLeave()
{
    QFETCH(QByteArray, save);
    QFETCH(QByteArray, carryOn);
    QProcess *program = startTyped();
    QVERIFY2(program, qPrintable(managerLog()));
    const QString window = windowsOf(program).first();

    tell(save);
    QVERIFY2(heard("interact-request"), qPrintable(managerLog()));
    QVERIFY2(shows(program, 2), "no box asks");
    // No: the text need not be kept for this end of the session.
    xdotool({QStringLiteral("key"), QStringLiteral("n")});
    QVERIFY2(heard("interact-done cancel=0"), qPrintable(managerLog()));
    QVERIFY2(heard("save-yourself-done success=1"), qPrintable(managerLog()));
    QVERIFY2(shows(program, 1), "the box stays");
    if (!carryOn.isEmpty())
        tell(carryOn);

    // The user closes the window: the typed text is still unsaved, and the box asks.
    activate(window);
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    QVERIFY2(shows(program, 2), program->state() != QProcess::NotRunning
                                    ? "no box asks"
                                    : "the window closed without asking: the typed text is lost");
    // Cancel keeps the window and its text.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(shows(program, 1), "Cancel did not keep the window");
    // The session carries on with the window's text unsaved: the recovery copy holds it.
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, AnswerTimeoutMs);
}

void SessionManagerTest::sessionEndsAfterLeave()
{
    QProcess *program = startTyped();
    QVERIFY2(program, qPrintable(managerLog()));
    QFile::remove(settingsFile());

    tell("shutdown any");
    QVERIFY2(heard("interact-request"), qPrintable(managerLog()));
    QVERIFY2(shows(program, 2), "no box asks");
    xdotool({QStringLiteral("key"), QStringLiteral("n")});
    QVERIFY2(heard("interact-done cancel=0"), qPrintable(managerLog()));
    QVERIFY2(heard("save-yourself-done success=1"), qPrintable(managerLog()));

    // Die: the program ends without asking again, and nothing of the text is kept.
    tell("die");
    QVERIFY2(program->waitForFinished(AnswerTimeoutMs),
             "the program did not end: it asks again, or ignored the session manager");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QVERIFY(QFileInfo::exists(settingsFile()));
    QCOMPARE(copies(), QStringList());
}

void SessionManagerTest::sessionEndRefused()
{
    QProcess *program = startTyped();
    QVERIFY2(program, qPrintable(managerLog()));

    tell("shutdown any");
    QVERIFY2(heard("interact-request"), qPrintable(managerLog()));
    QVERIFY2(shows(program, 2), "no box asks");
    // Cancel: the user keeps the text, and the session manager hears that the session
    // may not end.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(heard("interact-done cancel=1"), qPrintable(managerLog()));
    QVERIFY2(shows(program, 1), "the box stays");
    tell("cancel");
    QTest::qWait(500);
    QCOMPARE(program->state(), QProcess::Running);
    QCOMPARE(windowsOf(program).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, AnswerTimeoutMs);
}

void SessionManagerTest::sessionEndsWithoutLeaveToAsk()
{
    QProcess *program = startTyped();
    QVERIFY2(program, qPrintable(managerLog()));
    QFile::remove(settingsFile());

    // Nothing may be asked: the program is done at once, its text kept in its copy.
    tell("shutdown none");
    QVERIFY2(heard("save-yourself-done success=1"), qPrintable(managerLog()));
    QVERIFY2(!m_log.contains("interact-request"), qPrintable(managerLog()));
    QCOMPARE(windowsOf(program).size(), 1);
    QVERIFY(QFileInfo::exists(settingsFile()));
    QCOMPARE(copies().size(), 1);
    const QString kept = copies().first();
    auto copyText = [&kept] {
        QFile file(kept);
        const std::optional<vorlin::recovery::Copy> copy = vorlin::recovery::decode(
            file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return copy ? copy->text : QByteArray("(no copy)");
    };
    QVERIFY2(copyText().endsWith(Typed), copyText().constData());
    QVERIFY2(copyText().startsWith("The page's own text."), copyText().constData());

    tell("die");
    QVERIFY2(program->waitForFinished(AnswerTimeoutMs),
             "the program did not end: it asks, or ignored the session manager");
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    QCOMPARE(copies(), QStringList{kept});
    QVERIFY2(copyText().endsWith(Typed), copyText().constData());
}

QTEST_GUILESS_MAIN(SessionManagerTest)
#include "SessionManagerTest.moc"
