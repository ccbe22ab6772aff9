/*
 * Feeds the chat's table from one list of messages: row count, heights, and cells bound to their
 * layouts. Heights and cells both go through layoutModelForRow to the shared QBIMLayoutManager, so
 * a row measured for its height is normally not measured again for its cell. After a width change
 * the rows in view are reloaded at once and the others measured in short timer slices. A second
 * timer reloads rows whose layout is valid for a limited time. The list is changed before the
 * table is told, as the table reads it back through this object.
 */
#include "ui/cells/QBIMMessageTableDataSource.h"

#include <QEvent>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/QBClock.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationFileCellView.h"
#include "ui/cells/QBIMConversationImageCellView.h"
#include "ui/cells/QBIMConversationMergeCellView.h"
#include "ui/cells/QBIMConversationNoticeCellView.h"
#include "ui/cells/QBIMConversationPlaceHolderCellView.h"
#include "ui/cells/QBIMConversationRowView.h"
#include "ui/cells/QBIMConversationTextCellView.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// Rows measured at once between two looks at the clock.
constexpr int kRowsBetweenClockChecks = 8;

}  // namespace

QBIMMessageTableDataSource::QBIMMessageTableDataSource(QBBaseTableView* table, QObject* parent)
    : QObject(parent), m_table(table), m_watchedTable(table) {
    // A zero interval fires once the waiting events are handled, so the slices run between input
    // and painting.
    m_measureSlice.setInterval(0);
    connect(&m_measureSlice, &QTimer::timeout, this, &QBIMMessageTableDataSource::measureSlice);
    m_expiryTimer.setSingleShot(true);
    connect(&m_expiryTimer, &QTimer::timeout, this,
            &QBIMMessageTableDataSource::reloadExpiredLayouts);
    m_cellProvider = &QBIMMessageTableDataSource::cellForMessage;
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    table->installEventFilter(this);
    table->setDataSource(this);
    // Up and Down move through the messages (a screen reader reads each; the menu key opens
    // its menu); Page Up and Page Down scroll.
}

QBIMMessageTableDataSource::~QBIMMessageTableDataSource() = default;

void QBIMMessageTableDataSource::setMessages(Messages messages) {
    m_messages = std::move(messages);
    // m_nextExpiry must go back to 0 along with the stopped timer: an old time left in it would
    // keep watchExpiry from starting the timer for a later one.
    m_expiries.clear();
    m_expiryTimer.stop();
    m_nextExpiry = 0;
    m_measureSlice.stop();
    m_measuredWidth = chatWidth();
    if (m_table) {
        m_table->reloadData();
    }
}

double QBIMMessageTableDataSource::chatWidth() const {
    if (m_chatWidth) {
        return *m_chatWidth;
    }
    return m_table ? m_table->width() : 0;
}

void QBIMMessageTableDataSource::setChatWidth(double width) {
    m_chatWidth = width;
    widthChanged();
}

bool QBIMMessageTableDataSource::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_watchedTable && !m_chatWidth) {
        widthChanged();
    }
    return QObject::eventFilter(watched, event);
}

void QBIMMessageTableDataSource::widthChanged() {
    const double width = chatWidth();
    if (width == m_measuredWidth || !m_table) {
        return;
    }
    // Stored before any row is touched, so a resize to this same width that arrives meanwhile
    // returns above.
    m_measuredWidth = width;
    QBIMLayoutManager::sharedManager().shouldInvalidLayout();
    if (m_messages.isEmpty()) {
        return;
    }
    // Read before the heights change: afterwards the scroll position no longer tells whether the
    // newest message was in view.
    const bool atBottom = m_table->isScrolledToBottom();
    // The rows keep their old heights as estimates; those on screen are measured now.
    m_table->markAllRowsEstimated();
    // The cells on screen were bound with the old width's layouts: they take the new ones.
    const auto [first, last] = m_table->rowsInViewport();
    if (first >= 0) {
        std::vector<int> shown;
        for (int row = first; row <= last; ++row) {
            shown.push_back(row);
        }
        m_table->reloadDataForRowIndexes(shown);
    }
    if (atBottom) {
        m_table->scrollToBottom();
    }
    // Starts over from the newest row, also when slices for an earlier width were still running.
    m_nextToMeasure = static_cast<int>(m_messages.size()) - 1;
    m_measureSlice.start();
}

