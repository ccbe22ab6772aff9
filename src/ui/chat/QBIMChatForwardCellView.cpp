/*
 * Shows one conversation in the forward picker as an avatar and a name. Binding an item and
 * resizing both end in layoutViews, which works out the geometry from the row's current size and
 * the label's size hint.
 */
#include "ui/chat/QBIMChatForwardCellView.h"

#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

QBIMChatForwardCellView::QBIMChatForwardCellView(QWidget* parent) : QBBaseTableCellView(parent) {
    QBIMChatForwardCellView_commonInit();
}

void QBIMChatForwardCellView::QBIMChatForwardCellView_commonInit() {
    m_avatarImageView = new QBAvatarImageView(this);
    m_nameLabel = new QBLabel(this);
    m_nameLabel->setFontSize(kNameFontSize);
    m_nameLabel->setTextColor(
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->titleColor);
}

void QBIMChatForwardCellView::setupWithModel(const QBChatListCellViewItem& item) {
    m_item = item;
    m_nameLabel->setText(item.title);
    setAccessibleName(item.title);
    // A new text changes the label's size hint without any resize event, so the name is placed
    // again here.
    layoutViews();
    m_avatarImageView->setImageWithUrl(item.avatarUrl, item.avatarPlaceHolder);
}

void QBIMChatForwardCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

void QBIMChatForwardCellView::layoutViews() {
    const int avatarTop = (height() - kAvatarSize) / 2;
    m_avatarImageView->setGeometry(kAvatarLeft, avatarTop, kAvatarSize, kAvatarSize);
    const int nameLeft = kAvatarLeft + kAvatarSize + kAvatarToName;
    // The name starts at 8 + 30 + 5 = 43. In a row 200 wide it has 200 - 43 - 8 = 149, so a text
    // of 180 is cut to 149 and one of 60 keeps 60; in a row 40 wide the room is negative and the
    // width becomes 0.
    const QSize wanted = m_nameLabel->sizeHint();
    // Sized to its text, cut short where the row ends.
    const int nameWidth = qMax(0, qMin(wanted.width(), width() - nameLeft - kNameRight));
    m_nameLabel->setGeometry(nameLeft, (height() - wanted.height()) / 2, nameWidth,
                             wanted.height());
}
