/*
 * Builds the disk module's side list and serves as the data source and delegate of its table.
 * loadView creates the title bar and table; viewDidLoad connects the table to this controller and
 * loads the rows. The table then asks here for counts, heights and views, and a click leaves as a
 * row number through the block. That number is all the receiver gets, so the order of the rows in
 * dataArray() is part of the contract.
 */
#include "ui/disk/QBDiskViewController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/disk/QBDiskTableCellView.h"
#include "ui/disk/QBDiskTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"

QBDiskViewController::QBDiskViewController(QObject* parent) : QBBaseViewController(parent) {}

QWidget* QBDiskViewController::loadView() {
    auto* view = new QBBaseView();
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topView = new QBIMConversationTopView(view);
    layout->addWidget(m_topView);
    m_tableView = new QBBaseTableView(view);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setAccessibleName(QBLocalized(QStringLiteral("PM_Disk")));
    // The stretch factor gives the table all the height the title bar leaves.
    layout->addWidget(m_tableView, 1);
    return view;
}

void QBDiskViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    m_topView->backBtn()->hide();
    m_topView->setTitle(QBLocalized(QStringLiteral("PM_Disk")));
    QBViewExtension::setBackgroundColor(view(), Qt::white);
    // An item list paints its rows on the viewport, so the white is set there as well as on the
    // page.
    QBViewExtension::setBackgroundColor(m_tableView->viewport(), Qt::white);
    // The data source and delegate are set before reloadData(), which needs them to find out what
    // to show.
    m_tableView->setDataSource(this);
    m_tableView->setExtendedDelegate(this);
    m_tableView->reloadData();
}

// Asks for the view first, since m_topView is null until loadView has run; tableView() does the
// same.
QBIMConversationTopView* QBDiskViewController::topView() {
    view();
    return m_topView;
}

QBBaseTableView* QBDiskViewController::tableView() {
    view();
    return m_tableView;
}

// The titles are localized when the list is first filled and then kept, so a later change of
// language doesn't reach them.
const QList<QVariantMap>& QBDiskViewController::dataArray() {
    if (m_dataArray.isEmpty()) {
        // Row 0 is the settings page and row 1 the sync log. Swapping or inserting entries changes
        // the numbers that tableViewDidClickedRow reports.
        m_dataArray = {{{kSubjectKey, QBLocalized(QStringLiteral("PM_Disk_Deploy"))}},
                       {{kSubjectKey, QBLocalized(QStringLiteral("PM_Disk_FileSyncLog"))}}};
    }
    return m_dataArray;
}

int QBDiskViewController::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    return static_cast<int>(dataArray().size());
}

int QBDiskViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
    return QBDiskTableCellView::kRowHeight;
}

QBBaseTableRowView* QBDiskViewController::rowViewForRow(QBBaseTableView* tableView, int row) {
    (void)row;
    return tableView->dequeueView<QBDiskTableRowView>();
}

QWidget* QBDiskViewController::viewForRow(QBBaseTableView* tableView, int row) {
    auto* cell = tableView->dequeueView<QBDiskTableCellView>();
    // Set on each request, because a dequeued cell can still hold another row's text. A row
    // outside the list gives an empty text.
    cell->subjectLab()->setText(dataArray().value(row).value(kSubjectKey).toString());
    return cell;
}

void QBDiskViewController::tableViewDidClickedRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    // Without a block the click is dropped; calling an empty std::function would throw.
    if (m_didSelectedDiskBlock) {
        m_didSelectedDiskBlock(row);
    }
}

// The delegate interface asks for this, but a right click has no action in this list.
void QBDiskViewController::tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
}
