#include "ui/kit/QBBaseTableView.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <iterator>
#include <limits>

#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseTableCellView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBTableViewDataSource.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// Spare views wait left of the viewport: scrolling moves children only vertically, so they
// never come into sight, and they are not hidden and shown again on every reuse.
constexpr int kParkX = -100000;
// Spare views kept per identifier beyond the rows on screen.
constexpr int kSpareViews = 4;
constexpr int kScrollStep = 20;

}  // namespace

QBBaseTableView::QBBaseTableView(QWidget* parent) : QBBaseScrollView(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kScrollStep);
    m_heights.clear();
    // The owner's keys come and go without this table's focus events.
    connect(qApp, &QApplication::focusChanged, this, &QBBaseTableView::keyboardFocusChanged);
}

QBBaseTableView::~QBBaseTableView() {
    // Qt's part of the teardown may move the focus: this part is gone by then.
    disconnect(qApp, nullptr, this, nullptr);
}

void QBBaseTableView::setDataSource(QBTableViewDataSource* dataSource) {
    m_dataSource = dataSource;
    m_dataSourceObject = dynamic_cast<QObject*>(dataSource);
    m_dataSourceIsObject = m_dataSourceObject != nullptr;
    reloadData();
}

QBTableViewDataSource* QBBaseTableView::dataSource() const {
    if (m_dataSourceIsObject && m_dataSourceObject == nullptr) {
        return nullptr;
    }
    return m_dataSource;
}

void QBBaseTableView::setExtendedDelegate(ExtendedTableViewDelegate* delegate) {
    m_extendedDelegate = delegate;
    m_extendedDelegateObject = dynamic_cast<QObject*>(delegate);
    m_extendedDelegateIsObject = m_extendedDelegateObject != nullptr;
}

ExtendedTableViewDelegate* QBBaseTableView::extendedDelegate() const {
    if (m_extendedDelegateIsObject && m_extendedDelegateObject == nullptr) {
        return nullptr;
    }
    return m_extendedDelegate;
}

void QBBaseTableView::setViewIdentifier(QWidget* view, const QString& identifier) {
    if (view != nullptr) {
        view->setObjectName(identifier);
    }
}

QString QBBaseTableView::viewIdentifier(const QWidget* view) {
    return view != nullptr ? view->objectName() : QString();
}

QWidget* QBBaseTableView::makeViewWithIdentifier(const QString& identifier) {
    auto it = m_pool.find(identifier);
    if (it == m_pool.end() || it->empty()) {
        return nullptr;
    }
    std::vector<QWidget*>& spares = *it;
    // The row view that showed the item keeps showing it; the cell still inside the row view
    // being bound needs no reparenting.
    if (m_preferredView != nullptr) {
        auto preferred = std::find(spares.begin(), spares.end(), m_preferredView);
        if (preferred != spares.end()) {
            std::swap(*preferred, spares.back());
        }
    }
    QWidget* view = spares.back();
    spares.pop_back();
    return view;
}

int QBBaseTableView::heightFromDataSource(int row) {
    QBTableViewDataSource* source = dataSource();
    return source != nullptr ? source->heightOfRow(this, row) : 0;
}

void QBBaseTableView::setBackgroundColor(const QColor& color) {
    QBViewExtension::setBackgroundColor(this, color);
    viewport()->setBackgroundRole(QPalette::Window);
    QBViewExtension::setBackgroundColor(viewport(), color);
}

void QBBaseTableView::reloadData() {
    // Each item still listed (by its identity) is bound again into the view that showed it, and
    // the selection goes with its item: a screen reader keeps its object, name and focus for it across a
    // re-sort instead of hearing another row's old text.
    // (Only while the list itself has the keys: an owner typing into its field says itself
    // when a row is where the reader should be.)
    const QBBaseTableRowView* focusedBefore = hasFocus() ? rowViewAtRow(m_selectedRow) : nullptr;
    // (Rows without an identity take whichever spare view comes: a row's view may change with
    // every reload, and what it says is told anew.)
    m_shownBefore.clear();
    std::copy_if(m_active.begin(), m_active.end(), std::back_inserter(m_shownBefore),
                 [](const ActiveRow& active) { return active.identity.isValid(); });
    releaseAll();
    QBTableViewDataSource* source = dataSource();
    const int rows = source != nullptr ? qMax(0, source->numberOfRowsInTableView(this)) : 0;
    m_heights.reset(rows, m_estimatedRowHeight,
                    [this, source](int row) { return source->heightOfRow(this, row); });
    const int selectedItemRow = rowOfSelectedItem();
    if (selectedItemRow >= 0) {
        m_selectedRow = selectedItemRow;
    }
    if (m_selectedRow >= rows) {
        selectRow(-1);
    }
    m_selectedIdentity = m_selectedRow >= 0 ? identityOfRow(m_selectedRow) : QVariant();
    layoutRows();
    m_shownBefore.clear();
    if (focusedBefore != nullptr && rowViewAtRow(m_selectedRow) != focusedBefore) {
        announceFocus();
    }
}

