// What a screen reader hears. The real program runs under its own X server and window
// manager, on a session bus and an accessibility bus of the test's own, and is walked
// over AT-SPI as Orca walks it: the role and name of each control, the text, a menu item
// pressed through its action, and a message box answered the same way.

#include "XServer.h"
#include "common/ChildProcesses.h"
#include "common/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atspi/atspi.h>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>

namespace {

const QString Vorlin = QStringLiteral(VORLIN_BINARY_DIR "/src/vorlin");

// How long the program may take to answer, in milliseconds (its sanitizer build on a
// busy machine is slow), and how long the answer to an action is waited for.
constexpr int QueryTimeout = 20000;
constexpr int StartTimeout = 30000;
constexpr int ActionTimeout = 1500;

// One reference to an accessible object of the program, released with it.
using Object = std::shared_ptr<AtspiAccessible>;

Object own(AtspiAccessible *object)
{
    return object ? Object(object, [](AtspiAccessible *o) { g_object_unref(o); }) : Object();
}

// Takes a string libatspi hands over; the error, if any, is dropped: a control that
// vanished mid-walk simply has no name.
QString take(gchar *text, GError *error)
{
    if (error)
        g_error_free(error);
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

QString roleOf(const Object &object)
{
    GError *error = nullptr;
    gchar *role = atspi_accessible_get_role_name(object.get(), &error);
    const QString name = take(role, error);
    // at-spi2-core 2.52 (Debian 13) calls the push button's role "button".
    return name == QLatin1String("button") ? QStringLiteral("push button") : name;
}

QString nameOf(const Object &object)
{
    GError *error = nullptr;
    gchar *name = atspi_accessible_get_name(object.get(), &error);
    return take(name, error);
}

QString descriptionOf(const Object &object)
{
    GError *error = nullptr;
    gchar *description = atspi_accessible_get_description(object.get(), &error);
    return take(description, error);
}

QList<Object> childrenOf(const Object &object)
{
    QList<Object> children;
    GError *error = nullptr;
    const gint count = atspi_accessible_get_child_count(object.get(), &error);
    if (error) {
        g_error_free(error);
        return children;
    }
    for (gint i = 0; i < count; ++i) {
        Object child = own(atspi_accessible_get_child_at_index(object.get(), i, &error));
        if (error) {
            g_error_free(error);
            error = nullptr;
        }
        if (child)
            children.append(child);
    }
    return children;
}

bool hasState(const Object &object, AtspiStateType state)
{
    AtspiStateSet *states = atspi_accessible_get_state_set(object.get());
    if (!states)
        return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

// The object's text, as a screen reader reads it.
QString textOf(const Object &object)
{
    AtspiText *text = atspi_accessible_get_text_iface(object.get());
    if (!text)
        return QStringLiteral("<no text interface>");
    GError *error = nullptr;
    gchar *content = atspi_text_get_text(text, 0, -1, &error);
    g_object_unref(text);
    return take(content, error);
}

// Carries out the object's action named `wanted` (a button's or a menu item's "press",
// say); false when it has none such or the program refused.
bool press(const Object &object,
           const QStringList &wanted = {QStringLiteral("press"), QStringLiteral("click")})
{
    AtspiAction *action = atspi_accessible_get_action_iface(object.get());
    if (!action)
        return false;
    atspi_set_timeout(ActionTimeout, StartTimeout);
    GError *error = nullptr;
    const gint count = atspi_action_get_n_actions(action, &error);
    bool done = false;
    for (gint i = 0; !error && !done && i < count; ++i) {
        const QString name = take(atspi_action_get_action_name(action, i, &error), nullptr);
        if (wanted.contains(name, Qt::CaseInsensitive))
            done = atspi_action_do_action(action, i, &error);
    }
    if (error) {
        // Qt carries out an action before it answers: one that opens a modal box is
        // answered only once the box has closed. The caller looks for the outcome.
        done = error->domain == g_quark_from_static_string("atspi_error");
        g_error_free(error);
    }
    atspi_set_timeout(QueryTimeout, StartTimeout);
    g_object_unref(action);
    return done;
}

// One control as the walk met it.
struct Control
{
    Object object;
    QString role;
    QString name;
    QString description;
    QString where; // the names of the windows and controls that hold it
};

void walk(const Object &object, const QString &where, QList<Control> &found, int depth = 0)
{
    if (depth > 40)
        return;
    const Control control{object, roleOf(object), nameOf(object), descriptionOf(object), where};
    found.append(control);
    const QString inside = where + QLatin1Char('/') + control.role +
                           (control.name.isEmpty() ? QString() : QLatin1Char(' ') + control.name);
    for (const Object &child : childrenOf(object))
        walk(child, inside, found, depth + 1);
}

QString listed(const QList<Control> &controls)
{
    QStringList lines;
    for (const Control &c : controls)
        lines.append(QStringLiteral("  %1 [%2] '%3'").arg(c.where, c.role, c.name));
    return lines.join(QLatin1Char('\n'));
}

// The roles of what a user acts on or reads: each needs a name that says what it is.
const QStringList NamedRoles{QStringLiteral("push button"), QStringLiteral("toggle button"),
                             QStringLiteral("check box"),   QStringLiteral("radio button"),
                             QStringLiteral("text"),        QStringLiteral("entry"),
                             QStringLiteral("menu"),        QStringLiteral("popup menu"),
                             QStringLiteral("menu item"),   QStringLiteral("check menu item"),
                             QStringLiteral("combo box"),   QStringLiteral("frame"),
                             QStringLiteral("dialog"),      QStringLiteral("alert")};

// The pages' text as the text area shows it (the loader ends the last line).
// The controls among `controls` that a screen reader would announce by their role alone.
// A control Qt keeps hidden (the toolbar's overflow button) is not presented at all.
QString nameless(const QList<Control> &controls)
{
    QList<Control> found;
    for (const Control &control : controls) {
        if (NamedRoles.contains(control.role) && control.name.trimmed().isEmpty() &&
            hasState(control.object, ATSPI_STATE_VISIBLE))
            found.append(control);
    }
    return found.isEmpty() ? QString() : QStringLiteral("without a name:\n") + listed(found);
}

QString pageText()
{
    return QStringLiteral("The first page\nof the test\n");
}

QString otherPageText()
{
    return QStringLiteral("The second page\n");
}

// The events a screen reader hears from the programs, as libatspi delivers them: the event's
// kind, the text it carries, and the process, role and name of the object it comes from.
class EventLog
{
public:
    struct Heard
    {
        QString type;
        QString text;
        qint64 pid = 0;
        QString role;
        QString name;
    };

    explicit EventLog(const char *type) : m_type(type)
    {
        m_listener = atspi_event_listener_new(&EventLog::hear, this, nullptr);
        GError *error = nullptr;
        m_registered = atspi_event_listener_register(m_listener, type, &error);
        if (error)
            g_error_free(error);
    }
    ~EventLog()
    {
        if (m_registered)
            atspi_event_listener_deregister(m_listener, m_type.constData(), nullptr);
        g_object_unref(m_listener);
    }
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    bool registered() const { return m_registered; }
    const QList<Heard> &heard() const { return m_heard; }
    QString listed() const
    {
        QStringList lines;
        for (const Heard &h : m_heard)
            lines.append(QStringLiteral("  %1 from %2 [%3] '%4': '%5'")
                             .arg(h.type)
                             .arg(h.pid)
                             .arg(h.role, h.name, h.text.left(60)));
        return lines.isEmpty() ? QStringLiteral("  (nothing)") : lines.join(QLatin1Char('\n'));
    }

private:
    static void hear(AtspiEvent *event, void *data)
    {
        auto *log = static_cast<EventLog *>(data);
        Heard heard;
        heard.type = QString::fromUtf8(event->type);
        if (G_VALUE_HOLDS_STRING(&event->any_data))
            heard.text = QString::fromUtf8(g_value_get_string(&event->any_data));
        if (event->source) {
            const Object source = own(static_cast<AtspiAccessible *>(g_object_ref(event->source)));
            GError *error = nullptr;
            heard.pid = atspi_accessible_get_process_id(source.get(), &error);
            if (error)
                g_error_free(error);
            heard.role = roleOf(source);
            heard.name = nameOf(source);
        }
        log->m_heard.append(heard);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    QByteArray m_type;
    AtspiEventListener *m_listener = nullptr;
    bool m_registered = false;
    QList<Heard> m_heard;
};

} // namespace

class ScreenReaderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void mainWindowControlsAreNamed_data();
    void mainWindowControlsAreNamed();
    void everyControlHasAName();
    void focusStartsInTheText();
    void textIsReadable();
    void toolbarStyleIsHeardCheckedOrNot();
    void menuItemPressedOpensAboutBox();
    void printOpensThePrintDialog();
    void messageBoxIsSpokenAndAnswered_data();
    void messageBoxIsSpokenAndAnswered();
    void handedOverPageIsAnnounced();
    void f10OpensTheFileMenu();
    void overflowButtonIsNamedWhenNarrow();
    void windowStartedBeforeTheScreenReaderIsHeard_data();
    void windowStartedBeforeTheScreenReaderIsHeard();
    void orcaReadsAWindowStartedBeforeIt();

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments);
    QString startSessionBus();
    QString startAccessibilityBus();
    QProcessEnvironment programEnvironment() const;
    bool setStatus(const char *property, bool on) const;
    quint64 mainWindowOf(qint64 pid) const;
    QList<Control> controls(const Object &under = {}) const;
    Object find(const QString &role, const QString &name, const Object &under = {}) const;
    Object waitFor(const QString &role, const QString &name, const Object &under = {}) const;
    QString pagePath(const char *name) const;
    Object applicationOf(const QProcess &program) const;
    void hearAndAnswer(const Object &app, const QString &caption, const QList<QStringList> &spoken,
                       const QString &defaultAnswer, const QString &answer, bool onlyBox) const;

    XServer m_x;
    QProcess m_sessionBus;
    QProcess m_accessibilityBus;
    QByteArray m_sessionBusAddress;
    QTemporaryDir m_files;
    QTemporaryDir m_run;
    QString m_program;
    qint64 m_programPid = 0;
    ChildProcesses m_programs;
    Object m_app;
    Object m_window;
    bool m_atspiStarted = false;
};

bool ScreenReaderTest::startProcess(QProcess &process, const QString &program,
                                    const QStringList &arguments)
{
    // The buses end with the test, even when it is killed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    return process.waitForStarted(30000);
}

QString ScreenReaderTest::startSessionBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    m_sessionBus.setProcessChannelMode(QProcess::SeparateChannels);
    if (!startProcess(m_sessionBus, daemon,
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")}))
        return QStringLiteral("dbus-daemon did not start: ") + m_sessionBus.errorString();
    const QDeadlineTimer deadline(30000);
    QByteArray address;
    while (!address.contains('\n') && !deadline.hasExpired() &&
           m_sessionBus.state() == QProcess::Running) {
        m_sessionBus.waitForReadyRead(200);
        address += m_sessionBus.readAllStandardOutput();
    }
    if (!address.contains('\n'))
        return QStringLiteral("dbus-daemon gave no address: ") +
               QString::fromLocal8Bit(m_sessionBus.readAllStandardError());
    m_sessionBusAddress = address.trimmed();
    return {};
}

QString ScreenReaderTest::startAccessibilityBus()
{
    QString launcher;
    for (const char *path :
         {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (QFileInfo(QLatin1String(path)).isExecutable()) {
            launcher = QLatin1String(path);
            break;
        }
    }
    if (launcher.isEmpty())
        return QStringLiteral("at-spi-bus-launcher (at-spi2-core) is not installed");
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (send.isEmpty())
        return QStringLiteral("dbus-send is not installed");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromLatin1(m_sessionBusAddress));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x.display()));
    // The screen-reader flags it is told go nowhere else: not into the user's settings.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    m_accessibilityBus.setProcessEnvironment(environment);
    m_accessibilityBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_accessibilityBus.setStandardOutputFile(QProcess::nullDevice());
    if (!startProcess(m_accessibilityBus, launcher, {QStringLiteral("--launch-immediately")}))
        return QStringLiteral("at-spi-bus-launcher did not start: ") +
               m_accessibilityBus.errorString();
    // Up once it answers where the accessibility bus is.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_accessibilityBus.state() == QProcess::Running) {
        QProcess ask;
        ask.start(send,
                  {QStringLiteral("--bus=") + QString::fromLatin1(m_sessionBusAddress),
                   QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                   QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
        if (ask.waitForFinished(10000) && ask.exitCode() == 0 &&
            ask.readAllStandardOutput().contains("unix:"))
            return {};
        QThread::msleep(100);
    }
    return QStringLiteral("the accessibility bus did not come up");
}

QProcessEnvironment ScreenReaderTest::programEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x.display()));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromLatin1(m_sessionBusAddress));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_run.path());
    // As when Orca runs: the program speaks AT-SPI without being asked first.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    for (const char *name : {"AT_SPI_BUS_ADDRESS", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN",
                             "WAYLAND_DISPLAY", "NO_AT_BRIDGE"})
        environment.remove(QLatin1String(name));
    return environment;
}

