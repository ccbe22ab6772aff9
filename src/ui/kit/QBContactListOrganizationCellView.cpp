/*
 * Shows a picture and one title line, both sized from the cell's height and placed by layoutViews.
 * The avatar view cuts its picture to its own size, so the cell keeps the last address and
 * placeholder and hands them over again when a resize changes that size.
 */
#include "ui/kit/QBContactListOrganizationCellView.h"

#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTwoLineLayout.h"

QBContactListOrganizationCellView::QBContactListOrganizationCellView(QWidget* parent)
    : QBContactListBaseCellView(parent) {
    m_avatar = new QBAvatarImageView(this);
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(style()->titleSize);
    setBackgroundStyle(BackgroundStyle::Normal);
}

void QBContactListOrganizationCellView::setAvatar(const QImage& avatar) {
    // The empty address also replaces a stored one, so a later resize does not bring the former
    // picture back.
    setAvatarWithUrl(QString(), avatar);
}

void QBContactListOrganizationCellView::setAvatarWithUrl(const QString& address,
                                                         const QImage& placeholder) {
    // Kept for resizeEvent, which has to repeat the request with the same two values.
    m_avatarImage = placeholder;
    m_avatarAddress = address;
    // The picture is cut to the avatar's size, so the avatar is placed first.
    layoutViews();
    m_avatar->setImageWithUrl(address, placeholder);
}

void QBContactListOrganizationCellView::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

QString QBContactListOrganizationCellView::title() const {
    return m_titleLabel->text();
}

void QBContactListOrganizationCellView::setBackgroundStyle(BackgroundStyle backgroundStyle) {
    (void)backgroundStyle;
    m_titleLabel->setTextColor(style()->titleColor);
}

void QBContactListOrganizationCellView::resizeEvent(QResizeEvent* event) {
    QBContactListBaseCellView::resizeEvent(event);
    // Taken before the layout, to tell a real change of avatar size from a resize that only alters
    // the width; the latter needs no new picture.
    const QSize before = m_avatar->size();
    layoutViews();
    // The round picture is cut to the avatar's size.
    if (m_avatar->size() != before && (!m_avatarImage.isNull() || !m_avatarAddress.isEmpty())) {
        m_avatar->setImageWithUrl(m_avatarAddress, m_avatarImage);
    }
}

// In a cell 52 high the avatar is 36 wide and the text starts at 8 + 36 + 5 = 49. With a font line
// of 22 the title is 22 high, not 18, and starts at (52 - 22) / 2 = 15.
void QBContactListOrganizationCellView::layoutViews() {
    const int side = qMax(0, height() - 2 * kAvatarInset);
    m_avatar->setGeometry(kAvatarInset, (height() - side) / 2, side, side);
    const int textLeft = kAvatarInset + side + kAvatarToText;
    // As high as the font's line, so a tall (CJK) font keeps its descenders.
    const int titleHeight = qMax(kTitleHeight, QBTwoLineLayout::lineHeight(m_titleLabel->font()));
    m_titleLabel->setGeometry(textLeft, (height() - titleHeight) / 2, qMax(0, width() - textLeft),
                              titleHeight);
}
