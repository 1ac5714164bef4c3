// A small front end to the settings layer, so that tests can run it as another user:
//   ini-tool inipath PROGRAM
//   ini-tool write FILE SECTION KEY VALUE
//   ini-tool save PROGRAM SECTION KEY VALUE   (as the program saves: its own file, folder made)
//   ini-tool read PROGRAM SECTION KEY         (as the program reads its own file)
//   ini-tool replace FILE < BYTES             (as Save As writes; FILE is percent-decoded,
//                                              so that a name's bytes need not be valid text)
//     exit status 0 written, 3 cannot create, 4 write failed

#include "base/Error.h"
#include "files/AtomicFile.h"
#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "replace") == 0) {
        const std::string bytes{std::istreambuf_iterator<char>(std::cin), {}};
        switch (vorlin::replaceFile(QByteArray::fromPercentEncoding(argv[2]), bytes)) {
        case vorlin::WriteResult::Written:
            return 0;
        case vorlin::WriteResult::CannotCreate:
            return 3;
        case vorlin::WriteResult::WriteFailed:
            return 4;
        }
    }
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
               "save PROGRAM SECTION KEY VALUE | read PROGRAM SECTION KEY | replace FILE\n",
               stderr);
    return 1;
}