void ScreenReaderTest::initTestCase()
{
    QVERIFY(m_files.isValid() && m_run.isValid());
    if (!m_x.start())
        QSKIP(qPrintable(QStringLiteral("no X server with a window manager: ") + m_x.error()));
    if (const QString error = startSessionBus(); !error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no session bus: ") + error));
    if (const QString error = startAccessibilityBus(); !error.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no accessibility bus: ") + error));

    // The client finds the accessibility bus as Orca does, through the session bus and the
    // X server the program runs on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBusAddress);
    qputenv("DISPLAY", m_x.display());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    QCOMPARE(atspi_init(), 0);
    m_atspiStarted = true;
    atspi_set_timeout(QueryTimeout, StartTimeout);

    // The program's own copy, so that the settings it writes stay in the test's folder, with
    // its printing module at the same place beside it as beside the program built.
    const QString programDir = m_files.filePath(QStringLiteral("bin"));
    m_program = programDir + QStringLiteral("/vorlin");
    const QString module = QDir::cleanPath(
        programDir + QLatin1Char('/') +
        QDir(QFileInfo(Vorlin).path()).relativeFilePath(QStringLiteral(VORLIN_PRINT_MODULE_FILE)));
    QVERIFY(module.startsWith(m_files.path() + QLatin1Char('/')));
    QVERIFY(QDir().mkpath(programDir) && QDir().mkpath(QFileInfo(module).path()));
    QVERIFY(QFile::copy(Vorlin, m_program));
    QVERIFY(QFile::copy(QStringLiteral(VORLIN_PRINT_MODULE_FILE), module));
    writeFixture(pagePath("first.html"),
                 "<html><body><p>The first page</p>\r\n<p>of the test</p></body></html>");
    writeFixture(pagePath("second.html"), "<p>The second page</p>");
    writeFixture(pagePath("big.html"), QByteArray(20001, 'x'));

    QProcess *program =
        startProgram(m_programs, m_program, {QStringLiteral("first.html")}, m_files.path(),
                     m_run.path(), programEnvironment(), QProcess::ForwardedChannels);
    QVERIFY2(program->waitForStarted(30000), qPrintable(program->errorString()));
    m_programPid = program->processId();

    m_app = applicationOf(*program);
    QVERIFY2(m_app, "the program never appeared on the accessibility bus");
    m_window = waitFor(QStringLiteral("frame"), QStringLiteral("Vorlin"), m_app);
    QVERIFY2(m_window, qPrintable(listed(controls())));
}

Object ScreenReaderTest::applicationOf(const QProcess &program) const
{
    // A program joins the desktop's applications once it has a window.
    const Object desktop = own(atspi_get_desktop(0));
    Object found;
    const qint64 pid = program.processId();
    const bool joined = QTest::qWaitFor(
        [&] {
            for (const Object &app : childrenOf(desktop)) {
                GError *error = nullptr;
                const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
                if (error)
                    g_error_free(error);
                else if (qint64(appPid) == pid)
                    found = app;
            }
            return found || program.state() != QProcess::Running;
        },
        60000);
    if (!joined || !found)
        return {};
    // Every question goes to the program: names change while the test runs.
    atspi_accessible_set_cache_mask(found.get(), ATSPI_CACHE_NONE);
    return found;
}

void ScreenReaderTest::cleanupTestCase()
{
    m_window.reset();
    m_app.reset();
    if (m_atspiStarted)
        atspi_exit();
    endAll(m_programs);
    for (QProcess *process : {&m_accessibilityBus, &m_sessionBus})
        stopProcess(*process);
    m_x.stop();
}

QString ScreenReaderTest::pagePath(const char *name) const
{
    return m_files.filePath(QLatin1String(name));
}

QList<Control> ScreenReaderTest::controls(const Object &under) const
{
    QList<Control> found;
    const Object top = under ? under : m_app;
    if (top)
        walk(top, QString(), found);
    return found;
}

Object ScreenReaderTest::find(const QString &role, const QString &name, const Object &under) const
{
    for (const Control &control : controls(under)) {
        if (control.role == role && control.name == name)
            return control.object;
    }
    return {};
}

Object ScreenReaderTest::waitFor(const QString &role, const QString &name,
                                 const Object &under) const
{
    Object object;
    if (!QTest::qWaitFor([&] { return bool(object = find(role, name, under)); }, 30000))
        return {};
    return object;
}

void ScreenReaderTest::mainWindowControlsAreNamed_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");

    const QString button = QStringLiteral("push button");
    QTest::newRow("the window") << QStringLiteral("frame") << QStringLiteral("Vorlin");
    QTest::newRow("the open button") << button << QStringLiteral("Open New File");
    QTest::newRow("the save button") << button << QStringLiteral("Save File");
    QTest::newRow("the print button") << button << QStringLiteral("Print File");
    QTest::newRow("the close button") << button << QStringLiteral("Close Vorlin");
    QTest::newRow("the text area") << QStringLiteral("text") << QStringLiteral("Page text");
    // The name as it was given on the command line.
    QTest::newRow("the status bar panel: the file shown")
        << QStringLiteral("label") << QStringLiteral("first.html");
    QTest::newRow("the separator between the buttons") << QStringLiteral("separator") << QString();

    // A menu of the menu bar is an item that opens a menu of the same name.
    const QString menu = QStringLiteral("popup menu");
    const QString item = QStringLiteral("menu item");
    QTest::newRow("File in the menu bar") << item << QStringLiteral("File");
    QTest::newRow("File menu") << menu << QStringLiteral("File");
    QTest::newRow("Open...") << item << QStringLiteral("Open...");
    QTest::newRow("Save As...") << item << QStringLiteral("Save As...");
    QTest::newRow("Print...") << item << QStringLiteral("Print...");
    QTest::newRow("Exit") << item << QStringLiteral("Exit");
    QTest::newRow("Edit in the menu bar") << item << QStringLiteral("Edit");
    QTest::newRow("Edit menu") << menu << QStringLiteral("Edit");
    QTest::newRow("Cut") << item << QStringLiteral("Cut");
    QTest::newRow("Copy") << item << QStringLiteral("Copy");
    QTest::newRow("Paste") << item << QStringLiteral("Paste");
    QTest::newRow("Delete") << item << QStringLiteral("Delete");
    QTest::newRow("Select All") << item << QStringLiteral("Select All");
    QTest::newRow("Options in the menu bar") << item << QStringLiteral("Options");
    QTest::newRow("Options menu") << menu << QStringLiteral("Options");
    QTest::newRow("Font...") << item << QStringLiteral("Font...");
    // A switch: Qt has no check menu item to give, and a check box is heard with its state
    // either way.
    QTest::newRow("'Classic'  Toolbar")
        << QStringLiteral("check box") << QStringLiteral("'Classic'  Toolbar");
    QTest::newRow("Help in the menu bar") << item << QStringLiteral("Help");
    QTest::newRow("Help menu") << menu << QStringLiteral("Help");
    QTest::newRow("About...") << item << QStringLiteral("About...");
}

void ScreenReaderTest::mainWindowControlsAreNamed()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QVERIFY2(
        find(role, name, m_app),
        qPrintable(QStringLiteral("no [%1] '%2' among:\n").arg(role, name) + listed(controls())));
}

