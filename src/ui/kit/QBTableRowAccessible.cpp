/*
 * Describes a table row to assistive technology as a list item. Once install has registered the
 * factory, Qt can obtain this interface for a row widget, and each query is then answered from the
 * row, its cell and the table above it as they stand at that moment. Nothing is cached here, so
 * selection, ticks and names cannot go stale in this class.
 */
#include "ui/kit/QBTableRowAccessible.h"

#include <QStringList>

#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"

namespace {

// A cell's texts lie a few levels down; this stops a tree that loops back on itself.
constexpr int kMaxTextDepth = 16;
const QString kTextSeparator = QStringLiteral(", ");

QAccessibleInterface* rowFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<QBBaseTableRowView*>(object)) {
        return new QBTableRowAccessible(row);
    }
    // Null tells Qt that this factory does not handle the object, leaving it to others.
    return nullptr;
}

}  // namespace

QBTableRowAccessible::QBTableRowAccessible(QBBaseTableRowView* row)
    : QAccessibleWidget(row, QAccessible::ListItem) {}

void QBTableRowAccessible::install() {
    // The initializer of a function's static variable runs on the first call only, which keeps the
    // factory from being registered again.
    static const bool installed = [] {
        QAccessible::installFactory(rowFactory);
        return true;
    }();
    (void)installed;
}

QBBaseTableRowView* QBTableRowAccessible::row() const {
    // The cast holds because the constructor accepts no other kind of widget.
    return static_cast<QBBaseTableRowView*>(widget());
}

QBBaseTableView* QBTableRowAccessible::table() const {
    for (QWidget* widget = row()->parentWidget(); widget != nullptr;
         widget = widget->parentWidget()) {
        if (auto* table = qobject_cast<QBBaseTableView*>(widget)) {
            return table;
        }
    }
    return nullptr;
}

bool QBTableRowAccessible::tableHoldsKeys() const {
    const QBBaseTableView* owner = table();
    return owner != nullptr && owner->holdsKeys();
}

QStringList QBTableRowAccessible::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    const QBBaseTableView* owner = table();
    // A row view for which the table reports a negative row number gets no press action.
    if (owner != nullptr && owner->rowOfRowView(row()) >= 0) {
        names.prepend(pressAction());
    }
    return names;
}

void QBTableRowAccessible::doAction(const QString& actionName) {
    if (actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    if (QBBaseTableView* owner = table()) {
        // The number is looked up at the moment of the press, so it follows the row view's current
        // place in the table.
        owner->activateRow(owner->rowOfRowView(row()));
    }
}

QString QBTableRowAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name || !row()->accessibleName().isEmpty()) {
        return QAccessibleWidget::text(t);
    }
    const QWidget* cell = row()->cellView();
    if (cell != nullptr && !cell->accessibleName().isEmpty()) {
        return cell->accessibleName();
    }
    // Last resort when neither row nor cell is named: texts "Anna" and "3 new" are read as "Anna,
    // 3 new".
    QStringList texts;
    for (int i = 0; i < childCount(); ++i) {
        collectTexts(child(i), &texts, 0);
    }
    return texts.join(kTextSeparator);
}

void QBTableRowAccessible::collectTexts(QAccessibleInterface* node, QStringList* texts, int depth) {
    // An invisible node hides its whole subtree from the name. The row's children start at depth
    // 0, so nodes at depth 16 are still read and those at 17 are not.
    if (node == nullptr || depth > kMaxTextDepth || node->state().invisible) {
        return;
    }
    // A static text ends the descent, so anything nested in it is not read a second time.
    if (node->role() == QAccessible::StaticText) {
        const QString text = node->text(QAccessible::Name).trimmed();
        if (!text.isEmpty()) {
            texts->append(text);
        }
        return;
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collectTexts(node->child(i), texts, depth + 1);
    }
}

QAccessible::State QBTableRowAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = row()->isSelected();
    // The table moves its selection with the keys: the selected row is where they are.
    state.focusable = true;
    // Derived from the selection and the table, replacing whatever focus state the base class
    // reported for the row widget.
    state.focused = state.selected && tableHoldsKeys();
    // A picker's row is a check: its tick is its state.
    if (const auto* cell = qobject_cast<const QBBaseTableCellView*>(row()->cellView())) {
        // An empty optional means the cell has no tick at all; a held false still makes the row
        // checkable, just unchecked.
        if (const std::optional<bool> tick = cell->tickState()) {
            state.checkable = true;
            state.checked = *tick;
        }
        // A tree's branch: whether it is open.
        if (const std::optional<bool> open = cell->expansionState()) {
            state.expandable = true;
            state.expanded = *open;
            state.collapsed = !*open;
        }
    }
    // Spare rows wait in the pool outside the table's viewport, still "shown" to Qt.
    const QWidget* parent = row()->parentWidget();
    // Both rectangles are in the parent's coordinates. A row 40 high at y = -40 ends at -1 and is
    // reported invisible; at y = -20 it still overlaps and keeps its state.
    if (parent != nullptr && !parent->rect().intersects(row()->geometry())) {
        state.invisible = true;
    }
    return state;
}
