/*
 * Feeds a table with stored accounts, last in the list first, and reports the picked one through a
 * callback. The setters only store the accounts and the matched address, so reloadData has to
 * follow before the table shows them. The table then asks for its rows through the data source
 * methods. Drawing and picking both go through accountAtRow, so they agree on the order.
 */
#include "ui/shell/QBLoginHistoryViewController.h"

#include "foundation/QBLocalization.h"
#include "model/accounts/QBAccount.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBLoginHistoryCellView.h"
#include "ui/shell/QBLoginHistoryRowView.h"

QBLoginHistoryViewController::QBLoginHistoryViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QWidget* QBLoginHistoryViewController::loadView() {
    auto* table = new QBBaseTableView();
    table->setEstimatedRowHeight(kRowHeight);
    table->setDataSource(this);
    table->setAccessibleName(QBLocalized(QStringLiteral("PM_Login_History")));
    m_tableView = table;
    return table;
}

void QBLoginHistoryViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QBViewExtension::setBackgroundColor(m_tableView, Qt::white);
    m_tableView->viewport()->setAutoFillBackground(true);
    QPalette palette = m_tableView->viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_tableView->viewport()->setPalette(palette);
    m_tableView->setDisableScroll(true);
    connect(m_tableView, &QBBaseTableView::selectionDidChange, this,
            &QBLoginHistoryViewController::tableViewSelectionDidChange);
}

QBBaseTableView* QBLoginHistoryViewController::tableView() {
    // Asking for the view first gets it loaded, which is when loadView sets m_tableView.
    view();
    return m_tableView;
}

void QBLoginHistoryViewController::reloadData() {
    // A row picked before must be pickable again.
    tableView()->deselectAll();
    tableView()->reloadData();
}

double QBLoginHistoryViewController::fittingHeight() {
    const int count = static_cast<int>(m_historyAccount.size());
    // Seven rows make 210, which is not above the limit, so they stay unscrolled and get 220 with
    // the padding. Eight rows make 240, so the list scrolls at 210. An empty list still takes one
    // row, 30.
    const bool scrolls = kRowHeight * count > kMaxHeight;
    tableView()->setDisableScroll(!scrolls);
    if (count == 0) {
        return kRowHeight;
    }
    return scrolls ? kMaxHeight : kRowHeight * count + kBottomPadding;
}

QBLoginHistoryViewController::AccountPtr QBLoginHistoryViewController::accountAtRow(int row) const {
    const int count = static_cast<int>(m_historyAccount.size());
    if (row < 0 || row >= count) {
        return nullptr;
    }
    // With three accounts, row 0 shows index 2 and row 2 shows index 0.
    return m_historyAccount.at(count - 1 - row);
}

int QBLoginHistoryViewController::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    return static_cast<int>(m_historyAccount.size());
}

int QBLoginHistoryViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
    return kRowHeight;
}

QBBaseTableRowView* QBLoginHistoryViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                int row) {
    (void)row;
    return tableView->dequeueView<QBLoginHistoryRowView>();
}

QWidget* QBLoginHistoryViewController::viewForRow(QBBaseTableView* tableView, int row) {
    auto* cell = tableView->dequeueView<QBLoginHistoryCellView>();
    const AccountPtr account = accountAtRow(row);
    const QString email = account ? account->email() : QString();
    // A dequeued cell may have shown another row, so address and mark are both set each time, even
    // when there is no account.
    cell->setAccount(email);
    cell->setIsSelected(account && email == m_matchedAccount);
    return cell;
}

void QBLoginHistoryViewController::tableViewSelectionDidChange() {
    const AccountPtr account = accountAtRow(m_tableView->selectedRow());
    // accountAtRow returns null for a row outside the list, and then the block is not called.
    if (account && m_selectedBlock) {
        m_selectedBlock(account);
    }
}
