#pragma once

#include "window/Prompts.h"

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

// The window's prompts, which also know whether a dialog or a box is open. While one is,
// nothing that arrives from outside (a later start's page, a dropped file) may change the
// text underneath it: such work is handed to `whenNoneOpen`, which carries it out once
// none is open.
class GatedPrompts : public QObject, public Prompts
{
public:
    explicit GatedPrompts(Prompts &prompts) : m_prompts(prompts) {}

    // Carries out `work` at once when no dialog or box is open and nothing waits before
    // it; otherwise once the last one has closed, from the event loop (after the command
    // that showed it has finished), in the order asked. `work` must not raise. Nothing
    // runs, and nothing is watched, while nothing waits.
    void whenNoneOpen(std::function<void()> work);

    Answer askToSave(QWidget *parent, const QString &message, QPoint topLeft) override;
    void showMessage(QWidget *parent, const QString &caption, const QString &message,
                     QPoint topLeft) override;
    void showError(QWidget *parent, const QString &caption, const QString &message) override;
    std::optional<QString> openFileName(QWidget *parent, const QString &filter,
                                        const QString &folder) override;
    std::optional<QString> saveFileName(QWidget *parent, const QString &title,
                                        const QString &filter,
                                        const QString &proposedName) override;
    std::optional<QFont> chooseFont(QWidget *parent, const QFont &initial) override;
    bool setUpPrinter(QWidget *parent, QPrinter &printer,
                      const std::function<bool()> &printDialog) override;
    void showModal(QDialog &dialog) override;
    bool askToSaveAsUtf8(QWidget *parent, const QString &caption, const QString &message,
                         QPoint topLeft) override;
    bool askToReplace(QWidget *parent, const QString &caption, const QString &fileName) override;
    Recovery askToRecover(QWidget *parent, const QString &caption, const QString &message,
                          QPoint topLeft) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Counts the prompt as open while `show` runs, also when it raises.
    template <class Show> auto whileOpen(Show show) -> decltype(show());
    void runWaiting();
    void runWaitingSoon();
    void watchModal(QWidget *modal);
    void stopWatching();

    Prompts &m_prompts;
    int m_open = 0;
    std::deque<std::function<void()>> m_waiting;
    // A modal window that is not one of these prompts, watched for its closing while work
    // waits for it.
    QPointer<QWidget> m_watched;
    QMetaObject::Connection m_watchedGone;
};