QVariant QBBaseTableView::identityOfRow(int row) {
    QBTableViewDataSource* source = dataSource();
    return source != nullptr ? source->identityOfRow(this, row) : QVariant();
}

int QBBaseTableView::rowOfSelectedItem() {
    if (!m_selectedIdentity.isValid()) {
        return -1;
    }
    if (m_selectedRow >= 0 && m_selectedRow < numberOfRows() &&
        identityOfRow(m_selectedRow) == m_selectedIdentity) {
        return m_selectedRow;
    }
    for (int row = 0; row < numberOfRows(); ++row) {
        if (identityOfRow(row) == m_selectedIdentity) {
            return row;
        }
    }
    return -1;
}

QBBaseTableRowView* QBBaseTableView::viewShownBefore(const QVariant& identity, int row) const {
    for (const ActiveRow& shown : m_shownBefore) {
        if (identity.isValid() ? shown.identity == identity : shown.row == row) {
            return shown.rowView;
        }
    }
    return nullptr;
}

void QBBaseTableView::reloadDataForRowIndexes(const std::vector<int>& rows) {
    const Anchor kept = anchor();
    for (int row : rows) {
        if (row < 0 || row >= numberOfRows()) {
            continue;
        }
        m_heights.setHeight(row, heightFromDataSource(row));
        if (ActiveRow* active = activeRow(row)) {
            m_shownBefore.assign(1, {row, active->rowView, active->cellView, QVariant()});
            releaseRow(*active);
            *active = bindRow(row);
            m_shownBefore.clear();
        }
    }
    restoreAnchor(kept);
}

void QBBaseTableView::noteHeightOfRowsWithIndexesChanged(const std::vector<int>& rows) {
    const Anchor kept = anchor();
    for (int row : rows) {
        if (row >= 0 && row < numberOfRows()) {
            m_heights.setHeight(row, heightFromDataSource(row));
        }
    }
    restoreAnchor(kept);
}

void QBBaseTableView::markAllRowsEstimated() {
    const Anchor kept = anchor();
    for (int row = 0; row < numberOfRows(); ++row) {
        m_heights.markEstimated(row);
    }
    restoreAnchor(kept);
}

