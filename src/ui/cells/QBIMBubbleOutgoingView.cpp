/*
 * Lays out one's own message from the right edge: the avatar's place follows from the container's
 * width, and the bubble takes the room to its left. The body is made before the first layout,
 * which needs it.
 */
#include "ui/cells/QBIMBubbleOutgoingView.h"

#include <algorithm>

#include "ui/cells/QBIMBubbleOutgoingBackgroundView.h"

QBIMBubbleOutgoingView::QBIMBubbleOutgoingView(QWidget* parent) : QBIMBubbleBaseView(parent) {
    QBIMBubbleOutgoingView_commonInit();
}

void QBIMBubbleOutgoingView::QBIMBubbleOutgoingView_commonInit() {
    makeParts(new QBIMBubbleOutgoingBackgroundView(this));
    layoutParts();
}

QBIMBubbleOutgoingBackgroundView* QBIMBubbleOutgoingView::backgroundView() const {
    return static_cast<QBIMBubbleOutgoingBackgroundView*>(bubbleBackgroundView());
}

QRect QBIMBubbleOutgoingView::avatarFrame() const {
    return {width() - kAvatarMargin - kAvatarSide, 0, kAvatarSide, kAvatarSide};
}

void QBIMBubbleOutgoingView::layoutParts() {
    // In a container 300 wide the avatar starts at 260 and the bubble is 252 wide; under 48 the
    // width would be negative and becomes 0.
    bubbleBackgroundView()->setGeometry(0, 0, std::max(0, avatarFrame().left() - kAvatarMargin),
                                        height());
    placeAvatarAndContent();
}
