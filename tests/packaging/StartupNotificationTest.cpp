// The startup-notification messages real starts of vorlin send, heard on the root window
// of a private X server: the launcher's busy cursor must stop for a first start and for a
// start that hands its file over.

#include "common/ChildProcesses.h"
#include "common/TestFiles.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <vector>
#include <xcb/xcb.h>

namespace {
const QString Vorlin = QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin");

// Collects the _NET_STARTUP_INFO messages sent to the root window.
class StartupListener
{
public:
    // Call once, after the server is up and before the first start to be heard, since messages
    // sent earlier are lost. xcb_connect returns an object even when it fails, so the destructor
    // releases it in that case too.
    bool connect(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // Startup messages are sent to the root window under the property-change mask, so a client
        // that selects this mask there receives them.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        // atom() waits for the server's reply, and the server handles a client's requests in
        // order, so the event mask above is in force once connect() returns.
        m_begin = atom("_NET_STARTUP_INFO_BEGIN");
        m_more = atom("_NET_STARTUP_INFO");
        xcb_flush(m_connection);
        return true;
    }
    ~StartupListener()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // Waits until `message` has arrived whole; every message heard so far stays in messages().
    bool waitFor(const QByteArray &message, int ms)
    {
        // Queued events are drained before the deadline is looked at, so even a wait of 0 ms
        // checks once. A message heard during an earlier wait counts as well, which is why the
        // tests use a different startup ID for each launch they wait for.
        const QDeadlineTimer deadline(ms);
        do {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                take(event);
                // The event belongs to the caller; take() has copied the bytes it needs by now.
                std::free(event);
            }
            if (m_messages.contains(message))
                return true;
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return false;
    }
    QList<QByteArray> messages() const { return m_messages; }

private:
    xcb_atom_t atom(const char *name)
    {
        // The 0 asks the server to create the atom if it does not exist yet, because the listener
        // starts before any program that would use it.
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }
    void take(xcb_generic_event_t *event)
    {
        // The top bit marks events sent by another client, as these are: a client message then
        // arrives as 0xA1 and is 0x21 once masked. Property changes on the root window come in
        // through the same mask and are dropped here.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return;
        auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
        if (message->format != 8 || (message->type != m_begin && message->type != m_more))
            return;
        // A new beginning discards whatever an unfinished message left behind.
        if (message->type == m_begin)
            m_partial.clear();
        const char *data = reinterpret_cast<const char *>(message->data.data8);
        const std::size_t length = strnlen(data, 20);
        m_partial.append(data, qsizetype(length));
        // A piece holds 20 bytes, and a NUL inside it ends the message. "remove:
        // ID=first-start_TIME100" has 30 bytes, so it comes as 20 and then 10. A text that fills
        // its last piece exactly is only complete after one more piece that starts with the NUL.
        if (length < 20) {
            m_messages.append(m_partial);
            m_partial.clear();
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_begin = XCB_ATOM_NONE;
    xcb_atom_t m_more = XCB_ATOM_NONE;
    QByteArray m_partial;
    // Not cleared between tests, so a failure can print what was heard since connect().
    QList<QByteArray> m_messages;
};
// A private X server without a window manager: Qt maps its windows all the same, and
// the messages go to the root window either way.
class Xvfb
{
public:
    ~Xvfb()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Waiting after the kill lets the server end before its QProcess is destroyed.
        m_process.kill();
        m_process.waitForFinished();
    }
    bool start()
    {
        // Runs in the child before Xvfb is executed: the kernel then kills the server when its
        // parent dies, so a test that is itself killed leaves no server behind.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // With -displayfd the server picks a free display number and writes it with a newline to
        // descriptor 1, its standard output. No number has to be chosen here that another server
        // might already use.
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        QByteArray number;
        const QDeadlineTimer deadline(60000);
        // The number may arrive in parts, so only the newline shows that it is whole: "99" and a
        // newline give the display ":99". Without the newline start() reports failure and the
        // display must not be used.
        while (!number.contains('\n') && !deadline.hasExpired() &&
               m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(200);
            number += m_process.readAllStandardOutput();
        }
        m_display = ':' + number.trimmed();
        return number.contains('\n');
    }
    QByteArray display() const { return m_display; }

private:
    QProcess m_process;
    QByteArray m_display;
};

// Gives an ID the form it has in a message, with quotes if it contains a space. Quotes and
// backslashes inside the ID are not escaped, so the argument must have none.
QByteArray messageValue(const QByteArray &id)
{
    return id.contains(' ') ? '"' + id + '"' : id;
}
} // namespace

class StartupNotificationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void firstStartCompletesItsLaunch();
    void handingOverCompletesTheLaunch_data();
    void handingOverCompletesTheLaunch();

private:
    QProcess *start(const QStringList &arguments, const QByteArray &startupId,
                    bool displayByOption = false);

    // Declared first and so destroyed last: the listener's connection is closed while its server
    // still exists.
    Xvfb m_x;
    StartupListener m_listener;
    QTemporaryDir m_run;
    QTemporaryDir m_files;
    ChildProcesses m_processes;
};

