#include "ui/shell/QBTabBarViewController.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "accounts/QBSignOnCipher.h"
#include "accounts/QBUserManager.h"
#include "contacts/QBAvatarHelper.h"
#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMNotifications.h"
#include "im/QBOnlineStatusManager.h"
#include "im/QuillboxIMSDK.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBPlainText.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBViewUtility.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/QBBlankDetailViewController.h"
#include "ui/shell/QBBlankListViewController.h"
#include "ui/shell/QBContactDetailPage.h"
#include "ui/shell/QBContactListPage.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBDiskDetailPage.h"
#include "ui/shell/QBDiskListPage.h"
#include "ui/shell/QBDiskLogDetailPage.h"
#include "ui/shell/QBIMConversationContainerPage.h"
#include "ui/shell/QBIMConversationListPage.h"
#include "ui/shell/QBIMMediator.h"
#include "ui/shell/QBIMNoticeDetailPage.h"
#include "ui/shell/QBIMNoticeListPage.h"
#include "ui/shell/QBLoginViewController.h"
#include "ui/shell/QBMasterViewController.h"
#include "ui/shell/QBSplitViewController.h"
#include "ui/shell/QBTabBarView.h"

namespace {

const QString kTabBarNib = QStringLiteral("QBTabBarView");
const QString kAvatarColor = QStringLiteral("0x3E82DC");

QBTabBarViewControlleItem tabItem(const QString& image, const QString& titleKey) {
    QBTabBarButtonItem item = QBTabBarButtonItem::itemWithImageNamed(image);
    item.setTitle(QBLocalized(titleKey));
    return {item};
}

}  // namespace

QBTabBarViewController::QBTabBarViewController(Dependencies dependencies, QObject* parent)
    : QBBaseViewController(parent), m_deps(std::move(dependencies)) {
    if (!m_deps.imMediator) {
        m_deps.imMediator = &QBIMMediator::sharedInstance();
    }
    if (!m_deps.notificationCenter) {
        m_deps.notificationCenter = &QBNotificationCenter::shared();
    }
    if (!m_deps.defaults) {
        m_deps.defaults = QBUserDefaults::standard();
    }
    if (!m_deps.makeContactListPage) {
        m_deps.makeContactListPage = [](QObject* owner) {
            return new QBBlankListViewController(QBBlankListViewController::Kind::Contacts, owner);
        };
    }
    if (!m_deps.makeContactDetailPage) {
        m_deps.makeContactDetailPage = [](QObject* owner) {
            return new QBBlankDetailViewController(owner);
        };
    }
    if (!m_deps.openUrl) {
        m_deps.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    if (!m_deps.setDockBadge) {
        m_deps.setDockBadge = [](const QString& label) {
            if (AppDelegate* delegate = AppDelegate::shared()) {
                delegate->setBadgeLabel(label);
            }
        };
    }
    if (!m_deps.removeAccount) {
        m_deps.removeAccount = [](const std::shared_ptr<QBAccount>& account) {
            QuillboxIMSDK::shared().removeAccounts({account});
        };
    }
    if (!m_deps.sendOffline) {
        m_deps.sendOffline = [](const QString& email) {
            QBOnlineStatusManager::sharedManager().sendOfflineWithAccount(email);
        };
    }
    if (!m_deps.ownContact) {
        m_deps.ownContact = &QBTabBarViewController::storedOwnContact;
    }
    if (!m_deps.showLoginWindow) {
        m_deps.showLoginWindow = []() -> QWidget* {
            AppDelegate* delegate = AppDelegate::shared();
            return delegate ? delegate->showLoginWindow() : nullptr;
        };
    }
}

QBTabBarViewController::~QBTabBarViewController() {
    m_deps.notificationCenter->removeObserver(this);
}

QBUserManager& QBTabBarViewController::users() const {
    return m_deps.userManager ? *m_deps.userManager : QBUserManager::sharedManager();
}

QWidget* QBTabBarViewController::loadView() {
    auto* view = new QBBaseView();
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return view;
}

void QBTabBarViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QPointer<QBTabBarViewController> weakSelf(this);
    m_deps.notificationCenter->addObserver(
        QBIMNotifications::kCreateConversation, this,
        [weakSelf](const QBNotification& notification) {
            if (weakSelf) {
                weakSelf->createConversation(notification.object);
            }
        });
    // A new profile's first directory sync lands after this window is made: its own row, read
    // again, brings the person's name to the avatar.
    m_deps.notificationCenter->addObserver(
        QBContactDataManager::kEnterpriseContactsDidSyncNotification, this,
        [weakSelf](const QBNotification& notification) {
            if (!weakSelf || !weakSelf->m_tabBarView) {
                return;
            }
            const std::shared_ptr<QBAccount> account = weakSelf->users().currentAccount();
            if (account &&
                QBString::qb_isSameAddress(notification.object.toString(), account->email())) {
                weakSelf->showAvatarOf(account);
            }
        });

    if (!QBViewUtility::hasNib(kTabBarNib)) {
        QBViewUtility::registerNib(kTabBarNib, [] { return QList<QObject*>{new QBTabBarView()}; });
    }
    m_tabBarView = qobject_cast<QBTabBarView*>(QBViewUtility::loadViewWithNibName(kTabBarNib));
    if (!m_tabBarView) {
        m_tabBarView = new QBTabBarView();
    }
    m_tabBarView->setDelegate(this);
    m_tabBarView->setFixedWidth(kTabBarWidth);
    showAvatarOf(users().currentAccount());
    view()->layout()->addWidget(m_tabBarView);

    m_splitVC = new QBSplitViewController(this);
    m_splitVC->setDefaultPosition(kSplitDefaultPosition);

    QList<QBTabBarViewControlleItem> items{
        tabItem(QStringLiteral("TabBarIM"), QStringLiteral("PM_Main_Chats")),
        tabItem(QStringLiteral("TabBarContact"), QStringLiteral("Contacts"))};
    const std::shared_ptr<QBAccount> account = users().currentAccount();
    const std::shared_ptr<QBAccountService> service = account ? account->service() : nullptr;
    const quint64 bits = service ? service->service() : 0;
    if ((bits & QBAccountService::kMail) != 0) {
        items.insert(2, tabItem(QStringLiteral("TabBarMail"), QStringLiteral("PM_Main_Mail")));
        m_isMail = true;
        m_tabbarIndex_Two = 2;
    }
    if ((bits & (QBAccountService::kEnterpriseDirectory | QBAccountService::kOA)) != 0) {
        const qint64 index = m_isMail ? 3 : 2;
        items.insert(index, tabItem(QStringLiteral("TabBarOA"), QStringLiteral("PM_Main_OA")));
        m_isOA = true;
        m_tabbarIndex_Three = index;
    }
    setupViewControlleItems(items);
    // The slots after the last button: the notice module, then the disk module.
    m_tabbarIndex_four = items.size();
    m_tabbarIndex_Five = m_tabbarIndex_four + 1;

    placeSplitView();
    m_masterVC = m_splitVC->masterViewController();
    m_detailVC = m_splitVC->detailViewController();
    switchToIMModule();
}

