/*
 * Fills and lays out one reusable row with an avatar, a name and an optional owner mark. Binding a
 * member through setupWithModel sets the name first, then the mark through setIsOwn, which lays
 * the row out, and last the avatar. A resize runs the same layout, so the mark stays right behind
 * the name at whatever width the row has.
 */
#include "ui/chat/QBIMMentionMenbersCellView.h"

#include <QLabel>

#include "model/contacts/QBContactAllMember.h"
#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"

QBIMMentionMenbersCellView::QBIMMentionMenbersCellView(QWidget* parent)
    : QBContactListBaseCellView(parent) {
    QBIMMentionMenbersCellView_commonInit();
}

void QBIMMentionMenbersCellView::QBIMMentionMenbersCellView_commonInit() {
    m_avatarImageView = new QBAvatarImageView(this);
    m_nameLabel = new QBLabel(this);
    m_nameLabel->setFontSize(kNameFontSize);
    m_nameLabel->setTextColor(style()->titleColor);
    m_ownImageView = new QLabel(this);
    m_ownImageView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_ownImageView->setPixmap(
        QBImageResource::pixmap(kOwnImage, QSize(kOwnMarkSize, kOwnMarkSize)));
    m_ownImageView->setScaledContents(true);
    m_ownImageView->hide();
}

void QBIMMentionMenbersCellView::setupWithModel(const std::shared_ptr<QBContactModel>& member,
                                                bool isOwner) {
    m_member = member;
    const QString name = member ? member->displayName() : QString();
    // The text must be in place before setIsOwn, whose layout measures it; otherwise a reused row
    // would be sized for the previous member's name.
    m_nameLabel->setText(name);
    setAccessibleName(name);
    // The everyone entry is nobody's: it never carries the mark.
    setIsOwn(isOwner && member && member->account() != QBContactAllMember::kAddress);
    if (member) {
        m_avatarImageView->setImageWithUrl(member->avatarUrl(), member->avatarPlaceHolder());
    } else {
        // Clears the avatar, or a reused row would keep the previous member's picture.
        m_avatarImageView->setImageWithUrl(QString(), QImage());
    }
}

void QBIMMentionMenbersCellView::setIsOwn(bool isOwn) {
    m_isOwn = isOwn;
    // No early return for an unchanged value: setupWithModel relies on the layout below even when
    // only the name differs.
    m_ownImageView->setVisible(isOwn);
    layoutViews();
}

void QBIMMentionMenbersCellView::setBackgroundStyle(BackgroundStyle backgroundStyle) {
    QBContactListBaseCellView::setBackgroundStyle(backgroundStyle);
    m_nameLabel->setTextColor(style()->titleColor);
}

void QBIMMentionMenbersCellView::resizeEvent(QResizeEvent* event) {
    QBContactListBaseCellView::resizeEvent(event);
    layoutViews();
}

void QBIMMentionMenbersCellView::layoutViews() {
    m_avatarImageView->setGeometry(kAvatarLeft, (height() - kAvatarSize) / 2, kAvatarSize,
                                   kAvatarSize);
    const int nameLeft = kAvatarLeft + kAvatarSize + kAvatarToName;
    const int markRoom = m_isOwn ? kNameToOwnMark + kOwnMarkSize : 0;
    const QSize wanted = m_nameLabel->sizeHint();
    // As wide as its text, cut short so the owner mark still fits in the row.
    const int nameWidth =
        qMax(0, qMin(wanted.width(), width() - nameLeft - markRoom - kRightMargin));
    m_nameLabel->setGeometry(nameLeft, (height() - wanted.height()) / 2, nameWidth,
                             wanted.height());
    m_ownImageView->setGeometry(nameLeft + nameWidth + kNameToOwnMark,
                                (height() - kOwnMarkSize) / 2, kOwnMarkSize, kOwnMarkSize);
}
