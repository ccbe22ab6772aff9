#include "ui/shell/QBTabBarView.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>

#include "foundation/QBLocalization.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBMenuButton.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBTabBarBadgeView.h"
#include "ui/shell/QBTabBarButton.h"
#include "ui/shell/QBTabBarItemContainerView.h"
#include "ui/shell/QBTabBarViewDelegate.h"
#include "ui/shell/QBVersionManager.h"

QBTabBarView::QBTabBarView(QWidget* parent) : QWidget(parent) {
    m_avatarButton = new QBMenuButton(this);
    m_avatarButton->setObjectName(QStringLiteral("avatarButton"));
    m_avatarButton->setFlat(true);
    QBKeyboardReach::makeReachable(m_avatarButton);
    m_avatarButton->setIconSize(QSize(kAvatarSize, kAvatarSize));
    m_avatarButton->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    m_avatarButton->setAccessibleName(QBLocalized(QStringLiteral("PM_Main_AppMenu")));

    m_settingButton = new QBHandCursorButton(this);
    m_settingButton->setObjectName(QStringLiteral("settingButton"));
    m_settingButton->setFlat(true);
    QBKeyboardReach::makeReachable(m_settingButton);
    m_settingButton->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    m_settingButton->setToolTip(QBLocalized(QStringLiteral("PM_Main_SignOut")));
    m_settingButton->setAccessibleName(m_settingButton->toolTip());
    const QSize iconSize(QBTabBarButtonItem::kImageSize, QBTabBarButtonItem::kImageSize);
    m_settingButton->setIcon(
        QIcon(QBImageResource::pixmap(QStringLiteral("TabBarSettings"), iconSize)));
    m_settingButton->setIconSize(iconSize);

    // The window has no title bar, so its application menu hangs from the avatar.
    m_applicationMenu = new QMenu(this);
    m_applicationMenu->setObjectName(QStringLiteral("applicationMenu"));
    m_checkForUpdatesAction =
        m_applicationMenu->addAction(QBLocalized(QStringLiteral("PM_App_CheckForUpdates")));
    connect(m_checkForUpdatesAction, &QAction::triggered, this,
            [] { QBVersionManager::sharedManager().checkUpdate(); });
    m_applicationMenu->addSeparator();
    m_quitAction = m_applicationMenu->addAction(QBLocalized(QStringLiteral("PM_App_Quit")));
    connect(m_quitAction, &QAction::triggered, this, [] {
        if (AppDelegate* delegate = AppDelegate::shared()) {
            delegate->terminate();
        } else {
            QCoreApplication::quit();
        }
    });
    m_avatarButton->setPopupMenu(m_applicationMenu);
    QBTabBarView_commonInit();
}

void QBTabBarView::QBTabBarView_commonInit() {
    m_tabBarButtons.clear();
    m_tabBarItemContainerViews.clear();
    m_lastSelectedIndex = kNoSelection;
    m_badgeDict.clear();
    connect(m_settingButton, &QPushButton::clicked, this, &QBTabBarView::settingButtonClicked);
}

void QBTabBarView::avatarButtonClicked() {
    m_avatarButton->showPopupMenu();
}

void QBTabBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto style = QBThemeManager::sharedManager().currentTheme()->tabBarViewStyle();
    painter.fillRect(rect(), style ? style->backgroundColor : QColor(0x2B, 0x2F, 0x36));
}

void QBTabBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutItems();
}

void QBTabBarView::changeTheme() {
    update();
}

void QBTabBarView::clean() {
    qDeleteAll(m_tabBarItemContainerViews);
    m_tabBarButtons.clear();
    m_tabBarItemContainerViews.clear();
    m_badgeDict.clear();
}

void QBTabBarView::setupTabBarItems(const QList<QBTabBarButtonItem>& items) {
    clean();
    m_tabBarItems = items;
    for (const QBTabBarButtonItem& item : items) {
        QBTabBarButton* button = QBTabBarButton::createTabBarButtonWithItem(item);
        QBKeyboardReach::makeReachable(button);
        m_tabBarButtons.append(button);
        auto* container = new QBTabBarItemContainerView(this);
        container->setupButton(button);
        m_tabBarItemContainerViews.append(container);
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { tabBarButtonClicked(button); });
        container->show();
    }
    // Tab goes down the bar as it is drawn: the avatar, the tabs, then signing out.
    QWidget* previous = m_avatarButton;
    for (QBTabBarButton* button : std::as_const(m_tabBarButtons)) {
        setTabOrder(previous, button);
        previous = button;
    }
    setTabOrder(previous, m_settingButton);
    layoutItems();
}

void QBTabBarView::layoutItems() {
    m_avatarButton->setGeometry((width() - kAvatarSize) / 2, kAvatarTop, kAvatarSize, kAvatarSize);
    int top = m_avatarButton->geometry().bottom() + 1 + kFirstTabGap;
    for (QBTabBarItemContainerView* container : m_tabBarItemContainerViews) {
        container->setGeometry((width() - QBTabBarItemContainerView::kWidth) / 2, top,
                               QBTabBarItemContainerView::kWidth,
                               QBTabBarItemContainerView::kHeight);
        top += QBTabBarItemContainerView::kHeight + kTabGap;
    }
    m_settingButton->setGeometry((width() - kSettingsSize) / 2,
                                 height() - kSettingsBottom - kSettingsSize, kSettingsSize,
                                 kSettingsSize);
}

void QBTabBarView::selectIndex(qint64 index) {
    if (index == m_lastSelectedIndex) {
        return;
    }
    m_lastSelectedIndex = index;
    for (qsizetype i = 0; i < m_tabBarButtons.size(); ++i) {
        m_tabBarButtons[i]->setHighlighted(i == index);
    }
}

QString QBTabBarView::badgeText(qint64 count) {
    return QBTabBarBadgeView::textForCount(count);
}

void QBTabBarView::setupIndex(qint64 index, qint64 badge) {
    m_badgeDict.insert(index, badge);
    if (index < 0 || index >= m_tabBarItemContainerViews.size()) {
        return;
    }
    m_tabBarItemContainerViews[static_cast<qsizetype>(index)]->showBadgeText(badgeText(badge));
}

qint64 QBTabBarView::fetchAllItemsBadgeCount() const {
    qint64 total = 0;
    for (const qint64 count : m_badgeDict) {
        total += count;
    }
    return total;
}

void QBTabBarView::settingButtonClicked() {
    if (m_delegate) {
        m_delegate->tabBarSettingsDidClick(this);
    }
}

void QBTabBarView::tabBarButtonClicked(QBTabBarButton* button) {
    const qsizetype index = m_tabBarButtons.indexOf(button);
    if (index < 0 || !m_delegate) {
        return;
    }
    m_delegate->tabBar(this, index);
}