std::shared_ptr<QBContactModel> QBTabBarViewController::storedOwnContact(
    const std::shared_ptr<QBAccount>& account) {
    if (!account) {
        return nullptr;
    }
    // The window is made before the account joins the IM engine: without its data yet, the
    // account's own store is read, whose cached rows the directory sync updates in place.
    const auto data = QuillboxIMSDK::shared().dataForAccount(account);
    const QBContactManager contacts =
        data ? QBContactManager(account, data->contactContext()) : QBContactManager(account);
    return contacts.getContactWithEmail(account->email());
}

QString QBTabBarViewController::avatarNameOf(const QBAccount& account,
                                             const QBContactModel* ownContact) {
    if (ownContact != nullptr && !ownContact->displayName().trimmed().isEmpty()) {
        return ownContact->displayName();
    }
    return account.displayName().trimmed().isEmpty() ? account.email() : account.displayName();
}

void QBTabBarViewController::showAvatarOf(const std::shared_ptr<QBAccount>& account) {
    if (!account) {
        return;
    }
    const std::shared_ptr<QBContactModel> contact = m_deps.ownContact(account);
    showAvatarNamed(avatarNameOf(*account, contact.get()), account->email());
    // The directory or the details reply may bring a better name later.
    const std::weak_ptr<QBAccount> weakAccount = account;
    const std::weak_ptr<QBContactModel> weakContact = contact;
    m_avatarNameFollower.follow(contact, [this, weakAccount, weakContact] {
        const auto shownAccount = weakAccount.lock();
        const auto shownContact = weakContact.lock();
        if (shownAccount) {
            showAvatarNamed(avatarNameOf(*shownAccount, shownContact.get()), shownAccount->email());
        }
    });
}

