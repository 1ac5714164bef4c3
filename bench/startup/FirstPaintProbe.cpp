// Linked into a copy of a program to time its start-up: the program quits as soon as the
// text area of its main window has painted for the first time. The program's own code is
// not changed; the probe hooks in when the application object is built.
//
// A start that never paints its text area (a page too big, whose message box waits for a
// click) ends after a time limit with status 3 and a line on standard error, so that a
// benchmark run reports it instead of waiting for ever.

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
            if (edit && widget == edit->viewport() &&
                qobject_cast<QMainWindow *>(edit->window())) {
                m_seen = true;
                // Let the paint finish, then leave.
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

constexpr auto Limit = std::chrono::seconds(20);

void installProbe()
{
    qApp->installEventFilter(new FirstPaintProbe(qApp));
    // A thread of its own, so that the limit holds even while no event loop runs.
    std::thread([] {
        std::this_thread::sleep_for(Limit);
        std::fprintf(stderr, "first-paint probe: no first paint of the text area within %lld s\n",
                     static_cast<long long>(Limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }).detach();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
