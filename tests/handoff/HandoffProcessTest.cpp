#include "common/ChildProcesses.h"
#include "handoff/HandoffEndpoint.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Real starts of the program meeting each other, including the ways a running instance
// can fail them: killed, stopped, flooded, or belonging to another user.
namespace {
const QString MapName = QStringLiteral("PBShareMap-OIRCHSGOFAA");
const QString Vorlin = QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin");
constexpr int StartTimeoutMs = 60000; // sanitizers on a loaded machine

int openFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

class TestHandoffProcess : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void killedHolderLeavesNothingInTheWay();
    void simultaneousStartsLeaveOneWindow();
    void startWithQtOptionsHandsOver_data();
    void startWithQtOptionsHandsOver();
    void hungHolderMakesTheNextStartGiveUp();
    void silentAndGarbageClientsCostNothing();
    void anotherUsersRequestIsIgnored();
    void requestGivenUpOnIsNotCarriedOutLater();
    void holderKeepsListeningWhenOutOfFiles();

private:
    QProcess *start(const QStringList &arguments, const QString &program = Vorlin,
                    const QProcessEnvironment &extra = {});
    // The process holds the list and takes connections.
    bool holds(const QProcess *process, const QString &runFolder) const;
    bool handsOver(const QStringList &arguments);
    // Sends a request as a later start would and returns the holder's answer.
    char ask(const QByteArray &value);

    std::unique_ptr<QTemporaryDir> m_run;
    std::unique_ptr<QTemporaryDir> m_files;
    ChildProcesses m_processes;
};

void TestHandoffProcess::init()
{
    m_run = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_run->isValid() && m_files->isValid());
    writeFile(m_files->filePath(QStringLiteral("a.htm")), "<p>A</p>");
    writeFile(m_files->filePath(QStringLiteral("b.htm")), "<p>B</p>");
}

void TestHandoffProcess::cleanup()
{
    endAll(m_processes);
}

QProcess *TestHandoffProcess::start(const QStringList &arguments, const QString &program,
                                    const QProcessEnvironment &extra)
{
    return startProgram(m_processes, program, arguments, m_files->path(), m_run->path(), extra);
}

bool TestHandoffProcess::holds(const QProcess *process, const QString &runFolder) const
{
    if (process->state() != QProcess::Running)
        return false;
    QFile lock(runFolder + QLatin1Char('/') + MapName + QStringLiteral(".lock"));
    if (!lock.open(QIODevice::ReadOnly) ||
        lock.readLine().trimmed().toLongLong() != process->processId())
        return false;
    QLocalSocket probe;
    probe.connectToServer(runFolder + QLatin1Char('/') + MapName);
    return probe.waitForConnected(1000);
}

bool TestHandoffProcess::handsOver(const QStringList &arguments)
{
    QProcess *later = start(arguments);
    if (!later->waitForFinished(StartTimeoutMs)) {
        qWarning("a later start did not end");
        return false;
    }
    return later->exitStatus() == QProcess::NormalExit && later->exitCode() == 0;
}

void TestHandoffProcess::killedHolderLeavesNothingInTheWay()
{
    QProcess *first = start({});
    QTRY_VERIFY_WITH_TIMEOUT(holds(first, m_run->path()), StartTimeoutMs);
    ::kill(pid_t(first->processId()), SIGKILL);
    QVERIFY(first->waitForFinished(10000));
    // It left its lock and its socket behind...
    QVERIFY(QFile::exists(m_run->filePath(MapName)));
    QVERIFY(QFile::exists(m_run->filePath(MapName + QStringLiteral(".lock"))));

    // ...and the next start still becomes the running window and serves later ones.
    QProcess *next = start({QStringLiteral("a.htm")});
    QTRY_VERIFY_WITH_TIMEOUT(holds(next, m_run->path()), StartTimeoutMs);
    QVERIFY(handsOver({QStringLiteral("b.htm")}));
    QCOMPARE(next->state(), QProcess::Running);
}

