// Vorlin: shows the text of a web page without its tags.

#include "window/QtPrompts.h"
#include "window/Unit1.h"
#include "window/Unit2.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("vorlin"));
    QtPrompts prompts;
    TMainForm MainForm(prompts);
    MainForm.setCommandLine(QCoreApplication::arguments());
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
    return app.exec();
}
