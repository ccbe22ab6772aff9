#include "ui/chat/QBIMConversationTopView.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

#include "foundation/QBBoundedName.h"
#include "foundation/QBLocalization.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBTwoLineLayout.h"
#include "ui/kit/QBViewExtension.h"

namespace {

constexpr int kBackIconSize = 16;

}  // namespace

QBIMConversationTopView::QBIMConversationTopView(QWidget* parent) : QBBaseView(parent) {
    QBIMConversationTopView_commonInit();
}

void QBIMConversationTopView::QBIMConversationTopView_commonInit() {
    setFixedHeight(kHeight);
    QBViewExtension::setHasBottomLine(this, true);

    m_titleLabel = new QBLabel(this);
    m_titleLabel->setFontSize(kTitleFontSize);
    m_titleLabel->setTextColor(Qt::black);
    m_titleLabel->setAlignment(Qt::AlignCenter);

    m_backBtn = new QPushButton(this);
    m_backBtn->setFlat(true);
    m_backBtn->setFocusPolicy(Qt::NoFocus);
    m_backBtn->setIcon(QIcon(
        QBImageResource::pixmap(QStringLiteral("back"), QSize(kBackIconSize, kBackIconSize))));
    m_backBtn->setIconSize(QSize(kBackIconSize, kBackIconSize));
    m_backBtn->setText(QBLocalized(QStringLiteral("PublicNotice")));
    QFont font = m_backBtn->font();
    font.setPointSizeF(kTitleFontSize);
    m_backBtn->setFont(font);
    m_backBtn->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; padding: 0; "
                       "text-align: left; }"));
    connect(m_backBtn, &QPushButton::clicked, this, &QBIMConversationTopView::backAction);
    // Pages show and hide it: the title takes or leaves its room.
    m_backBtn->installEventFilter(this);

    m_statusImageView = new QLabel(this);
    m_statusImageView->setPixmap(
        QBImageResource::pixmap(QStringLiteral("IMPCOnline"), QSize(kIconSize, kIconSize)));
    m_statusImageView->setScaledContents(true);
    m_statusImageView->hide();

    m_dropdownImageView = new QLabel(this);
    m_dropdownImageView->setScaledContents(true);

    QBViewExtension::setBackgroundColor(
        this,
        QBThemeManager::sharedManager().currentTheme()->imConversationStyle()->topViewBackground);
    layoutParts();
}

void QBIMConversationTopView::backAction() {
    if (m_back) {
        m_back();
    }
}

void QBIMConversationTopView::setTitle(const QString& title) {
    m_title = title;
    // A chat's title is a name: bounded and cleaned as every name is.
    m_titleLabel->setText(QBBoundedName::shown(title));
    const QFontMetrics metrics(m_titleLabel->font());
    // Measured once; the layout keeps it within the bar's width as the bar resizes.
    m_titleWidth = metrics.horizontalAdvance(m_titleLabel->shownText()) + 2;
    layoutParts();
}

QSize QBIMConversationTopView::sizeHint() const {
    return {QBBaseView::sizeHint().width(), kHeight};
}

void QBIMConversationTopView::resizeEvent(QResizeEvent* event) {
    QBBaseView::resizeEvent(event);
    layoutParts();
}

bool QBIMConversationTopView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_backBtn &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        layoutParts();
    }
    return QBBaseView::eventFilter(watched, event);
}

void QBIMConversationTopView::moveEvent(QMoveEvent* event) {
    QBBaseView::moveEvent(event);
    layoutParts();
}

void QBIMConversationTopView::showEvent(QShowEvent* event) {
    QBBaseView::showEvent(event);
    layoutParts();
}

std::pair<int, int> QBIMConversationTopView::titleSpan() const {
    int left = m_backBtn->isHidden() ? 0 : kBackLeft + kBackWidth;
    int right = width();
    if (const auto* frame = qobject_cast<const QBBaseWindow*>(window())) {
        for (const Qt::Edge side : {Qt::LeftEdge, Qt::RightEdge}) {
            const QRect area = frame->buttonArea(side);
            if (area.isEmpty()) {
                continue;
            }
            const QRect here(mapFrom(frame, area.topLeft()), area.size());
            if (!here.intersects(rect())) {
                continue;
            }
            if (side == Qt::LeftEdge) {
                left = std::max(left, here.right() + 1);
            } else {
                right = std::min(right, here.left());
            }
        }
    }
    // The icons beside the title keep their places too.
    const int icon = kIconGap + kIconSize;
    return {left + icon, std::max(left + icon, right - icon)};
}

void QBIMConversationTopView::layoutParts() {
    // Centred in the bar when it fits there, else in what the back button and the window's
    // own buttons leave free: a long name never runs under them.
    const auto [left, right] = titleSpan();
    const int centre = width() / 2;
    const int titleWidth = std::min(m_titleWidth, right - left);
    const bool centred = centre - titleWidth / 2 >= left && centre + (titleWidth + 1) / 2 <= right;
    const int titleX =
        centred ? (width() - titleWidth) / 2 : left + (right - left - titleWidth) / 2;
    // As high as the font's line: a tall (CJK) font keeps its descenders.
    const int titleHeight =
        std::max(kTitleHeight, QBTwoLineLayout::lineHeight(m_titleLabel->font()));
    m_titleLabel->setGeometry(titleX, (height() - titleHeight) / 2, titleWidth, titleHeight);
    m_backBtn->setGeometry(kBackLeft, (height() - kBackHeight) / 2, kBackWidth, kBackHeight);
    const int iconY = (height() - kIconSize) / 2;
    m_statusImageView->setGeometry(titleX - kIconGap - kIconSize, iconY, kIconSize, kIconSize);
    m_dropdownImageView->setGeometry(titleX + titleWidth + kIconGap, iconY, kIconSize, kIconSize);
}
