/*
 * Builds and places the parts of a selected contact's row and passes on a press of its delete
 * button. The parts are made once; setupWithContact then fills them for each contact the cell is
 * given, and the positions are worked out by hand on each resize and each fill. A press goes
 * through deleteContact, which has the stored block called from the event loop rather than at
 * once.
 */
#include "ui/contacts/QBContactSelectedCellView.h"

#include <QCoreApplication>
#include <QTimer>

#include "foundation/QBLocalization.h"
#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"

QBContactSelectedCellView::QBContactSelectedCellView(QWidget* parent)
    : QBContactListBaseCellView(parent) {
    QBContactSelectedCellView_commonInit();
}

void QBContactSelectedCellView::QBContactSelectedCellView_commonInit() {
    m_avatarImageView = new QBAvatarImageView(this);
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(kTitleFontSize);
    auto* button = new QBHandCursorButton(this);
    // A click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(
        QBImageResource::pixmap(kDeleteImage, QSize(kDeleteImageSize, kDeleteImageSize)));
    button->setIconSize(QSize(kDeleteImageSize, kDeleteImageSize));
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    button->setAccessibleName(QBLocalized(QStringLiteral("Delete")));
    connect(button, &QPushButton::clicked, this, [this] { deleteContact(); });
    m_deleteButton = button;
    // Comes after the title label is made, because it sets that label's colour.
    setBackgroundStyle(BackgroundStyle::Normal);
}

void QBContactSelectedCellView::setupWithContact(const QBContactModel& contact) {
    m_titleLabel->setText(contact.displayName());
    // Adding the name lets a screen reader tell the rows' buttons apart.
    m_deleteButton->setAccessibleName(QBLocalized(QStringLiteral("Delete")) + QLatin1Char(' ') +
                                      contact.displayName());
    // The picture is cut to the avatar's size, so the avatar is placed first.
    layoutViews();
    m_avatarImageView->setImageWithUrl(contact.avatarUrl(), contact.avatarPlaceHolder());
}

void QBContactSelectedCellView::deleteContact() {
    if (!m_deleteBlock) {
        return;
    }
    // Run once the button's click has returned: deleting the row parks this cell, and the
    // table may then let it go. The block holds what it needs (weakly) by itself.
    QTimer::singleShot(0, QCoreApplication::instance(), [block = m_deleteBlock] { block(); });
}

void QBContactSelectedCellView::setBackgroundStyle(BackgroundStyle backgroundStyle) {
    (void)backgroundStyle;
    // The title colour is the same for each background style, so the argument is not used.
    m_titleLabel->setTextColor(style()->titleColor);
}

void QBContactSelectedCellView::resizeEvent(QResizeEvent* event) {
    QBContactListBaseCellView::resizeEvent(event);
    layoutViews();
}

void QBContactSelectedCellView::layoutViews() {
    m_avatarImageView->setGeometry(kAvatarLeft, (height() - kAvatarSize) / 2, kAvatarSize,
                                   kAvatarSize);
    // At 240 by 54 the button starts at 240 - 5 - 30 = 205, the title at 10 + 36 + 5 = 51 with a
    // width of 205 - 51 = 154, and the avatar's top is (54 - 36) / 2 = 9.
    const int deleteLeft = width() - kDeleteRight - kDeleteSize;
    m_deleteButton->setGeometry(deleteLeft, (height() - kDeleteSize) / 2, kDeleteSize, kDeleteSize);
    const int titleLeft = kAvatarLeft + kAvatarSize + kAvatarToTitle;
    const int titleHeight = qMax(1, m_titleLabel->sizeHint().height());
    // A cell too narrow for a title still gives it width 1, not a negative one.
    m_titleLabel->setGeometry(titleLeft, (height() - titleHeight) / 2,
                              qMax(1, deleteLeft - titleLeft), titleHeight);
}
