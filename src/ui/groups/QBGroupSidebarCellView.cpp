/*
 * Shows one group member as an avatar, a name and an optional role mark, placed by hand rather
 * than by a Qt layout. Each binding fills the three child widgets and then lays them out; a resize
 * runs the same layout again. The mark's shown or hidden state is what layoutViews reads to decide
 * how much room the name gets.
 */
#include "ui/groups/QBGroupSidebarCellView.h"

#include <QLabel>

#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

QBGroupSidebarCellView::QBGroupSidebarCellView(QWidget* parent) : QBBaseTableCellView(parent) {
    QBGroupSidebarCellView_commonInit();
}

void QBGroupSidebarCellView::QBGroupSidebarCellView_commonInit() {
    m_avatarImageView = new QBAvatarImageView(this);
    m_nameLabel = new QBLabel(this);
    m_nameLabel->setFontSize(kNameFontSize);
    // A selected row keeps the same name colour.
    m_nameLabel->setTextColor(
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->titleColor);
    m_ownImageView = new QLabel(this);
    m_ownImageView->setAlignment(Qt::AlignCenter);
    m_ownImageView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_ownImageView->hide();
}

void QBGroupSidebarCellView::configureWithContact(const std::shared_ptr<QBContactModel>& contact,
                                                  quint64 memberType, bool isOwnerOrAdmin) {
    // Without a contact the cell keeps whatever it showed before.
    if (!contact) {
        return;
    }
    const QString name = contact->displayName();
    m_nameLabel->setText(name);
    setAccessibleName(name);
    QString role;
    // Tested before the member type, so an administrator of type kNotJoinedType gets kOwnerImage.
    if (isOwnerOrAdmin) {
        role = kOwnerImage;
    } else if (memberType == kNotJoinedType) {
        role = kNotJoinedImage;
    }
    if (role.isEmpty()) {
        m_ownImageView->hide();
    } else {
        const int side = role == kOwnerImage ? kOwnerMarkSize : kRoleSize;
        m_ownImageView->setPixmap(QBImageResource::pixmap(role, QSize(side, side)));
        m_ownImageView->show();
    }
    // A new name or mark changes the widths without any resize event, so the layout is run here
    // too.
    layoutViews();
    m_avatarImageView->setImageWithUrl(contact->avatarUrl(), contact->avatarPlaceHolder());
}

void QBGroupSidebarCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

void QBGroupSidebarCellView::layoutViews() {
    const int h = height();
    m_avatarImageView->setGeometry(kAvatarLeft, (h - kAvatarSize) / 2, kAvatarSize, kAvatarSize);
    const int nameLeft = kAvatarLeft + kAvatarSize + kNameLeft;
    // As wide as the name, cut short when the role mark would not fit after it.
    int room = width() - nameLeft;
    // isVisibleTo ignores whether the cell itself is on screen yet; isVisible would be false then
    // and the mark's room would be missed. At width 200 the name starts at 33 and may take 167, or
    // 132 with a mark, which then ends exactly at 200.
    if (m_ownImageView->isVisibleTo(this)) {
        room -= kRoleLeft + kRoleSize;
    }
    const QSize wanted = m_nameLabel->sizeHint();
    // In a very narrow cell room goes negative, and the width stops at 0.
    const int nameWidth = qMax(0, qMin(wanted.width(), room));
    m_nameLabel->setGeometry(nameLeft, (h - wanted.height()) / 2, nameWidth, wanted.height());
    m_ownImageView->setGeometry(nameLeft + nameWidth + kRoleLeft, (h - kRoleSize) / 2, kRoleSize,
                                kRoleSize);
}
