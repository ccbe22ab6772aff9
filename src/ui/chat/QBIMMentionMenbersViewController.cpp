/*
 * Shows a list of members in a popover and hands the picked one to a block. setMembers stores the
 * list, and viewWillAppear sizes the popover, reloads the table and highlights the first row; the
 * table then asks back for its rows as data source and delegate. Arrow keys move the highlight
 * without picking, while a selection made by the mouse picks at once. m_quietSelection tells the
 * two apart, and both the mouse and chooseSelected end in choose.
 */
#include "ui/chat/QBIMMentionMenbersViewController.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"
#include "ui/chat/QBIMMentionMenbersCellView.h"
#include "ui/chat/QBIMMentionMenbersRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPopover.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

const QString kAccessibleNameKey = QStringLiteral("MentionMembersList");

}  // namespace

QBIMMentionMenbersViewController::QBIMMentionMenbersViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QBIMMentionMenbersViewController::~QBIMMentionMenbersViewController() {
    // The popover owns the view: the table must not call back into a controller half gone.
    if (m_tableView) {
        m_tableView->viewport()->removeEventFilter(this);
        m_tableView->disconnect(this);
        m_tableView->setDataSource(nullptr);
        m_tableView->setExtendedDelegate(nullptr);
    }
    delete m_popover;
}

QSize QBIMMentionMenbersViewController::contentSizeForRowCount(int rows) {
    rows = std::max(rows, 0);
    // Up to kMaxRowsShownWhole rows the height grows with the list; beyond that it is fixed and
    // the table scrolls. An empty list still gets kPadding.
    const int height = rows > kMaxRowsShownWhole ? kScrollingHeight : kRowHeight * rows + kPadding;
    return {kWidth, height};
}

QSize QBIMMentionMenbersViewController::contentSize() const {
    const int rows = static_cast<int>(m_members.size());
    QSize size = contentSizeForRowCount(rows);
    using Cell = QBIMMentionMenbersCellView;
    // Measured in the cell's own font and size, so the result matches what the rows will draw.
    const QFontMetrics metrics(QBLabel::systemFont(Cell::kNameFontSize));
    int widest = 0;
    for (const Member& member : m_members) {
        if (!member) {
            continue;
        }
        // Only the first kMeasuredNameLength characters are measured, so a huge name costs little;
        // the width is capped below anyway.
        int need = metrics.horizontalAdvance(member->displayName().left(kMeasuredNameLength)) + 1;
        if (!m_ownerAddress.isEmpty() &&
            QBString::qb_isSameAddress(member->account(), m_ownerAddress)) {
            need += Cell::kNameToOwnMark + Cell::kOwnMarkSize;
        }
        widest = std::max(widest, need);
    }
    // Adds up the same parts as the cell's layoutViews: 8 + 20 + 5 before the name and 2 after it.
    // A widest name needing 100 gives 135, or 155 if that member carries the owner mark. Change
    // both places together.
    int width =
        Cell::kAvatarLeft + Cell::kAvatarSize + Cell::kAvatarToName + widest + Cell::kRightMargin;
    // The scroll bar takes its width from the rows, so a scrolling list is widened by that much.
    if (rows > kMaxRowsShownWhole) {
        width += m_tableView ? m_tableView->verticalScrollBar()->sizeHint().width()
                             : QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    size.setWidth(std::clamp(width, kWidth, kMaxWidth));
    return size;
}

void QBIMMentionMenbersViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    root->setFocusPolicy(Qt::NoFocus);
    root->setAccessibleName(QBLocalized(kAccessibleNameKey));
    m_tableView = new QBBaseTableView(root);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->setAccessibleName(QBLocalized(kAccessibleNameKey));
    m_tableView->setDataSource(this);
    m_tableView->setExtendedDelegate(this);
    m_tableView->viewport()->installEventFilter(this);
    connect(m_tableView, &QBBaseTableView::selectionDidChange, this,
            &QBIMMentionMenbersViewController::selectionDidChange);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tableView);
    // Has to follow the creation of the table, which setupBackgrounColor colours too.
    setupBackgrounColor(
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor);
}

