/*
 * Shows a list of interval texts in a table that is its own data source and its own delegate. The
 * owner fills dataArray() and then calls reloadData(); the table asks back here for the row count,
 * heights and views, and a click is passed on as a bare row number.
 */
#include "ui/disk/QBDiskRateTableView.h"

#include "ui/disk/QBDiskRateTableCellView.h"
#include "ui/disk/QBDiskRateTableRowView.h"
#include "ui/kit/QBLabel.h"

QBDiskRateTableView::QBDiskRateTableView(QWidget* parent) : QBBaseTableView(parent) {
    setDataSource(this);
    setExtendedDelegate(this);
}

int QBDiskRateTableView::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    return static_cast<int>(m_dataArray.size());
}

int QBDiskRateTableView::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
    return QBDiskTableCellView::kRowHeight;
}

QBBaseTableRowView* QBDiskRateTableView::rowViewForRow(QBBaseTableView* tableView, int row) {
    (void)row;
    return tableView->dequeueView<QBDiskRateTableRowView>();
}

QWidget* QBDiskRateTableView::viewForRow(QBBaseTableView* tableView, int row) {
    auto* cell = tableView->dequeueView<QBDiskRateTableCellView>();
    // A cell may be a reused one, so its text is set each time. An entry without the rate key
    // gives an empty text.
    cell->subjectLab()->setText(m_dataArray.value(row).value(kRateKey).toString());
    return cell;
}

void QBDiskRateTableView::tableViewDidClickedRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    // An empty std::function throws when called, so clicks before a block is set are dropped.
    if (m_didSelectedDiskBlock) {
        m_didSelectedDiskBlock(row);
    }
}

void QBDiskRateTableView::tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
}
