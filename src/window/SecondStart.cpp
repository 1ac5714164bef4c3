#include "window/SecondStart.h"

#include "base/Error.h"
#include "files/AcceptedName.h"
#include "handoff/PageHandoff.h"
#include "handoff/TPBShareMap.h"
#include "settings/SettingsLocation.h"
#include "settings/WindowBounds.h"
#include "text/TextLoader.h"
#include "window/AppTitle.h"
#include "window/Prompts.h"
#include "window/StartupNotification.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

CommandLine::CommandLine(int argc, char *argv[]) : argc(argc), argv(argv), qtArgc(argc)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            qtArgc = i;
            break;
        }
    }
    afterOptions = qtArgc < argc ? qtArgc + 1 : argc;
}

QList<QByteArray> CommandLine::arguments(int qtLeft) const
{
    QList<QByteArray> list;
    for (int i = 0; i < qtLeft; ++i)
        list.append(QByteArray(argv[i]));
    for (int i = afterOptions; i < argc; ++i)
        list.append(QByteArray(argv[i]));
    return list;
}

bool CommandLine::hasQtOptions() const
{
    for (int i = 1; i < qtArgc; ++i) {
        if (argv[i][0] == '-')
            return true;
    }
    return false;
}

namespace SecondStart {

namespace {

// A name that means one thing in this process and another (or nothing) in any other.
bool isThisProcesssOwn(const QByteArray &absolute)
{
    const QString clean = QDir::cleanPath(QFile::decodeName(absolute));
    const QString own = QStringLiteral("/proc/%1/").arg(::getpid());
    for (const QString &prefix : {QStringLiteral("/dev/fd/"), QStringLiteral("/proc/self/"),
                                  QStringLiteral("/proc/thread-self/"), own}) {
        if (clean.startsWith(prefix))
            return true;
    }
    return clean == QLatin1String("/dev/stdin") || clean == QLatin1String("/dev/stdout") ||
           clean == QLatin1String("/dev/stderr");
}

// This launch's ID as a start that hands its file over passes it on, decided before Qt
// has chosen its window system: a launcher gives DESKTOP_STARTUP_ID for X11 and
// XDG_ACTIVATION_TOKEN for Wayland; where it gives both and they differ, the window
// system Qt takes decides (nullopt: ask Qt).
std::optional<QByteArray> launchToken()
{
    const QByteArray x11 = StartupNotification::launchStartupId();
    const QByteArray wayland = qgetenv("XDG_ACTIVATION_TOKEN");
    if (x11.isEmpty())
        return wayland;
    if (wayland.isEmpty() || wayland == x11)
        return x11;
    return std::nullopt;
}

// The application object this start runs on. Qt has one at a time, and takes its own
// options away from the arguments it is given: each one this start builds gets them from
// an array of this start's own, so that the program's argv stays whole for a window built
// after a failed handoff. One the program already has (a test's) is used as it is.
class StartApplication
{
public:
    explicit StartApplication(const CommandLine &commandLine)
        : m_argv(commandLine.argv, commandLine.argv + commandLine.argc + 1),
          m_commandLine(commandLine.argc, m_argv.data()), m_argc(commandLine.qtArgc)
    {
    }
    StartApplication(const StartApplication &) = delete;
    StartApplication &operator=(const StartApplication &) = delete;

    // Replaces this start's application object with one of type App unless it is one
    // already.
    template <class App> void become()
    {
        if (qobject_cast<App *>(QCoreApplication::instance()) ||
            (QCoreApplication::instance() && !m_own))
            return;
        m_own.reset();
        m_own = std::make_unique<App>(m_argc, m_argv.data());
        QGuiApplication::setDesktopFileName(QStringLiteral("vorlin"));
    }
    // The arguments as bytes, Qt's own options taken away by now.
    QList<QByteArray> arguments() const { return m_commandLine.arguments(m_argc); }

private:
    std::vector<char *> m_argv;
    CommandLine m_commandLine;
    int m_argc;
    std::unique_ptr<QCoreApplication> m_own;
};

// Hands `name` (from nameToHandOver) to the window that holds `shareMap`, with this
// launch's `activationToken`. Returns whether the list changed; raises the list's error
// when the holder does not take it.
bool handOff(TPBShareMap &shareMap, const QByteArray &name, const QByteArray &activationToken)
{
    shareMap.setActivationToken(activationToken);
    return shareMap.setIfDifferent(vorlin::handoff::HandoffKey, name);
}

// The page has been handed over. What the user still sees of this start: the launch it
// ends itself when the window takes no news, and the loading's check of its page (one
// too big for the text area, or one that cannot be read, is reported here). Reading it
// again here takes nothing from the window: a page whose reading would (a pipe, a
// device) is never handed over.
int finishHandedOver(StartApplication &app, Prompts &prompts, const QByteArray &name,
                     bool changed, const QByteArray &token)
{
    std::optional<QString> error;
    bool tooBig = false;
    try {
        tooBig = vorlin::getFileUpTo(name.toStdString(), vorlin::MaxTextLength).tooBig;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    const bool endLaunch = !changed && !token.isEmpty();
    if (tooBig || error)
        app.become<QApplication>();
    else if (endLaunch)
        app.become<QGuiApplication>();
    if (endLaunch)
        StartupNotification::complete(token);
    const QString programFile = QCoreApplication::applicationFilePath();
    if (error) {
        prompts.showError(nullptr, applicationTitle(programFile), errorBoxText(*error));
    } else if (tooBig) {
        // Where the window would show it, from the bounds its settings keep.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect bounds = vorlin::settingsBounds(vorlin::iniPathFor(programFile),
                                                    screen ? screen->virtualSize() : QSize());
        prompts.showMessage(nullptr, applicationTitle(programFile),
                            QStringLiteral("Sorry, the file is too big!"),
                            vorlin::messagePosition(bounds, 50, 30));
    }
    return 0;
}

} // namespace

QByteArray fileNameOf(const QList<QByteArray> &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].isEmpty())
            return arguments[i];
    }
    return QByteArray();
}

