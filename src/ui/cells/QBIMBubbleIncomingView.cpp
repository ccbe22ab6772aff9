/*
 * Lays out an incoming message's row, with the avatar at the left and the name line over the
 * bubble. The constructor makes the body and the label first, then runs the layout, which uses
 * both without checking them. Each setter ends in that same layout, so geometry comes from one
 * place. The bubble is placed before the base view's placeAvatarAndContent runs, which comes last.
 */
#include "ui/cells/QBIMBubbleIncomingView.h"

#include <algorithm>

#include "ui/cells/QBIMBubbleIncomingBackgroundView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

constexpr int kNameTop = 3;
constexpr int kNameHeight = 20;

// Black on the chat's background, as the desktop's own text colour would vanish on it under a
// dark desktop theme (the chat keeps the theme's light background); white on a dark one.
QColor nameColor() {
    const QColor background = QBThemeManager::sharedManager()
                                  .currentTheme()
                                  ->imConversationStyle()
                                  ->conversationBackground;
    return background.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

QBIMBubbleIncomingView::QBIMBubbleIncomingView(QWidget* parent) : QBIMBubbleBaseView(parent) {
    QBIMBubbleIncomingView_commonInit();
}

void QBIMBubbleIncomingView::QBIMBubbleIncomingView_commonInit() {
    makeParts(new QBIMBubbleIncomingBackgroundView(this));
    m_nameLabel = new QBLabel(this);
    m_nameLabel->setTextColor(nameColor());
    layoutParts();
}

QBIMBubbleIncomingBackgroundView* QBIMBubbleIncomingView::backgroundView() const {
    return static_cast<QBIMBubbleIncomingBackgroundView*>(bubbleBackgroundView());
}

QRect QBIMBubbleIncomingView::avatarFrame() const {
    return {kAvatarMargin, 0, kAvatarSide, kAvatarSide};
}

void QBIMBubbleIncomingView::setHiddenNameLabel(bool hidden) {
    m_hiddenNameLabel = hidden;
    layoutParts();
}

void QBIMBubbleIncomingView::setName(const QString& name) {
    m_name = name;
    m_nameLabel->setText(name);
    layoutParts();
}

void QBIMBubbleIncomingView::setBodyWidth(int width) {
    if (m_bodyWidth != width) {
        m_bodyWidth = width;
        layoutParts();
    }
}

int QBIMBubbleIncomingView::nameLineWidth() const {
    return avatarFrame().right() + 1 + kAvatarMargin + m_nameLabel->sizeHint().width();
}

void QBIMBubbleIncomingView::layoutParts() {
    const QRect avatar = avatarFrame();
    // QRect::right() is the last column inside the rectangle, not the one after it: 8 + 32 - 1 =
    // 39, so 39 + 1 + 8 gives 48.
    const int bubbleLeft = avatar.right() + 1 + kAvatarMargin;
    const int available = std::max(0, width() - bubbleLeft);
    // As wide as the name, cut with an ellipsis where the container ends.
    m_nameLabel->setGeometry(bubbleLeft, kNameTop,
                             std::min(m_nameLabel->sizeHint().width(), available),
                             m_hiddenNameLabel ? 0 : kNameHeight);
    m_nameLabel->setVisible(!m_hiddenNameLabel);

    const int bubbleTop = m_hiddenNameLabel ? 0 : static_cast<int>(nameLabelHeighInterval());
    // A body of 200 in a container 300 wide ends the bubble at x 200, making it 152 wide; a body
    // wider than the container is cut to it, and one under 48 leaves a width of 0.
    const int body = m_bodyWidth >= 0 ? std::min(m_bodyWidth, width()) : width();
    bubbleBackgroundView()->setGeometry(bubbleLeft, bubbleTop, std::max(0, body - bubbleLeft),
                                        std::max(0, height() - bubbleTop));
    placeAvatarAndContent();
}
