#pragma once

class QBBaseTableView;

// Told of left and right clicks on a table's rows, after the table's own handling of the press
// (selection) has run, and of the keys that move the selection or act on the selected row. A
// delegate that is also a QObject is held weakly by the table.
class ExtendedTableViewDelegate {
public:
    virtual ~ExtendedTableViewDelegate() = default;

    virtual void tableViewDidClickedRow(QBBaseTableView* tableView, int row) = 0;
    virtual void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) = 0;
    // The arrow keys (or Home, End) moved the selection onto the row. Lists whose click opens
    // what the row shows open it here too; pickers, whose click marks, do nothing.
    virtual void tableViewDidSelectRowByKey(QBBaseTableView* tableView, int row) {
        (void)tableView;
        (void)row;
    }
    // Right (expand true) or Left on the selected row: a tree opens or closes the branch.
    virtual void tableViewDidExpandRow(QBBaseTableView* tableView, int row, bool expand) {
        (void)tableView;
        (void)row;
        (void)expand;
    }
    // Return or Enter on the selected row: what a click on it does.
    virtual void tableViewDidActivateRow(QBBaseTableView* tableView, int row) {
        tableViewDidClickedRow(tableView, row);
    }
};
