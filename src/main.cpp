// Vorlin: shows the text of a web page without its tags.

#include "window/QtPrompts.h"
#include "window/Unit1.h"
#include "window/Unit2.h"

#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <cstring>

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
    QApplication app(qtArgc, argv);
    // The arguments as the system gave them (QCoreApplication::arguments() decodes them,
    // and a name that is not valid text would not survive that), Qt's options removed.
    QList<QByteArray> arguments;
    for (int i = 0; i < qtArgc; ++i)
        arguments.append(QByteArray(argv[i]));
    for (int i = afterOptions; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));

    QGuiApplication::setDesktopFileName(QStringLiteral("vorlin"));
    QtPrompts prompts;
    TMainForm MainForm(prompts);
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
    return app.exec();
}