void QBIMMentionMenbersViewController::setupBackgrounColor(const QColor& color) {
    QBViewExtension::setBackgroundColor(view(), color);
    m_tableView->setBackgroundColor(color);
}

QBPopover* QBIMMentionMenbersViewController::popover() {
    if (m_popover == nullptr) {
        m_popover = new QBPopover();
        // Screen readers announce the popover's window by this name when it comes up.
        m_popover->window()->setAccessibleName(QBLocalized(kAccessibleNameKey));
        m_popover->setContentWidget(view());
        connect(m_popover, &QBPopover::closed, this, &QBIMMentionMenbersViewController::closed);
    }
    return m_popover;
}

void QBIMMentionMenbersViewController::setMembers(Members members, const QString& ownerAddress) {
    m_members = std::move(members);
    m_ownerAddress = ownerAddress;
    if (!isShown()) {
        // Shown the next time the popover opens.
        return;
    }
    // A new list while open starts over: the highlight returns to the first row and the scroll
    // position to the top. The popover is then placed again, since its size may have changed.
    viewWillAppear();
    if (m_anchor) {
        m_popover->showRelativeToRect(m_anchorRect, m_anchor, m_edge);
    }
}

void QBIMMentionMenbersViewController::setMenbersBlock(MenbersBlock block) {
    m_menbersBlock = std::move(block);
}

void QBIMMentionMenbersViewController::showRelativeToRect(const QRect& rect, QWidget* anchor,
                                                          Qt::Edge preferredEdge) {
    if (anchor == nullptr) {
        return;
    }
    QBPopover* shownIn = popover();
    m_anchorRect = rect;
    m_anchor = anchor;
    m_edge = preferredEdge;
    // Showing an open popover again only moves and resizes it; the highlight and scroll position
    // stay as they are.
    if (!shownIn->isShown()) {
        viewWillAppear();
    }
    shownIn->setContentSize(contentSize());
    shownIn->showRelativeToRect(rect, anchor, preferredEdge);
}

void QBIMMentionMenbersViewController::viewWillAppear() {
    // Called for its effect: the table is made in viewDidLoad and is used below without a null
    // check.
    view();
    clearSelection();
    if (m_popover != nullptr) {
        m_popover->setContentSize(contentSize());
    }
    m_tableView->reloadData();
    m_tableView->verticalScrollBar()->setValue(0);
    // The first row starts highlighted, so what Return would pick is in sight. Quietly: the
    // reader stays on what is being typed until the arrows move the highlight.
    highlightRow(0);
}

void QBIMMentionMenbersViewController::close() {
    if (m_popover != nullptr) {
        m_popover->close();
    }
}

bool QBIMMentionMenbersViewController::isShown() const {
    return m_popover != nullptr && m_popover->isShown();
}

int QBIMMentionMenbersViewController::selectedRow() const {
    return m_tableView ? m_tableView->selectedRow() : -1;
}

void QBIMMentionMenbersViewController::clearSelection() {
    // Until the arrows move the highlight, the reader stays with the input.
    m_tableView->setKeyboardOwner(nullptr);
    // Without the flag, selectionDidChange would take this change for the user's own.
    m_quietSelection = true;
    m_tableView->deselectAll();
    m_quietSelection = false;
    m_rowSelectedAtPress = -1;
}

