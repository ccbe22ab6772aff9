/*
 * Turns the measured size of a row's content into the row's heights and the size of its quote
 * strip. calculateHeightMessageModel settles the direction first, then adds the container's
 * margins, the space above the bubble and the quote strip to the content's height. The static
 * helpers work from their arguments alone, so a margin can be asked for before any content is
 * measured.
 */
#include "ui/cells/QBIMConversationBaseAvatarCellViewLayoutModel.h"

#include <cmath>
#include <optional>

#include "foundation/QBString.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/IMMessageQuoteView.h"
#include "ui/cells/QBIMBubbleIncomingView.h"
#include "ui/cells/QBIMBubbleOutgoingView.h"

std::optional<bool> QBIMConversationBaseAvatarCellViewLayoutModel::hidesNameLine(
    const QBIMMessageModel& message) {
    switch (message.conversationType()) {
        case QBIMConversationType::Single:
        case QBIMConversationType::PublicNotice:
            return true;
        case QBIMConversationType::Group:
            return false;
        default:
            return std::nullopt;
    }
}

void QBIMConversationBaseAvatarCellViewLayoutModel::calculateHeightMessageModel(
    const QBIMMessageModel& message, const QSizeF& containerSize) {
    if (message.isSender()) {
        m_layoutType = kOutgoing;
    } else {
        m_layoutType = kIncoming;
        // An undecided kind keeps the flag's earlier value, while the height below counts the name
        // line as shown.
        if (const auto hidden = hidesNameLine(message)) {
            m_incomingBubbleNeedHideenNameLabel = *hidden;
        }
    }
    setQuoteHeight(std::ceil(quoteViewHeightMessageModel(message)));
    // Content 10 high counts as 25; content 40 high stays 40.
    const double content = std::max(containerSize.height(), kMinimumContentHeight);
    setBubbleHeight(std::ceil(bubbleContainerViewHeighIntervalMessageModel(message) + content));
    // Reads back the bubble and quote heights, so both must be set before this. A bubble of 60
    // with a quote gives 60 + 30 + 23 = 113, and 113 - 15 = 98 without the time label, whose 10
    // points of top space stay.
    setHeight(std::ceil(bubbleHeight() + kBubbleTopInterval + quoteHeight()));
    setWithoutTimeHeight(std::ceil(height() - kTimeLabelHeight));
    setQuoteWidth(quoteViewWidth(message.quoteMessage()));
}

double QBIMConversationBaseAvatarCellViewLayoutModel::quoteViewWidth(const QString& quotedText) {
    return IMMessageQuoteView::quoteTextWidth(quotedText) + kQuoteWidthPadding;
}

double QBIMConversationBaseAvatarCellViewLayoutModel::quoteViewHeightMessageModel(
    const QBIMMessageModel& message) {
    // The id decides, not the text: a quote with empty text still takes its 23 points.
    return QBString::isBlank(message.quoteId()) ? 0 : kQuoteHeight;
}

double QBIMConversationBaseAvatarCellViewLayoutModel::bubbleContainerViewWidthIntervalMessageModel(
    const QBIMMessageModel& message) {
    return message.isSender() ? QBIMBubbleOutgoingView::bubbleContainerViewWidthInterval()
                              : QBIMBubbleIncomingView::bubbleContainerViewWidthInterval();
}

double QBIMConversationBaseAvatarCellViewLayoutModel::bubbleContainerViewHeighIntervalMessageModel(
    const QBIMMessageModel& message) {
    if (message.isSender()) {
        return QBIMBubbleOutgoingView::bubbleContainerViewHeighInterval();
    }
    double interval = QBIMBubbleIncomingView::bubbleContainerViewHeighInterval();
    if (hidesNameLine(message).value_or(false)) {
        interval -= QBIMBubbleIncomingView::nameLabelHeighInterval();
    }
    return interval;
}