void StartupNotificationTest::initTestCase()
{
    QVERIFY2(m_x.start(), "Xvfb did not start");
    QVERIFY(m_listener.connect(m_x.display()));
    QVERIFY(m_run.isValid() && m_files.isValid());
    for (const char *name : {"a.htm", "b.htm", "c.htm"})
        writeFixture(m_files.filePath(QLatin1String(name)), "<p>page</p>\r\n");
}

// Runs after each data row, even a failed one, so that the next row does not hand its pages to a
// window left from this one.
void StartupNotificationTest::cleanup()
{
    endAll(m_processes);
}

// The returned process belongs to m_processes and is valid until cleanup(). The call does not wait
// for the program to run; a start that fails shows up in the caller's waits. An empty startupId
// stands for a start without a launch to complete.
QProcess *StartupNotificationTest::start(const QStringList &arguments, const QByteArray &startupId,
                                         bool displayByOption)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With the variable gone, the program can learn of the private server only from the -display
    // argument added below.
    if (displayByOption)
        env.remove(QStringLiteral("DISPLAY"));
    else
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x.display()));
    // The starts of a test share this runtime folder, where they find each other, apart from any
    // vorlin running in the user's session.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_run.path());
    // Startup variables inherited from the test's own environment would give the program a launch
    // that the test did not choose.
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (startupId.isEmpty())
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    else
        env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromUtf8(startupId));
    process->setProcessEnvironment(env);
    process->setProgram(Vorlin);
    process->setArguments(displayByOption ? QStringList{QStringLiteral("-display"),
                                                        QString::fromLatin1(m_x.display())} +
                                                arguments
                                          : arguments);
    process->setWorkingDirectory(m_files.path());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

void StartupNotificationTest::firstStartCompletesItsLaunch()
{
    start({QStringLiteral("a.htm")}, "first-start_TIME100");
    QVERIFY2(m_listener.waitFor("remove: ID=first-start_TIME100", 60000),
             qPrintable(m_listener.messages().join('\n')));
}

void StartupNotificationTest::handingOverCompletesTheLaunch_data()
{
    // The window starts without a page, so "same page" hands over a.htm twice: the first time it
    // is new, and only the second start meets a window that already has it.
    QTest::addColumn<QStringList>("handedOver");
    QTest::addColumn<QByteArray>("startupId");
    // Written out in full instead of computed, so the escaping is really checked: the quoted
    // message has 52 bytes and comes in pieces of 20, 20 and 12.
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("displayByOption"); // the last start names its display with -display
    // The window comes to the front for a new page and ends the launch there.
    QTest::newRow("new page") << QStringList{QStringLiteral("b.htm")}
                              << QByteArray("second_TIME200")
                              << QByteArray("remove: ID=second_TIME200") << false;
    // The window takes no news for the page it already has: the start ends its launch itself.
    QTest::newRow("same page") << QStringList{QStringLiteral("a.htm"), QStringLiteral("a.htm")}
                               << QByteArray("same_TIME300")
                               << QByteArray("remove: ID=same_TIME300") << false;
    // ...on the display Qt's option names, there being no DISPLAY.
    QTest::newRow("same page, display by option")
        << QStringList{QStringLiteral("a.htm"), QStringLiteral("a.htm")}
        << QByteArray("option_TIME350") << QByteArray("remove: ID=option_TIME350") << true;
    // An ID longer than one piece of the message, with characters that must be quoted.
    QTest::newRow("quoted ID")
        << QStringList{QStringLiteral("c.htm")}
        << QByteArray("launcher \"x\" with a long id\\_TIME400")
        << QByteArray("remove: ID=\"launcher \\\"x\\\" with a long id\\\\_TIME400\"") << false;
}

void StartupNotificationTest::handingOverCompletesTheLaunch()
{
    QFETCH(QStringList, handedOver);
    QFETCH(QByteArray, startupId);
    QFETCH(QByteArray, message);
    QFETCH(bool, displayByOption);
    // The row's name makes the ID unique, as messages of earlier rows are still in the list and
    // would satisfy the wait at once. The row "new page" gives "window-new-page_TIME1".
    const QByteArray windowId =
        QByteArray("window-" + QByteArray(QTest::currentDataTag()).replace(' ', '-') + "_TIME1");
    QProcess *window = start({}, windowId);
    // The first start must be up as the window before another follows; started together, either
    // one could become it.
    QVERIFY(m_listener.waitFor("remove: ID=" + messageValue(windowId), 60000));
    // Each start in turn; only the last one's launch is watched.
    for (int i = 0; i < handedOver.size(); ++i) {
        const bool last = i == handedOver.size() - 1;
        // Earlier starts get no ID, so the message awaited below can only stem from the last one.
        QProcess *later = start({handedOver[i]}, last ? startupId : QByteArray(),
                                last && displayByOption);
        // A start that opened a window of its own would keep running and fail here. Waiting also
        // fixes the order in which the pages reach the window.
        QVERIFY(later->waitForFinished(60000));
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
    }
    QVERIFY2(m_listener.waitFor(message, 30000), qPrintable(m_listener.messages().join('\n')));
    // The window still runs: the later starts handed over instead of opening their own.
    QVERIFY(!window->waitForFinished(100));
}

// The test itself speaks to X through xcb alone and needs no Qt GUI, so it runs without a display
// of its own.
QTEST_GUILESS_MAIN(StartupNotificationTest)
#include "StartupNotificationTest.moc"
