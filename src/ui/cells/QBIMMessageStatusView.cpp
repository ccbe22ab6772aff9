/*
 * Shows a resend button, a spinner or neither, following the last known state it was given.
 * setMessageState hands over to one of three methods that set both subviews together, so one
 * replaces the other. failButton and sendingImageView build their subview on the first call and
 * leave it hidden; layoutParts places whichever exist, after creation and on each resize.
 */
#include "ui/cells/QBIMMessageStatusView.h"

#include <QPointer>
#include <QToolButton>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/kit/QBIMBubbleStyle.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QBIMMessageStatusView::QBIMMessageStatusView(QWidget* parent) : QBBaseView(parent) {
    resize(kSide, kSide);
}

void QBIMMessageStatusView::setMessageState(quint64 state) {
    m_messageState = state;
    switch (state) {
        case QBIMMessageState::Sent:
            sendSuccess();
            break;
        case QBIMMessageState::Sending:
            inSending();
            break;
        case QBIMMessageState::Failed:
            sendFail();
            break;
        // An unknown state leaves the last picture: 7 after 1 keeps the spinner turning.
        default:
            break;
    }
}

QAbstractButton* QBIMMessageStatusView::failButton() {
    if (m_failButton != nullptr) {
        return m_failButton;
    }
    auto* button = new QToolButton(this);
    // Set before updateFailImage and layoutParts run below, as both skip a null button.
    m_failButton = button;
    button->setToolTip(QBLocalized(kFailedToSendKey));
    button->setAccessibleName(QBLocalized(kFailedToSendKey));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(kSide, kSide));
    // Only the mark is drawn: no panel under the pointer or while pressed.
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none; padding: 0; }"));
    // Qt changes the down state before it emits either signal, so updateFailImage can read isDown.
    connect(button, &QAbstractButton::pressed, this, &QBIMMessageStatusView::updateFailImage);
    connect(button, &QAbstractButton::released, this, &QBIMMessageStatusView::updateFailImage);
    connect(button, &QAbstractButton::clicked, this, &QBIMMessageStatusView::clickFailButton);

    // The hover handlers are handed to QBViewExtension, so they hold a guarded pointer and do
    // nothing once this view is gone.
    const QPointer<QBIMMessageStatusView> self(this);
    QBViewExtension::setMouseEntered(button, [self] {
        if (self && self->m_failButton) {
            self->m_failButtonHovered = true;
            self->m_failButton->setCursor(Qt::PointingHandCursor);
            self->updateFailImage();
        }
    });
    QBViewExtension::setMouseExited(button, [self] {
        if (self && self->m_failButton) {
            self->m_failButtonHovered = false;
            self->m_failButton->unsetCursor();
            self->updateFailImage();
        }
    });
    updateFailImage();
    // A child that is not hidden explicitly would appear together with its parent.
    button->hide();
    layoutParts();
    return button;
}

QBIndicator* QBIMMessageStatusView::sendingImageView() {
    if (m_sendingImageView != nullptr) {
        return m_sendingImageView;
    }
    m_sendingImageView = new QBIndicator(this);
    // Beside the bubble on the chat's own background, in the grey of the rows' time lines (the
    // desktop's text colour would not show on it under a dark desktop theme).
    m_sendingImageView->setColor(
        QBThemeManager::sharedManager().currentTheme()->imBubbleStyle()->timeTextColor);
    m_sendingImageView->hide();
    layoutParts();
    return m_sendingImageView;
}

// A click does not change the state itself: the mark stays until setMessageState is given another
// one. Without a block nothing happens.
void QBIMMessageStatusView::clickFailButton() {
    if (m_resendBlock) {
        m_resendBlock();
    }
}

// Going through the accessors creates both subviews, even for a message that is already sent when
// first shown.
void QBIMMessageStatusView::sendSuccess() {
    failButton()->hide();
    sendingImageView()->hide();
    sendingImageView()->stopAnimation();
}

void QBIMMessageStatusView::sendFail() {
    failButton()->show();
    sendingImageView()->hide();
    sendingImageView()->stopAnimation();
}

void QBIMMessageStatusView::inSending() {
    failButton()->hide();
    sendingImageView()->show();
    sendingImageView()->startAnimation();
}

void QBIMMessageStatusView::updateFailImage() {
    if (m_failButton == nullptr) {
        return;
    }
    // Pressed wins over hovered, as the pointer is normally over the button while it is held down.
    const QString& name = m_failButton->isDown() ? kFailPressedImage
                          : m_failButtonHovered  ? kFailHoveredImage
                                                 : kFailImage;
    m_failButton->setIcon(QIcon(QBImageResource::pixmap(name, QSize(kSide, kSide))));
}

void QBIMMessageStatusView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutParts();
}

// The button fills the view and the spinner is centred: in the 25-point square, (25 - 21) / 2
// leaves 2 points on either side.
void QBIMMessageStatusView::layoutParts() {
    if (m_failButton != nullptr) {
        m_failButton->setGeometry(rect());
    }
    if (m_sendingImageView != nullptr) {
        m_sendingImageView->setGeometry((width() - kSpinnerSide) / 2, (height() - kSpinnerSide) / 2,
                                        kSpinnerSide, kSpinnerSide);
    }
}
