// One of two processes of this program that hand a selection over through the system
// clipboard, as two Vorlin windows do:
//   clipboard-peer copy FILE CHARSET   shows FILE's bytes in CHARSET, copies them all,
//                                      says "copied" and keeps the clipboard until its
//                                      input ends;
//   clipboard-peer paste FILE CHARSET  shows FILE's bytes, pastes at their end and writes
//                                      the bytes the text then saves as to its output.

#include "window/ByteTextEdit.h"

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QByteArray mode = argv[1];
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    ByteTextEdit edit;
    edit.setBytes(file.readAll().toStdString(), argv[3]);
    if (mode == "copy") {
        edit.selectAll();
        edit.copy();
        std::fputs("copied\n", stdout);
        std::fflush(stdout);
        // The clipboard is served from the event loop, for as long as this process runs.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0)
                app.quit();
        });
        return app.exec();
    }
    if (mode != "paste")
        return 2;
    edit.moveCursor(QTextCursor::End);
    edit.paste();
    const std::string bytes = edit.bytes();
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}