std::optional<QByteArray> nameToHandOver(const QByteArray &fileName)
{
    // The second start's current folder is not the running window's: a relative name is
    // made absolute here, where it was typed, its bytes kept.
    const QByteArray absolute = vorlin::absoluteName(fileName);
    if (absolute.isEmpty())
        return absolute;
    if (!absolute.startsWith('/')) {
        throw vorlin::Error("the folder this start was made in cannot be found: " +
                            std::string(std::strerror(errno)));
    }
    struct stat given = {};
    // A name that cannot be looked at is handed over, and the window says why it
    // cannot read it, as it would for a page picked with Open.
    if (::stat(absolute.constData(), &given) != 0)
        return isThisProcesssOwn(absolute) ? std::nullopt : std::optional<QByteArray>(absolute);
    if (!S_ISREG(given.st_mode) && !S_ISDIR(given.st_mode))
        return std::nullopt;
    // The file the name stands for here, its links and ".." followed as the kernel follows
    // them: handed over only when that name means the very same file in any process. A
    // name of this process's own (/dev/fd/3, /proc/self/…, a link into them) would be the
    // window's own file there, and one of a file deleted since it was opened names nothing,
    // or another file that happens to be called "gone.html (deleted)".
    char *resolved = ::realpath(absolute.constData(), nullptr);
    const QByteArray file = resolved ? QByteArray(resolved) : QByteArray();
    std::free(resolved);
    struct stat found = {};
    if (file.isEmpty() || isThisProcesssOwn(file) || ::stat(file.constData(), &found) != 0 ||
        found.st_dev != given.st_dev || found.st_ino != given.st_ino)
        return std::nullopt;
    // A plain name is handed over as it was given; one that goes through links or "..",
    // or a name of this process's own, as the file it stands for.
    const bool plain = QDir::cleanPath(QFile::decodeName(absolute)) == QFile::decodeName(file) &&
                       !isThisProcesssOwn(absolute);
    return plain ? absolute : file;
}

QString failureText(const std::exception &error)
{
    return QStringLiteral("The file could not be handed to the Vorlin window that is already "
                          "open (%1), so it opens in a new window")
        .arg(QString::fromLocal8Bit(error.what()));
}

Outcome tryHandOver(const CommandLine &commandLine, Prompts &prompts)
{
    // The list is opened before any application object: a start that becomes the window
    // (the first one) builds none but its window's own, and a page handed to it meanwhile
    // waits for that one's event loop. Its messages are in the user's language, as Qt's
    // application object would have set it up.
    std::setlocale(LC_ALL, "");
    Outcome outcome;
    outcome.shareMap = std::make_unique<TPBShareMap>();
    vorlin::handoff::configureShareMap(*outcome.shareMap);
    outcome.shareMap->loaded();
    if (!outcome.shareMap->openError().isEmpty() || !outcome.shareMap->alreadyRunning())
        return outcome;
    // Qt's own options are for its window-system application object to take away; without
    // them, Qt's core does (decoding names, the program's file name).
    StartApplication app(commandLine);
    if (commandLine.hasQtOptions())
        app.become<QApplication>();
    else
        app.become<QCoreApplication>();
    std::optional<QByteArray> name;
    try {
        name = nameToHandOver(fileNameOf(app.arguments()));
    } catch (const std::exception &e) {
        outcome.failure = failureText(e);
        outcome.shareMap.reset();
        return outcome;
    }
    // A page that only this start can read is shown in a window of its own.
    if (!name)
        return outcome;
    std::optional<QByteArray> token = launchToken();
    if (!token) {
        app.become<QGuiApplication>();
        token = StartupNotification::handoffToken();
    }
    try {
        const bool changed = handOff(*outcome.shareMap, *name, *token);
        outcome.shareMap.reset();
        outcome.exitCode = finishHandedOver(app, prompts, *name, changed, *token);
    } catch (const std::exception &e) {
        // The page is not lost: this start shows it in a window of its own. The list is
        // opened again there (the holder may be gone by now).
        outcome.failure = failureText(e);
        outcome.shareMap.reset();
    }
    return outcome;
}

} // namespace SecondStart
