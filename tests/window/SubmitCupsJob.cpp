// Hands a small PDF document to the CUPS queue named on the command line, the way the
// Print command does once its pages are drawn. Prints the message the user would see and
// exits with status 1 when the job fails; 0 when the queue took it.

#include "base/Error.h"
#include "print/CupsJob.h"

#include <QGuiApplication>
#include <QPrinter>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s QUEUE\n", argv[0]);
        return 2;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromLocal8Bit(argv[1]));
    try {
        submitCupsJob(printer, QByteArrayLiteral("%PDF-1.4\n%%EOF\n"));
    } catch (const vorlin::Error &error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return 0;
}
