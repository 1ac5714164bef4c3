#include "window/EditShortcuts.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

EditShortcuts::EditShortcuts(QWidget *target, std::function<void()> refresh, QObject *parent)
    : QObject(parent), m_target(target), m_refresh(std::move(refresh))
{
    m_target->installEventFilter(this);
}

void EditShortcuts::add(QAction *action)
{
    m_actions.push_back(action);
}

QAction *EditShortcuts::actionFor(const QKeyEvent *event) const
{
    // The Delete key of the keypad is the same key as far as the shortcut goes.
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (QAction *action : m_actions) {
        const QKeySequence shortcut = action->shortcut();
        if (shortcut.count() == 1 && shortcut[0] == pressed)
            return action;
    }
    return nullptr;
}

bool EditShortcuts::isTabKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab ||
           event->text() == QLatin1String("\t");
}

bool EditShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    // The text area takes no Tab as text. Qt moves the focus on Tab only when another
    // widget can take it, and otherwise types a tab; no other widget of the window takes
    // the focus, so the key is simply dropped.
    if (event->type() == QEvent::KeyPress && isTabKey(static_cast<QKeyEvent *>(event)))
        return true;
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override delivers the key to the text area as a key press, where
        // it is taken below, instead of to the action's shortcut, which would not refresh.
        if (actionFor(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        QAction *action = actionFor(static_cast<QKeyEvent *>(event));
        if (!action)
            return false;
        m_refresh();
        if (action->isEnabled())
            action->trigger();
        return true;
    }
    return false;
}
