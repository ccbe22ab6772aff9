#include "ui/kit/QBBaseTableCellView.h"

#include "ui/kit/QBBaseTableRowView.h"

namespace {

// The row is what a screen reader sees; the cell fills it.
void noteRowChanged(QWidget* cell) {
    if (auto* row = qobject_cast<QBBaseTableRowView*>(cell->parentWidget())) {
        row->markAccessibleChanged();
        row->noteAccessibleChange();
    }
}

}  // namespace

void QBBaseTableCellView::noteTickChanged() {
    noteRowChanged(this);
}

void QBBaseTableCellView::noteExpansionChanged() {
    noteRowChanged(this);
}