void ScreenReaderTest::everyControlHasAName()
{
    const QString unnamed = nameless(controls());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    // The buttons' hints stay their descriptions.
    const Object open = find(QStringLiteral("push button"), QStringLiteral("Open New File"));
    QVERIFY(open);
    QCOMPARE(descriptionOf(open), QStringLiteral("Open New File"));
}

void ScreenReaderTest::focusStartsInTheText()
{
    const Object text = find(QStringLiteral("text"), QStringLiteral("Page text"), m_window);
    QVERIFY(text);
    QVERIFY(hasState(text, ATSPI_STATE_FOCUSABLE));
    QVERIFY(hasState(text, ATSPI_STATE_EDITABLE));
    QTRY_VERIFY_WITH_TIMEOUT(hasState(text, ATSPI_STATE_FOCUSED), 30000);
}

void ScreenReaderTest::textIsReadable()
{
    const Object text = find(QStringLiteral("text"), QStringLiteral("Page text"), m_window);
    QVERIFY(text);
    QCOMPARE(textOf(text), pageText());
}

void ScreenReaderTest::toolbarStyleIsHeardCheckedOrNot()
{
    // Without settings the toolbar is the classic one. The item is a switch, heard as one
    // whether it is on or off, and keeps its place among the menu's items.
    const Object classic =
        find(QStringLiteral("check box"), QStringLiteral("'Classic'  Toolbar"), m_window);
    QVERIFY2(classic, qPrintable(listed(controls(m_window))));
    QVERIFY(hasState(classic, ATSPI_STATE_CHECKED));
    GError *error = nullptr;
    QCOMPARE(atspi_accessible_get_index_in_parent(classic.get(), &error), 2);
    QVERIFY(!error);
    const Object menu = own(atspi_accessible_get_parent(classic.get(), nullptr));
    QVERIFY(menu);
    QCOMPARE(nameOf(menu), QStringLiteral("Options"));
    QVERIFY(press(classic));
    QTRY_VERIFY_WITH_TIMEOUT(!hasState(classic, ATSPI_STATE_CHECKED), 30000);
    QCOMPARE(roleOf(classic), QStringLiteral("check box"));
    QVERIFY(press(classic));
    QTRY_VERIFY_WITH_TIMEOUT(hasState(classic, ATSPI_STATE_CHECKED), 30000);
}

