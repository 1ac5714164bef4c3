// The window as a screen reader and the keyboard meet it, beyond what Qt does by itself:
// F10 for the menu bar, a switch in a menu heard as a switch, and a new page announced
// by its name and first line.

#include "window/ByteTextEdit.h"
#include "window/Unit1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTextBlock>
#include <QWindow>
#include <algorithm>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QAccessibleAnnouncementEvent>
#endif

namespace {

bool holdsSwitch(const QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    return std::any_of(actions.begin(), actions.end(),
                       [](const QAction *action) { return action->isCheckable(); });
}

// The menu in which `action` is an item, when that menu holds a switch.
QMenu *switchMenuOf(QAction *action)
{
    for (QObject *holder : action->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(holder); menu && holdsSwitch(menu))
            return menu;
    }
    return nullptr;
}

// An item of a menu that holds a switch. Qt presents every menu item as a plain one, which
// a screen reader hears as "checked" when a switch is on and as nothing at all when it is
// off: a switch here is presented as a check box, heard with its state either way (Qt has
// no check menu item role to give).
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    MenuItemAccessible(QMenu *menu, QAction *action) : m_menu(menu), m_action(action) {}

    bool isValid() const override { return m_menu && m_action; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override
    {
        if (!m_menu)
            return nullptr;
        if (QWindow *own = m_menu->windowHandle())
            return own;
        const QWidget *nativeParent = m_menu->nativeParentWidget();
        return nativeParent ? nativeParent->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_menu.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QString(m_action->text()).remove(QLatin1Char('&'));
        case QAccessible::Accelerator:
            return m_action->shortcut().toString();
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        return m_menu->actionGeometry(m_action).translated(m_menu->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override
    {
        if (m_action->isSeparator())
            return QAccessible::Separator;
        return m_action->isCheckable() ? QAccessible::CheckBox : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !m_menu->isVisible() || !m_action->isVisible();
        state.focusable = !m_action->isSeparator();
        state.focused = m_menu->activeAction() == m_action;
        state.disabled = m_action->isSeparator() || !m_action->isEnabled();
        state.checkable = m_action->isCheckable();
        state.checked = m_action->isChecked();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface && !m_action->isSeparator())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override
    {
        return m_action->isSeparator() ? QStringList() : QStringList{pressAction()};
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && m_action->isEnabled())
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

// A menu that holds a switch, presented as Qt presents menus but with the items above.
class SwitchMenuAccessible : public QAccessibleWidget
{
public:
    explicit SwitchMenuAccessible(QMenu *menu) : QAccessibleWidget(menu, QAccessible::PopupMenu)
    {
    }

    int childCount() const override { return int(menu()->actions().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAction *> actions = menu()->actions();
        return index >= 0 && index < actions.size()
                   ? QAccessible::queryAccessibleInterface(actions.at(index))
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(menu()->actions().indexOf(qobject_cast<QAction *>(child->object())))
                     : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAction *action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
        return action && !action->isSeparator() ? QAccessible::queryAccessibleInterface(action)
                                                : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (!own.isEmpty() || t != QAccessible::Name)
            return own;
        return QString(menu()->title()).remove(QLatin1Char('&'));
    }
    // The item of the menu bar that opens it, as for Qt's own menus.
    QAccessibleInterface *parent() const override
    {
        QAction *opener = menu()->menuAction();
        for (QObject *holder : opener->associatedObjects()) {
            auto *bar = qobject_cast<QMenuBar *>(holder);
            if (!bar)
                continue;
            QAccessibleInterface *barInterface = QAccessible::queryAccessibleInterface(bar);
            const int index = int(bar->actions().indexOf(opener));
            if (barInterface && index >= 0)
                return barInterface->child(index);
        }
        return QAccessibleWidget::parent();
    }

private:
    QMenu *menu() const { return static_cast<QMenu *>(widget()); }
};

QAccessibleInterface *menuWithSwitches(const QString &className, QObject *object)
{
    if (className == QLatin1String("QMenu")) {
        auto *menu = qobject_cast<QMenu *>(object);
        return menu && holdsSwitch(menu) ? new SwitchMenuAccessible(menu) : nullptr;
    }
    if (className == QLatin1String("QAction")) {
        auto *action = static_cast<QAction *>(object);
        if (QMenu *menu = switchMenuOf(action))
            return new MenuItemAccessible(menu, action);
    }
    return nullptr;
}

// Makes `object` presented by the classes above: Qt may have made and kept its own
// presentation of it already (it does so as soon as an object it presents is made, when
// accessibility is on), and that one is dropped.
template <class Own> void presentOwn(QObject *object)
{
    QAccessibleInterface *kept = QAccessible::queryAccessibleInterface(object);
    if (kept && !dynamic_cast<Own *>(kept)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(kept));
        QAccessible::queryAccessibleInterface(object);
    }
}

} // namespace

void TMainForm::createMenuAccess()
{
    // F10 opens the menu bar on its first menu, as in GTK programs and most Linux desktops.
    auto *menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("MenuKey"));
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        // As Alt+F opens it: on its first item, where the arrow keys start.
        menuBar()->setActiveAction(File1->menuAction());
        const QList<QAction *> items = File1->actions();
        const auto first = std::find_if(items.begin(), items.end(), [](const QAction *item) {
            return !item->isSeparator() && item->isVisible() && item->isEnabled();
        });
        if (File1->isVisible() && first != items.end())
            File1->setActiveAction(*first);
    });
    // Installed once; a second window's call changes nothing.
    QAccessible::installFactory(menuWithSwitches);
    for (QMenu *menu : menuBar()->findChildren<QMenu *>()) {
        if (!holdsSwitch(menu))
            continue;
        presentOwn<SwitchMenuAccessible>(menu);
        for (QAction *action : menu->actions())
            presentOwn<MenuItemAccessible>(action);
    }
}

void TMainForm::describePage()
{
    // Orca 43 does not speak text that appears in the text area without a key pressed
    // there, but it does speak a new description of the control that has the focus.
    const QString page = QFileInfo(CurrentFile).fileName();
    Memo1->setAccessibleDescription(
        page.isEmpty() ? QStringLiteral("The text of the page, without its tags")
                       : QStringLiteral("The text of %1, without its tags").arg(page));
}

void TMainForm::announcePage(int shownBefore)
{
    // The new text reaches screen readers as text inserted into the text area, and the
    // page's name in the text area's description; where Qt can announce, the window also
    // says the page's first line.
    if (Memo1->document()->revision() == shownBefore || !QAccessible::isActive())
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QString firstLine;
    for (QTextBlock block = Memo1->document()->begin(); block.isValid() && firstLine.isEmpty();
         block = block.next())
        firstLine = block.text().simplified();
    if (firstLine.isEmpty())
        return;
    QAccessibleAnnouncementEvent announcement(Memo1, firstLine);
    QAccessible::updateAccessibility(&announcement);
#endif
}
