#include "ui/kit/QBBaseTableCellView.h"

#include <QAccessible>

void QBBaseTableCellView::noteTickChanged() {
    // The row is what a screen reader sees; the cell fills it.
    QWidget* row = parentWidget();
    if (row == nullptr || !QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(row, changed);
    QAccessible::updateAccessibility(&event);
}