void QBTabBarViewController::showAvatarNamed(const QString& name, const QString& address) {
    // A round letter avatar in the account's own colour (a fixed one when it has none).
    const QImage square =
        QBAvatarHelper::avatarForName(name, kAvatarColor, QBImageResource::sharpestRatio());
    if (square.isNull()) {
        return;
    }
    m_shownAvatarName = name;
    QPixmap round(square.size());
    round.setDevicePixelRatio(square.devicePixelRatio());
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(QPointF(0, 0), square.deviceIndependentSize()));
    painter.setClipPath(circle);
    painter.drawImage(QPointF(0, 0), square);
    painter.end();
    m_tabBarView->avatarButton()->setIcon(QIcon(round));
    QBPlainText::setToolTip(m_tabBarView->avatarButton(), address);
}

void QBTabBarViewController::placeSplitView() {
    if (m_splitVC->parent() != this) {
        m_splitVC->setParent(this);
    }
    QWidget* split = m_splitVC->view();
    if (split->parentWidget() != view()) {
        view()->layout()->addWidget(split);
    }
}

void QBTabBarViewController::selectIndex(qint64 index) {
    m_tabBarView->selectIndex(index);
}

void QBTabBarViewController::setupViewControlleItems(
    const QList<QBTabBarViewControlleItem>& items) {
    m_items = items;
    QList<QBTabBarButtonItem> models;
    models.reserve(items.size());
    for (const QBTabBarViewControlleItem& item : items) {
        models.append(item.itemModel);
    }
    view();
    m_tabBarView->setupTabBarItems(models);
}

QString QBTabBarViewController::dockBadgeLabel(qint64 total) {
    return total != 0 ? QString::number(total) : QString();
}

void QBTabBarViewController::dockNeedUpdateBadge() {
    m_deps.setDockBadge(dockBadgeLabel(m_tabBarView->fetchAllItemsBadgeCount()));
}

QBIMConversationListPage* QBTabBarViewController::imVC() {
    if (m_imVC) {
        return m_imVC;
    }
    m_imVC = m_deps.imMediator->fetchIMListVC(this);
    QPointer<QBTabBarViewController> weakSelf(this);
    m_imVC->setDidSelectedConversationBlock([weakSelf](const ConversationPtr& conversation) {
        if (!weakSelf) {
            return;
        }
        weakSelf->switchToIMModule();
        QBIMConversationContainerPage* container = weakSelf->imConversationContainerVC();
        weakSelf->m_detailVC->setCurrentViewController(container->pageViewController());
        container->setupConversation(conversation);
    });
    m_imVC->setDidChangeUnreadCountBlock([weakSelf](qint64 count) {
        if (!weakSelf) {
            return;
        }
        weakSelf->m_tabBarView->setupIndex(kIMIndex, count);
        weakSelf->dockNeedUpdateBadge();
    });
    return m_imVC;
}

QBIMConversationContainerPage* QBTabBarViewController::imConversationContainerVC() {
    if (!m_imConversationContainerVC) {
        m_imConversationContainerVC = m_deps.imMediator->fetchIMConversationContainerVC(this);
    }
    return m_imConversationContainerVC;
}

QBContactListPage* QBTabBarViewController::contactVC() {
    if (m_contactVC) {
        return m_contactVC;
    }
    m_contactVC = m_deps.makeContactListPage(this);
    QPointer<QBTabBarViewController> weakSelf(this);
    m_contactVC->setDidSelectedEmplyoeesBlock(
        [weakSelf](const std::shared_ptr<QBContactModel>& contact) {
            if (weakSelf) {
                weakSelf->contactDetailContainerVC()->setupWithContact(contact);
            }
        });
    m_contactVC->setDidSelectedBranchBlock([weakSelf](const QBBranchInfo& branch) {
        if (weakSelf) {
            weakSelf->contactDetailContainerVC()->setupWithBranch(branch);
        }
    });
    m_contactVC->setShowBlankPageBlock([weakSelf] {
        if (weakSelf) {
            weakSelf->contactDetailContainerVC()->showBlankPage();
        }
    });
    return m_contactVC;
}

QBContactDetailPage* QBTabBarViewController::contactDetailContainerVC() {
    if (!m_contactDetailContainerVC) {
        m_contactDetailContainerVC = m_deps.makeContactDetailPage(this);
    }
    return m_contactDetailContainerVC;
}