void TestHandoffProcess::simultaneousStartsLeaveOneWindow()
{
    constexpr int Starts = 20;
    QList<QProcess *> starts;
    for (int i = 0; i < Starts; ++i)
        starts.append(start(i % 2 ? QStringList{QStringLiteral("a.htm")} : QStringList{}));
    const auto ended = [&] {
        return std::count_if(starts.begin(), starts.end(),
                             [](QProcess *p) { return p->state() == QProcess::NotRunning; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(ended() >= Starts - 1, 3 * StartTimeoutMs);

    QProcess *window = nullptr;
    for (QProcess *process : starts) {
        if (process->state() != QProcess::NotRunning) {
            window = process;
            continue;
        }
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(holds(window, m_run->path()), StartTimeoutMs);
    QVERIFY(handsOver({QStringLiteral("b.htm")}));
}

// Qt's own options are Qt's: the page handed over is the one named after them, and the
// start ends as any other that hands over.
void TestHandoffProcess::startWithQtOptionsHandsOver_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("a style") << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion")};
    QTest::newRow("an option without a value") << QStringList{QStringLiteral("-reverse")};
    QTest::newRow("the platform, and a window geometry")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                       QStringLiteral("-qwindowgeometry"), QStringLiteral("300x200+10+10")};
}

void TestHandoffProcess::startWithQtOptionsHandsOver()
{
    QFETCH(QStringList, options);
    const QByteArray b = QFile::encodeName(QDir(m_files->path()).canonicalPath()) + "/b.htm";
    QProcess *first = start({QStringLiteral("a.htm")});
    QTRY_VERIFY_WITH_TIMEOUT(holds(first, m_run->path()), StartTimeoutMs);

    QVERIFY(handsOver(options + QStringList{QStringLiteral("b.htm")}));
    // The running window has b.htm by its absolute name: the same name is no news.
    QCOMPARE(ask(b), 'U');
    QCOMPARE(first->state(), QProcess::Running);
}

void TestHandoffProcess::hungHolderMakesTheNextStartGiveUp()
{
    QProcess *first = start({});
    QTRY_VERIFY_WITH_TIMEOUT(holds(first, m_run->path()), StartTimeoutMs);
    ::kill(pid_t(first->processId()), SIGSTOP);

    QProcess *later = start({QStringLiteral("a.htm")});
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    // It says why on its error output (and in a box), then opens the file itself.
    QTRY_VERIFY_WITH_TIMEOUT(
        (said += later->readAllStandardError()).contains("did not answer within 3 seconds"),
        StartTimeoutMs);
    QVERIFY2(said.contains("so it opens in a new window"), said.constData());
    QVERIFY(later->state() == QProcess::Running);
    qInfo("gave up after %lld ms", clock.elapsed());
}

void TestHandoffProcess::silentAndGarbageClientsCostNothing()
{
    QProcess *holder = start({});
    QTRY_VERIFY_WITH_TIMEOUT(holds(holder, m_run->path()), StartTimeoutMs);
    QVERIFY(handsOver({QStringLiteral("a.htm")}));
    QTRY_VERIFY_WITH_TIMEOUT(openFiles(holder->processId()) > 0, 10000);
    const int filesBefore = openFiles(holder->processId());

    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < 30; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(m_run->filePath(MapName));
        QVERIFY(silent.back()->waitForConnected(10000));
    }
    for (const QByteArray &bad : {QByteArray("GET / HTTP/1.0\r\n\r\n"),
                                  QByteArray("\x7f\xff\xff\xff", 4) + QByteArray(65536, 'x')}) {
        QLocalSocket garbage;
        garbage.connectToServer(m_run->filePath(MapName));
        QVERIFY(garbage.waitForConnected(10000));
        garbage.write(bad);
        garbage.waitForBytesWritten(1000);
        QVERIFY(garbage.state() == QLocalSocket::UnconnectedState ||
                garbage.waitForDisconnected(StartTimeoutMs));
        QCOMPARE(garbage.readAll(), QByteArray());
    }
    // The silent ones do not keep a later start waiting...
    QVERIFY(handsOver({QStringLiteral("b.htm")}));
    // ...and are dropped after a while, leaving the holder as it was.
    for (const auto &socket : silent) {
        QVERIFY(socket->state() == QLocalSocket::UnconnectedState ||
                socket->waitForDisconnected(StartTimeoutMs));
    }
    // (The count taken before may still include the last handoff's connection.)
    QTRY_VERIFY_WITH_TIMEOUT(openFiles(holder->processId()) <= filesBefore, 10000);
    QCOMPARE(holder->state(), QProcess::Running);
}

void TestHandoffProcess::anotherUsersRequestIsIgnored()
{
    constexpr uid_t Nobody = 65534;
    if (::geteuid() != 0)
        QSKIP("needs root to run a process as another user");

    // The other user's own copy of the program, its runtime folder and a page it may read.
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/vorlin-other-XXXXXX"));
    QVERIFY(shared.isValid());
    QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
    const QString program = shared.filePath(QStringLiteral("vorlin"));
    QVERIFY(QFile::copy(Vorlin, program));
    const QString suppressions = shared.filePath(QStringLiteral("lsan.supp"));
    QVERIFY(QFile::copy(QStringLiteral(VORLIN_SOURCE_DIR "/tests/lsan.supp"), suppressions));
    const QString run = shared.filePath(QStringLiteral("run"));
    QVERIFY(::mkdir(QFile::encodeName(run).constData(), 0700) == 0);
    QVERIFY(::chown(QFile::encodeName(run).constData(), Nobody, Nobody) == 0);
    const QString page = shared.filePath(QStringLiteral("page.htm"));
    writeFile(page, "<p>page</p>");
    QFile::setPermissions(page, QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                       QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);

    QProcessEnvironment asNobody;
    asNobody.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    asNobody.insert(QStringLiteral("HOME"), shared.path());
    asNobody.insert(QStringLiteral("LSAN_OPTIONS"),
                    QStringLiteral("suppressions=%1:print_suppressions=0").arg(suppressions));
    const QStringList setpriv{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")};
    QProcess *holder = start(setpriv + QStringList{program}, QStringLiteral("setpriv"), asNobody);
    QTRY_VERIFY_WITH_TIMEOUT(holds(holder, run) || holder->state() == QProcess::NotRunning,
                             StartTimeoutMs);
    QVERIFY2(holds(holder, run), holder->readAllStandardError().constData());

    // This process (root) can reach the other user's socket, but gets no answer.
    QLocalSocket intruder;
    intruder.connectToServer(run + QLatin1Char('/') + MapName);
    QVERIFY(intruder.waitForConnected(10000));
    intruder.write(vorlin::handoff::encodeRequest({QString(), QFile::encodeName(page), {}}));
    QVERIFY(intruder.state() == QLocalSocket::UnconnectedState ||
            intruder.waitForDisconnected(StartTimeoutMs));
    QCOMPARE(intruder.readAll(), QByteArray());

    // The holder's own user sets the same name: a change, so the intruder changed nothing.
    const QString probe = QStringLiteral("import socket,struct,sys\n"
                                         "s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])\n"
                                         "f=lambda b: struct.pack('>I',len(b))+b\n"
                                         "body=b'\\x01'+f(b'')+f(sys.argv[2].encode())+f(b'')\n"
                                         "s.sendall(f(body)); a=s.recv(1); s.sendall(b'K')\n"
                                         "print(a.decode() if a else 'closed')\n");
    for (const char *expected : {"C", "U"}) {
        QProcess *own =
            start(setpriv + QStringList{QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                                        probe, run + QLatin1Char('/') + MapName, page},
                  QStringLiteral("setpriv"), asNobody);
        QVERIFY(own->waitForFinished(StartTimeoutMs));
        QVERIFY2(own->exitCode() == 0, own->readAllStandardError().constData());
        QCOMPARE(own->readAllStandardOutput().trimmed(), QByteArray(expected));
    }
    QCOMPARE(holder->state(), QProcess::Running);
}

char TestHandoffProcess::ask(const QByteArray &value)
{
    QLocalSocket socket;
    socket.connectToServer(m_run->filePath(MapName));
    if (!socket.waitForConnected(10000))
        return 0;
    socket.write(vorlin::handoff::encodeRequest({QString(), value, {}}));
    char answer = 0;
    while (socket.bytesAvailable() < 1 && socket.waitForReadyRead(StartTimeoutMs)) {
    }
    if (!socket.getChar(&answer))
        return 0;
    socket.write(&vorlin::handoff::Confirmation, 1);
    socket.waitForBytesWritten(10000);
    return answer;
}

void TestHandoffProcess::requestGivenUpOnIsNotCarriedOutLater()
{
    const QByteArray a = QFile::encodeName(QDir(m_files->path()).canonicalPath()) + "/a.htm";
    QProcess *first = start({});
    QTRY_VERIFY_WITH_TIMEOUT(holds(first, m_run->path()), StartTimeoutMs);
    QVERIFY(handsOver({QStringLiteral("b.htm")}));
    ::kill(pid_t(first->processId()), SIGSTOP);

    // The later start gives up and shows the page in a window of its own...
    QProcess *later = start({QStringLiteral("a.htm")});
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += later->readAllStandardError()).contains("did not answer"),
                             StartTimeoutMs);
    QCOMPARE(later->state(), QProcess::Running);

    // ...so the first, once resumed, does not take it over: a.htm is still news to it
    // (its connections are served in order, so the stale one has been read by now).
    ::kill(pid_t(first->processId()), SIGCONT);
    QCOMPARE(ask(a), 'C');
    // (And that is the very name a start hands over.)
    QVERIFY(handsOver({QStringLiteral("b.htm")}));
    QVERIFY(handsOver({QStringLiteral("a.htm")}));
    QCOMPARE(ask(a), 'U');
    QCOMPARE(first->state(), QProcess::Running);
}

