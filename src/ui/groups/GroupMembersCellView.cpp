/*
 * Shows a group member in a table cell and places the parts by hand, without a Qt layout. The
 * child widgets are made once during construction; configureCellWithModel then fills them for a
 * member, and layoutViews places them after a binding or a resize. The mark lives in m_isSelect,
 * from which tickState reports it.
 */
#include "ui/groups/GroupMembersCellView.h"

#include <QLabel>

#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

GroupMembersCellView::GroupMembersCellView(QWidget* parent) : QBBaseTableCellView(parent) {
    GroupMembersCellView_commonInit();
}

void GroupMembersCellView::GroupMembersCellView_commonInit() {
    m_avatarImageView = new QBAvatarImageView(this);
    m_nameLabel = new QBLabel(this);
    m_nameLabel->setFontSize(kNameFontSize);
    m_nameLabel->setTextColor(
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->titleColor);
    m_noJionImageView = new QLabel(this);
    m_noJionImageView->setPixmap(
        QBImageResource::pixmap(kNoJoinImage, QSize(kNoJoinSize, kNoJoinSize)));
    m_noJionImageView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_noJionImageView->hide();
    // Called for its side effect: layoutViews uses m_selectedButton directly, so the label must
    // exist before the first resize.
    selectedButton();
}

QLabel* GroupMembersCellView::selectedButton() {
    if (m_selectedButton == nullptr) {
        // A button without an action would be one a screen reader cannot press: the mark is a
        // picture, the row takes the clicks and screen readers read the mark as its checked
        // state.
        m_selectedButton = new QLabel(this);
        m_selectedButton->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        m_selectedButton->setAlignment(Qt::AlignCenter);
        m_selectedButton->setPixmap(
            QBImageResource::pixmap(kUnselectedImage, QSize(kSelectedSize, kSelectedSize)));
    }
    return m_selectedButton;
}

std::optional<bool> GroupMembersCellView::tickState() const {
    return m_isSelect;
}

void GroupMembersCellView::configureCellWithModel(const std::shared_ptr<QBContactModel>& contact,
                                                  quint64 memberType, bool isSelect) {
    if (!contact) {
        return;
    }
    const QString name = contact->displayName();
    m_nameLabel->setText(name);
    setAccessibleName(name);
    // Compared before m_isSelect is overwritten, so rebinding the same state sends no notice.
    // noteTickChanged runs when tickState already gives the new value.
    const bool changed = m_isSelect != isSelect;
    m_isSelect = isSelect;
    selectedButton()->setPixmap(QBImageResource::pixmap(
        isSelect ? kSelectedImage : kUnselectedImage, QSize(kSelectedSize, kSelectedSize)));
    if (changed) {
        noteTickChanged();
    }
    m_noJionImageView->setVisible(memberType == kNotJoinedType);
    // Runs after the text and the visibility are set, because both decide how wide the name may
    // be.
    layoutViews();
    m_avatarImageView->setImageWithUrl(contact->avatarUrl(), contact->avatarPlaceHolder());
}

void GroupMembersCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

// Example with width 300 and height 40: the selection mark starts at 300 - 5 - 20 = 275 and the
// name at 8 + 30 + 5 = 43. That leaves the name 275 - 5 - 43 = 227, or 192 with the not-joined
// mark.
void GroupMembersCellView::layoutViews() {
    const int h = height();
    m_avatarImageView->setGeometry(kAvatarLeft, (h - kAvatarSize) / 2, kAvatarSize, kAvatarSize);
    const int selectedLeft = width() - kSelectedRight - kSelectedSize;
    m_selectedButton->setGeometry(selectedLeft, (h - kSelectedSize) / 2, kSelectedSize,
                                  kSelectedSize);
    const int nameLeft = kAvatarLeft + kAvatarSize + kNameLeft;
    // The name keeps clear of the marks after it, cut short when long.
    int room = selectedLeft - kNameLeft - nameLeft;
    // isVisibleTo tells whether the mark would show once the cell does; isVisible would be false
    // while the cell itself is still hidden.
    if (m_noJionImageView->isVisibleTo(this)) {
        room -= kNoJoinLeft + kNoJoinSize;
    }
    const QSize wanted = m_nameLabel->sizeHint();
    // In a very narrow cell room turns negative, and the width stops at 0.
    const int nameWidth = qMax(0, qMin(wanted.width(), room));
    m_nameLabel->setGeometry(nameLeft, (h - wanted.height()) / 2, nameWidth, wanted.height());
    m_noJionImageView->setGeometry(nameLeft + nameWidth + kNoJoinLeft, (h - kNoJoinSize) / 2,
                                   kNoJoinSize, kNoJoinSize);
}
