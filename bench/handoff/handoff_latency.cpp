// Times a later start of the program that hands a file to a running window: the whole
// later process, and from its start until the running window has painted the new text,
// each beside a minimal Qt Widgets program that opens a window and quits (the floor),
// interleaved in one run.
//
// The running window is the real main window, built in this process so that the moment
// it paints the new text can be seen.
//
// Usage: handoff-latency VORLIN FLOOR [RUNS]

#include "handoff/TPBShareMap.h"
#include "window/ByteTextEdit.h"
#include "window/QtPrompts.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Notes the first paint of the text area after its text changed.
class PaintWatch : public QObject
{
public:
    bool armed = false;
    qint64 paintedAt = -1;
    QElapsedTimer *clock = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (armed && event->type() == QEvent::Paint && paintedAt < 0)
            paintedAt = clock->nsecsElapsed();
        return false;
    }
};

// A page of about 12000 characters, the size of a typical one.
QByteArray page(char mark)
{
    QByteArray html = "<html><head><title>news</title></head><body>\r\n";
    while (html.size() < 12000)
        html += QByteArray("<p>Some <b>news</b> text, page ") + mark + " of the day.</p>\r\n";
    return html + "</body></html>\r\n";
}

double runFloor(const QString &floor)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(floor, {});
    loop.exec();
    return clock.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VORLIN FLOOR [RUNS]\n", argv[0]);
        return 2;
    }
    const QString vorlin = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString floor = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 20;

    // A private meeting place, so that a Vorlin the user runs is left alone.
    QTemporaryDir run, files;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
    for (char mark : {'a', 'b'}) {
        QFile file(files.filePath(QStringLiteral("%1.htm").arg(QLatin1Char(mark))));
        if (!file.open(QIODevice::WriteOnly) || file.write(page(mark)) < 0)
            return 1;
    }

    QtPrompts prompts;
    TMainForm window(prompts);
    window.FormCreate();
    window.show();
    if (!window.PBShareMap1->isHolder()) {
        std::fprintf(stderr, "the window does not hold the list: %s\n",
                     qPrintable(window.PBShareMap1->openError()));
        return 1;
    }
    QElapsedTimer clock;
    PaintWatch watch;
    watch.clock = &clock;
    window.Memo1->viewport()->installEventFilter(&watch);
    QObject::connect(window.Memo1, &QPlainTextEdit::textChanged, [&] { watch.armed = true; });

    // Warm the file cache and the system's loader for both programs.
    runFloor(floor);
    std::vector<double> floors, handoffs, shown;
    for (int i = -1; i < runs; ++i) {
        const double floorMs = runFloor(floor);

        const QString file =
            files.filePath(i % 2 ? QStringLiteral("b.htm") : QStringLiteral("a.htm"));
        QProcess later;
        later.setWorkingDirectory(files.path());
        bool ended = false;
        qint64 endedAt = 0;
        QEventLoop loop;
        QObject::connect(&later, &QProcess::finished, [&] {
            ended = true;
            endedAt = clock.nsecsElapsed();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ended && watch.paintedAt >= 0)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        watch.armed = false;
        watch.paintedAt = -1;
        clock.start();
        later.start(vorlin, {file});
        loop.exec();
        if (!ended || watch.paintedAt < 0 || later.exitCode() != 0 || window.CurrentFile != file) {
            std::fprintf(stderr,
                         "run %d: the handoff did not complete (ended %d, painted %d, exit %d, "
                         "current %s)\n",
                         i, ended, watch.paintedAt >= 0, later.exitCode(),
                         qPrintable(window.CurrentFile));
            return 1;
        }
        if (i < 0)
            continue; // the first handoff warms up
        floors.push_back(floorMs);
        handoffs.push_back(endedAt / 1e6);
        shown.push_back(watch.paintedAt / 1e6);
    }

    const double floorMedian = median(floors);
    std::printf("platform %s, %d runs, medians:\n", qPrintable(QGuiApplication::platformName()),
                runs);
    std::printf("  floor (Qt window opens and quits)    %7.1f ms\n", floorMedian);
    std::printf("  second start, whole process          %7.1f ms  %.2fx floor\n", median(handoffs),
                median(handoffs) / floorMedian);
    std::printf("  second start until new text painted  %7.1f ms  %.2fx floor\n", median(shown),
                median(shown) / floorMedian);
    return 0;
}