QBIMNoticeListPage* QBTabBarViewController::noticeVC() {
    if (m_noticeVC) {
        return m_noticeVC;
    }
    m_noticeVC = m_deps.imMediator->fetchIMNoticeVC(this);
    QPointer<QBTabBarViewController> weakSelf(this);
    m_noticeVC->setDidSelectedNoticeBlock([weakSelf](const QBIMNoticeListPage::NoticePtr& notice) {
        if (!weakSelf) {
            return;
        }
        weakSelf->switchToNoticeModule();
        QBIMNoticeDetailPage* detail = weakSelf->noticeDetailVC();
        weakSelf->m_detailVC->setCurrentViewController(detail->pageViewController());
        detail->setupNotice(notice);
    });
    return m_noticeVC;
}

QBIMNoticeDetailPage* QBTabBarViewController::noticeDetailVC() {
    if (m_noticeDetailVC) {
        return m_noticeDetailVC;
    }
    m_noticeDetailVC = m_deps.imMediator->fetchIMNoticeDetailVC(this);
    QPointer<QBTabBarViewController> weakSelf(this);
    m_noticeDetailVC->setBackNotice([weakSelf] {
        if (weakSelf) {
            weakSelf->m_detailVC->setCurrentViewController(
                weakSelf->noticeVC()->pageViewController());
        }
    });
    return m_noticeDetailVC;
}

void QBTabBarViewController::switchToNoticeModule() {
    swtichToSplitVC();
    m_masterVC->setCurrentViewController(noticeVC()->pageViewController());
    m_detailVC->setCurrentViewController(noticeDetailVC()->pageViewController());
    selectIndex(m_tabbarIndex_four);
}

QBDiskListPage* QBTabBarViewController::diskVC() {
    if (m_diskVC) {
        return m_diskVC;
    }
    m_diskVC = m_deps.imMediator->fetchDiskVC(this);
    QPointer<QBTabBarViewController> weakSelf(this);
    m_diskVC->setDidSelectedDiskBlock([weakSelf](qint64 row) {
        if (!weakSelf) {
            return;
        }
        weakSelf->m_diskDetailVCType = row;
        if (row == 0) {
            weakSelf->switchToDiskModule();
            weakSelf->diskDetailVC()->setTopViewTitle(
                QBLocalized(QStringLiteral("PM_Disk_Deploy")));
        } else {
            weakSelf->switchToDiskLogModule();
            QBDiskLogDetailPage* log = weakSelf->diskLogDetailVC();
            log->setTopViewTitle(QBLocalized(QStringLiteral("PM_Disk_FileSyncLog")));
            log->setContentViewText(QBLocalized(kDiskLogPlaceholderKey));
        }
    });
    return m_diskVC;
}

QBDiskDetailPage* QBTabBarViewController::diskDetailVC() {
    if (!m_diskDetailVC) {
        m_diskDetailVC = m_deps.imMediator->fetchDiskDetailVC(this);
    }
    return m_diskDetailVC;
}

QBDiskLogDetailPage* QBTabBarViewController::diskLogDetailVC() {
    if (!m_diskLogDetailVC) {
        m_diskLogDetailVC = m_deps.imMediator->fetchDiskLogDetailVC(this);
    }
    return m_diskLogDetailVC;
}

void QBTabBarViewController::switchToDiskModule() {
    showDiskPages(diskDetailVC()->pageViewController());
}

void QBTabBarViewController::switchToDiskLogModule() {
    showDiskPages(diskLogDetailVC()->pageViewController());
}

void QBTabBarViewController::showDiskPages(QBBaseViewController* detailPage) {
    swtichToSplitVC();
    m_masterVC->setCurrentViewController(diskVC()->pageViewController());
    m_detailVC->setCurrentViewController(detailPage);
    selectIndex(m_tabbarIndex_Five);
}

void QBTabBarViewController::swtichToSplitVC() {
    placeSplitView();
}

void QBTabBarViewController::switchToIMModule() {
    swtichToSplitVC();
    m_masterVC->setCurrentViewController(imVC()->pageViewController());
    m_detailVC->setCurrentViewController(imConversationContainerVC()->pageViewController());
    selectIndex(kIMIndex);
}

void QBTabBarViewController::switchToContactModule() {
    swtichToSplitVC();
    m_masterVC->setCurrentViewController(contactVC()->pageViewController());
    m_detailVC->setCurrentViewController(contactDetailContainerVC()->pageViewController());
    selectIndex(kContactIndex);
}

