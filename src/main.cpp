// Vorlin: shows the text of a web page without its tags.

#include "handoff/TPBShareMap.h"
#include "window/AccessibilityBus.h"
#include "window/EndSignals.h"
#include "window/FontConfigPreload.h"
#include "window/QtPrompts.h"
#include "window/SecondStart.h"
#include "window/Unit1.h"
#include "window/Unit2.h"

#include <QApplication>
#include <QIcon>

namespace {

// The program's own icon, from its resources: the same picture as the one installed in the
// hicolor theme, without reading a theme's index at every start. Small sizes only, since
// every image given here is decoded before the window first shows.
QIcon applicationIcon()
{
    QIcon icon;
    for (const char *size : {"32", "64"})
        icon.addFile(QStringLiteral(":/icons/vorlin-%1.png").arg(QLatin1String(size)));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    const CommandLine commandLine(argc, argv);
    QtPrompts prompts;

    // A window already runs: the page goes to it and this start ends.
    SecondStart::Outcome secondStart = SecondStart::tryHandOver(commandLine, prompts);
    if (secondStart.exitCode)
        return *secondStart.exitCode;

    // Otherwise this start is the window. The font configuration is read meanwhile.
    FontConfigPreload fonts;
    // A screen reader that starts later finds the window.
    AccessibilityBus::joinWhenPresent();
    int appArgc = commandLine.qtArgc;
    QApplication app(appArgc, argv);
    fonts.wait();
    QGuiApplication::setDesktopFileName(QStringLiteral("vorlin"));
    TMainForm MainForm(prompts, secondStart.shareMap.release());
    if (secondStart.failure)
        MainForm.setHandoffFailure(*secondStart.failure);
    MainForm.setCommandLine(commandLine.arguments(appArgc));
    MainForm.runGuarded([&MainForm] { MainForm.FormCreate(); });
    // Ended from outside (SIGTERM, SIGHUP, SIGINT), it keeps unsaved text and ends in order.
    EndSignals endSignals;
    MainForm.endOn(endSignals);
    QApplication::setWindowIcon(applicationIcon());
    MainForm.show();
    MainForm.Form2 = new TForm2(MainForm, &MainForm);
    return app.exec();
}
