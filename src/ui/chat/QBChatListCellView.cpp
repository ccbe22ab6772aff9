/*
 * Shows one conversation row and keeps it in step with its item. setupWithModel stores the item,
 * fills the children and measures the time, then layoutViews places everything from those
 * measurements; a resize runs layoutViews again without rebinding. The badge and the delete button
 * share one corner, which the two hover handlers swap between them and setupWithModel leaves to
 * the button while it shows.
 */
#include "ui/chat/QBChatListCellView.h"

#include <QPointer>

#include "foundation/QBDateText.h"
#include "foundation/QBLocalization.h"
#include "ui/cells/QBEmojiLineLabel.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBTabBarBadgeView.h"

namespace {

// The picture starts hidden and shows only once a binding asks for it. It lets mouse events
// through, so a click on it reaches the row.
QLabel* makeImageView(QWidget* parent, const QString& name, int size) {
    auto* view = new QLabel(parent);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    view->setAlignment(Qt::AlignCenter);
    view->setPixmap(QBImageResource::pixmap(name, QSize(size, size)));
    view->resize(size, size);
    view->hide();
    return view;
}

}  // namespace

QBChatListCellView::QBChatListCellView(QWidget* parent)
    : QBBaseTableCellView(parent),
      m_style(QBThemeManager::sharedManager().currentTheme()->chatListStyle()) {
    // Made before the avatar, so it lies below it: the mark covers x 0 to 9 and the avatar starts
    // at x 8, so the two can overlap.
    m_stickView = makeImageView(this, kStickImage, kStickSize);
    m_avatar = new QBAvatarImageView(this);
    m_timeLabel = new QBLabel(this);
    m_timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_titleLabel = new QBLabel(this);
    // The last message as the chat shows it: emoji as pictures.
    m_subTitleLabel = new QBEmojiLineLabel(this);
    m_titleLabel->setFontSize(m_style->titleSize);
    m_subTitleLabel->setFontSize(m_style->subtitleSize);
    m_timeLabel->setFontSize(m_style->timeSize);
    setBackgroundStyle();

    m_badge = new QBTabBarBadgeView(this);
    m_badge->hide();
    m_deleteButton = new QToolButton(this);
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    m_deleteButton->setIcon(
        QIcon(QBImageResource::pixmap(kDeleteImage, QSize(kBadgeSize, kBadgeSize))));
    m_deleteButton->setIconSize(QSize(kBadgeSize, kBadgeSize));
    m_deleteButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_deleteButton->setAccessibleName(QBLocalized(kDeleteKey));
    m_deleteButton->setToolTip(QBLocalized(kDeleteKey));
    m_deleteButton->hide();
    connect(m_deleteButton, &QToolButton::clicked, this, &QBChatListCellView::deleteConversation);

    // The handlers capture a guarded pointer instead of a bare this, so a call that comes after
    // the row is gone does nothing.
    const QPointer<QBChatListCellView> self(this);
    QBViewExtension::setMouseEntered(this, [self] {
        if (self) {
            self->mouseEntered();
        }
    });
    QBViewExtension::setMouseExited(this, [self] {
        if (self) {
            self->mouseExited();
        }
    });
    m_disturbImageView = makeImageView(this, kDisturbImage, kDisturbSize);
}

QBChatListCellView::~QBChatListCellView() {
    // A row destroyed under the pointer is hidden by QWidget's destructor: its exit handler must
    // not run on a half-destroyed row.
    QBViewExtension::setMouseEntered(this, {});
    QBViewExtension::setMouseExited(this, {});
}

