/*
 * Once the factory is installed, Qt's accessibility queries for such a button are answered here.
 * Whether the menu is on screen is asked anew on each query through one helper, and the expanded
 * state, the child count, the child lookup and its inverse all rest on that answer, so they agree
 * without a stored flag. Actions run the other way, from the client into the button.
 */
#include "ui/kit/QBMenuButtonAccessible.h"

#include <QMenu>

#include "ui/kit/QBMenuButton.h"

namespace {

QAccessibleInterface* menuButtonFactory(const QString&, QObject* object) {
    if (auto* button = qobject_cast<QBMenuButton*>(object)) {
        return new QBMenuButtonAccessible(button);
    }
    // Null declines the object, and Qt goes on to its other factories.
    return nullptr;
}

}  // namespace

QBMenuButtonAccessible::QBMenuButtonAccessible(QBMenuButton* button)
    : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

void QBMenuButtonAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(menuButtonFactory);
        return true;
    }();
    (void)installed;
}

QBMenuButton* QBMenuButtonAccessible::button() const {
    return static_cast<QBMenuButton*>(widget());
}

QMenu* QBMenuButtonAccessible::shownMenu() const {
    QMenu* menu = button()->popupMenu();
    return menu != nullptr && menu->isVisible() ? menu : nullptr;
}

QString QBMenuButtonAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
        return button()->title();
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State QBMenuButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.hasPopup = true;
    state.expandable = true;
    state.expanded = shownMenu() != nullptr;
    state.collapsed = !state.expanded;
    return state;
}

int QBMenuButtonAccessible::childCount() const {
    return QAccessibleWidget::childCount() + (shownMenu() != nullptr ? 1 : 0);
}

QAccessibleInterface* QBMenuButtonAccessible::child(int index) const {
    // The menu's index follows the widget's own children: with 2 of those it is child 2 while
    // shown, and index 2 gives null once it is hidden.
    const int own = QAccessibleWidget::childCount();
    if (index == own) {
        QMenu* menu = shownMenu();
        return menu != nullptr ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    return QAccessibleWidget::child(index);
}

int QBMenuButtonAccessible::indexOfChild(const QAccessibleInterface* child) const {
    QMenu* menu = shownMenu();
    // Compared by object, so whichever interface wraps the menu is recognised.
    if (child != nullptr && menu != nullptr && child->object() == menu) {
        return QAccessibleWidget::childCount();
    }
    return QAccessibleWidget::indexOfChild(child);
}

QStringList QBMenuButtonAccessible::actionNames() const {
    QStringList names;
    if (button()->isEnabled()) {
        names << showMenuAction() << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void QBMenuButtonAccessible::doAction(const QString& actionName) {
    // Checked again here because the button may have been disabled since the names were read;
    // inherited actions are then ignored too.
    if (!button()->isEnabled()) {
        return;
    }
    if (actionName == showMenuAction() || actionName == pressAction()) {
        button()->showPopupMenu();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
