#pragma once

#include <QVariant>

class QWidget;
class QBBaseTableRowView;
class QBBaseTableView;

// What a QBBaseTableView asks about its rows. Views are asked for only while their row is in
// the viewport; a data source gets a spare view from QBBaseTableView::makeViewWithIdentifier
// and makes one, giving it that identifier, when the table has none. A data source that is also
// a QObject is held weakly by the table.
class QBTableViewDataSource {
public:
    virtual ~QBTableViewDataSource() = default;

    virtual int numberOfRowsInTableView(QBBaseTableView* tableView) = 0;
    // Asked once per row and kept until the table is told the row changed.
    virtual int heightOfRow(QBBaseTableView* tableView, int row) = 0;
    // The cell view of the row, configured for it; nullptr leaves the row empty.
    virtual QWidget* viewForRow(QBBaseTableView* tableView, int row) = 0;
    // Whether a click may select the row (section headers say no).
    virtual bool shouldSelectRow(QBBaseTableView* tableView, int row) {
        (void)tableView;
        (void)row;
        return true;
    }
    // Whether Up, Down, Home and End stop on the row: by default the rows a click selects. A
    // tree's branches, which a click opens rather than selects, are stops too, for Return (and
    // Right and Left) to open and close them.
    virtual bool shouldSelectRowByKey(QBBaseTableView* tableView, int row) {
        return shouldSelectRow(tableView, row);
    }
    // What the row shows (a conversation's id), for rows that move about when the list
    // re-sorts: across reloadData() the item keeps the view that showed it and the selection, so
    // a screen reader's object for it keeps its name and focus. Invalid (the default): the rows
    // take whichever spare views come, and each tells its new name.
    virtual QVariant identityOfRow(QBBaseTableView* tableView, int row) {
        (void)tableView;
        (void)row;
        return {};
    }
    // The row view; nullptr gives a plain QBBaseTableRowView.
    virtual QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) {
        (void)tableView;
        (void)row;
        return nullptr;
    }
};
