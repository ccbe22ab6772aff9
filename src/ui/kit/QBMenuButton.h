#pragma once

#include <QPointer>

#include "ui/kit/QBHandCursorButton.h"

class QMenu;

// A flat button that opens its menu under itself (a click, Return, Enter, Space, or a screen
// reader's action) without waiting for it: the menu is a popup, so nothing blocks while it is
// open. Screen readers find the open menu under the button (QBMenuButtonAccessible).
class QBMenuButton : public QBHandCursorButton {
    Q_OBJECT

public:
    explicit QBMenuButton(QWidget* parent = nullptr);

    // Not owned; an item chosen closes it.
    void setPopupMenu(QMenu* menu);
    QMenu* popupMenu() const;
    void showPopupMenu();

private:
    QPointer<QMenu> m_menu;
};
