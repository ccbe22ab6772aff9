/*
 * Turns a flat list of search hits into table rows and answers the table's questions about them.
 * setupSearchResult groups the items into m_dataArray, with a header row before each group, then
 * reloads the table or swaps it for a picture when no row is left. The table reads its row count,
 * heights and cells back from that array, while arrow keys, Enter and clicks work on the same
 * indexes and hand the picked item to m_selectedItem. Contact and group managers are fetched from
 * the environment on first use.
 */
#include "ui/shell/QBSearchContentViewController.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>

#include "foundation/QBLocalization.h"
#include "im/QBIMGroupManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListSectionCellView.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBSearchContentGroupCell.h"
#include "ui/shell/QBSearchContentPersonCell.h"
#include "ui/shell/QBSearchContentRowView.h"
#include "ui/shell/QBSearchContentView.h"

namespace {

// Sets both roles because a plain widget fills itself with Window, while the viewport of a scroll
// area normally fills with Base.
void paintBackground(QWidget* widget, const QColor& color) {
    QBViewExtension::setBackgroundColor(widget, color);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
}

}  // namespace

QBSearchContentViewController::QBSearchContentViewController(QBSearchEnvironment environment,
                                                             QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

QBSearchContentViewController::~QBSearchContentViewController() = default;

QWidget* QBSearchContentViewController::loadView() {
    auto* root = new QBSearchContentView();
    auto* table = new QBBaseTableView(root);
    table->setDataSource(this);
    table->setExtendedDelegate(this);
    table->setAccessibleName(QBLocalized(QStringLiteral("PM_Search_Results")));
    m_tableView = table;
    // The root has no layout, so its resizes are watched here and eventFilter fits the table and
    // the picture to it.
    root->installEventFilter(this);
    return root;
}

void QBSearchContentViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    const QColor background =
        QBThemeManager::sharedManager().currentTheme()->chatListStyle()->backgroundColor;
    paintBackground(view(), background);
    paintBackground(m_tableView, background);
    paintBackground(m_tableView->viewport(), background);
    // Fits the table to the size the root already has; later sizes arrive through eventFilter.
    m_tableView->setGeometry(view()->rect());
}

bool QBSearchContentViewController::eventFilter(QObject* watched, QEvent* event) {
    // The root is recognised as the table's parent. The event is only observed: it still goes on
    // to the base class and the root.
    if (event->type() == QEvent::Resize && m_tableView && watched == m_tableView->parent()) {
        m_tableView->setGeometry(view()->rect());
        layoutBlankResultImageView();
    }
    return QBBaseViewController::eventFilter(watched, event);
}

QBBaseTableView* QBSearchContentViewController::tableView() {
    // Called for its effect: loading the view runs loadView, which creates the table.
    view();
    return m_tableView;
}

// Made the first time it is asked for and left hidden, so setupSearchResult has to show it.
// Presses on it fall through to the root, which swallows them.
QLabel* QBSearchContentViewController::blankResultImageView() {
    if (!m_blankResultImageView) {
        auto* image = new QLabel(view());
        image->setPixmap(QPixmap(kBlankResultImage));
        image->setAlignment(Qt::AlignCenter);
        image->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        image->adjustSize();
        image->hide();
        m_blankResultImageView = image;
        layoutBlankResultImageView();
    }
    return m_blankResultImageView;
}

void QBSearchContentViewController::layoutBlankResultImageView() {
    if (m_blankResultImageView) {
        QRect frame(QPoint(0, 0), m_blankResultImageView->sizeHint());
        frame.moveCenter(view()->rect().center());
        m_blankResultImageView->setGeometry(frame);
    }
}

// Asked of the environment once and then kept. Unlike the group manager's, this function is called
// without checking that it is set, so the environment must supply it.
QBContactManager& QBSearchContentViewController::contactManager() {
    if (!m_contactManager) {
        m_contactManager.emplace(m_environment.contactManager());
    }
    return *m_contactManager;
}

// May return null, so callers check the result. A null is not remembered: the next call asks the
// environment again.
std::shared_ptr<QBIMGroupManager> QBSearchContentViewController::groupManager() {
    if (!m_groupManager && m_environment.groupManager) {
        m_groupManager = m_environment.groupManager();
    }
    return m_groupManager;
}

std::shared_ptr<QBContactModel> QBSearchContentViewController::contactForItem(
    const QBSearchContactItem& item) {
    // For a contact the item's cid is passed as the email; for a group, viewForRow passes it as
    // the group id.
    return contactManager().getOrCreateContactWithEmail(item.cid(), QString());
}

// Contacts come first and groups second, each in the order received; items of other types are
// dropped and an empty group gets no header. Contact A, group G, contact B become header, A, B,
// header, G: five rows, the two headers being the + 2 in the reserve.
QList<QBSearchContentViewController::Row> QBSearchContentViewController::trimData(
    const QList<QBSearchContactItem>& items) {
    QList<Row> contacts;
    QList<Row> groups;
    for (const QBSearchContactItem& item : items) {
        if (item.type() == QBSearchContactItem::kContactType) {
            contacts.append({std::nullopt, item});
        } else if (item.type() == QBSearchContactItem::kGroupType) {
            groups.append({std::nullopt, item});
        }
    }
    QList<Row> rows;
    rows.reserve(contacts.size() + groups.size() + 2);
    if (!contacts.isEmpty()) {
        rows.append({QBLocalized(kContactsKey), {}});
        rows.append(contacts);
    }
    if (!groups.isEmpty()) {
        rows.append({QBLocalized(kGroupChatKey), {}});
        rows.append(groups);
    }
    return rows;
}