void ScreenReaderTest::menuItemPressedOpensAboutBox()
{
    const Object about = find(QStringLiteral("menu item"), QStringLiteral("About..."), m_window);
    QVERIFY(about);
    QVERIFY(press(about));

    const Object box = waitFor(QStringLiteral("dialog"), QStringLiteral("About Vorlin..."), m_app);
    QVERIFY2(box, qPrintable(listed(controls())));
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("label"),
         QStringLiteral("VorlinMini 32-bit   HTML Stripper   Version 1.0")},
        {QStringLiteral("label"), QStringLiteral("Contact: the Vorlin project's issue tracker")},
        {QStringLiteral("push button"), QStringLiteral("OK")}};
    for (const auto &[role, name] : expected)
        QVERIFY2(find(role, name, box), qPrintable(role + QLatin1Char(' ') + name +
                                                   QLatin1Char('\n') + listed(controls(box))));

    const QString unnamed = nameless(controls(box));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    QVERIFY(press(find(QStringLiteral("push button"), QStringLiteral("OK"), box)));
    QTRY_VERIFY_WITH_TIMEOUT(
        !find(QStringLiteral("dialog"), QStringLiteral("About Vorlin..."), m_app) ||
            !hasState(box, ATSPI_STATE_SHOWING),
        30000);
}

