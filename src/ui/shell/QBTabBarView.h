#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <limits>

#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBMenuButton.h"
#include "ui/shell/QBTabBarButtonItem.h"

class QBTabBarButton;
class QBTabBarItemContainerView;
class QAction;
class QMenu;
class QBTabBarViewDelegate;

// The main window's vertical tab bar: the user's avatar at the top, one image button per tab
// below it, each with a red count badge, and the settings (sign-out) button at the bottom. It
// reports clicks to its delegate and highlights only the tab it is told to.
class QBTabBarView : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kNoSelection = std::numeric_limits<qint64>::max();
    static constexpr int kAvatarTop = 36;
    static constexpr int kAvatarSize = 36;
    static constexpr int kFirstTabGap = 10;
    static constexpr int kTabGap = 30;
    static constexpr int kSettingsSize = 40;
    static constexpr int kSettingsBottom = 16;
    explicit QBTabBarView(QWidget* parent = nullptr);

    QBTabBarViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(QBTabBarViewDelegate* delegate) { m_delegate = delegate; }

    void setupTabBarItems(const QList<QBTabBarButtonItem>& items);
    void selectIndex(qint64 index);
    void setupIndex(qint64 index, qint64 badge);
    qint64 fetchAllItemsBadgeCount() const;
    // The text a tab's badge shows for a count: empty at 0, "99+" from 100.
    static QString badgeText(qint64 count);

    void clean();
    // Repaints with the current theme's background.
    void changeTheme();

    const QList<QBTabBarButtonItem>& tabBarItems() const { return m_tabBarItems; }
    const QList<QBTabBarButton*>& tabBarButtons() const { return m_tabBarButtons; }
    const QList<QBTabBarItemContainerView*>& tabBarItemContainerViews() const {
        return m_tabBarItemContainerViews;
    }
    qint64 lastSelectedIndex() const { return m_lastSelectedIndex; }
    QBMenuButton* avatarButton() const { return m_avatarButton; }
    QBHandCursorButton* settingButton() const { return m_settingButton; }
    // The application menu, opened by a click on the avatar: the update check and quitting.
    QMenu* applicationMenu() const { return m_applicationMenu; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdatesAction; }
    QAction* quitAction() const { return m_quitAction; }
    void avatarButtonClicked();

    void settingButtonClicked();
    void tabBarButtonClicked(QBTabBarButton* button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void QBTabBarView_commonInit();
    void layoutItems();

    QBTabBarViewDelegate* m_delegate = nullptr;
    QList<QBTabBarButtonItem> m_tabBarItems;
    QList<QBTabBarButton*> m_tabBarButtons;
    QList<QBTabBarItemContainerView*> m_tabBarItemContainerViews;
    qint64 m_lastSelectedIndex = kNoSelection;
    QHash<qint64, qint64> m_badgeDict;
    QPointer<QBMenuButton> m_avatarButton;
    QPointer<QBHandCursorButton> m_settingButton;
    QMenu* m_applicationMenu = nullptr;
    QAction* m_checkForUpdatesAction = nullptr;
    QAction* m_quitAction = nullptr;
};