void QBSearchContentViewController::setupSearchResult(const QList<QBSearchContactItem>& items) {
    // Replaced before any reload, since the table's callbacks read this array. Items of unknown
    // types alone also leave it empty and lead to the picture.
    m_dataArray = trimData(items);
    QBBaseTableView* table = tableView();
    if (!m_dataArray.isEmpty()) {
        if (m_blankResultImageView) {
            m_blankResultImageView->hide();
        }
        table->show();
        table->reloadData();
    } else {
        // The table forgets its rows too, so no stale row is kept alive behind the picture.
        table->reloadData();
        table->hide();
        blankResultImageView()->show();
        blankResultImageView()->raise();
    }
}

void QBSearchContentViewController::pressUpArrowKey() {
    selecteUpOrDownWithisUp(true);
}

void QBSearchContentViewController::pressDownArrowKey() {
    selecteUpOrDownWithisUp(false);
}

void QBSearchContentViewController::pressEnterKey() {
    const int row = tableView()->selectedRow();
    // The table's selection may not match the current rows, so an index outside them picks
    // nothing.
    if (m_dataArray.isEmpty() || row < 0 || row >= m_dataArray.size()) {
        return;
    }
    const Row& picked = m_dataArray.at(row);
    if (!picked.isHeader() && m_selectedItem) {
        m_selectedItem(picked.item);
    }
}

void QBSearchContentViewController::selecteUpOrDownWithisUp(bool isUp) {
    if (m_dataArray.isEmpty()) {
        return;
    }
    QBBaseTableView* table = tableView();
    // Read before deselectAll, which would lose the starting point. Should it be -1, Down goes to
    // row 0 and, that being a header, on to row 1.
    const int selected = table->selectedRow();
    table->deselectAll();
    const int row = selectRowWithoutSection(isUp ? selected - 1 : selected + 1, isUp);
    table->selectRow(row);
    table->scrollRowToVisible(row);
    table->announceSelectedRow();
}

// With rows header, A, B, header, G, Down from B (2) meets the header at 3 and lands on G (4), and
// Up from G goes back to B. Up from A meets the header at 0 and returns to 1, so the selection
// stays; Down from G is clamped to 4. One step past a header is enough because trimData puts at
// least one item after each.
int QBSearchContentViewController::selectRowWithoutSection(int row, bool isUp) const {
    row = fetchCorrectRowWithIndeterminacyRow(row);
    if (row < m_dataArray.size() && m_dataArray.at(row).isHeader()) {
        if (isUp) {
            row = row == 0 ? 1 : row - 1;
        } else {
            row = row + 1;
        }
    }
    return fetchCorrectRowWithIndeterminacyRow(row);
}

// Clamps to the range 0 to last. With no rows it still returns 0, which is not a valid index then,
// so callers must check for an empty array themselves.
int QBSearchContentViewController::fetchCorrectRowWithIndeterminacyRow(int row) const {
    const int last = static_cast<int>(m_dataArray.size()) - 1;
    if (last < 0 || row < 0) {
        return 0;
    }
    return row > last ? last : row;
}

int QBSearchContentViewController::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    return static_cast<int>(m_dataArray.size());
}

int QBSearchContentViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    // Asked once per row on every reload (tens of thousands for a broad prefix): no row copies.
    if (row < 0 || row >= m_dataArray.size()) {
        return QBSearchContentPersonCell::rowHeight(kItemHeight);
    }
    // Group rows use the person cell's height too, so both kinds of result are equally tall and
    // grow together with the theme's fonts.
    return m_dataArray.at(row).isHeader() ? kSectionHeight
                                          : QBSearchContentPersonCell::rowHeight(kItemHeight);
}

QBBaseTableRowView* QBSearchContentViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                 int row) {
    (void)row;
    // Headers and results share this row view; only the cell inside differs.
    return tableView->dequeueView<QBSearchContentRowView>();
}

// The cell type follows the row's kind, and each cell is filled completely here, as a dequeued one
// may have shown another row. Rows out of range or of an unknown type get no cell.
QWidget* QBSearchContentViewController::viewForRow(QBBaseTableView* tableView, int row) {
    if (row < 0 || row >= m_dataArray.size()) {
        return nullptr;
    }
    const Row& data = m_dataArray.at(row);
    if (data.isHeader()) {
        auto* cell = tableView->dequeueView<QBContactListSectionCellView>();
        cell->setTitle(*data.headerTitle);
        return cell;
    }
    if (data.item.type() == QBSearchContactItem::kContactType) {
        auto* cell = tableView->dequeueView<QBSearchContentPersonCell>();
        cell->setContact(contactForItem(data.item));
        return cell;
    }
    if (data.item.type() == QBSearchContactItem::kGroupType) {
        auto* cell = tableView->dequeueView<QBSearchContentGroupCell>();
        const auto groups = groupManager();
        // Without a group manager the row stays in place but blank, so the indexes still match
        // m_dataArray.
        cell->setGroup(groups ? groups->getGroupWithGroupId(data.item.cid()) : nullptr);
        return cell;
    }
    return nullptr;
}

void QBSearchContentViewController::tableViewDidClickedRow(QBBaseTableView* tableView, int row) {
    if (row < 0 || row >= m_dataArray.size()) {
        return;
    }
    const Row& clicked = m_dataArray.at(row);
    if (clicked.isHeader()) {
        // A header is never selected and never picked.
        tableView->deselectAll();
        return;
    }
    // The owner may replace the rows from the callback: pick a copy.
    const QBSearchContactItem item = clicked.item;
    if (m_selectedItem) {
        m_selectedItem(item);
    }
}

// A right click picks nothing: m_selectedItem is not called and the selection is not changed here.
void QBSearchContentViewController::tableViewDidRightClickedRow(QBBaseTableView* tableView,
                                                                int row) {
    (void)tableView;
    (void)row;
}
