#include "common/ChildProcesses.h"
#include "common/WaitUntil.h"
#include "window/XServer.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <vector>

// A later start that hands its file to the running window, as the user meets it: it
// ends without building a window of its own, and still reports a page it could not
// have loaded. The running window is on another display than the later start, so that
// the later start's boxes are the only windows on its X server.
namespace {
const QString MapName = QStringLiteral("PBShareMap-OIRCHSGOFAA");
const QString Vorlin = QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin");
constexpr int StartTimeoutMs = 60000; // sanitizers on a loaded machine

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray settings(int left, int top, int width, int height)
{
    return QStringLiteral("[Vorlin]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
        .arg(left)
        .arg(top)
        .arg(width)
        .arg(height)
        .toLatin1();
}
} // namespace

class SecondStartTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void handedOverStartBuildsNoWindow();
    void tooBigFileIsReportedWhereTheSettingsSay_data();
    void tooBigFileIsReportedWhereTheSettingsSay();
    void unreadableFileIsReported();
    void pipedPageOpensItsOwnWindow();

private:
    QProcess *start(const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &extra = {});
    // Starts the running window (offscreen) and waits until it takes later starts.
    bool startHolder();
    // The one top-level window the X server shows for a client, once it is there.
    quint64 shownWindow();

    std::unique_ptr<QTemporaryDir> m_run;
    std::unique_ptr<QTemporaryDir> m_files;
    // The later start's own copy of the program, with its settings file beside it.
    QString m_program;
    std::unique_ptr<XServer> m_x;
    ChildProcesses m_processes;
};

void SecondStartTest::init()
{
    m_run = std::make_unique<QTemporaryDir>();
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_run->isValid() && m_files->isValid());
    writeFile(m_files->filePath(QStringLiteral("small.htm")), "<p>small</p>");
    writeFile(m_files->filePath(QStringLiteral("big.htm")), QByteArray(20001, 'x'));
    m_program = m_files->filePath(QStringLiteral("vorlin"));
    QVERIFY(QFile::copy(Vorlin, m_program));
    QVERIFY(startHolder());
}

void SecondStartTest::cleanup()
{
    endAll(m_processes);
    m_x.reset();
}

QProcess *SecondStartTest::start(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &extra)
{
    return startProgram(m_processes, program, arguments, m_files->path(), m_run->path(), extra,
                        QProcess::ForwardedChannels);
}

bool SecondStartTest::startHolder()
{
    QProcess *holder = start(Vorlin, {QStringLiteral("small.htm")});
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && holder->state() != QProcess::NotRunning) {
        QLocalSocket probe;
        probe.connectToServer(m_run->filePath(MapName));
        if (probe.waitForConnected(1000))
            return true;
        QTest::qWait(50);
    }
    return false;
}

