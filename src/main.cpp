// Vorlin: shows the text of a web page without its tags.

#include "handoff/TPBShareMap.h"
#include "text/TextLoader.h"
#include "window/AppTitle.h"
#include "window/QtPrompts.h"
#include "window/StartupNotification.h"
#include "window/Unit1.h"
#include "settings/SettingsLocation.h"
#include "window/Unit2.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QList>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace {
// The arguments as the system gave them (QCoreApplication::arguments() decodes them, and
// a name that is not valid text would not survive that), Qt's options removed.
QList<QByteArray> argumentsOf(char *argv[], int qtArgc, int afterOptions, int argc)
{
    QList<QByteArray> arguments;
    for (int i = 0; i < qtArgc; ++i)
        arguments.append(QByteArray(argv[i]));
    for (int i = afterOptions; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return arguments;
}

// The page named on the command line: the first argument that is not empty.
QByteArray fileNameOf(const QList<QByteArray> &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].isEmpty())
            return arguments[i];
    }
    return QByteArray();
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

void setUpApplication()
{
    QGuiApplication::setDesktopFileName(QStringLiteral("vorlin"));
}

// Replaces the application object with one of type App unless it is one already.
template <class App>
void become(std::unique_ptr<QCoreApplication> &app, int &appArgc, char *argv[])
{
    if (qobject_cast<App *>(app.get()))
        return;
    app.reset();
    app = std::make_unique<App>(appArgc, argv);
    setUpApplication();
}

// The file has been handed over. What the user still sees of this start: the launch it
// ends itself when the window takes no news, and the loading's check of its file (a
// file too big for the text area, or one that cannot be read, is reported here).
int finishHandedOver(std::unique_ptr<QCoreApplication> &app, int &appArgc, char *argv[],
                     const QByteArray &fileName, bool changed, const QByteArray &token)
{
    std::optional<QString> error;
    bool tooBig = false;
    try {
        tooBig = vorlin::getFileUpTo(fileName.toStdString(), vorlin::MaxTextLength).tooBig;
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    const bool endLaunch = !changed && !token.isEmpty();
    if (tooBig || error)
        become<QApplication>(app, appArgc, argv);
    else if (endLaunch)
        become<QGuiApplication>(app, appArgc, argv);
    if (endLaunch)
        StartupNotification::complete(token);
    const QString programFile = QCoreApplication::applicationFilePath();
    QtPrompts prompts;
    if (error) {
        prompts.showError(nullptr, applicationTitle(programFile), errorBoxText(*error));
    } else if (tooBig) {
        const QRect bounds = TMainForm::settingsBounds(vorlin::iniPathFor(programFile));
        prompts.showMessage(nullptr, applicationTitle(programFile),
                            QStringLiteral("Sorry, the file is too big!"),
                            TMainForm::messagePosition(bounds, 50, 30));
    }
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    // "--" ends the options: whatever follows is a page name, even one that starts with a
    // dash, and Qt never sees it (it would take "-reverse" or "-style" as its own).
    int qtArgc = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            qtArgc = i;
            break;
        }
    }
    const int afterOptions = qtArgc < argc ? qtArgc + 1 : argc;
    bool qtOptions = false;
    for (int i = 1; i < qtArgc; ++i)
        qtOptions = qtOptions || argv[i][0] == '-';

    // Qt has one application object at a time. A start that finds a window already open
    // hands its file over with no more than Qt's core, and builds a window system
    // connection only for a message it has to show; the others become a window. (A start
    // with Qt's own options, which only the window system's application object takes
    // away, becomes the widget application at once and hands over from its window.)
    std::unique_ptr<QCoreApplication> app;
    int appArgc = qtArgc;
    std::unique_ptr<TPBShareMap> shareMap;
    std::optional<QString> handoffFailure;
    if (!qtOptions) {
        app = std::make_unique<QCoreApplication>(appArgc, argv);
        const QByteArray fileName = fileNameOf(argumentsOf(argv, qtArgc, afterOptions, argc));
        shareMap = std::make_unique<TPBShareMap>();
        TMainForm::configureShareMap(*shareMap);
        shareMap->loaded();
        if (shareMap->openError().isEmpty() && shareMap->alreadyRunning()) {
            std::optional<QByteArray> token = launchToken();
            if (!token) {
                become<QGuiApplication>(app, appArgc, argv);
                token = StartupNotification::handoffToken();
            }
            try {
                const bool changed = TMainForm::handOffFile(*shareMap, fileName, *token);
                shareMap.reset();
                return finishHandedOver(app, appArgc, argv, fileName, changed, *token);
            } catch (const std::exception &e) {
                // The file is not lost: this start shows it in a window of its own. The
                // list is opened again there (the holder may be gone by now).
                handoffFailure = TMainForm::handoffFailureText(e);
                shareMap.reset();
            }
        }
        app.reset();
        appArgc = qtArgc;
    }
    app = std::make_unique<QApplication>(appArgc, argv);
    const QList<QByteArray> arguments = argumentsOf(argv, appArgc, afterOptions, argc);
    setUpApplication();
    QtPrompts prompts;
    TMainForm MainForm(prompts, shareMap.release());
    if (handoffFailure)
        MainForm.setHandoffFailure(*handoffFailure);
    MainForm.setCommandLine(arguments);
    MainForm.runGuarded([&MainForm] { MainForm.FormCreate(); });
    if (MainForm.terminateRequested())
        return 0;
    // The installed theme's icon, or our own; small sizes only, since every image given
    // here is decoded before the window first shows.
    QIcon icon;
    for (const char *size : {"32", "64"})
        icon.addFile(QStringLiteral(":/icons/vorlin-%1.png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vorlin"), icon));
    MainForm.show();
    MainForm.Form2 = new TForm2(MainForm, &MainForm);
    return app->exec();
}