void TestHandoffProcess::holderKeepsListeningWhenOutOfFiles()
{
    // A holder allowed few open files, and far more connections held open at once than
    // that (before, accepting failed with EMFILE and the holder stopped listening).
    constexpr int Files = 128;
    QProcess *holder =
        start({QStringLiteral("--nofile=%1").arg(Files), Vorlin}, QStringLiteral("prlimit"));
    QTRY_VERIFY_WITH_TIMEOUT(holds(holder, m_run->path()), StartTimeoutMs);
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < 3 * Files; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(m_run->filePath(MapName));
        QVERIFY(flood.back()->waitForConnected(10000));
    }
    // The holder keeps only so many of them (the oldest go first).
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(flood.begin(), flood.end(),
                                           [](const auto &socket) {
                                               return socket->state() ==
                                                          QLocalSocket::UnconnectedState ||
                                                      socket->waitForDisconnected(0);
                                           }) >= Files,
                             StartTimeoutMs);
    QVERIFY(openFiles(holder->processId()) < Files);

    // A start is still served while the flood lasts, and after it.
    QVERIFY(handsOver({QStringLiteral("a.htm")}));
    flood.clear();
    QVERIFY(handsOver({QStringLiteral("b.htm")}));
    QVERIFY(holds(holder, m_run->path()));
}

QTEST_GUILESS_MAIN(TestHandoffProcess)
#include "HandoffProcessTest.moc"
