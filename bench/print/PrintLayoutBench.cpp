// Laying out a full-size text for the printer, beside the least any layout costs:
// measuring every line once with the same font on the same device.

#include "print/PrintJob.h"
#include "print/PrintLayout.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

namespace {

constexpr int TextLength = 20000;

struct Printer
{
    QBuffer buffer;
    QPdfWriter writer{&buffer};
    QFont font{QStringLiteral("Courier New"), 9};
    PaintDeviceFontMetrics metrics{font, &writer};
};

Printer &printer()
{
    static Printer instance;
    return instance;
}

// The text as the text area shows it: lines of `width` characters behind the margin.
QStringList shownLines(int width)
{
    const QString margin(10, QLatin1Char(' '));
    QStringList lines;
    QString line;
    for (int i = 0; i < TextLength; ++i) {
        line += QChar(u'a' + i % 26);
        if (line.size() == width || i + 1 == TextLength) {
            lines.append(margin + line);
            line.clear();
        }
    }
    return lines;
}

void measureEveryLineOnce(benchmark::State &state)
{
    const QStringList lines = shownLines(int(state.range(0)));
    for (auto _ : state) {
        int sum = 0;
        for (const QString &line : lines)
            sum += printer().metrics.width(line);
        benchmark::DoNotOptimize(sum);
    }
}

void layOut(benchmark::State &state)
{
    const QStringList lines = shownLines(int(state.range(0)));
    Printer &p = printer();
    for (auto _ : state) {
        PrintLayout layout(p.metrics, p.writer.width(), p.writer.height());
        layout.writeLine(u" ");
        for (const QString &line : lines)
            layout.writeLine(line);
        benchmark::DoNotOptimize(layout.pages().size());
    }
}

} // namespace

// 70 characters fit on a line; 20000 break at the page's edge all the way down.
BENCHMARK(measureEveryLineOnce)->Arg(70)->Arg(TextLength)->Unit(benchmark::kMillisecond);
BENCHMARK(layOut)->Arg(70)->Arg(TextLength)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
