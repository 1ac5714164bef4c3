// copy-keeper FOLDER TEXT: keeps TEXT as a window's copy in FOLDER, prints the copy's file
// name and waits until it is killed, as a window does that crashes with unsaved text.

#include "recovery/RecoveryCopy.h"

#include <QFile>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    vorlin::recovery::OwnCopy copy(QFile::decodeName(argv[1]));
    vorlin::recovery::Copy text;
    text.text = argv[2];
    text.charset = "UTF-8";
    text.pageName = "/pages/kept.htm";
    if (!copy.keepNow(text))
        return 1;
    std::printf("%s\n", QFile::encodeName(copy.fileName()).constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
