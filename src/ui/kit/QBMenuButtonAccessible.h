#pragma once

#include <QAccessibleWidget>

class QMenu;
class QBMenuButton;

// What a screen reader sees of a QBMenuButton: a menu button that opens its menu through its
// action and, while the menu is open, holds it as its last child. Qt leaves popup menus out of
// the application's windows, so without this the menu's items could not be found in the tree.
class QBMenuButtonAccessible : public QAccessibleWidget {
public:
    explicit QBMenuButtonAccessible(QBMenuButton* button);

    // Makes buttons with a menu answer with this interface; any number of calls install it once.
    static void install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QBMenuButton* button() const;
    // The menu while it is shown, else null.
    QMenu* shownMenu() const;
};
