#include "window/GatedPrompts.h"

#include <QScopeGuard>

template <class Show> auto GatedPrompts::whileOpen(Show show) -> decltype(show())
{
    ++m_open;
    const auto closed = qScopeGuard([this] {
        if (--m_open == 0 && m_whenAllClosed)
            m_whenAllClosed();
    });
    return show();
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
    return whileOpen([&] { return m_prompts.askToRecover(parent, caption, message, topLeft); });
}