// The program as built loads printing only when the user prints, finds its printing module
// beside itself (where it cannot, an error box shows instead), and the print dialog can be
// heard and cancelled.
void ScreenReaderTest::printOpensThePrintDialog()
{
    const auto mapped = [this] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_programPid));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray("<unreadable>");
    };
    for (const char *printing : {"/vorlin-print.so", "libQt6PrintSupport", "libcups"})
        QVERIFY2(!mapped().contains(printing), printing);

    const Object print = find(QStringLiteral("menu item"), QStringLiteral("Print..."), m_window);
    QVERIFY(print);
    QVERIFY(press(print));

    const Object dialog = waitFor(QStringLiteral("dialog"), QStringLiteral("Print"), m_app);
    QVERIFY2(dialog, qPrintable(listed(controls())));
    for (const char *printing : {"/vorlin-print.so", "libQt6PrintSupport"})
        QVERIFY2(mapped().contains(printing), printing);
    for (const QString &button : {QStringLiteral("Print"), QStringLiteral("Cancel")})
        QVERIFY2(find(QStringLiteral("push button"), button, dialog),
                 qPrintable(button + QLatin1Char('\n') + listed(controls(dialog))));
    QVERIFY(press(find(QStringLiteral("push button"), QStringLiteral("Cancel"), dialog)));
    QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("dialog"), QStringLiteral("Print"), m_app) ||
                                 !hasState(dialog, ATSPI_STATE_SHOWING),
                             30000);
}

void ScreenReaderTest::messageBoxIsSpokenAndAnswered_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("caption");
    // role, then name; a name ending in "..." needs only to start with what comes before.
    QTest::addColumn<QList<QStringList>>("spoken");
    QTest::addColumn<QString>("defaultAnswer");
    QTest::addColumn<QString>("answer");
    // The later start reports a file it cannot show as well, in the same words.
    QTest::addColumn<bool>("laterStartSaysSo");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fileShown");

    // A later start hands a page over to the running window, which asks or reports in a box.
    // Reports are captioned with the program file's name.
    const QString second = pagePath("second.html");
    const QString big = pagePath("big.html");
    QTest::newRow("the save prompt: No, and the page is shown")
        << true << second << QStringLiteral("Confirm")
        << QList<QStringList>{{"image", "Question"},
                              {"label", "Save current file?"},
                              {"push button", "Yes"},
                              {"push button", "No"},
                              {"push button", "Cancel"}}
        << QStringLiteral("Yes") << QStringLiteral("No") << false << otherPageText() << second;
    QTest::newRow("the too-big message")
        << false << big << QStringLiteral("vorlin")
        << QList<QStringList>{{"label", "Sorry, the file is too big!"}, {"push button", "OK"}}
        << QStringLiteral("OK") << QStringLiteral("OK") << true << otherPageText() << big;
    // Reading another process's memory from its start fails with an input/output error (a
    // later start's own memory is a page only it could read, which it keeps).
    QTest::newRow("the error box")
        << false << QStringLiteral("/proc/%1/mem").arg(QCoreApplication::applicationPid())
        << QStringLiteral("vorlin")
        << QList<QStringList>{{"image", "Error"}, {"label", "I/O error..."}, {"push button", "OK"}}
        << QStringLiteral("OK") << QStringLiteral("OK") << true << otherPageText() << big;
}

