/*
 * Passes each prompt on to another Prompts object, counting it as open meanwhile, and holds back
 * work that must not run under a modal window. Work enters one queue, which is run from the front
 * while the count is zero and Qt knows of no active modal widget. When the last counted prompt
 * closes, or an uncounted modal widget is hidden or destroyed, a zero timer takes the queue up
 * again. Count and queue have no lock, so all of this belongs on the widgets' thread.
 */
#include "window/GatedPrompts.h"

#include <QApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

template <class Show> auto GatedPrompts::whileOpen(Show show) -> decltype(show())
{
    // A count, not a flag, because prompts can nest: with two open, closing the inner one goes
    // from 2 to 1 and wakes nothing.
    ++m_open;
    const auto closed = qScopeGuard([this] {
        if (--m_open == 0)
            runWaitingSoon();
    });
    // Returning a void call is valid C++, so prompts with and without an answer share this
    // template.
    return show();
}

void GatedPrompts::whenNoneOpen(std::function<void()> work)
{
    // Queued even when nothing blocks, so that it cannot overtake work already waiting.
    m_waiting.push_back(std::move(work));
    runWaiting();
}

void GatedPrompts::runWaiting()
{
    // Both conditions are tested again before each piece of work, since the one before may have
    // left a modal window open.
    while (!m_waiting.empty()) {
        if (m_open > 0)
            return; // the last prompt to close runs the rest
        // A modal window shown by other means is not in the count, and its closing would go
        // unnoticed unless watched.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            watchModal(modal);
            return;
        }
        // Taken out first: the work may show a prompt, and what arrives meanwhile queues
        // up behind it.
        const std::function<void()> work = std::move(m_waiting.front());
        m_waiting.pop_front();
        work();
    }
}

void GatedPrompts::runWaitingSoon()
{
    // With `this` as its context, the timer does nothing once this object is gone. A prompt opened
    // before it fires is caught by runWaiting()'s own tests.
    if (!m_waiting.empty())
        QTimer::singleShot(0, this, [this] { runWaiting(); });
}

void GatedPrompts::watchModal(QWidget *modal)
{
    // Later work arriving under the same window comes here again; one filter and one connection
    // are enough.
    if (m_watched == modal)
        return;
    // One window is watched at a time. If another lies beneath it, runWaiting() finds that one
    // when this one closes.
    stopWatching();
    m_watched = modal;
    modal->installEventFilter(this);
    m_watchedGone = connect(modal, &QObject::destroyed, this, [this] {
        stopWatching();
        runWaitingSoon();
    });
}

void GatedPrompts::stopWatching()
{
    // The QPointer is null once the window is destroyed, and then there is no filter left to
    // remove.
    if (m_watched)
        m_watched->removeEventFilter(this);
    disconnect(m_watchedGone);
    m_watched = nullptr;
}

bool GatedPrompts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Hide) {
        stopWatching();
        // From the event loop: Qt counts the window as modal until its hiding is over.
        runWaitingSoon();
    }
    // The filter only listens; the event still reaches the window.
    return QObject::eventFilter(watched, event);
}

Prompts::Answer GatedPrompts::askToSave(QWidget *parent, const QString &message, QPoint topLeft)
{
    return whileOpen([&] { return m_prompts.askToSave(parent, message, topLeft); });
}
void GatedPrompts::showMessage(QWidget *parent, const QString &caption, const QString &message,
                               QPoint topLeft)
{
    whileOpen([&] { m_prompts.showMessage(parent, caption, message, topLeft); });
}

void GatedPrompts::showError(QWidget *parent, const QString &caption, const QString &message)
{
    whileOpen([&] { m_prompts.showError(parent, caption, message); });
}

std::optional<QString> GatedPrompts::openFileName(QWidget *parent, const QString &filter,
                                                  const QString &folder)
{
    return whileOpen([&] { return m_prompts.openFileName(parent, filter, folder); });
}

std::optional<QString> GatedPrompts::saveFileName(QWidget *parent, const QString &title,
                                                  const QString &filter,
                                                  const QString &proposedName)
{
    return whileOpen([&] { return m_prompts.saveFileName(parent, title, filter, proposedName); });
}

std::optional<QFont> GatedPrompts::chooseFont(QWidget *parent, const QFont &initial)
{
    return whileOpen([&] { return m_prompts.chooseFont(parent, initial); });
}

bool GatedPrompts::setUpPrinter(QWidget *parent, QPrinter &printer,
                                const std::function<bool()> &printDialog)
{
    // `printDialog` runs inside this call, so the dialog it shows is covered by the count.
    return whileOpen([&] { return m_prompts.setUpPrinter(parent, printer, printDialog); });
}

void GatedPrompts::showModal(QDialog &dialog)
{
    whileOpen([&] { m_prompts.showModal(dialog); });
}

bool GatedPrompts::askToSaveAsUtf8(QWidget *parent, const QString &caption, const QString &message,
                                   QPoint topLeft)
{
    return whileOpen([&] { return m_prompts.askToSaveAsUtf8(parent, caption, message, topLeft); });
}

bool GatedPrompts::askToReplace(QWidget *parent, const QString &caption, const QString &fileName)
{
    return whileOpen([&] { return m_prompts.askToReplace(parent, caption, fileName); });
}

Prompts::Recovery GatedPrompts::askToRecover(QWidget *parent, const QString &caption,
                                             const QString &message, QPoint topLeft)
{
    // Closing only starts a timer, so the caller has the answer before waiting work can run.
    return whileOpen([&] { return m_prompts.askToRecover(parent, caption, message, topLeft); });
}
