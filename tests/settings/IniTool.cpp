// A small front end to the settings layer, so that tests can run it as another user:
//   ini-tool inipath PROGRAM
//   ini-tool write FILE SECTION KEY VALUE
//   ini-tool save PROGRAM SECTION KEY VALUE   (as the program saves: its own file, folder made)
//   ini-tool read PROGRAM SECTION KEY         (as the program reads its own file)

#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"
#include "text/Error.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == QLatin1String("inipath")) {
            std::puts(qPrintable(vorlin::iniPathFor(args[2])));
            return 0;
        }
        if (args.size() == 6 && args[1] == QLatin1String("write")) {
            vorlin::IniFile(args[2]).WriteString(args[3], args[4], args[5]);
            return 0;
        }
        if (args.size() == 5 && args[1] == QLatin1String("read")) {
            const QString path = vorlin::iniPathFor(args[2]);
            std::puts(qPrintable(vorlin::IniFile(path).ReadString(args[3], args[4], {})));
            return 0;
        }
        if (args.size() == 6 && args[1] == QLatin1String("save")) {
            const QString path = vorlin::iniPathFor(args[2]);
            vorlin::makeSettingsFolder(path);
            vorlin::IniFile(path).WriteString(args[3], args[4], args[5]);
            std::puts(qPrintable(path));
            return 0;
        }
    } catch (const vorlin::Error &e) {
        std::fputs(e.what(), stderr);
        return 2;
    }
    std::fputs("usage: ini-tool inipath PROGRAM | write FILE SECTION KEY VALUE | "
               "save PROGRAM SECTION KEY VALUE | read PROGRAM SECTION KEY\n",
               stderr);
    return 1;
}
