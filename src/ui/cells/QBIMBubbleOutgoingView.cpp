#include "ui/cells/QBIMBubbleOutgoingView.h"

#include <algorithm>

#include "ui/cells/QBIMBubbleOutgoingBackgroundView.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBHandCursorButton.h"

QBIMBubbleOutgoingView::QBIMBubbleOutgoingView(QWidget* parent) : QBIMBubbleBaseView(parent) {
    QBIMBubbleOutgoingView_commonInit();
}

void QBIMBubbleOutgoingView::QBIMBubbleOutgoingView_commonInit() {
    m_avatarImageView = makeAvatarImageView();
    m_avatarButton = makeAvatarButton();
    m_backgroundView = new QBIMBubbleOutgoingBackgroundView(this);
    m_bubbleContainerView = new QBBaseView(m_backgroundView);
    layoutParts();
}

QWidget* QBIMBubbleOutgoingView::bubbleContainerView() const {
    return m_bubbleContainerView;
}

QRect QBIMBubbleOutgoingView::avatarFrame() const {
    return {width() - kAvatarMargin - kAvatarSide, 0, kAvatarSide, kAvatarSide};
}

QPointF QBIMBubbleOutgoingView::avatarCenterPoint() const {
    return QRectF(avatarFrame()).center();
}

void QBIMBubbleOutgoingView::setupAvatarUrl(const QString& url, const QImage& placeHolder) {
    m_avatarImageView->setImageWithUrl(url, placeHolder);
}

void QBIMBubbleOutgoingView::resizeEvent(QResizeEvent* event) {
    QBIMBubbleBaseView::resizeEvent(event);
    layoutParts();
}

void QBIMBubbleOutgoingView::layoutParts() {
    const QRect avatar = avatarFrame();
    m_avatarImageView->setGeometry(avatar);
    m_avatarButton->setGeometry(avatar);

    m_backgroundView->setGeometry(0, 0, std::max(0, avatar.left() - kAvatarMargin), height());
    m_bubbleContainerView->setGeometry(contentFrameInBubble(m_backgroundView->size()));
}
