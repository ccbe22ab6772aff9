/*
 * Builds the bubble menu from optional callbacks: popup calls makeMenu, which calls fill, and a
 * callback that is not set adds no entry.
 */
#include "ui/cells/QBIMBubbleMenu.h"

#include <QMenu>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMMessageModel.h"

void QBIMBubbleMenu::fill(QMenu* menu, const Items& items) {
    const auto add = [menu](const char* key, const Action& action) {
        if (action) {
            // The menu is also the context of the connection, so the stored action goes away with
            // the menu.
            menu->addAction(QBLocalized(QString::fromLatin1(key)), menu, action);
        }
    };
    add("Copy", items.copy);
    add("PM_IMChat_MessageQuote", items.quote);
    add("PM_IMChat_MessageSelect", items.select);
    add("Recall", items.recall);
}

QMenu* QBIMBubbleMenu::makeMenu(QWidget* parent, const Items& items) {
    auto* menu = new QMenu(parent);
    fill(menu, items);
    return menu;
}

void QBIMBubbleMenu::popup(QWidget* parent, const Items& items, const QPoint& globalPosition) {
    QMenu* menu = makeMenu(parent, items);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // popup() returns while the menu is still open, so the menu has to free itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}