void QBIMMentionMenbersViewController::moveSelection(int delta) {
    view();
    const int count = static_cast<int>(m_members.size());
    if (count == 0 || delta == 0) {
        return;
    }
    const int current = m_tableView->selectedRow();
    int row = 0;
    if (current < 0) {
        row = delta > 0 ? 0 : count - 1;
    } else {
        // The highlight stops at the ends and does not wrap. With 5 rows, moving down from row 4
        // stays on 4; with nothing selected, down starts at row 0 and up at row 4.
        row = std::clamp(current + delta, 0, count - 1);
    }
    highlightRow(row);
    // The keys stay in the input (the popover never takes them): the highlighted member is what
    // a screen reader is told has the focus, selected, while the input holds them.
    m_tableView->setKeyboardOwner(QApplication::focusWidget());
    m_tableView->announceSelectedRow();
}

void QBIMMentionMenbersViewController::highlightRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_members.size())) {
        return;
    }
    // The flag covers just the selectRow call; without it, merely highlighting a row would pick
    // its member.
    m_quietSelection = true;
    m_tableView->selectRow(row);
    m_quietSelection = false;
    m_tableView->scrollRowToVisible(row);
}

// False means no row was selected, so nothing was picked. True means a row was there, even when no
// block is set to receive it.
bool QBIMMentionMenbersViewController::chooseSelected() {
    const int row = selectedRow();
    if (row < 0 || row >= m_members.size()) {
        return false;
    }
    choose(row);
    return true;
}

// Reached for selection changes from the table. Those made under m_quietSelection are dropped; any
// other on a valid row counts as a pick.
void QBIMMentionMenbersViewController::selectionDidChange() {
    if (m_quietSelection || m_members.isEmpty()) {
        return;
    }
    const int row = m_tableView->selectedRow();
    if (row >= 0 && row < m_members.size()) {
        choose(row);
    }
}

void QBIMMentionMenbersViewController::choose(int row) {
    // The block usually closes the popover and may hand over a new list: keep what it needs.
    const Member member = m_members.at(row);
    const MenbersBlock block = m_menbersBlock;
    if (block) {
        block(member);
    }
}

bool QBIMMentionMenbersViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && m_tableView &&
        watched == m_tableView->viewport()) {
        // An event filter runs before the viewport handles the press, so this is still the row
        // selected before the click. The event is not consumed here.
        m_rowSelectedAtPress = m_tableView->selectedRow();
    }
    return QBBaseViewController::eventFilter(watched, event);
}

void QBIMMentionMenbersViewController::tableViewDidClickedRow(QBBaseTableView* tableView, int row) {
    // A click on a row picked by the keys leaves the selection as it was: it still picks.
    const int before = m_rowSelectedAtPress;
    m_rowSelectedAtPress = -1;
    // With row 0 highlighted, a click on row 0 finds 0 recorded at the press and picks here. A
    // click on row 2 changes the selection, so selectionDidChange picks it; here 2 differs from
    // the recorded 0, which prevents a second pick.
    if (row >= 0 && row == before && row == tableView->selectedRow() && row < m_members.size()) {
        choose(row);
    }
}

int QBIMMentionMenbersViewController::numberOfRowsInTableView(QBBaseTableView*) {
    return static_cast<int>(m_members.size());
}

int QBIMMentionMenbersViewController::heightOfRow(QBBaseTableView*, int) {
    return kRowHeight;
}

QWidget* QBIMMentionMenbersViewController::viewForRow(QBBaseTableView* tableView, int row) {
    auto* cell = tableView->dequeueView<QBIMMentionMenbersCellView>();
    // A row outside the list yields a null member, which the cell shows as an empty row.
    const Member member = row >= 0 && row < m_members.size() ? m_members.at(row) : nullptr;
    // The owner test matches the one in contentSize, so the room reserved for the mark agrees with
    // the rows that show it. An empty owner address marks nobody.
    cell->setupWithModel(member, member && !m_ownerAddress.isEmpty() &&
                                     QBString::qb_isSameAddress(member->account(), m_ownerAddress));
    return cell;
}

QBBaseTableRowView* QBIMMentionMenbersViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                    int) {
    return tableView->dequeueView<QBIMMentionMenbersRowView>();
}