void QBIMMessageTableDataSource::measureSlice() {
    if (!m_table || m_nextToMeasure < 0) {
        m_measureSlice.stop();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const bool atBottom = m_table->isScrolledToBottom();
    // The newest rows first: a chat is read from its bottom.
    while (m_nextToMeasure >= 0 && clock.elapsed() < kMeasureSliceMilliseconds) {
        std::vector<int> rows;
        // Collects up to 8 rows whose height is still an estimate, passing over those measured or
        // removed in the meantime. From row 19, with every height estimated, the batches are 19 to
        // 12, 11 to 4 and 3 to 0.
        while (m_nextToMeasure >= 0 && static_cast<int>(rows.size()) < kRowsBetweenClockChecks) {
            if (m_nextToMeasure < m_table->numberOfRows() &&
                m_table->isRowHeightEstimated(m_nextToMeasure)) {
                rows.push_back(m_nextToMeasure);
            }
            --m_nextToMeasure;
        }
        m_table->noteHeightOfRowsWithIndexesChanged(rows);
    }
    if (atBottom) {
        m_table->scrollToBottom();
    }
    if (m_nextToMeasure < 0) {
        m_measureSlice.stop();
    }
}

// The gap is taken to the nearest visible message above, so a recall command in between has no
// effect. The first visible message has a time line; a gap of exactly kTimeLineGapSeconds gives
// none.
bool QBIMMessageTableDataSource::showsTimeLine(const Messages& messages, int row) {
    if (row < 0 || row >= messages.size() || QBIMLayoutManager::isHiddenRow(*messages[row])) {
        return false;
    }
    int above = row - 1;
    while (above >= 0 && QBIMLayoutManager::isHiddenRow(*messages[above])) {
        --above;
    }
    if (above < 0) {
        return true;
    }
    return messages[row]->time() - messages[above]->time() > kTimeLineGapSeconds;
}

void QBIMMessageTableDataSource::insertMessages(int row, const Messages& messages) {
    if (messages.isEmpty()) {
        return;
    }
    row = std::clamp(row, 0, static_cast<int>(m_messages.size()));
    const int count = static_cast<int>(messages.size());
    // The null places are filled before the table hears of the new rows, because measuring a row
    // dereferences its message.
    m_messages.insert(row, count, nullptr);
    std::copy(messages.begin(), messages.end(), m_messages.begin() + row);
    if (!m_table) {
        return;
    }
    if (row == 0) {
        m_table->insertRowsAbove(count);
    } else {
        m_table->insertRows(row, count);
    }
    // The first row below now has another message above it, so its time line may come or go.
    // Inserting 3 messages at row 2 reloads row 5.
    if (row + count < m_messages.size()) {
        m_table->reloadDataForRowIndexes({row + count});
    }
}

void QBIMMessageTableDataSource::removeMessageAtRow(int row) {
    if (row < 0 || row >= m_messages.size()) {
        return;
    }
    // An expiry watched for this message can outlive it; when it runs out, reloadExpiredLayouts
    // finds no row for it and drops it.
    m_messages.removeAt(row);
    if (!m_table) {
        return;
    }
    m_table->removeRows(row, 1);
    if (row < m_messages.size()) {
        m_table->reloadDataForRowIndexes({row});
    }
}

void QBIMMessageTableDataSource::reloadRows(const std::vector<int>& rows) {
    if (m_table) {
        m_table->reloadDataForRowIndexes(rows);
    }
}

void QBIMMessageTableDataSource::reloadVisibleRows() {
    if (!m_table) {
        return;
    }
    const auto [first, last] = m_table->rowsInViewport();
    if (first < 0) {
        return;
    }
    std::vector<int> rows;
    for (int row = first; row <= last; ++row) {
        rows.push_back(row);
    }
    m_table->reloadDataForRowIndexes(rows);
}

// With a share of 0.5, a chat 800 wide gives 400. The layout manager compares this value exactly,
// so a row must get the same one for its height and its cell.
double QBIMMessageTableDataSource::preferedWidthForMessage(const QBIMMessageModel& message) const {
    const auto style = QBThemeManager::sharedManager().currentTheme()->imBubbleStyle();
    const double share = QBIMLayoutManager::isNoticeRow(message)
                             ? style->tipMaxWidthMultiple
                             : style->bubbleViewMaxWidthMultiple;
    return chatWidth() * share;
}

QBIMMessageTableDataSource::LayoutModel QBIMMessageTableDataSource::layoutModelForRow(int row) {
    if (row < 0 || row >= m_messages.size()) {
        return nullptr;
    }
    const QBIMMessageModel& message = *m_messages[row];
    return QBIMLayoutManager::sharedManager().cellViewLayoutModelForMessage(
        message, preferedWidthForMessage(message));
}

int QBIMMessageTableDataSource::numberOfRowsInTableView(QBBaseTableView*) {
    return static_cast<int>(m_messages.size());
}

// Hidden rows keep their place with height 0, so row numbers stay message indexes. A fraction is
// rounded up for the table, 40.2 to 41, while the model keeps 40.2.
int QBIMMessageTableDataSource::heightOfRow(QBBaseTableView*, int row) {
    if (row < 0 || row >= m_messages.size() || QBIMLayoutManager::isHiddenRow(*m_messages[row])) {
        return 0;
    }
    const LayoutModel model = layoutModelForRow(row);
    if (!model) {
        return 0;
    }
    watchExpiry(*model);
    const double height = model->heightShowingTime(showsTimeLine(m_messages, row));
    model->setFinalHeight(height);
    return static_cast<int>(std::ceil(height));
}

QWidget* QBIMMessageTableDataSource::viewForRow(QBBaseTableView* tableView, int row) {
    if (row < 0 || row >= m_messages.size() || !m_cellProvider) {
        return nullptr;
    }
    const Message& message = m_messages[row];
    QWidget* view = m_cellProvider(tableView, message);
    auto* cell = dynamic_cast<QBIMConversationBaseCellView*>(view);
    if (cell == nullptr) {
        return view;
    }
    const bool showsTime = showsTimeLine(m_messages, row);
    cell->setTime(showsTime ? std::optional<QDateTime>(message->dateTime()) : std::nullopt);
    if (auto* avatarCell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(cell)) {
        avatarCell->setIsWithoutTime(!showsTime);
    }
    // Runs before the message and the layout are set, so what it gives the cell is in place when
    // they arrive.
    if (m_cellConfigurator) {
        m_cellConfigurator(cell, row);
    }
    cell->setMessageModel(message);
    const LayoutModel model =
        QBIMLayoutManager::isHiddenRow(*message) ? nullptr : layoutModelForRow(row);
    if (model) {
        model->setFinalHeight(model->heightShowingTime(showsTime));
        watchExpiry(*model);
    }
    // A null layout is passed on too, as a reused cell may still hold the one of its last message.
    cell->setLayoutModel(model);
    return cell;
}

QWidget* QBIMMessageTableDataSource::cellForMessage(QBBaseTableView* table,
                                                    const Message& message) {
    // Tests in the layout manager's order, state before type, so that cell and layout are of one
    // kind: a recalled file gets a notice cell.
    if (!message || QBIMLayoutManager::isHiddenRow(*message)) {
        return table->dequeueView<QBIMConversationPlaceHolderCellView>();
    }
    if (QBIMLayoutManager::isNoticeRow(*message)) {
        return table->dequeueView<QBIMConversationNoticeCellView>();
    }
    switch (message->type()) {
        case QBIMMessageType::Image:
            return table->dequeueView<QBIMConversationImageCellView>();
        case QBIMMessageType::File:
            return table->dequeueView<QBIMConversationFileCellView>();
        case QBIMMessageType::Merge:
            return table->dequeueView<QBIMConversationMergeCellView>();
        default:
            // Texts, tips and the stand-in texts of kinds without a row of their own.
            return table->dequeueView<QBIMConversationTextCellView>();
    }
}

void QBIMMessageTableDataSource::watchExpiry(const QBIMConversationBaseCellViewLayoutModel& model) {
    // Zero or less means the layout does not run out. A message already watched keeps its recorded
    // time.
    if (model.validUntil() <= 0 || m_expiries.contains(model.messageId())) {
        return;
    }
    m_expiries.insert(model.messageId(), model.validUntil());
    // The timer serves the soonest expiry: with 100 pending, 130 is just recorded, while 90
    // restarts the timer.
    if (m_nextExpiry > 0 && m_nextExpiry <= model.validUntil()) {
        return;
    }
    m_nextExpiry = model.validUntil();
    const double wait = std::max(0.0, m_nextExpiry - QBClock::nowSeconds());
    // Rounded up so that the timer is not set short of the expiry: 1.2345 seconds become 1235
    // milliseconds.
    m_expiryTimer.start(static_cast<int>(std::ceil(wait * 1000)));
}

void QBIMMessageTableDataSource::reloadExpiredLayouts() {
    const double now = QBClock::nowSeconds();
    QSet<QString> expired;
    double next = 0;
    for (auto it = m_expiries.begin(); it != m_expiries.end();) {
        if (it.value() <= now) {
            expired.insert(it.key());
            it = m_expiries.erase(it);
        } else {
            // Keeps the soonest of the rest: at 100, with 95, 130 and 120 watched, 95 has run out
            // and the timer is set for 20 seconds.
            next = next > 0 ? std::min(next, it.value()) : it.value();
            ++it;
        }
    }
    // Settled before the rows reload, because binding them calls watchExpiry, which compares with
    // this time and skips ids still watched.
    m_nextExpiry = next;
    if (next > 0) {
        m_expiryTimer.start(static_cast<int>(std::ceil((next - now) * 1000)));
    }
    if (expired.isEmpty() || !m_table) {
        return;
    }
    // Offers run out on recent messages: look from the newest.
    std::vector<int> rows;
    for (int row = static_cast<int>(m_messages.size()) - 1; row >= 0 && !expired.isEmpty(); --row) {
        // remove is true once per id, and the loop ends when the last id is found, so old history
        // is normally not walked.
        if (expired.remove(m_messages[row]->messageId())) {
            rows.push_back(row);
        }
    }
    if (!rows.empty()) {
        m_table->reloadDataForRowIndexes(rows);
    }
}

QBBaseTableRowView* QBIMMessageTableDataSource::rowViewForRow(QBBaseTableView* tableView, int) {
    return tableView->dequeueView<QBIMConversationRowView>();
}
