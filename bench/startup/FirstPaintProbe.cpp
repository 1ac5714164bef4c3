// Linked into a copy of a program to time its start-up: the program quits as soon as the
// text area of its main window has painted for the first time. The program's own code is
// not changed; the probe hooks in when the application object is built.
//
// A start that never paints its text area (a page too big, whose message box waits for a
// click) ends after a time limit with status 3 and a line on standard error, so that a
// benchmark run reports it instead of waiting for ever. VORLIN_FIRST_PAINT_LIMIT=SECONDS
// sets another limit (a run under valgrind takes longer).
//
// With VORLIN_FIRST_PAINT_MAPS=FILE the probe copies /proc/self/maps to FILE at the first
// paint: which shared objects the start had mapped by then. With VORLIN_FIRST_PAINT_SINCE it
// reports when the first paint was done (see reportPaintTime).

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

class FirstPaintProbe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            auto *edit = widget ? qobject_cast<QPlainTextEdit *>(widget->parentWidget()) : nullptr;
            if (edit && widget == edit->viewport() && qobject_cast<QMainWindow *>(edit->window())) {
                m_seen = true;
                saveMaps();
                // Let the paint finish and reach the display, then leave.
                QTimer::singleShot(0, qApp, [] {
                    reportPaintTime();
                    QCoreApplication::exit(0);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // With VORLIN_FIRST_PAINT_SINCE=NS (the monotonic clock's nanoseconds when the caller
    // started this program), how long the window took to show its text, on standard error.
    static void reportPaintTime()
    {
        const QByteArray since = qgetenv("VORLIN_FIRST_PAINT_SINCE");
        if (since.isEmpty())
            return;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        const double ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() -
                                 since.toLongLong()) /
                          1e6;
        std::fprintf(stderr, "first paint after %.3f ms\n", ms);
        std::fflush(stderr);
    }

    static void saveMaps()
    {
        const QString target = qEnvironmentVariable("VORLIN_FIRST_PAINT_MAPS");
        if (target.isEmpty())
            return;
        QFile maps(QStringLiteral("/proc/self/maps"));
        QFile copy(target);
        if (maps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
            copy.write(maps.readAll());
    }

    bool m_seen = false;
};

std::chrono::seconds limit()
{
    bool given = false;
    const int seconds = qEnvironmentVariableIntValue("VORLIN_FIRST_PAINT_LIMIT", &given);
    return std::chrono::seconds(given && seconds > 0 ? seconds : 20);
}

void installProbe()
{
    // Called for each application object the program builds (a start that checks for a
    // running window builds one before its window's); the limit holds from the first.
    qApp->installEventFilter(new FirstPaintProbe(qApp));
    static std::once_flag limitStarted;
    std::call_once(limitStarted, [] {
        // A thread of its own, so that the limit holds even while no event loop runs.
        std::thread([limit = limit()] {
            std::this_thread::sleep_for(limit);
            std::fprintf(stderr,
                         "first-paint probe: no first paint of the text area within %lld s\n",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(3);
        }).detach();
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
