/*
 * Builds and places what a message bubble has around its content: the avatar with its click area,
 * and a container inset in the bubble's background. makeParts() has to run first, with a
 * background that is not null; until then setting the avatar and placing the parts do nothing.
 * Context menu requests that reach the bubble are passed on to the content shown in the container.
 */
#include "ui/cells/QBIMBubbleBaseView.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QRect>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "ui/cells/QBIMBubbleBackgroundView.h"
#include "ui/cells/QBIMBubbleIncomingView.h"
#include "ui/cells/QBIMBubbleOutgoingView.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBViewUtility.h"

QBIMBubbleBaseView::QBIMBubbleBaseView(QWidget* parent) : QBBaseView(parent) {}

void QBIMBubbleBaseView::registerNibs() {
    // The check makes repeated calls harmless: a factory already registered under the name stays.
    if (!QBViewUtility::hasNib(kIncomingNibName)) {
        QBViewUtility::registerNib(kIncomingNibName,
                                   [] { return QList<QObject*>{new QBIMBubbleIncomingView()}; });
    }
    if (!QBViewUtility::hasNib(kOutgoingNibName)) {
        QBViewUtility::registerNib(kOutgoingNibName,
                                   [] { return QList<QObject*>{new QBIMBubbleOutgoingView()}; });
    }
}

void QBIMBubbleBaseView::setupAvatarUrl(const QString& url, const QImage& placeHolder) {
    if (m_avatarImageView != nullptr) {
        m_avatarImageView->setImageWithUrl(url, placeHolder);
    }
}

QPointF QBIMBubbleBaseView::avatarCenterPoint() const {
    // Converted first because QRect::center() works in whole pixels: for a 40-pixel square at 0 it
    // gives 19, QRectF gives 20.
    return QRectF(avatarFrame()).center();
}

void QBIMBubbleBaseView::clickAvatar() {
    if (m_clickAvatarBlock) {
        m_clickAvatarBlock();
    }
}

void QBIMBubbleBaseView::makeParts(QBIMBubbleBackgroundView* background) {
    m_avatarImageView = new QBAvatarImageView(this);
    // Sized before any picture arrives: the picture is cut to a circle of the view's size.
    m_avatarImageView->resize(kAvatarSide, kAvatarSide);

    // Made after the picture, so it is stacked above it and receives the clicks.
    m_avatarButton = new QBHandCursorButton(this);
    m_avatarButton->resize(kAvatarSide, kAvatarSide);
    m_avatarButton->setFocusPolicy(Qt::NoFocus);
    // Only a click area over the picture: nothing of its own is drawn, pressed or not.
    m_avatarButton->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; }"));
    m_avatarButton->setAccessibleName(QBLocalized(kAvatarKey));
    connect(m_avatarButton, &QPushButton::clicked, this, &QBIMBubbleBaseView::clickAvatar);

    m_backgroundView = background;
    // A child of the background, so it moves with it and its geometry is in the background's
    // coordinates.
    m_bubbleContainerView = new QBBaseView(background);
}

void QBIMBubbleBaseView::placeAvatarAndContent() {
    if (m_avatarImageView == nullptr) {
        return;
    }
    const QRect avatar = avatarFrame();
    m_avatarImageView->setGeometry(avatar);
    m_avatarButton->setGeometry(avatar);
    // Reads the background's present size, so the background must be sized before this runs. A
    // body narrower than both insets gives a width of 0: 15 wide with insets of 10 would otherwise
    // give -5.
    const QSize body = m_backgroundView->size();
    m_bubbleContainerView->setGeometry(kContentInsetX, kContentInsetY,
                                       std::max(0, body.width() - 2 * kContentInsetX),
                                       std::max(0, body.height() - 2 * kContentInsetY));
}

void QBIMBubbleBaseView::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* content = nullptr;
    // Qt offers an ignored context menu event to the parent widgets, so a request the content
    // declines comes back here. The flag leaves content null on that second pass, which ignores
    // the event instead of sending it round again.
    if (m_bubbleContainerView != nullptr && !m_forwardingMenu) {
        for (QWidget* child : m_bubbleContainerView->findChildren<QWidget*>(
                 QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) {
                content = child;
                break;
            }
        }
    }
    if (content == nullptr) {
        event->ignore();
        return;
    }
    // A click keeps its place; the keys open the menu over the message's middle.
    const QPoint global = event->reason() == QContextMenuEvent::Mouse
                              ? event->globalPos()
                              : content->mapToGlobal(content->rect().center());
    // The position is converted to the content's own coordinates and can lie outside its rectangle
    // when the click was beside it.
    QContextMenuEvent request(event->reason(), content->mapFromGlobal(global), global,
                              event->modifiers());
    m_forwardingMenu = true;
    QCoreApplication::sendEvent(content, &request);
    m_forwardingMenu = false;
    // Passes on the content's answer, so a declined request can still reach this view's parents.
    event->setAccepted(request.isAccepted());
}

void QBIMBubbleBaseView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutParts();
}