void QBChatListCellView::setupWithModel(const QBChatListCellViewItem& item) {
    m_item = item;
    m_stickView->setVisible(item.isStick);
    m_disturbImageView->setVisible(item.isDisturb);
    m_titleLabel->setText(item.title);
    m_subTitleLabel->setText(item.subTitle);
    // An invalid time must clear the label, since a reused row still holds the text of its
    // previous conversation.
    m_timeLabel->setText(item.time.isValid() ? QBDateText::formatSocialShortTime(item.time)
                                             : QString());
    // With no time the width is 0, which gives its room to the title.
    m_timeWidth = m_timeLabel->shownText().isEmpty() ? 0 : m_timeLabel->sizeHint().width();

    if (item.unreadCount == 0) {
        m_badge->hide();
    } else {
        // The count is capped while still unsigned, so one beyond the signed 64-bit range cannot
        // turn negative in the cast.
        m_badge->setText(QBTabBarBadgeView::textForCount(
            static_cast<qint64>(qMin<quint64>(item.unreadCount, QBTabBarBadgeView::kCountCap))));
        m_badge->setColor(item.isDisturb ? QColor::fromRgb(kMutedBadgeColor)
                                         : QBTabBarBadgeView::defaultColor());
        // Under the pointer the delete button holds the badge's place.
        m_badge->setVisible(!m_deleteButton->isVisible());
    }
    // Comes after the texts and the badge are set, because the layout reads the time's width, the
    // badge's size hint and the unread count.
    layoutViews();
    m_avatar->setImageWithUrl(item.avatarUrl, item.avatarPlaceHolder);
}

void QBChatListCellView::deleteConversation() {
    // Calling an empty std::function throws, so a click with no block set is ignored.
    if (m_deleteBlock) {
        m_deleteBlock();
    }
}

void QBChatListCellView::setBackgroundStyle() {
    m_titleLabel->setTextColor(m_style->titleColor);
    m_subTitleLabel->setTextColor(m_style->subtitleColor);
    m_timeLabel->setTextColor(m_style->timeColor);
}

// The button's visibility also serves as the record of the hover: setupWithModel reads it when the
// row is rebound under the pointer.
void QBChatListCellView::mouseEntered() {
    m_deleteButton->show();
    m_deleteButton->raise();
    m_badge->hide();
}

void QBChatListCellView::mouseExited() {
    m_deleteButton->hide();
    // Decided from the current item, not from how the badge looked on entry, as the row may have
    // been rebound meanwhile, say from 0 to 3 unread.
    m_badge->setVisible(m_item.unreadCount != 0);
}

void QBChatListCellView::resizeEvent(QResizeEvent* event) {
    QBBaseTableCellView::resizeEvent(event);
    layoutViews();
}

void QBChatListCellView::layoutViews() {
    m_stickView->move(0, 0);
    // Centres the avatar: in a row 58 high it spans y 10 to 48, and the title, time and last
    // message are placed from those two edges.
    const int avatarTop = (height() - kAvatarSize) / 2;
    m_avatar->setGeometry(kAvatarLeft, avatarTop, kAvatarSize, kAvatarSize);
    const int avatarRight = kAvatarLeft + kAvatarSize;
    const int avatarBottom = avatarTop + kAvatarSize;

    const int timeRight = width() - kTimeRight;
    const int timeHeight = m_timeLabel->sizeHint().height();
    m_timeLabel->setGeometry(timeRight - m_timeWidth, avatarTop, m_timeWidth, timeHeight);

    const int badgeTop = avatarTop + timeHeight + kBadgeBelowTime;
    const QSize badgeSize = m_badge->sizeHint();
    m_badge->setGeometry(timeRight - badgeSize.width(), badgeTop, badgeSize.width(),
                         badgeSize.height());

    const int textLeft = avatarRight + kAvatarToText;
    // The text starts at 8 + 38 + 5 = 51. In a row 250 wide with a time 40 wide, the title gets
    // 240 - 40 - 51 = 149. A row too narrow for any text gets 0, not a negative width.
    const int textWidth = qMax(0, timeRight - m_timeWidth - textLeft);
    m_titleLabel->setGeometry(textLeft, avatarTop - 1, textWidth, kTitleHeight);
    // The last message stops short of the badge (or the delete button) under the time.
    const int besideBadge = qMax(kBadgeSize, m_item.unreadCount != 0 ? badgeSize.width() : 0);
    const int subtitleWidth =
        qMax(0, qMin(textWidth, timeRight - besideBadge - kBadgeToText - textLeft));
    m_subTitleLabel->setGeometry(textLeft, avatarBottom + 1 - kSubtitleHeight, subtitleWidth,
                                 kSubtitleHeight);
    m_deleteButton->setGeometry(timeRight - kBadgeSize, badgeTop, kBadgeSize, kBadgeSize);
    // The mark lies inside the avatar's bottom right corner, so it has to be raised above it.
    m_disturbImageView->move(avatarRight - kDisturbSize, avatarBottom - kDisturbSize);
    m_disturbImageView->raise();
}