void ScreenReaderTest::hearAndAnswer(const Object &app, const QString &caption,
                                     const QList<QStringList> &spoken, const QString &defaultAnswer,
                                     const QString &answer, bool onlyBox) const
{
    const Object box = waitFor(QStringLiteral("alert"), caption, app);
    QVERIFY2(box, qPrintable(listed(controls(app))));
    const QList<Control> inBox = controls(box);
    for (const QStringList &control : spoken) {
        const QString &role = control[0];
        const QString &name = control[1];
        const bool prefix = name.endsWith(QLatin1String("..."));
        const QString start = prefix ? name.chopped(3) : name;
        const bool heard = std::any_of(inBox.begin(), inBox.end(), [&](const Control &c) {
            return c.role == role && (prefix ? c.name.startsWith(start) : c.name == name);
        });
        QVERIFY2(heard,
                 qPrintable(QStringLiteral("no [%1] '%2' in:\n").arg(role, name) + listed(inBox)));
    }
    const QString unnamed = nameless(inBox);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    // The box has the keyboard, on its default answer (of two boxes, the one shown last).
    const Object preset = find(QStringLiteral("push button"), defaultAnswer, box);
    QVERIFY(preset);
    if (onlyBox)
        QTRY_VERIFY_WITH_TIMEOUT(hasState(preset, ATSPI_STATE_FOCUSED), 30000);

    QVERIFY(press(find(QStringLiteral("push button"), answer, box)));
    QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("alert"), caption, app), 30000);
}

void ScreenReaderTest::messageBoxIsSpokenAndAnswered()
{
    QFETCH(bool, edit);
    QFETCH(QString, page);
    QFETCH(QString, caption);
    QFETCH(QList<QStringList>, spoken);
    QFETCH(QString, defaultAnswer);
    QFETCH(QString, answer);
    QFETCH(bool, laterStartSaysSo);
    QFETCH(QString, text);
    QFETCH(QString, fileShown);

    const Object textArea = find(QStringLiteral("text"), QStringLiteral("Page text"), m_window);
    QVERIFY(textArea);
    if (edit) {
        // Typed through the accessibility bus, as from a braille display.
        AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(textArea.get());
        QVERIFY(editable);
        GError *error = nullptr;
        const QString before = textOf(textArea);
        const bool inserted = atspi_editable_text_insert_text(editable, 0, "Typed. ", 7, &error);
        g_object_unref(editable);
        QVERIFY2(inserted && !error, error ? error->message : "not inserted");
        QTRY_COMPARE(textOf(textArea), QStringLiteral("Typed. ") + before);
    }

    ChildProcesses later;
    QProcess *second = startProgram(later, m_program, {page}, m_files.path(), m_run.path(),
                                    programEnvironment(), QProcess::ForwardedChannels);
    hearAndAnswer(m_app, caption, spoken, defaultAnswer, answer, !laterStartSaysSo);
    if (QTest::currentTestFailed())
        return;
    if (laterStartSaysSo) {
        const Object laterApp = applicationOf(*second);
        QVERIFY2(laterApp, "the later start showed no box");
        hearAndAnswer(laterApp, caption, spoken, defaultAnswer, answer, false);
        if (QTest::currentTestFailed())
            return;
    }
    // It may well have ended already while the box was answered.
    QVERIFY(second->state() == QProcess::NotRunning || second->waitForFinished(60000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(textOf(textArea), text, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("label"), fileShown, m_window), 30000);
}

bool ScreenReaderTest::setStatus(const char *property, bool on) const
{
    // As Orca does when it starts: the flags on the session bus that programs follow.
    QProcess send;
    send.start(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--bus=") + QString::fromLatin1(m_sessionBusAddress),
         QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
         QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
         QStringLiteral("string:org.a11y.Status"),
         QStringLiteral("string:") + QLatin1String(property),
         on ? QStringLiteral("variant:boolean:true") : QStringLiteral("variant:boolean:false")});
    return send.waitForFinished(30000) && send.exitStatus() == QProcess::NormalExit &&
           send.exitCode() == 0;
}

quint64 ScreenReaderTest::mainWindowOf(qint64 pid) const
{
    QStringList windows;
    if (!QTest::qWaitFor([&] { return !(windows = m_x.windowsOf(pid)).isEmpty(); }, 30000))
        return 0;
    return windows.isEmpty() ? 0 : windows.first().toULongLong();
}

