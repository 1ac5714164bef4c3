#pragma once

#include <QKeyCombination>
#include <QObject>
#include <functional>
#include <vector>

class QAction;
class QKeyEvent;
class QWidget;

// Gives the Edit menu's shortcuts precedence over the text area's own keys.
//
// QPlainTextEdit handles Ctrl+X/C/V itself, and Ctrl+Del deletes a word there, so the
// menu items' shortcuts would never be asked. Installed on the text area, this filter
// claims those keys: each press first refreshes the items' enabled states, then triggers
// the item only when it is enabled. The key never reaches the text area, so a disabled
// item's key does nothing at all.
//
// It also keeps Tab (and Shift+Tab) from ever being typed into the text area.
class EditShortcuts : public QObject
{
    Q_OBJECT
public:
    // `refresh` brings the enabled states of the actions up to date.
    EditShortcuts(QWidget *target, std::function<void()> refresh, QObject *parent = nullptr);

    // Claims the action's (single-key) shortcut on the target.
    void add(QAction *action);

    // The action whose shortcut the key event is, or nullptr.
    QAction *actionFor(const QKeyEvent *event) const;
    // Whether the key would type a tab.
    static bool isTabKey(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_target;
    std::function<void()> m_refresh;
    std::vector<QAction *> m_actions;
};
