// Vorlin as a native Wayland client, on a headless weston that the test starts itself:
// the window opens, a later start hands its page over with its activation token, and
// closing keeps the place stored by a session that can place windows.

#include "../window/FormFixture.h"
#include "Weston.h"
#include "common/ChildProcesses.h"
#include "common/TestFiles.h"
#include "window/ByteTextEdit.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {
const QString Vorlin = QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin");
}

class WaylandTest : public QObject
{
    Q_OBJECT
public:
    WaylandTest(const Weston &weston, const QString &skipReason)
        : m_weston(weston), m_skipReason(skipReason)
    {
    }

private slots:
    void init();
    void cleanup();
    void closingKeepsTheStoredPlace_data();
    void closingKeepsTheStoredPlace();
    void windowOpensAndTakesAHandoff();

private:
    QProcess *start(const QStringList &arguments, const QByteArray &token);

    const Weston &m_weston;
    QString m_skipReason;
    QTemporaryDir m_run;
    QTemporaryDir m_files;
    ChildProcesses m_processes;
};

void WaylandTest::init()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no Wayland compositor: ") + m_skipReason));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
}

void WaylandTest::cleanup()
{
    endAll(m_processes);
}

QProcess *WaylandTest::start(const QStringList &arguments, const QByteArray &token)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_run.path());
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    if (token.isEmpty())
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    else
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromLatin1(token));
    process->setProcessEnvironment(env);
    process->setProgram(Vorlin);
    process->setArguments(arguments);
    process->setWorkingDirectory(m_files.path());
    process->start();
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// Size, font and toolbar style are kept; Left and Top, which a Wayland client cannot
// know, are not overwritten.
void WaylandTest::closingKeepsTheStoredPlace_data()
{
    QTest::addColumn<QByteArray>("place");
    QTest::newRow("on the screen") << QByteArray("Left=123\r\nTop=234\r\n");
    QTest::newRow("off the screen") << QByteArray("Left=-3000\r\nTop=5000\r\n");
    QTest::newRow("hex") << QByteArray("Left=0x20\r\nTop=$40\r\n");
}

void WaylandTest::closingKeepsTheStoredPlace()
{
    QFETCH(QByteArray, place);
    FormFixture f;
    const QByteArray ini = "[Vorlin]\r\n" + place +
                           "Width=500\r\nHeight=300\r\n"
                           "Font=Liberation Mono\r\nSize=9\r\nToolbar=0\r\n";
    QVERIFY(f.start(&ini));
    f.form->resize(700, 420);
    QFont font = f.form->Memo1->font();
    font.setPointSize(14);
    f.form->Memo1->setFont(font);
    f.form->FlatToolbar = true;
    QVERIFY(f.form->close());
    const QByteArray written = FormFixture::readAll(f.iniPath());
    QVERIFY2(written.contains("\r\n" + place), written.constData());
    QVERIFY2(written.contains("\r\nSize=14\r\n"), written.constData());
    QVERIFY2(written.contains("\r\nToolbar=1\r\n"), written.constData());
    QVERIFY2(!written.contains("Width=500\r\n"), written.constData());
}

void WaylandTest::windowOpensAndTakesAHandoff()
{
    QVERIFY(m_run.isValid() && m_files.isValid());
    writeFixture(m_files.filePath(QStringLiteral("a.htm")), "<p>A</p>\r\n");
    writeFixture(m_files.filePath(QStringLiteral("b.htm")), "<p>B</p>\r\n");
    QProcess *window = start({QStringLiteral("a.htm")}, {});
    // The protocol log shows the window's surface configured and given its first picture.
    // libwayland writes an object as interface@id up to 1.22 and as interface#id since 1.23.
    const QRegularExpression configured(QStringLiteral(R"(xdg_surface[@#]\d+\.ack_configure\()"));
    const QRegularExpression attached(QStringLiteral(R"(\.attach\(wl_buffer[@#]\d+)"));
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += window->readAllStandardError(),
                              configured.match(QString::fromLatin1(log)).hasMatch() &&
                                  attached.match(QString::fromLatin1(log)).hasMatch()),
                             60000);

    QProcess *later = start({QStringLiteral("b.htm")}, "token-of-the-later-start");
    QVERIFY(later->waitForFinished(60000));
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(window->state(), QProcess::Running);
    // The window asks to be activated with the later start's token where the compositor
    // offers xdg-activation.
    if (!log.contains("\"xdg_activation_v1\""))
        QSKIP("this compositor offers no xdg_activation_v1 (weston 10 and 14 do not)");
    QTRY_VERIFY_WITH_TIMEOUT((log += window->readAllStandardError(),
                              log.contains(".activate(\"token-of-the-later-start\"")),
                             30000);
}

int main(int argc, char *argv[])
{
    Weston weston;
    QString skipReason;
    if (weston.start()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        // The test's own window draws into shared memory: Mesa's EGL driver, where one is
        // installed, is unloaded at exit with allocations that LeakSanitizer can neither
        // name nor have suppressed.
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "shm");
        // A full path: the test keeps its own runtime folder.
        qputenv("WAYLAND_DISPLAY",
                QFile::encodeName(weston.runtimeDir() + QLatin1Char('/') + weston.socket()));
    } else {
        skipReason = weston.error();
    }
    QApplication app(argc, argv);
    WaylandTest test(weston, skipReason);
    return QTest::qExec(&test, argc, argv);
}

#include "WaylandTest.moc"
