#pragma once

#include <QSizeF>

#include <optional>

#include "ui/cells/QBIMConversationBaseCellViewLayoutModel.h"

// The layout of a row with an avatar and a bubble, one's own (right) or someone else's (left):
// the shared height rules every bubble row follows once its content is measured.
class QBIMConversationBaseAvatarCellViewLayoutModel
    : public QBIMConversationBaseCellViewLayoutModel {
public:
    enum LayoutType { kNotSet = 0, kIncoming = 1, kOutgoing = 2 };
    // Content is never counted lower than this.
    static constexpr double kMinimumContentHeight = 25;
    // The time line and the 5 points between it and the bubble.
    static constexpr double kBubbleTopInterval = kTimeLineHeight + 5;
    // A quote strip of 18 points 5 points below the bubble.
    static constexpr double kQuoteHeight = 23;
    // Room beside a quote strip's text.
    static constexpr double kQuoteWidthPadding = 10;

    // Fills the direction, the name line, the quote and every height from the content's size.
    void calculateHeightMessageModel(const QBIMMessageModel& message, const QSizeF& containerSize);

    // The quote strip's width for a quoted text (empty when none).
    static double quoteViewWidth(const QString& quotedText);
    // 0 without a quote (a blank quote id), else 23.
    static double quoteViewHeightMessageModel(const QBIMMessageModel& message);
    // The bubble container's margins for the message's direction and conversation.
    static double bubbleContainerViewWidthIntervalMessageModel(const QBIMMessageModel& message);
    static double bubbleContainerViewHeighIntervalMessageModel(const QBIMMessageModel& message);
    // Whether someone else's bubble hides the sender's name (one-to-one chats and notices), or
    // nothing for conversation kinds that leave it as it was.
    static std::optional<bool> hidesNameLine(const QBIMMessageModel& message);

    LayoutType layoutType() const { return m_layoutType; }
    void setLayoutType(LayoutType type) { m_layoutType = type; }
    bool incomingBubbleNeedHideenNameLabel() const { return m_incomingBubbleNeedHideenNameLabel; }
    void setIncomingBubbleNeedHideenNameLabel(bool hidden) {
        m_incomingBubbleNeedHideenNameLabel = hidden;
    }

private:
    LayoutType m_layoutType = kNotSet;
    bool m_incomingBubbleNeedHideenNameLabel = false;
};