QString QBTabBarViewController::signOnProblemKey(const QBError& error) {
    if (error.domain() != QBSignOnCipher::kErrorDomain) {
        return QStringLiteral("PM_Main_SignOnFailed");
    }
    switch (error.code()) {
        case QBSignOnCipher::NoKey:
            return QStringLiteral("PM_Main_SignOnNoKey");
        case QBSignOnCipher::BadKey:
            return QStringLiteral("PM_Main_SignOnBadKey");
        case QBSignOnCipher::TooLong:
            return QStringLiteral("PM_Main_SignOnTooLong");
        case QBSignOnCipher::NoAccount:
        case QBSignOnCipher::NoDomain:
            return QStringLiteral("PM_Main_SignOnNoSite");
        default:
            return QStringLiteral("PM_Main_SignOnFailed");
    }
}

void QBTabBarViewController::openSignOnAddress(const QString& address, const QBError& error,
                                               const QString& titleKey) {
    const QUrl url(address);
    QString problemKey;
    if (address.isNull()) {
        problemKey = signOnProblemKey(error);
    } else if (!QBString::isWebAddress(url)) {
        // Only web pages: the address is built from the account's domain.
        problemKey = QStringLiteral("PM_Main_SignOnNoSite");
    } else if (!m_deps.openUrl(url)) {
        problemKey = QStringLiteral("PM_Main_NoBrowser");
    }
    if (problemKey.isEmpty()) {
        return;
    }
    QBSheet::show(view(), QBSheet::Style::Warning, QBLocalized(titleKey), QBLocalized(problemKey),
                  {QBLocalized(QStringLiteral("OK"))});
}

void QBTabBarViewController::switchToMailModule() {
    QBError error;
    const QString address = users().fetchMailUrl(&error);
    if (address.isNull()) {
        QB_LOG_WARN("main", "no web mail address: {}", error.text());
    }
    // The page opens in the browser and the panes stay: so does the highlight, on the tab
    // whose panes are shown.
    openSignOnAddress(address, error, QStringLiteral("PM_Main_MailCannotOpen"));
}

void QBTabBarViewController::switchToOAModule() {
    QBError error;
    const QString address = users().fetchOAUrl(&error);
    if (address.isNull()) {
        QB_LOG_WARN("main", "no OA address: {}", error.text());
    }
    // As the mail tab: the highlight stays on the tab whose panes are shown.
    openSignOnAddress(address, error, QStringLiteral("PM_Main_OACannotOpen"));
}

void QBTabBarViewController::tabBar(QBTabBarView*, qint64 index) {
    // 0 and 1 first: an unset mail or OA index is 0 and must not match.
    if (index == kContactIndex) {
        switchToContactModule();
    } else if (index == kIMIndex) {
        switchToIMModule();
    } else if (m_isMail && index == m_tabbarIndex_Two) {
        switchToMailModule();
    } else if (m_isOA && index == m_tabbarIndex_Three) {
        switchToOAModule();
    } else if (index == m_tabbarIndex_four) {
        switchToNoticeModule();
    } else if (index == m_tabbarIndex_Five) {
        if (m_diskDetailVCType != 0) {
            switchToDiskLogModule();
        } else {
            switchToDiskModule();
        }
    }
}

void QBTabBarViewController::createConversation(const QVariant& object) {
    const auto conversation = object.value<ConversationPtr>();
    if (conversation) {
        shouldSwitchToIMModuleWithConversation(conversation);
    }
}

void QBTabBarViewController::shouldSwitchToIMModuleWithConversation(
    const ConversationPtr& conversation) {
    imVC()->selectConversation(conversation);
    switchToIMModule();
}

void QBTabBarViewController::tabBarSettingsDidClick(QBTabBarView*) {
    if (const std::shared_ptr<QBAccount> account = users().currentAccount()) {
        m_deps.removeAccount(account);
        m_deps.sendOffline(account->email());
    }
    m_deps.defaults->setValue(QBLoginViewController::kManualQuitKey, true);
    QWidget* loginWindow = m_deps.showLoginWindow();
    if (QWidget* mainWindow = view()->window(); mainWindow && mainWindow != loginWindow) {
        mainWindow->hide();
    }
    if (loginWindow) {
        QBBaseWindow::centerOnScreen(loginWindow);
    }
    Q_EMIT didSignOut();
}
