#include "ui/cells/QBIMBubbleBaseView.h"

#include <QRect>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/cells/QBIMBubbleIncomingView.h"
#include "ui/cells/QBIMBubbleOutgoingView.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBViewUtility.h"

QBIMBubbleBaseView::QBIMBubbleBaseView(QWidget* parent) : QBBaseView(parent) {}

void QBIMBubbleBaseView::registerNibs() {
    if (!QBViewUtility::hasNib(kIncomingNibName)) {
        QBViewUtility::registerNib(kIncomingNibName,
                                   [] { return QList<QObject*>{new QBIMBubbleIncomingView()}; });
    }
    if (!QBViewUtility::hasNib(kOutgoingNibName)) {
        QBViewUtility::registerNib(kOutgoingNibName,
                                   [] { return QList<QObject*>{new QBIMBubbleOutgoingView()}; });
    }
}

void QBIMBubbleBaseView::setupAvatarUrl(const QString& /*url*/, const QImage& /*placeHolder*/) {}

void QBIMBubbleBaseView::clickAvatar() {
    if (m_clickAvatarBlock) {
        m_clickAvatarBlock();
    }
}

QBAvatarImageView* QBIMBubbleBaseView::makeAvatarImageView() {
    auto* view = new QBAvatarImageView(this);
    // Sized before any picture arrives: the picture is cut to a circle of the view's size.
    view->resize(kAvatarSide, kAvatarSide);
    return view;
}

QBHandCursorButton* QBIMBubbleBaseView::makeAvatarButton() {
    auto* button = new QBHandCursorButton(this);
    button->resize(kAvatarSide, kAvatarSide);
    button->setFocusPolicy(Qt::NoFocus);
    // Only a click area over the picture: nothing of its own is drawn, pressed or not.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    button->setAccessibleName(QBLocalized(kAvatarKey));
    connect(button, &QPushButton::clicked, this, &QBIMBubbleBaseView::clickAvatar);
    return button;
}

QRect QBIMBubbleBaseView::contentFrameInBubble(const QSize& bubble) {
    return {kContentInsetX, kContentInsetY, std::max(0, bubble.width() - 2 * kContentInsetX),
            std::max(0, bubble.height() - 2 * kContentInsetY)};
}
