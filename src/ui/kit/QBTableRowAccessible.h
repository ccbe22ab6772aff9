#pragma once

#include <QAccessibleWidget>

class QBBaseTableRowView;
class QBBaseTableView;

// What a screen reader sees of a QBBaseTableView row: a list item named by its own accessible
// name, else its cell's, else the texts it shows, and checked or not when its cell shows a tick,
// expanded or collapsed when it is a tree's branch.
// A spare row waiting in the table's pool is not shown to it.
class QBTableRowAccessible : public QAccessibleWidget {
public:
    explicit QBTableRowAccessible(QBBaseTableRowView* row);

    // Makes rows answer with this interface; any number of calls install it once.
    static void install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    // Press: what Return on the row does (its click's path in the table's delegate).
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QBBaseTableRowView* row() const;
    // Whether the keys that move the row's table are held (by the table or its owner).
    bool tableHoldsKeys() const;
    QBBaseTableView* table() const;
    // The names of the shown texts under node, in order.
    static void collectTexts(QAccessibleInterface* node, QStringList* texts, int depth);
};
