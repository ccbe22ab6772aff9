/*
 * Draws a bar that is itself one large button, with an arrow, a title and a separate refresh
 * button laid over it. Clicks end in back and refresh, which run the blocks set by the owner, if
 * there are any. Whether going back is possible is one flag, and setIsHiddenBack keeps the arrow,
 * cursor, tab stop and accessible name in step with it.
 */
#include "ui/contacts/QBContactListBackControl.h"

#include <QLabel>
#include <QPainter>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBThemeManager.h"

QBContactListBackControl::QBContactListBackControl(QWidget* parent) : QAbstractButton(parent) {
    QBContactListBackControl_commonInit();
}

void QBContactListBackControl::QBContactListBackControl_commonInit() {
    const auto style = QBThemeManager::sharedManager().currentTheme()->contactListStyle();
    m_background = style->backgroundColor;
    // Tab stops on the bar only while it goes back (setIsHiddenBack).
    QBKeyboardReach::makeReachable(this);
    // Comes after makeReachable so that this policy is the one in force until setIsHiddenBack
    // changes it.
    setFocusPolicy(Qt::NoFocus);
    m_backImageView = new QLabel(this);
    // Lets clicks on the arrow fall through to the bar, which then goes back; the title does the
    // same.
    m_backImageView->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_backImageView->setPixmap(QBImageResource::pixmap(kArrowImage, QSize(kArrowSize, kArrowSize)));
    m_titleLabel = new QBLabel(this);
    m_titleLabel->setTextColor(style->refreshTextColor);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_refreshButton = new QBHandCursorButton(QBLocalized(QStringLiteral("Refresh")), this);
    QBKeyboardReach::makeReachable(m_refreshButton);
    QPalette palette = m_refreshButton->palette();
    // The style sheet below names no text colour, so the theme's colour is supplied through the
    // palette.
    palette.setColor(QPalette::ButtonText, style->refreshTextColor);
    palette.setColor(QPalette::Button, Qt::transparent);
    m_refreshButton->setPalette(palette);
    m_refreshButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: "
                       "transparent; padding: 0; text-align: right; }"));
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { refresh(); });
    connect(this, &QAbstractButton::clicked, this, [this] { back(); });
    updateAccessibleName();
}

void QBContactListBackControl::setTitleText(const QString& text) {
    m_titleText = text;
    m_titleLabel->setText(text);
    updateAccessibleName();
}

// TabFocus lets the bar be reached with the Tab key without a mouse click taking the keyboard
// focus.
void QBContactListBackControl::setIsHiddenBack(bool hidden) {
    m_isHiddenBack = hidden;
    m_backImageView->setVisible(!hidden);
    setCursor(hidden ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setFocusPolicy(hidden ? Qt::NoFocus : Qt::TabFocus);
    updateAccessibleName();
}

void QBContactListBackControl::setIsHiddenRefresh(bool hidden) {
    m_isHiddenRefresh = hidden;
    m_refreshButton->setVisible(!hidden);
}

void QBContactListBackControl::back() {
    // The bar stays clickable while the arrow is hidden, so the flag has to be checked here.
    if (m_backBlock && !m_isHiddenBack) {
        m_backBlock();
    }
}

void QBContactListBackControl::refresh() {
    if (m_refreshBlock) {
        m_refreshBlock();
    }
}

// Depends on both the title and the flag, so the setter of each calls it.
void QBContactListBackControl::updateAccessibleName() {
    // While there is nowhere to go back to, the bar reads as the title of the page shown.
    setAccessibleName(m_isHiddenBack
                          ? m_titleText
                          : QBLocalized(QStringLiteral("ContactBackTo")).arg(m_titleText));
}

QSize QBContactListBackControl::sizeHint() const {
    return QSize(200, kHeight);
}

// QAbstractButton leaves painting to its subclasses; the children draw themselves over this fill.
void QBContactListBackControl::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

void QBContactListBackControl::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutViews();
}

// On a bar 300 wide the title starts at 10 + 15 + 5 = 30 and the refresh button at 300 - 10 - 70 =
// 220, which leaves the title 190. On a bar too narrow for both, the title's width is 0.
void QBContactListBackControl::layoutViews() {
    m_backImageView->setGeometry(kArrowLeft, (height() - kArrowSize) / 2, kArrowSize, kArrowSize);
    const int refreshLeft = width() - kRefreshRight - kRefreshWidth;
    m_refreshButton->setGeometry(refreshLeft, (height() - kRefreshHeight) / 2, kRefreshWidth,
                                 kRefreshHeight);
    const int titleLeft = kArrowLeft + kArrowSize + kArrowToTitle;
    m_titleLabel->setGeometry(titleLeft, (height() - kTitleHeight) / 2,
                              qMax(0, refreshLeft - titleLeft), kTitleHeight);
}
