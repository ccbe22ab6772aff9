#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBContactNameFollower.h"
#include "ui/shell/QBTabBarButtonItem.h"
#include "ui/shell/QBTabBarView.h"
#include "ui/shell/QBTabBarViewDelegate.h"

class QBAccount;
class QBError;
class QBContactDetailPage;
class QBContactModel;
class QBContactListPage;
class QBDetailViewController;
class QBDiskDetailPage;
class QBDiskListPage;
class QBDiskLogDetailPage;
class QBIMConversationContainerPage;
class QBIMConversationListPage;
class QBIMConversationModel;
class QBIMMediator;
class QBIMNoticeDetailPage;
class QBIMNoticeListPage;
class QBMasterViewController;
class QBNotificationCenter;
class QBSplitViewController;
class QBUserDefaults;
class QBUserManager;

// One tab of the main window.
struct QBTabBarViewControlleItem {
    QBTabBarButtonItem itemModel;
};

// What the tab bar controller works with; every unset piece is the installation's own.
struct QBTabBarViewControllerDependencies {
    QBUserManager* userManager = nullptr;
    QBIMMediator* imMediator = nullptr;
    QBNotificationCenter* notificationCenter = nullptr;
    std::shared_ptr<QBUserDefaults> defaults;
    // The contacts tab's pages (blank pages unless set).
    std::function<QBContactListPage*(QObject* owner)> makeContactListPage;
    std::function<QBContactDetailPage*(QObject* owner)> makeContactDetailPage;
    // Opens a web address in the default browser.
    std::function<bool(const QUrl&)> openUrl;
    // The launcher and tray badge: the count, or "" for none.
    std::function<void(const QString& label)> setDockBadge;
    // Sign-out: the account leaves the IM engine, its clients hear it went offline, and a new
    // login window is made and shown.
    std::function<void(const std::shared_ptr<QBAccount>&)> removeAccount;
    std::function<void(const QString& email)> sendOffline;
    std::function<QWidget*()> showLoginWindow;
    // The signed-in person's own contact, whose name the other windows show; null while it is
    // not known.
    std::function<std::shared_ptr<QBContactModel>(const std::shared_ptr<QBAccount>&)> ownContact;
};

// The main window's contents: the tab bar on the left and the list and detail panes beside
// it. It decides from the signed-in account's services which tabs exist, swaps the panes when
// a tab is chosen (each tab's pages are made once and keep their state), carries the chat
// list's unread total to the chat tab's badge and the launcher, opens a conversation in the
// chat tab whenever any page asks for one, and signs out.
class QBTabBarViewController : public QBBaseViewController, public QBTabBarViewDelegate {
    Q_OBJECT

public:
    using Dependencies = QBTabBarViewControllerDependencies;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    static constexpr int kTabBarWidth = 70;
    static constexpr double kSplitDefaultPosition = 250;
    static constexpr qint64 kIMIndex = 0;
    static constexpr qint64 kContactIndex = 1;
    // Why a sign-on site cannot open: the string key for a sign-on error.
    static QString signOnProblemKey(const QBError& error);

    // What the disk module's sync-log page shows: no sync ever runs.
    static inline const QString kDiskLogPlaceholderKey = QStringLiteral("暂无文件同步日志");

