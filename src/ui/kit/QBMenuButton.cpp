/*
 * Opens a menu below the button on each click. The menu is held by a guarded pointer, so once it
 * is destroyed a click does nothing.
 */
#include "ui/kit/QBMenuButton.h"

#include <QMenu>

#include "ui/kit/QBMenuButtonAccessible.h"

QBMenuButton::QBMenuButton(QWidget* parent) : QBHandCursorButton(parent) {
    QBMenuButtonAccessible::install();
    connect(this, &QAbstractButton::clicked, this, &QBMenuButton::showPopupMenu);
}

void QBMenuButton::setPopupMenu(QMenu* menu) {
    if (m_menu != nullptr) {
        // Otherwise an item chosen in the replaced menu would hide the new one, and setting the
        // same menu twice would connect it twice.
        disconnect(m_menu, nullptr, this, nullptr);
    }
    m_menu = menu;
    if (m_menu != nullptr) {
        // An item triggered by a screen reader's action leaves a popup open otherwise.
        connect(m_menu, &QMenu::triggered, this, [this] {
            if (m_menu != nullptr) {
                m_menu->hide();
            }
        });
    }
}

QMenu* QBMenuButton::popupMenu() const {
    return m_menu;
}

void QBMenuButton::showPopupMenu() {
    if (m_menu == nullptr || m_menu->isVisible()) {
        return;
    }
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}
