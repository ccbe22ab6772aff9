#include "ui/cells/QBIMMessageTableDataSource.h"

#include <QEvent>

#include <cmath>
#include <vector>

#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"
#include "ui/cells/QBIMConversationRowView.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBThemeManager.h"

namespace {

// Rows measured at once between two looks at the clock.
constexpr int kRowsBetweenClockChecks = 8;

}  // namespace

QBIMMessageTableDataSource::QBIMMessageTableDataSource(QBBaseTableView* table, QObject* parent)
    : QObject(parent), m_table(table), m_watchedTable(table) {
    m_measureSlice.setInterval(0);
    connect(&m_measureSlice, &QTimer::timeout, this, &QBIMMessageTableDataSource::measureSlice);
    table->setEstimatedRowHeight(kEstimatedRowHeight);
    table->installEventFilter(this);
    table->setDataSource(this);
}

QBIMMessageTableDataSource::~QBIMMessageTableDataSource() = default;

void QBIMMessageTableDataSource::setMessages(Messages messages) {
    m_messages = std::move(messages);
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
    m_measuredWidth = width;
    QBIMLayoutManager::sharedManager().shouldInvalidLayout();
    if (m_messages.isEmpty()) {
        return;
    }
    const bool atBottom = m_table->isScrolledToBottom();
    // The rows keep their old heights as estimates; those on screen are measured now.
    m_table->markAllRowsEstimated();
    if (atBottom) {
        m_table->scrollToBottom();
    }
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

bool QBIMMessageTableDataSource::showsTimeLine(const Messages& messages, int row) {
    if (row <= 0) {
        return true;
    }
    return messages[row]->time() - messages[row - 1]->time() > kTimeLineGapSeconds;
}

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

int QBIMMessageTableDataSource::heightOfRow(QBBaseTableView*, int row) {
    if (row < 0 || row >= m_messages.size() || QBIMLayoutManager::isHiddenRow(*m_messages[row])) {
        return 0;
    }
    const LayoutModel model = layoutModelForRow(row);
    if (!model) {
        return 0;
    }
    const double height = model->heightShowingTime(showsTimeLine(m_messages, row));
    model->setFinalHeight(height);
    return static_cast<int>(std::ceil(height));
}

QWidget* QBIMMessageTableDataSource::viewForRow(QBBaseTableView* tableView, int row) {
    if (row < 0 || row >= m_messages.size() || !m_cellProvider) {
        return nullptr;
    }
    const Message& message = m_messages[row];
    QBIMConversationBaseCellView* cell = m_cellProvider(tableView, message);
    if (cell == nullptr) {
        return nullptr;
    }
    const bool showsTime = showsTimeLine(m_messages, row);
    cell->setTime(showsTime ? std::optional<QDateTime>(message->dateTime()) : std::nullopt);
    if (auto* avatarCell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(cell)) {
        avatarCell->setIsWithoutTime(!showsTime);
        avatarCell->setRow(row);
    }
    if (m_cellConfigurator) {
        m_cellConfigurator(cell, row);
    }
    cell->setMessageModel(message);
    const LayoutModel model =
        QBIMLayoutManager::isHiddenRow(*message) ? nullptr : layoutModelForRow(row);
    if (model) {
        model->setFinalHeight(model->heightShowingTime(showsTime));
    }
    cell->setLayoutModel(model);
    return cell;
}

QBBaseTableRowView* QBIMMessageTableDataSource::rowViewForRow(QBBaseTableView* tableView, int) {
    return tableView->dequeueView<QBIMConversationRowView>();
}