// A page that a later start hands over replaces the text under the user's cursor: the
// screen reader hears the new text arrive in the text area.
void ScreenReaderTest::handedOverPageIsAnnounced()
{
    EventLog inserted("object:text-changed:insert");
    QVERIFY(inserted.registered());
    EventLog described("object:property-change:accessible-description");
    QVERIFY(described.registered());
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    EventLog announced("object:announcement");
    QVERIFY(announced.registered());
#endif
    const Object textArea = find(QStringLiteral("text"), QStringLiteral("Page text"), m_window);
    QVERIFY(textArea);
    // A page of its own, which the window cannot show already, whatever ran before.
    writeFixture(pagePath("announced.html"), "<p>The announced page</p>");

    ChildProcesses later;
    QProcess *second =
        startProgram(later, m_program, {QStringLiteral("announced.html")}, m_files.path(),
                     m_run.path(), programEnvironment(), QProcess::ForwardedChannels);
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(textArea), QStringLiteral("The announced page\n"), 30000);

    const auto newText = [&] {
        const QList<EventLog::Heard> &heard = inserted.heard();
        return std::any_of(heard.begin(), heard.end(), [&](const EventLog::Heard &h) {
            return h.pid == m_programPid && h.role == QLatin1String("text") &&
                   h.name == QLatin1String("Page text") &&
                   h.text.startsWith(QLatin1String("The announced page"));
        });
    };
    QVERIFY2(QTest::qWaitFor(newText, 30000), qPrintable(inserted.listed()));
    // The text area's description names the page, and says so when it changes (Qt 6.4
    // sends that change without the new text, which Orca 43 cannot speak at once; Orca
    // reads the description whenever the text area gets the focus).
    const auto describedAgain = [&] {
        const QList<EventLog::Heard> &heard = described.heard();
        return std::any_of(heard.begin(), heard.end(), [&](const EventLog::Heard &h) {
            return h.pid == m_programPid && h.role == QLatin1String("text");
        });
    };
    QVERIFY2(QTest::qWaitFor(describedAgain, 30000), qPrintable(described.listed()));
    QCOMPARE(descriptionOf(textArea),
             QStringLiteral("The text of announced.html, without its tags"));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    const auto saidFirstLine = [&] {
        const QList<EventLog::Heard> &heard = announced.heard();
        return std::any_of(heard.begin(), heard.end(), [&](const EventLog::Heard &h) {
            return h.pid == m_programPid && h.text == QLatin1String("The announced page");
        });
    };
    QVERIFY2(QTest::qWaitFor(saidFirstLine, 30000), qPrintable(announced.listed()));
#endif
}

// F10 opens the menu bar on the File menu, on its first item as Alt+F does, as in GTK
// programs; the arrow keys then go from one menu to the next, each heard by its name as the
// focus reaches it, and Escape closes them again.
void ScreenReaderTest::f10OpensTheFileMenu()
{
    const quint64 window = mainWindowOf(m_programPid);
    QVERIFY(window);
    const Object file = find(QStringLiteral("popup menu"), QStringLiteral("File"), m_window);
    const Object edit = find(QStringLiteral("popup menu"), QStringLiteral("Edit"), m_window);
    const Object open = find(QStringLiteral("menu item"), QStringLiteral("Open..."), file);
    QVERIFY(file && edit && open);
    QVERIFY(!hasState(file, ATSPI_STATE_SHOWING));
    EventLog focused("object:state-changed:focused");
    QVERIFY(focused.registered());
    const auto focusReached = [&](const char *name) {
        const QList<EventLog::Heard> &heard = focused.heard();
        return std::any_of(heard.begin(), heard.end(), [&](const EventLog::Heard &h) {
            return h.pid == m_programPid && h.name == QLatin1String(name);
        });
    };

    m_x.xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    m_x.xdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(window),
                 QStringLiteral("F10")});
    QTRY_VERIFY_WITH_TIMEOUT(hasState(file, ATSPI_STATE_SHOWING), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(hasState(open, ATSPI_STATE_FOCUSED), 30000);
    QVERIFY2(focusReached("File"), qPrintable(focused.listed()));

    m_x.xdotool({QStringLiteral("key"), QStringLiteral("Right")});
    QTRY_VERIFY_WITH_TIMEOUT(hasState(edit, ATSPI_STATE_SHOWING), 30000);
    QVERIFY(!hasState(file, ATSPI_STATE_SHOWING));
    QVERIFY2(QTest::qWaitFor([&] { return focusReached("Edit"); }, 30000),
             qPrintable(focused.listed()));

    m_x.xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(!hasState(edit, ATSPI_STATE_SHOWING), 30000);
}

// A window too narrow for the toolbar's buttons shows Qt's button that lists the rest; it is
// heard by its name.
void ScreenReaderTest::overflowButtonIsNamedWhenNarrow()
{
    const quint64 window = mainWindowOf(m_programPid);
    QVERIFY(window);
    const QRect before = m_x.frameOf(window);
    m_x.xdotool({QStringLiteral("windowsize"), QString::number(window), QStringLiteral("80"),
                 QString::number(qMax(before.height(), 200))});
    Object more;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const Control &control : controls(m_window)) {
                if (control.name == QLatin1String("More Buttons") &&
                    hasState(control.object, ATSPI_STATE_SHOWING))
                    more = control.object;
            }
            return bool(more);
        },
        30000);
    const QString all = listed(controls(m_window));
    const QString unnamed = nameless(controls(m_window));
    m_x.xdotool({QStringLiteral("windowsize"), QString::number(window), QStringLiteral("544"),
                 QString::number(qMax(before.height(), 200))});
    QVERIFY2(shown, qPrintable(all));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
}

void ScreenReaderTest::windowStartedBeforeTheScreenReaderIsHeard_data()
{
    // The flag of the accessibility bus that goes on; none: a later start that needs a
    // screen reader hands a page over instead.
    QTest::addColumn<QString>("flag");
    QTest::newRow("a screen reader starts") << QStringLiteral("ScreenReaderEnabled");
    QTest::newRow("accessibility is turned on") << QStringLiteral("IsEnabled");
    QTest::newRow("a later start asks for it") << QString();
}

