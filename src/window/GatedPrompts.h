#pragma once

#include "window/Prompts.h"

#include <functional>

// The window's prompts, which also know whether one of them is open. While a dialog or a
// box of the window is open, nothing that arrives from outside (a later start's page)
// may change the text underneath it: the window asks `isOpen()` and waits for
// `whenAllClosed`, which runs each time the last open prompt has closed.
class GatedPrompts : public Prompts
{
public:
    explicit GatedPrompts(Prompts &prompts) : m_prompts(prompts) {}

    bool isOpen() const { return m_open > 0; }
    void setWhenAllClosed(std::function<void()> callback) { m_whenAllClosed = std::move(callback); }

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

private:
    // Counts the prompt as open while `show` runs, also when it raises.
    template <class Show> auto whileOpen(Show show) -> decltype(show());

    Prompts &m_prompts;
    int m_open = 0;
    std::function<void()> m_whenAllClosed;
};
