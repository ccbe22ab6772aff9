#include "ui/shell/QBSearchContentGroupCell.h"

#include "model/im/QBIMGroupModel.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBAvatarImageView.h"

QBSearchContentGroupCell::QBSearchContentGroupCell(QWidget* parent) : QBBaseTableCellView(parent) {
    QBSearchContentGroupCell_commonInit();
}

void QBSearchContentGroupCell::QBSearchContentGroupCell_commonInit() {
    m_style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    m_avatar = new QBAvatarImageView(this);
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(m_style->titleSize);
    m_titleLabel->setTextColor(m_style->titleColor);
}

void QBSearchContentGroupCell::setGroup(const std::shared_ptr<QBIMGroupModel>& group) {
    m_titleLabel->setText(group ? group->groupName() : QString());
    layoutViews();
    if (group) {
        m_avatar->setImageWithUrl(group->avatarUrl(), group->avatarPlaceHolder());
    } else {
        m_avatar->setImageWithUrl(QString(), QImage());
    }
}

void QBSearchContentGroupCell::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

void QBSearchContentGroupCell::layoutViews() {
    const int avatarTop = (height() - kAvatarSize) / 2;
    m_avatar->setGeometry(kAvatarLeft, avatarTop, kAvatarSize, kAvatarSize);
    const int textLeft = kAvatarLeft + kAvatarSize + kAvatarToText;
    const int titleHeight = m_titleLabel->sizeHint().height();
    m_titleLabel->setGeometry(textLeft, avatarTop + (kAvatarSize - titleHeight) / 2,
                              qMax(0, width() - kRightInset - textLeft), titleHeight);
}
