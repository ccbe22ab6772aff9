#pragma once

class QBBaseTableView;

// Told of left and right clicks on a table's rows, after the table's own handling of the press
// (selection) has run. A delegate that is also a QObject is held weakly by the table.
class ExtendedTableViewDelegate {
public:
    virtual ~ExtendedTableViewDelegate() = default;

    virtual void tableViewDidClickedRow(QBBaseTableView* tableView, int row) = 0;
    virtual void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) = 0;
};