bool QBBaseTableView::isScrolledToBottom() const {
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void QBBaseTableView::scrollToBottom() {
    // Rows measured on their way into the viewport change the total: settle on the real bottom.
    for (int pass = 0; pass < 4 && !(pass > 0 && isScrolledToBottom()); ++pass) {
        setScrollOffset(m_heights.total());
        layoutRows();
    }
}

void QBBaseTableView::scrollRowToTop(int row) {
    if (row < 0 || row >= numberOfRows()) {
        return;
    }
    // Rows measured on their way into the viewport move the row: settle on its real top.
    for (int pass = 0; pass < 4; ++pass) {
        const qint64 top = m_heights.top(row);
        setScrollOffset(top);
        layoutRows();
        updateScrollRange();
        const QScrollBar* bar = verticalScrollBar();
        if (m_heights.top(row) == top && bar->value() == std::min<qint64>(top, bar->maximum())) {
            break;
        }
    }
}

void QBBaseTableView::insertRows(int row, int count) {
    insertRowsKeeping(row, count, false);
}

void QBBaseTableView::insertRowsAbove(int count) {
    insertRowsKeeping(0, count, true);
}

void QBBaseTableView::insertRowsKeeping(int row, int count, bool keepAtTop) {
    row = std::clamp(row, 0, numberOfRows());
    if (count <= 0) {
        return;
    }
    Anchor kept = anchor();
    // Whether new rows are followed down is the caller's choice, also for a table that keeps
    // its bottom.
    kept.atBottom = false;
    // What is on screen stays put when the rows go in above it; at the very top of the list a
    // row inserted at the top is shown, unless the caller keeps the top.
    if (kept.row >= 0 &&
        (row < kept.row || (row == kept.row && (keepAtTop || verticalScrollBar()->value() > 0)))) {
        kept.row += count;
    }
    std::vector<int> heights(static_cast<size_t>(count), m_estimatedRowHeight);
    if (m_estimatedRowHeight <= 0) {
        for (int i = 0; i < count; ++i) {
            heights[static_cast<size_t>(i)] = heightFromDataSource(row + i);
        }
    }
    m_heights.insert(row, heights, m_estimatedRowHeight > 0);
    if (m_selectedRow >= row) {
        m_selectedRow += count;
    }
    auto split = m_active.end();
    for (auto it = m_active.begin(); it != m_active.end(); ++it) {
        if (it->row >= row) {
            if (split == m_active.end()) {
                split = it;
            }
            it->row += count;
        }
    }
    // Rows going in between rows on screen are bound here, keeping the bound rows consecutive:
    // the rows below keep their views. Only the inserted rows that land on screen are bound;
    // when they fill it, the rows they pushed off are given back (binding every row of a long
    // insert would make and drop a view per row).
    if (split != m_active.end() && split != m_active.begin()) {
        const qint64 bottom =
            static_cast<qint64>(verticalScrollBar()->value()) + viewport()->height();
        int onScreen = 0;
        while (onScreen < count && m_heights.top(row + onScreen) < bottom) {
            ++onScreen;
        }
        if (onScreen < count) {
            for (auto it = split; it != m_active.end(); ++it) {
                releaseRow(*it);
            }
            split = m_active.erase(split, m_active.end());
        }
        const auto position = split - m_active.begin();
        for (int i = onScreen - 1; i >= 0; --i) {
            ActiveRow bound = bindRow(row + i);
            m_active.insert(m_active.begin() + position, bound);
        }
    }
    restoreAnchor(kept);
}

void QBBaseTableView::removeRows(int row, int count) {
    const int rows = numberOfRows();
    if (row < 0 || row >= rows || count <= 0) {
        return;
    }
    count = qMin(count, rows - row);
    Anchor kept = anchor();
    if (kept.row >= row + count) {
        kept.row -= count;
    } else if (kept.row >= row) {
        kept = {row, 0};
    }
    for (auto it = m_active.begin(); it != m_active.end();) {
        if (it->row >= row + count) {
            it->row -= count;
            ++it;
        } else if (it->row >= row) {
            releaseRow(*it);
            it = m_active.erase(it);
        } else {
            ++it;
        }
    }
    m_heights.remove(row, count);
    bool selectionChanged = false;
    if (m_selectedRow >= row + count) {
        m_selectedRow -= count;
    } else if (m_selectedRow >= row) {
        m_selectedRow = -1;
        m_selectedIdentity = QVariant();
        selectionChanged = true;
    }
    kept.row = qMin(kept.row, numberOfRows() - 1);
    restoreAnchor(kept);
    if (selectionChanged) {
        Q_EMIT selectionDidChange();
    }
}

int QBBaseTableView::rowAtPoint(const QPoint& point) const {
    return m_heights.rowAt(static_cast<qint64>(verticalScrollBar()->value()) + point.y());
}

QRect QBBaseTableView::rectOfRow(int row) const {
    if (row < 0 || row >= numberOfRows()) {
        return {};
    }
    return QRect(0, static_cast<int>(m_heights.top(row)), viewport()->width(),
                 m_heights.height(row));
}

void QBBaseTableView::scrollRowToVisible(int row) {
    if (row < 0 || row >= numberOfRows()) {
        return;
    }
    const qint64 top = m_heights.top(row);
    const qint64 bottom = top + m_heights.height(row);
    const qint64 offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    if (top < offset) {
        verticalScrollBar()->setValue(static_cast<int>(top));
    } else if (bottom > offset + height) {
        verticalScrollBar()->setValue(static_cast<int>(qMin(top, bottom - height)));
    }
}

std::pair<int, int> QBBaseTableView::rowsInViewport() const {
    if (m_active.empty()) {
        return {-1, -1};
    }
    return {m_active.front().row, m_active.back().row};
}

QBBaseTableView::ActiveRow* QBBaseTableView::activeRow(int row) {
    if (m_active.empty() || row < m_active.front().row || row > m_active.back().row) {
        return nullptr;
    }
    return &m_active[static_cast<size_t>(row - m_active.front().row)];
}

const QBBaseTableView::ActiveRow* QBBaseTableView::activeRow(int row) const {
    return const_cast<QBBaseTableView*>(this)->activeRow(row);
}

QBBaseTableRowView* QBBaseTableView::rowViewAtRow(int row) const {
    const ActiveRow* active = activeRow(row);
    return active != nullptr ? active->rowView : nullptr;
}

QWidget* QBBaseTableView::viewAtRow(int row) const {
    const ActiveRow* active = activeRow(row);
    return active != nullptr ? active->cellView : nullptr;
}

void QBBaseTableView::selectRow(int row) {
    if (row >= numberOfRows() || row < 0) {
        row = -1;
    }
    if (row == m_selectedRow) {
        return;
    }
    if (QBBaseTableRowView* old = rowViewAtRow(m_selectedRow)) {
        old->setSelected(false);
        old->setKeyboardMarked(false);
    }
    m_selectedRow = row;
    m_selectedIdentity = row >= 0 ? identityOfRow(row) : QVariant();
    if (QBBaseTableRowView* now = rowViewAtRow(row)) {
        now->setSelected(true);
        now->setKeyboardMarked(showsKeyboardMark());
    }
    noteAccessibleChanges();
    Q_EMIT selectionDidChange();
}

int QBBaseTableView::rowViewCount() const {
    int count = 0;
    for (QObject* child : viewport()->children()) {
        if (qobject_cast<QBBaseTableRowView*>(child) != nullptr) {
            ++count;
        }
    }
    return count;
}

void QBBaseTableView::updateScrollRange() {
    const int height = viewport()->height();
    const qint64 range = qMax<qint64>(0, m_heights.total() - height);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(qMax(1, height));
    bar->setRange(0, static_cast<int>(qMin<qint64>(range, std::numeric_limits<int>::max())));
}

QBBaseTableView::Anchor QBBaseTableView::anchor() const {
    const qint64 offset = verticalScrollBar()->value();
    const int row = m_heights.rowAt(offset);
    if (row < 0) {
        return {};
    }
    return {row, offset - m_heights.top(row), m_keepsBottom && isScrolledToBottom()};
}

void QBBaseTableView::restoreAnchor(const Anchor& kept) {
    if (kept.atBottom) {
        scrollToBottom();
        return;
    }
    if (kept.row >= 0 && kept.row < numberOfRows()) {
        setScrollOffset(m_heights.top(kept.row) + kept.offset);
    }
    layoutRows();
}

void QBBaseTableView::setScrollOffset(qint64 offset) {
    updateScrollRange();
    QScrollBar* bar = verticalScrollBar();
    const bool keepPixels = m_keepPixels;
    m_keepPixels = true;
    bar->setValue(static_cast<int>(std::clamp<qint64>(offset, bar->minimum(), bar->maximum())));
    m_keepPixels = keepPixels;
}

void QBBaseTableView::scrollContentsBy(int, int dy) {
    // Moving the pixels (and the row views with them) repaints only the strip uncovered.
    if (!m_keepPixels && dy != 0 && qAbs(dy) < viewport()->height()) {
        viewport()->scroll(0, dy);
    }
    layoutRows();
}

void QBBaseTableView::resizeEvent(QResizeEvent* event) {
    // The scroll range is still the old size's.
    const bool keptAtBottom = m_keepsBottom && isScrolledToBottom();
    QBBaseScrollView::resizeEvent(event);
    if (keptAtBottom) {
        scrollToBottom();
    } else {
        layoutRows();
    }
}

void QBBaseTableView::showEvent(QShowEvent* event) {
    QBBaseScrollView::showEvent(event);
    for (const ActiveRow& active : m_active) {
        restoreUpdates(active.rowView);
    }
    noteAccessibleChanges();
}

void QBBaseTableView::mousePressEvent(QMouseEvent* event) {
    m_keysMovedSelection = false;
    updateKeyboardMark();
    const int row = rowAtPoint(event->position().toPoint());
    const Qt::MouseButton button = event->button();
    QBTableViewDataSource* source = dataSource();
    if (button == Qt::LeftButton &&
        (row < 0 || source == nullptr || source->shouldSelectRow(this, row))) {
        selectRow(row);
    }
    QPointer<QBBaseTableView> self(this);
    QBBaseScrollView::mousePressEvent(event);
    event->accept();
    if (self == nullptr || row < 0) {
        return;
    }
    ExtendedTableViewDelegate* delegate = extendedDelegate();
    if (delegate == nullptr) {
        return;
    }
    if (button == Qt::LeftButton) {
        delegate->tableViewDidClickedRow(this, row);
    } else if (button == Qt::RightButton) {
        m_menuPoint = event->globalPosition().toPoint();
        delegate->tableViewDidRightClickedRow(this, row);
    }
}

bool QBBaseTableView::isSelectable(int row) {
    QBTableViewDataSource* source = dataSource();
    return source == nullptr || source->shouldSelectRowByKey(this, row);
}

int QBBaseTableView::selectableRowFrom(int from, int step) {
    for (int row = from; row >= 0 && row < numberOfRows(); row += step) {
        if (isSelectable(row)) {
            return row;
        }
    }
    return -1;
}

void QBBaseTableView::contextMenuEvent(QContextMenuEvent* event) {
    // A menu key's request; a mouse's comes as the press (and its bubble handles its own).
    if (event->reason() == QContextMenuEvent::Keyboard && !m_openingMenu && m_selectedRow >= 0) {
        event->accept();
        showKeysHere();
        openMenuOfSelectedRow();
        return;
    }
    QBBaseScrollView::contextMenuEvent(event);
}

void QBBaseTableView::openMenuOfSelectedRow() {
    QBBaseTableRowView* row = rowViewAtRow(m_selectedRow);
    if (row == nullptr || m_openingMenu) {
        return;
    }
    scrollRowToVisible(m_selectedRow);
    const auto* cell = qobject_cast<const QBBaseTableCellView*>(row->cellView());
    QWidget* part = cell != nullptr ? cell->menuWidget() : nullptr;
    if (part != nullptr && part->isVisible()) {
        // Where a right click would go: the deepest widget at the part's middle.
        const QPoint middle = part->rect().center();
        QWidget* target = part->childAt(middle);
        target = target != nullptr ? target : part;
        const QPoint local = target->mapFrom(part, middle);
        m_menuPoint = target->mapToGlobal(local);
        QContextMenuEvent request(QContextMenuEvent::Keyboard, local, m_menuPoint);
        // A part that ignores it would hand it back up to this table.
        m_openingMenu = true;
        QCoreApplication::sendEvent(target, &request);
        m_openingMenu = false;
        return;
    }
    m_menuPoint = row->mapToGlobal(QPoint(row->width() / 2, row->height() / 2));
    if (ExtendedTableViewDelegate* delegate = extendedDelegate()) {
        delegate->tableViewDidRightClickedRow(this, m_selectedRow);
    }
}

void QBBaseTableView::activateRow(int row) {
    if (row < 0 || row >= numberOfRows() || !isSelectable(row)) {
        return;
    }
    const QPointer<QBBaseTableView> self(this);
    selectRow(row);
    if (self == nullptr) {
        return;
    }
    if (ExtendedTableViewDelegate* delegate = extendedDelegate()) {
        delegate->tableViewDidActivateRow(this, row);
    }
}

int QBBaseTableView::rowOfRowView(const QBBaseTableRowView* rowView) const {
    for (const ActiveRow& active : m_active) {
        if (active.rowView == rowView) {
            return active.row;
        }
    }
    return -1;
}

void QBBaseTableView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ShiftModifier && event->key() == Qt::Key_F10 && m_selectedRow >= 0) {
        event->accept();
        showKeysHere();
        openMenuOfSelectedRow();
        return;
    }
    if (modifiers != Qt::NoModifier || !m_selectsRowsWithKeys) {
        QBBaseScrollView::keyPressEvent(event);
        return;
    }
    const int selected = m_selectedRow;
    int target = -1;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (selected < 0) {
                // A table read from its bottom (a chat) starts the keys at its newest row.
                target = m_keepsBottom ? selectableRowFrom(numberOfRows() - 1, -1)
                                       : selectableRowFrom(0, 1);
            } else if (event->key() == Qt::Key_Up) {
                target = selectableRowFrom(selected - 1, -1);
            } else {
                target = selectableRowFrom(selected + 1, 1);
            }
            break;
        case Qt::Key_Home:
            target = selectableRowFrom(0, 1);
            break;
        case Qt::Key_End:
            target = selectableRowFrom(numberOfRows() - 1, -1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Left:
            event->accept();
            showKeysHere();
            if (selected >= 0) {
                if (ExtendedTableViewDelegate* delegate = extendedDelegate()) {
                    delegate->tableViewDidExpandRow(this, selected, event->key() == Qt::Key_Right);
                }
            }
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Space too: it is how a check (a picker's row) is ticked from the keyboard.
            event->accept();
            showKeysHere();
            if (selected >= 0) {
                if (ExtendedTableViewDelegate* delegate = extendedDelegate()) {
                    delegate->tableViewDidActivateRow(this, selected);
                }
            }
            return;
        default:
            QBBaseScrollView::keyPressEvent(event);
            return;
    }
    // At either end the selection stays where it is.
    event->accept();
    showKeysHere();
    if (target < 0 || target == selected) {
        return;
    }
    const QPointer<QBBaseTableView> self(this);
    selectRow(target);
    if (self == nullptr) {
        return;
    }
    scrollRowToVisible(target);
    const bool hadFocus = hasFocus();
    if (ExtendedTableViewDelegate* delegate = extendedDelegate()) {
        delegate->tableViewDidSelectRowByKey(this, target);
    }
    // What the row opened (a chat taking the keys for its input) leaves the keys here, so the
    // next arrow goes on through the list.
    if (self != nullptr && hadFocus && !hasFocus() && isVisible()) {
        setFocus(Qt::OtherFocusReason);
    }
    if (self != nullptr) {
        announceSelectedRow();
    }
}