quint64 SecondStartTest::shownWindow()
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-display"), QString::fromLatin1(m_x->display()),
                QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(30000))
        return 0;
    // The program's shown windows carry its window class.
    const auto match =
        QRegularExpression(QStringLiteral("(0x[0-9a-f]+) \"[^\"]*\": \\(\"vorlin\" \"vorlin\"\\)"))
            .match(QString::fromLatin1(tree.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

void SecondStartTest::handedOverStartBuildsNoWindow()
{
    // A window would read its settings first: here that would wait for a writer forever.
    const QByteArray ini = QFile::encodeName(m_files->filePath(QStringLiteral("vorlin.ini")));
    QVERIFY(::mkfifo(ini.constData(), 0600) == 0);
    for (const QString &page : {QStringLiteral("small.htm"), QString()}) {
        QProcess *later = start(m_program, page.isEmpty() ? QStringList() : QStringList{page});
        QVERIFY(later->waitForFinished(StartTimeoutMs));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
    }
}

void SecondStartTest::tooBigFileIsReportedWhereTheSettingsSay_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QPoint>("topLeft"); // -1: centred along that axis

    QTest::newRow("stored bounds") << settings(100, 200, 600, 400) << QPoint(350, 370);
    QTest::newRow("defaults") << QByteArray() << QPoint(20 + 290 - 50, 50 + 185 - 30);
    // A negative coordinate is not applied: the box stays where it was put along that axis.
    QTest::newRow("left of the screen") << settings(-900, 100, 600, 400) << QPoint(-1, 270);
}

void SecondStartTest::tooBigFileIsReportedWhereTheSettingsSay()
{
    QFETCH(QByteArray, ini);
    QFETCH(QPoint, topLeft);
    m_x = std::make_unique<XServer>();
    if (!m_x->start())
        QSKIP(qPrintable(m_x->error()));
    if (!ini.isEmpty())
        writeFile(m_files->filePath(QStringLiteral("vorlin.ini")), ini);
    QProcessEnvironment onX;
    onX.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    onX.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    QProcess *later = start(m_program, {QStringLiteral("big.htm")}, onX);

    quint64 box = 0;
    waitUntil([&] { return (box = shownWindow()) != 0 || later->state() == QProcess::NotRunning; },
              StartTimeoutMs);
    QVERIFY2(box, later->state() == QProcess::NotRunning
                      ? "the later start ended without showing the message"
                      : "the later start showed no message in time");
    QRect frame;
    const QRect screen(0, 0, 1280, 1024);
    // The frame goes where the settings say, once the window manager has put it there.
    const bool placed = waitUntil(
        [&] {
            frame = m_x->frameOf(box);
            return (topLeft.x() < 0 ? frame.x() >= 0 : frame.x() == topLeft.x()) &&
                   (topLeft.y() < 0 ? frame.y() >= 0 : frame.y() == topLeft.y());
        },
        StartTimeoutMs);
    QVERIFY2(placed,
             qPrintable(QStringLiteral("the frame stayed at %1,%2").arg(frame.x()).arg(frame.y())));
    QVERIFY(screen.contains(frame.topLeft()));
    QCOMPARE(later->state(), QProcess::Running); // the box waits for the user
}

void SecondStartTest::unreadableFileIsReported()
{
    m_x = std::make_unique<XServer>();
    if (!m_x->start())
        QSKIP(qPrintable(m_x->error()));
    // Were this the too-big message, it would go to the top-left corner.
    writeFile(m_files->filePath(QStringLiteral("vorlin.ini")), settings(0, 0, 100, 60));
    QProcessEnvironment onX;
    onX.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    onX.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    // Another process's memory: the later start may not read it, or reading it fails.
    QProcess *later = start(
        m_program, {QStringLiteral("/proc/%1/mem").arg(QCoreApplication::applicationPid())}, onX);

    quint64 box = 0;
    waitUntil([&] { return (box = shownWindow()) != 0 || later->state() == QProcess::NotRunning; },
              StartTimeoutMs);
    QVERIFY2(box, later->state() == QProcess::NotRunning
                      ? "the later start ended without showing the error"
                      : "the later start showed no error in time");
    // The error box is not placed from the settings (the too-big message would be at 0,0).
    QRect frame;
    const bool placed = waitUntil(
        [&] {
            frame = m_x->frameOf(box);
            return frame.x() > 0 && frame.y() > 0;
        },
        StartTimeoutMs);
    QVERIFY2(placed,
             qPrintable(QStringLiteral("the frame stayed at %1,%2").arg(frame.x()).arg(frame.y())));
    QCOMPARE(later->state(), QProcess::Running);
}

// `vorlin <(curl …)`: the name means something in the later start only, so the later start
// shows the page in a window of its own instead of handing the running window a name it
// cannot open.
void SecondStartTest::pipedPageOpensItsOwnWindow()
{
    m_x = std::make_unique<XServer>();
    if (!m_x->start())
        QSKIP(qPrintable(m_x->error()));
    QProcessEnvironment onX;
    onX.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    onX.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
    QProcess *later = start(
        QStringLiteral("/bin/bash"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" <(printf '<p>piped</p>')"), m_program},
        onX);

    quint64 window = 0;
    waitUntil(
        [&] { return (window = shownWindow()) != 0 || later->state() == QProcess::NotRunning; },
        StartTimeoutMs);
    QVERIFY2(window, "the later start ended without a window of its own");
    // The main window at its default size, not a box.
    QVERIFY2(waitUntil([&] { return m_x->frameOf(window).width() >= 500; }, StartTimeoutMs),
             "the later start's window is not its main window");
    QCOMPARE(later->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(SecondStartTest)
#include "SecondStartTest.moc"