    explicit QBTabBarViewController(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~QBTabBarViewController() override;

    void selectIndex(qint64 index);
    void setupViewControlleItems(const QList<QBTabBarViewControlleItem>& items);
    void dockNeedUpdateBadge();
    void shouldSwitchToIMModuleWithConversation(const ConversationPtr& conversation);
    void switchToIMModule();
    void switchToContactModule();
    void switchToMailModule();
    void switchToOAModule();
    // The notice and disk modules have no tab button: nothing the user does reaches these.
    void switchToNoticeModule();
    void switchToDiskModule();
    void switchToDiskLogModule();
    void swtichToSplitVC();

    void tabBar(QBTabBarView* tabBar, qint64 didSelectedItem) override;
    void tabBarSettingsDidClick(QBTabBarView* tabBar) override;

    // The launcher badge text of a total: the number in full, "" at 0.
    static QString dockBadgeLabel(qint64 total);
    // The name whose first letter the own avatar shows: the own contact's shown name, as on
    // every other avatar of the person; without a contact the account's name, else its address.
    static QString avatarNameOf(const QBAccount& account, const QBContactModel* ownContact);
    // The account's own directory row, read from the IM data's store or, before the account
    // has joined the engine, from the account's own; null when no sync stored it.
    static std::shared_ptr<QBContactModel> storedOwnContact(
        const std::shared_ptr<QBAccount>& account);
    // The name the own avatar shows now.
    const QString& shownAvatarName() const { return m_shownAvatarName; }

    const QList<QBTabBarViewControlleItem>& viewControlleItems() const { return m_items; }
    QBTabBarView* tabBarView() const { return m_tabBarView; }
    QBSplitViewController* splitVC() const { return m_splitVC; }
    QBMasterViewController* masterVC() const { return m_masterVC; }
    QBDetailViewController* detailVC() const { return m_detailVC; }
    // Made on first use.
    QBIMConversationListPage* imVC();
    QBIMConversationContainerPage* imConversationContainerVC();
    QBContactListPage* contactVC();
    QBContactDetailPage* contactDetailContainerVC();
    QBIMNoticeListPage* noticeVC();
    QBIMNoticeDetailPage* noticeDetailVC();
    QBDiskListPage* diskVC();
    QBDiskDetailPage* diskDetailVC();
    QBDiskLogDetailPage* diskLogDetailVC();
    bool isMail() const { return m_isMail; }
    bool isOA() const { return m_isOA; }
    qint64 tabbarIndex_Two() const { return m_tabbarIndex_Two; }
    qint64 tabbarIndex_Three() const { return m_tabbarIndex_Three; }
    // The notice module's index: the slot after the last tab button.
    qint64 tabbarIndex_four() const { return m_tabbarIndex_four; }
    // The disk module's index: one past the notice module's.
    qint64 tabbarIndex_Five() const { return m_tabbarIndex_Five; }
    // The disk page chosen last: 0 the settings page, anything else the sync log.
    qint64 diskDetailVCType() const { return m_diskDetailVCType; }

Q_SIGNALS:
    // The user signed out: the window showing this controller has been ordered out.
    void didSignOut();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QBUserManager& users() const;
    void createConversation(const QVariant& object);
    // Opens a signed-on site in the browser; when there is no address, or no browser takes it,
    // a sheet says why (titleKey names the site).
    void openSignOnAddress(const QString& address, const QBError& error, const QString& titleKey);
    void showAvatarOf(const std::shared_ptr<QBAccount>& account);
    void showAvatarNamed(const QString& name, const QString& address);
    void placeSplitView();
    // The disk side list with the given page beside it, under the disk slot.
    void showDiskPages(QBBaseViewController* detailPage);

    Dependencies m_deps;
    QList<QBTabBarViewControlleItem> m_items;
    QPointer<QBTabBarView> m_tabBarView;
    QBSplitViewController* m_splitVC = nullptr;
    QBMasterViewController* m_masterVC = nullptr;
    QBDetailViewController* m_detailVC = nullptr;
    QBIMConversationListPage* m_imVC = nullptr;
    QBIMConversationContainerPage* m_imConversationContainerVC = nullptr;
    QBContactListPage* m_contactVC = nullptr;
    QBContactDetailPage* m_contactDetailContainerVC = nullptr;
    QBIMNoticeListPage* m_noticeVC = nullptr;
    QBIMNoticeDetailPage* m_noticeDetailVC = nullptr;
    QBDiskListPage* m_diskVC = nullptr;
    QBDiskDetailPage* m_diskDetailVC = nullptr;
    QBDiskLogDetailPage* m_diskLogDetailVC = nullptr;
    bool m_isMail = false;
    bool m_isOA = false;
    qint64 m_tabbarIndex_Two = 0;
    qint64 m_tabbarIndex_Three = 0;
    qint64 m_tabbarIndex_four = 0;
    qint64 m_tabbarIndex_Five = 0;
    qint64 m_diskDetailVCType = 0;
    QString m_shownAvatarName;
    QBContactNameFollower m_avatarNameFollower{this};
};