void QBBaseTableView::focusInEvent(QFocusEvent* event) {
    QBBaseScrollView::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::ShortcutFocusReason) {
        m_keysMovedSelection = true;
    }
    updateKeyboardMark();
    announceFocus();
}

void QBBaseTableView::focusOutEvent(QFocusEvent* event) {
    QBBaseScrollView::focusOutEvent(event);
    updateKeyboardMark();
}

bool QBBaseTableView::holdsKeys() const {
    return hasFocus() || (m_keyboardOwner != nullptr && m_keyboardOwner->hasFocus());
}

void QBBaseTableView::announceSelectedRow() {
    showKeysHere();
    announceFocus();
}

void QBBaseTableView::showKeysHere() {
    m_keysMovedSelection = true;
    updateKeyboardMark();
}

void QBBaseTableView::announceFocus() {
    QBBaseTableRowView* row = rowViewAtRow(m_selectedRow);
    if (row != nullptr && holdsKeys()) {
        QAccessibleEvent focused(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

bool QBBaseTableView::showsKeyboardMark() const {
    return m_keysMovedSelection && (holdsKeys() || m_keysInPopup);
}

void QBBaseTableView::updateKeyboardMark() {
    const bool shown = showsKeyboardMark();
    for (const ActiveRow& active : m_active) {
        active.rowView->setKeyboardMarked(shown && active.row == m_selectedRow);
    }
}

void QBBaseTableView::keyboardFocusChanged(QWidget* old, QWidget* now) {
    const bool wasHere = old != nullptr && (old == this || old == m_keyboardOwner);
    if (now != nullptr && now->window()->windowType() == Qt::Popup) {
        m_keysInPopup = m_keysInPopup || wasHere;
    } else {
        m_keysInPopup = false;
    }
    updateKeyboardMark();
}

void QBBaseTableView::measureEstimatedRows() {
    // Rows coming in above those on screen push them down when measured taller than estimated;
    // the offset follows so they stay where they are.
    // With nothing on screen (a reload), or after a jump that left none of it on screen (the
    // scroll bar dragged elsewhere), there is nothing to keep in place; at the very top the
    // first row is what stays.
    const int height = viewport()->height();
    int oldFirst = m_active.empty() ? -1 : m_active.front().row;
    if (oldFirst >= 0) {
        const qint64 offset = verticalScrollBar()->value();
        if (offset == 0) {
            oldFirst = -1;
        }
        const int oldLast = m_active.back().row;
        const bool stillOnScreen = oldFirst >= 0 && oldFirst < numberOfRows() &&
                                   oldLast < numberOfRows() &&
                                   m_heights.top(oldFirst) < offset + height &&
                                   m_heights.top(oldLast) + m_heights.height(oldLast) > offset;
        if (!stillOnScreen) {
            oldFirst = -1;
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        const qint64 offset = verticalScrollBar()->value();
        const int first = m_heights.rowAt(offset);
        if (first < 0) {
            return;
        }
        qint64 shift = 0;
        bool measured = false;
        for (int row = first; row < numberOfRows() && m_heights.top(row) < offset + height + shift;
             ++row) {
            if (!m_heights.isEstimated(row)) {
                continue;
            }
            const int delta = m_heights.setHeight(row, heightFromDataSource(row));
            measured = true;
            if (row < oldFirst) {
                shift += delta;
            }
        }
        if (!measured) {
            return;
        }
        setScrollOffset(offset + shift);
    }
}

void QBBaseTableView::layoutRows() {
    if (m_inLayout) {
        return;
    }
    m_inLayout = true;
    updateScrollRange();
    if (m_estimatedRowHeight > 0) {
        measureEstimatedRows();
    }
    const qint64 offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int width = viewport()->width();
    int first = m_heights.rowAt(offset);
    int last = first < 0 ? -1 : m_heights.rowAt(qMin(offset + height, m_heights.total()) - 1);
    if (height <= 0 || first < 0 || last < first) {
        releaseAll();
        m_inLayout = false;
        return;
    }
    // Give back what left first, so rows coming in reuse those views.
    while (!m_active.empty() && (m_active.front().row < first || m_active.front().row > last)) {
        releaseRow(m_active.front());
        m_active.pop_front();
    }
    while (!m_active.empty() && (m_active.back().row > last || m_active.back().row < first)) {
        releaseRow(m_active.back());
        m_active.pop_back();
    }
    if (m_active.empty()) {
        for (int row = first; row <= last; ++row) {
            m_active.push_back(bindRow(row));
        }
    } else {
        for (int row = m_active.front().row - 1; row >= first; --row) {
            m_active.push_front(bindRow(row));
        }
        for (int row = m_active.back().row + 1; row <= last; ++row) {
            m_active.push_back(bindRow(row));
        }
    }
    qint64 top = m_heights.top(first) - offset;
    for (const ActiveRow& active : m_active) {
        const int rowHeight = m_heights.height(active.row);
        const QRect rect(0, static_cast<int>(top), width, rowHeight);
        if (active.rowView->geometry() != rect) {
            active.rowView->setGeometry(rect);
        }
        top += rowHeight;
    }
    orderRowViews();
    trimPool();
    recheckHover();
    noteAccessibleChanges();
    m_inLayout = false;
}

void QBBaseTableView::noteAccessibleChanges() {
    if (!QAccessible::isActive()) {
        return;
    }
    // Rows gone back to the pool leave the list; rows bound again say what they show now.
    for (auto it = m_pool.cbegin(); it != m_pool.cend(); ++it) {
        for (QWidget* view : *it) {
            if (auto* rowView = qobject_cast<QBBaseTableRowView*>(view)) {
                rowView->noteAccessibleChange();
            }
        }
    }
    for (const ActiveRow& active : m_active) {
        active.rowView->noteAccessibleChange();
    }
}

void QBBaseTableView::orderRowViews() {
    // A screen reader goes through the list's items in the order of the viewport's children,
    // and counts a row's place among them: the rows come first, in row order, before the spare
    // views (which a removal or a scroll leaves anywhere among them). Reused row views keep the
    // place they were made in. Lowered in reverse, the rows come first in row order (only rows
    // and spare views live in the viewport, and rows do not overlap, so nothing is covered).
    const QObjectList& children = viewport()->children();
    bool ordered = children.size() >= static_cast<qsizetype>(m_active.size());
    for (size_t at = 0; ordered && at < m_active.size(); ++at) {
        ordered = children.at(static_cast<qsizetype>(at)) == m_active[at].rowView;
    }
    if (ordered) {
        return;
    }
    for (auto it = m_active.rbegin(); it != m_active.rend(); ++it) {
        it->rowView->lower();
    }
    // The rows' places among the list's items changed.
    if (QAccessible::isActive()) {
        QAccessibleEvent reordered(viewport(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

void QBBaseTableView::recheckHover() {
    // Moving or rebinding rows under a still pointer sends no enter or leave. Once the pointer
    // has left the list every row has had its leave, so only a list under it is looked at.
    if (!viewport()->underMouse()) {
        return;
    }
    for (const ActiveRow& active : m_active) {
        QBViewExtension::recheckMouse(active.rowView);
        if (active.cellView != nullptr) {
            QBViewExtension::recheckMouse(active.cellView);
        }
    }
}

QBBaseTableView::ActiveRow QBBaseTableView::bindRow(int row) {
    QBTableViewDataSource* source = dataSource();
    const QVariant identity = identityOfRow(row);
    m_preferredView = viewShownBefore(identity, row);
    QBBaseTableRowView* rowView = source != nullptr ? source->rowViewForRow(this, row) : nullptr;
    if (rowView == nullptr) {
        rowView = makeView<QBBaseTableRowView>(QBBaseTableRowView::identifier());
    }
    m_preferredView = nullptr;
    if (rowView == nullptr) {
        rowView = new QBBaseTableRowView(viewport());
        setViewIdentifier(rowView, QBBaseTableRowView::identifier());
    }
    if (rowView->parentWidget() != viewport()) {
        rowView->setParent(viewport());
    }
    QWidget* oldCell = rowView->cellView();
    m_preferredView = oldCell;
    QWidget* cell = source != nullptr ? source->viewForRow(this, row) : nullptr;
    m_preferredView = nullptr;
    if (oldCell != nullptr && oldCell != cell && oldCell->parentWidget() == rowView) {
        // A spare cell of another kind: keep it spare, out of this row.
        oldCell->setParent(viewport());
        park(oldCell);
        if (oldCell->isHidden()) {
            oldCell->show();
        }
    }
    if (cell != nullptr && cell->parentWidget() != rowView) {
        cell->setParent(rowView);
    }
    rowView->setCellView(cell);
    if (cell != nullptr && cell->isHidden()) {
        cell->show();
    }
    rowView->setSelected(row == m_selectedRow);
    rowView->setKeyboardMarked(row == m_selectedRow && showsKeyboardMark());
    if (rowView->isHidden()) {
        rowView->show();
    }
    restoreUpdates(rowView);
    // What it says is told once it is in place (layoutRows).
    rowView->markAccessibleChanged();
    return {row, rowView, cell, identity};
}

void QBBaseTableView::restoreUpdates(QBBaseTableRowView* rowView) {
    if (!rowView->updatesEnabled() && viewport()->updatesEnabled()) {
        rowView->setUpdatesEnabled(true);
    }
}

void QBBaseTableView::park(QWidget* view) {
    view->move(kParkX, view->y());
}

void QBBaseTableView::releaseRow(const ActiveRow& active) {
    m_pool[viewIdentifier(active.rowView)].push_back(active.rowView);
    if (active.cellView != nullptr) {
        m_pool[viewIdentifier(active.cellView)].push_back(active.cellView);
    }
    park(active.rowView);
}

void QBBaseTableView::releaseAll() {
    for (const ActiveRow& active : m_active) {
        releaseRow(active);
    }
    m_active.clear();
}

void QBBaseTableView::trimPool() {
    const size_t keep = m_active.size() + kSpareViews;
    std::vector<QWidget*> doomed;
    for (auto it = m_pool.begin(); it != m_pool.end(); ++it) {
        while (it->size() > keep) {
            doomed.push_back(it->back());
            it->pop_back();
        }
    }
    if (doomed.empty()) {
        return;
    }
    // A spare row view takes its cell with it: drop that cell from the spares too.
    for (QWidget* view : doomed) {
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            auto spares = m_pool.find(viewIdentifier(child));
            if (spares != m_pool.end()) {
                spares->erase(std::remove(spares->begin(), spares->end(), child), spares->end());
            }
        }
    }
    // Which views go with a doomed parent is decided before any is deleted: a cell listed after
    // its row view would otherwise be read after the row view took it down.
    std::vector<QWidget*> roots;
    for (QWidget* view : doomed) {
        if (std::find(doomed.begin(), doomed.end(), view->parentWidget()) == doomed.end()) {
            roots.push_back(view);
        }
    }
    for (QWidget* view : roots) {
        delete view;
    }
}