// The window started while no screen reader ran: the accessibility bus's flags were off, and
// nothing asked Qt for accessibility. It is heard all the same once a screen reader starts,
// and a later start that needs one never hands its page to a silent window.
void ScreenReaderTest::windowStartedBeforeTheScreenReaderIsHeard()
{
    QFETCH(QString, flag);
    QTemporaryDir run;
    QVERIFY(run.isValid());
    QProcessEnvironment environment = programEnvironment();
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.path());
    ChildProcesses programs;
    const auto flagsOff = qScopeGuard([this] {
        setStatus("ScreenReaderEnabled", false);
        setStatus("IsEnabled", false);
    });
    QVERIFY(setStatus("ScreenReaderEnabled", false) && setStatus("IsEnabled", false));
    QProcess *program =
        startProgram(programs, m_program, {QStringLiteral("first.html")}, m_files.path(),
                     run.path(), environment, QProcess::ForwardedChannels);
    QVERIFY(mainWindowOf(program->processId()));

    if (!flag.isEmpty()) {
        QVERIFY(setStatus(qPrintable(flag), true));
    } else {
        QProcessEnvironment asking = environment;
        asking.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        ChildProcesses later;
        QProcess *second =
            startProgram(later, m_program, {QStringLiteral("second.html")}, m_files.path(),
                         run.path(), asking, QProcess::ForwardedChannels);
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitCode(), 0);
    }

    const Object app = applicationOf(*program);
    QVERIFY2(app, "the window never appeared on the accessibility bus");
    const Object window = waitFor(QStringLiteral("frame"), QStringLiteral("Vorlin"), app);
    QVERIFY2(window, qPrintable(listed(controls(app))));
    const Object text = waitFor(QStringLiteral("text"), QStringLiteral("Page text"), window);
    QVERIFY2(text, qPrintable(listed(controls(app))));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(text), flag.isEmpty() ? otherPageText() : pageText(), 30000);
    QVERIFY(find(QStringLiteral("push button"), QStringLiteral("Open New File"), window));
    const QString unnamed = nameless(controls(app));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed));
    endAll(programs);
}

// The real screen reader, started after the window, says the window and its first line:
// speech-dispatcher's generic module writes what Orca would say to a file.
void ScreenReaderTest::orcaReadsAWindowStartedBeforeIt()
{
    const QString orca = QStandardPaths::findExecutable(QStringLiteral("orca"));
    if (orca.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        QSKIP("Orca or speech-dispatcher is not installed");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    const QString spoken = home.filePath(QStringLiteral("spoken.txt"));
    QVERIFY(QDir().mkpath(config + QStringLiteral("/speech-dispatcher/modules")));
    writeFixture(config + QStringLiteral("/speech-dispatcher/speechd.conf"),
                 "AddModule \"file\" \"sd_generic\" \"file.conf\"\n"
                 "DefaultModule file\n"
                 "LanguageDefaultModule \"en\" \"file\"\n"
                 // The module plays nothing, but the server needs an audio output.
                 "AudioOutputMethod \"libao\"\n");
    writeFixture(config + QStringLiteral("/speech-dispatcher/modules/file.conf"),
                 "GenericExecuteSynth \"echo \\'$DATA\\' >> " + QFile::encodeName(spoken) +
                     "\"\n"
                     "AddVoice \"en\" \"MALE1\" \"x\"\n"
                     "GenericLanguage \"en\" \"en\"\n");

    QTemporaryDir run;
    QVERIFY(run.isValid());
    QProcessEnvironment environment = programEnvironment();
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.path());
    ChildProcesses programs;
    const auto flagsOff = qScopeGuard([this] {
        setStatus("ScreenReaderEnabled", false);
        setStatus("IsEnabled", false);
    });
    QVERIFY(setStatus("ScreenReaderEnabled", false) && setStatus("IsEnabled", false));
    const auto ending = qScopeGuard([&programs] { endAll(programs); });
    QProcess *program =
        startProgram(programs, m_program, {QStringLiteral("first.html")}, m_files.path(),
                     run.path(), environment, QProcess::ForwardedChannels);
    const quint64 window = mainWindowOf(program->processId());
    QVERIFY(window);
    m_x.xdotool(
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});

    // Orca and the speech server it starts keep their settings and sockets in the
    // temporary home.
    QProcessEnvironment orcaEnvironment = environment;
    orcaEnvironment.insert(QStringLiteral("HOME"), home.path());
    orcaEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    orcaEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    orcaEnvironment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    QProcess reader;
    reader.setProcessEnvironment(orcaEnvironment);
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.setStandardErrorFile(QProcess::nullDevice());
    QVERIFY(startProcess(reader, orca, {QStringLiteral("--replace")}));
    const auto readerEnds = qScopeGuard([&reader] { stopProcess(reader); });

    const auto said = [&] {
        QFile file(spoken);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Orca is slow on a busy machine: what it says may come a good while after the event.
    QVERIFY2(
        QTest::qWaitFor([&] { return said().contains(QLatin1String("The first page")); }, 120000),
        qPrintable(QStringLiteral("Orca said:\n") + said()));
    QVERIFY2(said().contains(QLatin1String("Vorlin")), qPrintable(said()));
}

QTEST_GUILESS_MAIN(ScreenReaderTest)
#include "ScreenReaderTest.moc"
