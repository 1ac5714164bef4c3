// A keystroke in the window with its copy of unsaved text and without it (the text area
// alone is the floor), on a text of MaxTextLength characters; and the copy's own work,
// done once typing pauses: the snapshot on the window's thread, the write on its writer.
//   QT_QPA_PLATFORM=offscreen build-bench/bench/recovery/vorlin-recovery-bench

#include "recovery/RecoveryCopy.h"
#include "text/TextLoader.h"
#include "window/ByteTextEdit.h"
#include "window/QtPrompts.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string largestText()
{
    const std::string line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n";
    std::string text;
    while (text.size() + line.size() <= vorlin::MaxTextLength)
        text += line;
    return text;
}

void press(QWidget *target, Qt::Key key, const QString &text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &down);
    QCoreApplication::sendEvent(target, &up);
}

// A letter typed and taken back, in the middle of the text, so that it keeps its size.
void typeInto(benchmark::State &state, ByteTextEdit &edit)
{
    edit.setBytes(largestText());
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(edit.document()->characterCount() / 2);
    edit.setTextCursor(cursor);
    for (auto _ : state) {
        press(&edit, Qt::Key_A, QStringLiteral("a"));
        press(&edit, Qt::Key_Backspace, QString());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_KeystrokeTextAreaAlone(benchmark::State &state)
{
    ByteTextEdit edit;
    edit.show();
    typeInto(state, edit);
}
BENCHMARK(BM_KeystrokeTextAreaAlone)->Unit(benchmark::kMicrosecond);

void keystrokeInWindow(benchmark::State &state, bool withCopy)
{
    QtPrompts prompts;
    TMainForm form(prompts);
    form.show();
    if (!withCopy) {
        // The copy's only work on a keystroke: starting its timer again.
        for (QTimer *timer : form.findChildren<QTimer *>()) {
            if (timer->interval() == TMainForm::CopyDelayMs)
                QObject::disconnect(form.Memo1, nullptr, timer, nullptr);
        }
    }
    typeInto(state, *form.Memo1);
}
BENCHMARK_CAPTURE(keystrokeInWindow, without_copy, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(keystrokeInWindow, with_copy, true)->Unit(benchmark::kMicrosecond);

// Once typing pauses, on the window's thread: the text as Save As writes it, handed over.
void BM_CopySnapshot(benchmark::State &state)
{
    QTemporaryDir dir;
    vorlin::recovery::OwnCopy copy(dir.filePath(QStringLiteral("vorlin")));
    ByteTextEdit edit;
    edit.setBytes(largestText());
    edit.insertPlainText(QStringLiteral("typed"));
    for (auto _ : state) {
        vorlin::recovery::Copy text;
        benchmark::DoNotOptimize(edit.unstorableCharacters(1));
        const std::string bytes = edit.bytes();
        text.text = QByteArray(bytes.data(), qsizetype(bytes.size()));
        text.charset = edit.charset();
        copy.keepSoon(std::move(text));
    }
}
BENCHMARK(BM_CopySnapshot)->Unit(benchmark::kMicrosecond);

// On the writer's thread: the new file, synced, renamed over the old one.
void BM_CopyWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    vorlin::recovery::OwnCopy copy(dir.filePath(QStringLiteral("vorlin")));
    vorlin::recovery::Copy text;
    const std::string bytes = largestText();
    text.text = QByteArray(bytes.data(), qsizetype(bytes.size()));
    text.charset = "UTF-8";
    for (auto _ : state)
        benchmark::DoNotOptimize(copy.keepNow(text));
    copy.remove();
}
BENCHMARK(BM_CopyWrite)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The window offers copies from the state folder when it shows: not the user's.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
