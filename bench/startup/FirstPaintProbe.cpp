// Linked into a copy of a program to time its start-up: the program quits as soon as the
// text area of its main window has painted for the first time. The program's own code is
// not changed; the probe hooks in when the application object is built.

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>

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

void installProbe()
{
    qApp->installEventFilter(new FirstPaintProbe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
