#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "accounts/QBUserManager.h"
#include "accounts/SignOnTestKeys.h"
#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMNotifications.h"
#include "im/QuillboxIMSDK.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBPublicNoticeModel.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBWindowButtonLayout.h"
#include "ui/shell/QBBlankDetailViewController.h"
#include "ui/shell/QBContactDetailPage.h"
#include "ui/shell/QBContactListPage.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBIMConversationContainerPage.h"
#include "ui/shell/QBIMConversationListPage.h"
#include "ui/shell/QBIMMediator.h"
#include "ui/shell/QBIMNoticeDetailPage.h"
#include "ui/shell/QBIMNoticeListPage.h"
#include "ui/shell/QBLoginViewController.h"
#include "ui/shell/QBMainWindowController.h"
#include "ui/shell/QBMasterViewController.h"
#include "ui/shell/QBSplitViewController.h"
#include "ui/shell/QBTabBarButton.h"
#include "ui/shell/QBTabBarItemContainerView.h"
#include "ui/shell/QBTabBarView.h"
#include "ui/shell/QBTabBarViewController.h"

namespace {

// The address of every account accountWithServices() makes. The sign-out, avatar and contact sync
// tests compare against it.
const QString kEmail = QStringLiteral("zhang.san@acme.com");

// The bits are a mask that decides which tabs the window gets. As the tests below expect, 2 adds
// the mail tab, 4 or 8 adds the OA tab, and 16 adds none. Tests that open a site pass a password
// too; the others leave it empty.
std::shared_ptr<QBAccount> accountWithServices(quint64 bits, const QString& password = {}) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kEmail);
    account->setPassword(password);
    auto service = std::make_shared<QBAccountService>();
    service->setService(bits);
    account->setService(service);
    return account;
}

std::shared_ptr<QBIMConversationModel> conversationWith(const QString& peerId) {
    auto conversation = std::make_shared<QBIMConversationModel>();
    conversation->setPeerId(peerId);
    return conversation;
}

// A chat list that keeps what the window gives it, so a test can play the list's part.
class RecordingListPage : public QBBaseViewController, public QBIMConversationListPage {
public:
    explicit RecordingListPage(QObject* owner) : QBBaseViewController(owner) {}
    QBBaseViewController* pageViewController() override { return this; }
    // Records the conversation and then reports it through the stored block, just as a click in a
    // real list would. Tests call this to open a chat, while the controller calls it for a
    // conversation created elsewhere, so one entry in selected stands for one call from either
    // side.
    void selectConversation(const ConversationPtr& conversation) override {
        selected.append(conversation);
        // Calling an empty std::function throws, so a page that has not been given its block yet
        // just records.
        if (didSelect) {
            didSelect(conversation);
        }
    }
    void setDidSelectedConversationBlock(
        std::function<void(const ConversationPtr&)> block) override {
        didSelect = std::move(block);
    }
    void setDidChangeUnreadCountBlock(std::function<void(qint64)> block) override {
        unreadChanged = std::move(block);
    }

    // Kept in the order of the calls and with repeats, so a test can tell one selection from two.
    QList<ConversationPtr> selected;
    std::function<void(const ConversationPtr&)> didSelect;
    std::function<void(qint64)> unreadChanged;
};

// A list or a chat with three controls Tab reaches, made in another order than they stand in, as
// the chat's are: a field, a button beside it on its right, and a tool bar button above both,
// made last.
class TabStopsPage : public QBBaseViewController, public QBIMConversationContainerPage {
public:
    // Created as field, button, tool, but placed with the tool at y 0 and the field and button at
    // y 40, at x 0 and x 110. Qt's own Tab order follows creation, which would give field, button,
    // tool. A ring that starts with the tool therefore shows that the order was set from the
    // positions.
    TabStopsPage(QObject* owner, const QString& name) : QBBaseViewController(owner) {
        view()->resize(240, 100);
        field = new QLineEdit(view());
        field->setAccessibleName(name + QStringLiteral(" field"));
        field->setGeometry(0, 40, 100, 24);
        button = new QPushButton(name, view());
        button->setFocusPolicy(Qt::TabFocus);
        button->setGeometry(110, 40, 100, 24);
        tool = new QPushButton(name + QStringLiteral(" tool"), view());
        tool->setGeometry(0, 0, 100, 24);
    }
    QBBaseViewController* pageViewController() override { return this; }
    // The conversation is ignored: the test needs this page for its focusable controls, not for
    // what it shows.
    void setupConversation(const std::shared_ptr<QBIMConversationModel>&) override {}

    // The three controls are children of view() and are deleted with it, so these pointers are
    // good only as long as the page's view exists.
    QPushButton* tool = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
};

// A main window over stand-ins for everything outside the window.
class QBTabBarViewControllerTest : public ::testing::Test {
protected:
    // Runs before each test and leaves no account signed in. Tests that need other pages or
    // another key call setMakers() or setDeployment() again before they build a controller.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        defaults = std::make_shared<QBUserDefaults>(home.filePath(QStringLiteral("defaults.json")));
        QBAccountDeployment values;
        values.signOnPublicKey = QBSignOnTestKeys::standard().publicPem;
        users.setDeployment(values);
        // Reads stored at the time of the lookup, not now, so a test can set the account after
        // SetUp and have it found.
        users.setAccountLookup([this](const QString&) { return stored; });
        QBIMMediator::Makers makers;
        // Remembers the page made last. A test that builds several windows in a loop therefore has
        // list pointing at the page of the current window, and must not use it after that window
        // is gone.
        makers.listPage = [this](QObject* owner) {
            list = new RecordingListPage(owner);
            return list;
        };
        mediator.setMakers(makers);
    }

    // Collects the controller's links to the outside. The callbacks capture the fixture and the
    // three managers are plain pointers to its members, so a controller made with these must be
    // gone before the fixture is. A test may change a single entry in the returned copy, as the
    // accessibility tests do with the mediator.
    QBTabBarViewController::Dependencies dependencies() {
        QBTabBarViewController::Dependencies deps;
        deps.userManager = &users;
        deps.imMediator = &mediator;
        deps.notificationCenter = &center;
        deps.defaults = defaults;
        // Records the address even when browserTakes is false, so a refused attempt still counts
        // in opened. That separates a browser that would not open from a sign-on that failed
        // before a browser was asked.
        deps.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return browserTakes;
        };
        deps.setDockBadge = [this](const QString& label) { dockLabels.append(label); };
        deps.removeAccount = [this](const std::shared_ptr<QBAccount>& account) {
            removed.append(account);
        };
        deps.sendOffline = [this](const QString& email) { offline.append(email); };
        deps.ownContact = [this](const std::shared_ptr<QBAccount>&) { return ownContact; };
        // Each call replaces the previous login window. The fixture keeps ownership and hands out
        // a plain pointer, so the window outlives the main window that asked for it.
        deps.showLoginWindow = [this]() -> QWidget* {
            loginWindow = std::make_unique<QWidget>();
            loginWindow->show();
            return loginWindow.get();
        };
        return deps;
    }

    // Signs the account in and makes the window's controller with its view loaded.
    std::unique_ptr<QBTabBarViewController> makeController(std::shared_ptr<QBAccount> account) {
        // The lookup's answer and the current account are the same object here. With a null
        // account the controller is built with nobody signed in, which the last sign-out test
        // relies on.
        stored = account;
        users.setCurrentAccount(account);
        auto controller = std::make_unique<QBTabBarViewController>(dependencies());
        controller->view()->resize(1070, 590);
        return controller;
    }

    QTemporaryDir home;
    std::shared_ptr<QBUserDefaults> defaults;
    QBUserManager users;
    QBNotificationCenter center;
    QBIMMediator mediator;
    // Null until a controller asks the mediator for its list page, and it stays null when a test
    // uses a mediator without makers.
    RecordingListPage* list = nullptr;
    std::shared_ptr<QBAccount> stored;
    QList<QUrl> opened;
    // What openUrl reports back: false plays a desktop where no browser takes the address.
    bool browserTakes = true;
    QStringList dockLabels;
    QList<std::shared_ptr<QBAccount>> removed;
    QStringList offline;
    std::unique_ptr<QWidget> loginWindow;
    // Returned by the ownContact callback whenever it is asked, so setting it later plays a
    // contact row that arrives after the window was made.
    std::shared_ptr<QBContactModel> ownContact;
};

// Chat and contacts take slots 0 and 1 in every case, and the optional tabs close up behind them.
// Services 10 (2 | 8) give four tabs with mail at 2 and OA at 3, while services 8 alone give three
// tabs with OA moved up to 2. Index 0 can mean "no such tab" because the chat tab holds that slot.
TEST_F(QBTabBarViewControllerTest, TabsFollowTheAccountsServices) {
    const struct {
        quint64 bits;
        int tabs;
        qint64 mailIndex;  // 0: no mail tab
        qint64 oaIndex;    // 0: no OA tab
    } cases[] = {
        {0, 2, 0, 0},     {2, 3, 2, 0},  {4, 3, 0, 2},          {8, 3, 0, 2},
        {2 | 8, 4, 2, 3}, {16, 2, 0, 0}, {2 | 4 | 16, 4, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "services " << c.bits);
        auto controller = makeController(accountWithServices(c.bits));
        EXPECT_EQ(controller->viewControlleItems().size(), c.tabs);
        EXPECT_EQ(controller->tabBarView()->tabBarButtons().size(), c.tabs);
        EXPECT_EQ(controller->isMail(), c.mailIndex != 0);
        EXPECT_EQ(controller->isOA(), c.oaIndex != 0);
        EXPECT_EQ(controller->tabbarIndex_Two(), c.mailIndex);
        EXPECT_EQ(controller->tabbarIndex_Three(), c.oaIndex);
        // The window opens on the chat tab.
        EXPECT_EQ(controller->tabBarView()->lastSelectedIndex(), 0);
        EXPECT_TRUE(controller->tabBarView()->tabBarButtons()[0]->isHighlighted());
    }
}

// The own avatar takes its letter from the name other windows show for the person (the own
// contact's), not from the address the account was signed in with; it follows a new name.
TEST_F(QBTabBarViewControllerTest, TheOwnAvatarShowsTheLetterOfThePersonsName) {
    const auto contactNamed = [](const QString& name) {
        auto contact = QBContactModel::contactWithEmail(kEmail, QString());
        contact->setEnterpriseUserName(name);
        return contact;
    };
    auto signedIn = accountWithServices(0);
    signedIn->setDisplayName(QStringLiteral("zhang.san"));  // what sign-in stores without a name
    // The rows pin the order of the sources: the contact's name first, then the account's display
    // name, then the address. With "zhang.san" on the account and 张三 on the contact, 张三 is shown;
    // a contact with an empty name gives way to "zhang.san" again.
    const struct {
        const char* accountName;
        std::shared_ptr<QBContactModel> contact;
        const char* shown;
    } cases[] = {
        {"zhang.san", contactNamed(QStringLiteral("张三")), "张三"},
        {"", contactNamed(QStringLiteral("Sam Zhang")), "Sam Zhang"},
        {"Sam", nullptr, "Sam"},
        {"", nullptr, "zhang.san@acme.com"},
        {"zhang.san", contactNamed(QString()), "zhang.san"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        auto account = accountWithServices(0);
        account->setDisplayName(QString::fromUtf8(c.accountName));
        EXPECT_EQ(QBTabBarViewController::avatarNameOf(*account, c.contact.get()),
                  QString::fromUtf8(c.shown));
    }

    // Set before the controller is made, so the name is there at its first look, unlike in the
    // next test, where the row arrives later.
    ownContact = contactNamed(QStringLiteral("张三"));
    auto controller = makeController(signedIn);
    EXPECT_EQ(controller->shownAvatarName(), QStringLiteral("张三"));
    // The controller is not called here. The change has to reach it from the shared contact object
    // itself, which may take a turn of the event loop, so the check waits.
    ownContact->setEnterpriseUserName(QStringLiteral("李四"));
    EXPECT_TRUE(QBTest::waitUntil([&] { return controller->shownAvatarName() == "李四"; }));
}

// A new profile: sign-in knows only the address, and the directory's first sync stores the own
// row after the window is made. The avatar takes the person's name when that sync is stored;
// another account's sync changes nothing.
TEST_F(QBTabBarViewControllerTest, TheOwnAvatarTakesTheNameTheFirstSyncStores) {
    auto signedIn = accountWithServices(0);
    signedIn->setDisplayName(QString());
    auto controller = makeController(signedIn);
    // With no display name and no contact row, the address is all that is left to show.
    EXPECT_EQ(controller->shownAvatarName(), kEmail);

    ownContact = QBContactModel::contactWithEmail(kEmail, QString());
    ownContact->setEnterpriseUserName(QStringLiteral("张三"));
    // The row is already in place when the other account's sync is posted, so a controller that
    // ignored the address in the notification would pick up 张三 too early.
    center.post(QBContactDataManager::kEnterpriseContactsDidSyncNotification,
                QStringLiteral("li.si@acme.com"));
    // Gives a queued delivery the chance to arrive; without it the unchanged name below would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->shownAvatarName(), kEmail);
    center.post(QBContactDataManager::kEnterpriseContactsDidSyncNotification, kEmail.toUpper());
    EXPECT_TRUE(QBTest::waitUntil([&] { return controller->shownAvatarName() == "张三"; }));
    // Followed from then on.
    ownContact->setEnterpriseUserName(QStringLiteral("李四"));
    EXPECT_TRUE(QBTest::waitUntil([&] { return controller->shownAvatarName() == "李四"; }));
}

// The window is made before the account joins the IM engine: its own row is read from the
// account's own store then.
TEST_F(QBTabBarViewControllerTest, TheOwnRowIsFoundBeforeTheAccountJoinsTheEngine) {
    auto account = accountWithServices(0);
    auto own = QBContactModel::contactWithEmail(kEmail, QString());
    own->setEnterpriseUserName(QStringLiteral("张三"));
    // Written through a manager that lives just for this statement, so the row has to be found in
    // the account's store and not in an object still in memory.
    ASSERT_TRUE(QBContactManager(account).storeEnterpriseContacts({own}));
    // Makes sure the engine holds no data for this account; otherwise the name could come from
    // there and the test would not cover the early case.
    ASSERT_EQ(QuillboxIMSDK::shared().dataForAccount(account), nullptr);
    const auto stored = QBTabBarViewController::storedOwnContact(account);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->displayName(), QStringLiteral("张三"));
}

// The tab caps its text while the launcher gets the full number: 99 reads "99" on both, 100 reads
// "99+" on the tab and "100" on the launcher. A total of 0 hides the badge and sends an empty
// label, and the 7 after it checks that the badge comes back.
TEST_F(QBTabBarViewControllerTest, BadgeShowsTheUnreadTotalOnTheTabAndTheLauncher) {
    auto controller = makeController(accountWithServices(0));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->unreadChanged);
    QBTabBarItemContainerView* chatTab = controller->tabBarView()->tabBarItemContainerViews()[0];
    const struct {
        qint64 total;
        const char* tabText;  // "" hides the badge
        const char* launcher;
    } cases[] = {
        {1, "1", "1"},       {99, "99", "99"}, {100, "99+", "100"},
        {150, "99+", "150"}, {0, "", ""},      {7, "7", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "total " << c.total);
        // Calls the block the controller installed in the list page, which is how a real list
        // would report its total.
        list->unreadChanged(c.total);
        // Asks isHidden() rather than isVisible(), because this window is not shown and
        // isVisible() would be false for a badge that is meant to appear.
        EXPECT_EQ(chatTab->badge()->isHidden(), QString::fromUtf8(c.tabText).isEmpty());
        if (!chatTab->badge()->isHidden()) {
            EXPECT_EQ(chatTab->badge()->text(), QString::fromUtf8(c.tabText));
            // The whole badge stays inside its tab.
            EXPECT_TRUE(chatTab->rect().contains(chatTab->badge()->geometry()));
        }
        ASSERT_FALSE(dockLabels.isEmpty());
        EXPECT_EQ(dockLabels.last(), QString::fromUtf8(c.launcher));
    }
    // Each total replaces the one before it: after the six rows the bar counts 7, the last one,
    // and not their sum.
    EXPECT_EQ(controller->tabBarView()->fetchAllItemsBadgeCount(), 7);
}

TEST_F(QBTabBarViewControllerTest, TabsSwapThePanesAndKeepEachTabsPages) {
    auto controller =
        makeController(accountWithServices(QBAccountService::kMail, QStringLiteral("pw")));
    // The page pointers are taken before the first click, so the later comparisons prove that the
    // very same pages come back and not new ones that look alike.
    QBMasterViewController* master = controller->masterVC();
    QBDetailViewController* detail = controller->detailVC();
    QBBaseViewController* chatList = master->currentViewController();
    QBBaseViewController* chatDetail = detail->currentViewController();
    ASSERT_EQ(chatList, list);

    QBTabBarView* bar = controller->tabBarView();
    bar->tabBarButtons()[1]->click();
    EXPECT_EQ(bar->lastSelectedIndex(), 1);
    EXPECT_EQ(master->currentViewController(), controller->contactVC()->pageViewController());
    EXPECT_EQ(detail->currentViewController(),
              controller->contactDetailContainerVC()->pageViewController());
    // The chat list is out of sight but still alive; its state has to survive until its tab is
    // chosen again.
    EXPECT_TRUE(chatList->view()->isHidden());

    bar->tabBarButtons()[0]->click();
    EXPECT_EQ(master->currentViewController(), chatList);
    EXPECT_EQ(detail->currentViewController(), chatDetail);

    // The mail tab opens the signed web mail and leaves the chat panes on screen, and the
    // highlight on their tab.
    bar->tabBarButtons()[2]->click();
    // A click on the mail tab must not count as a selection. If it did, the bar would mark mail as
    // current while the panes still show the chats.
    EXPECT_EQ(bar->lastSelectedIndex(), 0);
    EXPECT_FALSE(bar->tabBarButtons()[2]->isHighlighted());
    EXPECT_TRUE(bar->tabBarButtons()[0]->isHighlighted());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), QStringLiteral("mail.acme.com"));
    EXPECT_EQ(master->currentViewController(), chatList);
    EXPECT_EQ(detail->currentViewController(), chatDetail);

    bar->tabBarButtons()[0]->click();
    EXPECT_EQ(bar->lastSelectedIndex(), 0);
    EXPECT_TRUE(bar->tabBarButtons()[0]->isHighlighted());
    // From the contacts panes the same: they stay, highlighted.
    bar->tabBarButtons()[1]->click();
    bar->tabBarButtons()[2]->click();
    EXPECT_EQ(bar->lastSelectedIndex(), 1);
    EXPECT_EQ(master->currentViewController(), controller->contactVC()->pageViewController());
}

// Runs every case on both the mail and the OA tab. In each round the panes and the highlight must
// stay put; a problem also brings up a sheet with the tab's title and the case's reason, while the
// good case opens one address and shows no sheet.
TEST_F(QBTabBarViewControllerTest, AMailOrOfficeTabThatCannotOpenSaysWhy) {
    const struct {
        const char* name;
        std::optional<QString> key;  // the deployment's sign-on key; the test key unless set
        bool browserTakes;
        const char* problem;  // the sheet's reason; none: the site opens in the browser
    } cases[] = {
        {"no sign-on key", QString(), true, "PM_Main_SignOnNoKey"},
        {"unreadable key", QStringLiteral("not a key"), true, "PM_Main_SignOnBadKey"},
        {"no browser", std::nullopt, false, "PM_Main_NoBrowser"},
        {"opens", std::nullopt, true, nullptr},
    };
    const struct {
        int index;
        const char* title;
    } tabs[] = {{2, "PM_Main_MailCannotOpen"}, {3, "PM_Main_OACannotOpen"}};
    for (const auto& c : cases) {
        for (const auto& tab : tabs) {
            SCOPED_TRACE(std::string(c.name) + " " + tab.title);
            QBAccountDeployment values;
            // An unset key and an empty one differ here. The null option takes the working test
            // key, while QString() is a set value, so value_or() passes the empty key on and the
            // sign-on finds none.
            values.signOnPublicKey = c.key.value_or(QBSignOnTestKeys::standard().publicPem);
            users.setDeployment(values);
            browserTakes = c.browserTakes;
            // opened belongs to the fixture and would otherwise carry addresses over from the
            // round before.
            opened.clear();
            // A new controller for each round, so a sheet found below belongs to this click.
            auto controller = makeController(accountWithServices(
                QBAccountService::kMail | QBAccountService::kOA, QStringLiteral("pw")));
            controller->view()->show();
            QBTabBarView* bar = controller->tabBarView();
            bar->tabBarButtons()[tab.index]->click();
            // The panes stay as they were either way, and so does the highlight: on the chat
            // tab, not on one whose page is in the browser.
            EXPECT_EQ(bar->lastSelectedIndex(), 0);
            EXPECT_FALSE(bar->tabBarButtons()[tab.index]->isHighlighted());
            QMessageBox* sheet = QBSheet::sheetOn(controller->view());
            if (c.problem == nullptr) {
                EXPECT_EQ(sheet, nullptr);
                EXPECT_EQ(opened.size(), 1);
                continue;
            }
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->text(), QBLocalized(QString::fromLatin1(tab.title)));
            EXPECT_EQ(sheet->informativeText(), QBLocalized(QString::fromLatin1(c.problem)));
            // Guards the comparison above: if a translation were absent and the lookup gave back
            // its key, both sides there would be equal and the person would read a bare key.
            EXPECT_NE(sheet->informativeText(), QString::fromLatin1(c.problem));
            // Key problems stop before a browser is asked, so nothing is recorded. In the "no
            // browser" case the address was handed over and refused, which leaves one entry.
            EXPECT_EQ(opened.size(), c.browserTakes ? 0 : 1);
            EXPECT_TRUE(QBSheet::answer(sheet, 0));
        }
    }
    // The reason reads in either language.
    const QString previousLanguage = QBLocalization::shared().language();
    // A deployment with nothing filled in, so the mail tab fails on the sign-on key. The message
    // is expected to name the setting signOnPublicKey as it is spelled, in both languages, so that
    // whoever runs the deployment can find it.
    users.setDeployment(QBAccountDeployment());
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        QBLocalization::shared().setLanguage(QString::fromLatin1(language));
        auto controller = makeController(accountWithServices(
            QBAccountService::kMail | QBAccountService::kOA, QStringLiteral("pw")));
        controller->view()->show();
        controller->tabBarView()->tabBarButtons()[2]->click();
        QMessageBox* sheet = QBSheet::sheetOn(controller->view());
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->informativeText().contains(QStringLiteral("signOnPublicKey")));
        QBTest::saveSnapshot(sheet, QStringLiteral("tab-cannot-open-%1").arg(language));
        QBSheet::answer(sheet, 0);
    }
    QBLocalization::shared().setLanguage(previousLanguage);
}

TEST_F(QBTabBarViewControllerTest, AChosenConversationOpensInTheDetailPane) {
    auto controller = makeController(accountWithServices(0));
    auto conversation = conversationWith(QStringLiteral("li.si@acme.com"));
    list->selectConversation(conversation);
    // The fixture installs no maker for a chat page, so the blank page stands in and takes the
    // peer's id as its title. The cast gives null for another kind of page, hence the check before
    // it is used.
    auto* detail =
        qobject_cast<QBBlankDetailViewController*>(controller->detailVC()->currentViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->conversation(), conversation);
    EXPECT_EQ(detail->title(), QStringLiteral("li.si@acme.com"));
}

TEST_F(QBTabBarViewControllerTest, TabGoesFromTheListsControlsToTheOpenChatsAndBack) {
    TabStopsPage* chat = nullptr;
    TabStopsPage* listStops = nullptr;
    // Replaces the makers from SetUp. It has to happen before the controller is made, because the
    // controller takes its list page from the mediator while it is built.
    QBIMMediator::Makers makers;
    makers.listPage = [this, &listStops](QObject* owner) {
        list = new RecordingListPage(owner);
        // The stops are a page of their own, with their view placed inside the list's view. That
        // way the controls lie in the list pane while list remains the page the controller talks
        // to.
        listStops = new TabStopsPage(list, QStringLiteral("list"));
        listStops->view()->setParent(list->view());
        return list;
    };
    makers.containerPage = [&chat](QObject* owner) {
        chat = new TabStopsPage(owner, QStringLiteral("chat"));
        return chat;
    };
    mediator.setMakers(makers);
    auto controller = makeController(accountWithServices(0));
    QWidget* window = controller->view();
    window->show();
    // Keyboard focus goes to widgets of the active window, so the test waits for activation before
    // it reads focusWidget().
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Choosing a conversation is what makes the chat page. Until then chat is null and the ring
    // would have no second column.
    list->selectConversation(conversationWith(QStringLiteral("li.si@acme.com")));
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(listStops, nullptr);
    // Column by column, top to bottom, left to right within a row.
    const QList<QWidget*> ring = {listStops->tool, listStops->field, listStops->button,
                                  chat->tool,      chat->field,      chat->button};
    ring.first()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), ring.first());
    for (qsizetype i = 1; i < ring.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), ring.at(i)) << i;
    }
    // Focus now rests on the last of the six controls, index 5, so the first step back must land
    // on index 4 and the last one on index 0.
    for (qsizetype i = ring.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), ring.at(i)) << i;
    }
    // In from the tab bar above them and back out to it.
    QWidget* setting = controller->tabBarView()->settingButton();
    setting->setFocus(Qt::TabFocusReason);
    QTest::keyClick(setting, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ring.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), setting);
}

TEST_F(QBTabBarViewControllerTest, CreateConversationSwitchesToTheChatTabWithIt) {
    auto controller = makeController(accountWithServices(0));
    // Starts on the contacts tab, so the return to tab 0 below can be seen as the work of the
    // notification.
    controller->switchToContactModule();
    ASSERT_EQ(controller->tabBarView()->lastSelectedIndex(), 1);

    auto conversation = conversationWith(QStringLiteral("wang.wu@acme.com"));
    center.post(QBIMNotifications::kCreateConversation, QVariant::fromValue(conversation));
    // Without an object nothing happens.
    center.post(QBIMNotifications::kCreateConversation);
    ASSERT_TRUE(QBTest::waitUntil([&] { return list->selected.size() == 1; }));
    // The wait above ends with the first selection. This extra turn lets the post without an
    // object arrive too; had it been acted on, the count would now be 2.
    QApplication::processEvents();
    EXPECT_EQ(list->selected.size(), 1);
    EXPECT_EQ(controller->tabBarView()->lastSelectedIndex(), 0);
    EXPECT_EQ(controller->masterVC()->currentViewController(), list);
    auto* detail =
        qobject_cast<QBBlankDetailViewController*>(controller->detailVC()->currentViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->conversation(), conversation);
}

TEST_F(QBTabBarViewControllerTest, SignOutShowsANewLoginWindowAndTheOldWindowStopsListening) {
    const auto account = accountWithServices(0);
    stored = account;
    users.setCurrentAccount(account);
    // Made on the heap because signing out deletes the controller together with its window. The
    // QPointers turn null at that moment, which is how the test sees it without touching freed
    // memory.
    QPointer<QBMainWindowController> windowController = new QBMainWindowController(dependencies());
    QPointer<QWidget> mainWindow = windowController->window();
    mainWindow->show();
    QBTabBarViewController* tabs = windowController->tabBarViewController();
    EXPECT_EQ(mainWindow->minimumSize(), QBMainWindowController::mainWindowsDefaultSize());

    // One click has to do all of it: hand the account over for removal, report its address as
    // offline, store the manual quit flag and put up the login window. The old window goes
    // afterwards.
    tabs->tabBarView()->settingButton()->click();
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0], account);
    EXPECT_EQ(offline, QStringList{kEmail});
    EXPECT_EQ(defaults->value(QBLoginViewController::kManualQuitKey).toBool(), true);
    ASSERT_TRUE(loginWindow);
    EXPECT_TRUE(loginWindow->isVisible());
    // The deletion comes out of a click on a button inside that window, so it may have to wait for
    // the event loop; the test polls instead of expecting it at once.
    ASSERT_TRUE(QBTest::waitUntil([&] { return windowController.isNull(); }));
    EXPECT_TRUE(mainWindow.isNull());
    // The current account stays until the next sign-in replaces it.
    EXPECT_EQ(users.currentAccount(), account);

    // Nothing of the old window reacts any more.
    center.post(QBIMNotifications::kCreateConversation,
                QVariant::fromValue(conversationWith(QStringLiteral("a@acme.com"))));
    bool posted = false;
    QObject observer;
    center.addObserver(QBIMNotifications::kCreateConversation, &observer,
                       [&](const QBNotification&) { posted = true; });
    // A marker with its own listener, posted after the first one. Once it has been delivered, the
    // earlier notification has had its turn as well, so a handler still tied to the deleted window
    // would have run by now.
    center.post(QBIMNotifications::kCreateConversation,
                QVariant::fromValue(conversationWith(QStringLiteral("b@acme.com"))));
    ASSERT_TRUE(QBTest::waitUntil([&] { return posted; }));
}

TEST_F(QBTabBarViewControllerTest, MainWindowLooksRightAtItsSmallestAndALargeSize) {
    stored = accountWithServices(QBAccountService::kMail | QBAccountService::kOA);
    users.setCurrentAccount(stored);
    for (const QSize size : {QBMainWindowController::mainWindowsDefaultSize(), QSize(1600, 1000)}) {
        // A local object is fine here because nobody signs out; signing out deletes the controller
        // and would clash with the end of this scope.
        QBMainWindowController controller(dependencies());
        QWidget* window = controller.window();
        window->resize(size);
        window->show();
        ASSERT_TRUE(QBTest::waitUntil([&] { return window->isVisible(); }));
        // 150 makes the badge show "99+", its widest text, so the snapshot covers the tightest
        // fit.
        list->unreadChanged(150);
        auto conversation = conversationWith(QStringLiteral("李四 li.si@acme.com"));
        list->selectConversation(conversation);
        QApplication::processEvents();
        QBTabBarView* bar = controller.tabBarViewController()->tabBarView();
        // The settings button stays clear of the last tab.
        EXPECT_GT(bar->settingButton()->geometry().top(),
                  bar->tabBarItemContainerViews().last()->geometry().bottom());
        // The list pane keeps its 250 at both sizes; at 1600 wide the extra room goes to the
        // detail pane.
        EXPECT_EQ(controller.tabBarViewController()->masterVC()->view()->width(), 250);
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
        QBTest::saveSnapshot(window,
                             QStringLiteral("main-%1x%2").arg(size.width()).arg(size.height()));
    }
}

// The window's buttons on either side, light and dark palette: over the dark tab bar they draw
// light glyphs, and they keep clear of the avatar.
TEST_F(QBTabBarViewControllerTest, WindowButtonsSitOnEitherSideInBothPalettes) {
    stored = accountWithServices(QBAccountService::kMail | QBAccountService::kOA);
    users.setCurrentAccount(stored);
    // The palette belongs to the whole application. The light one is kept here, used for the first
    // round and put back at the end, so the dark colours do not reach later tests.
    QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x26));
    dark.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : light);
        // In this layout format the names before the colon go to the left edge and those after it
        // to the right. The first string puts the three window buttons on the right, the second
        // puts them on the left, next to the avatar.
        for (const char* layout : {"appmenu:minimize,maximize,close", "close,minimize,maximize:"}) {
            SCOPED_TRACE(layout);
            QBMainWindowController controller(dependencies());
            auto* window = static_cast<QBBaseWindow*>(controller.window());
            // The result of parse() is dereferenced without a check, so a layout added to this
            // list has to be one it can read.
            window->setButtonLayout(*QBWindowButtonLayout::parse(QString::fromLatin1(layout)));
            window->show();
            ASSERT_TRUE(QBTest::waitUntil([&] { return window->isVisible(); }));
            QApplication::processEvents();
            QBTabBarView* bar = controller.tabBarViewController()->tabBarView();
            // The avatar's position is relative to its parent, so it is mapped to the window
            // before it is compared with the window's button area.
            const QRect avatar(bar->avatarButton()->mapTo(window, QPoint(0, 0)),
                               bar->avatarButton()->size());
            const QRect leftArea = window->buttonArea(Qt::LeftEdge);
            EXPECT_FALSE(avatar.intersects(leftArea));
            if (!leftArea.isEmpty()) {
                // The button learns what lies behind it some time after the window is shown, so
                // the test waits for a dark backdrop (lightness below 100 of 255) before it
                // expects a light glyph (above 200).
                ASSERT_TRUE(QBTest::waitUntil(
                    [&] { return window->closeButton()->backdrop().lightness() < 100; }));
                EXPECT_GT(QBWindowButton::glyphColor(window->closeButton()->backdrop()).lightness(),
                          200);
            }
            QBTest::saveSnapshot(
                window,
                QStringLiteral("main-buttons-%1-%2")
                    .arg(leftArea.isEmpty() ? QStringLiteral("right") : QStringLiteral("left"),
                         isDark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    QApplication::setPalette(light);
}

TEST_F(QBTabBarViewControllerTest, SignOutWithoutAnAccountOnlyShowsTheLoginWindow) {
    auto controller = makeController(nullptr);
    // Calls the handler the settings button leads to. With nobody signed in there is no account to
    // remove and no address to report, but the login window must still come up.
    controller->tabBarSettingsDidClick(controller->tabBarView());
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(offline.isEmpty());
    EXPECT_TRUE(loginWindow);
}

TEST(QBTabBarViewTest, PlacesTabsBelowTheAvatarAndHighlightsOnlyWhenTold) {
    QBTabBarView bar;
    bar.resize(70, 590);
    QList<QBTabBarButtonItem> items;
    for (const char* name : {"TabBarIM", "TabBarContact", "TabBarMail", "TabBarOA"}) {
        items.append(QBTabBarButtonItem::itemWithImageNamed(QString::fromLatin1(name)));
        EXPECT_FALSE(items.last().normalImage().isNull()) << name;
        EXPECT_FALSE(items.last().highlightedImage().isNull()) << name;
    }
    bar.setupTabBarItems(items);
    // QRect's bottom() is the last row inside the rectangle, top + height - 1, so one is added to
    // get the first row below the avatar.
    const int avatarBottom = bar.avatarButton()->geometry().bottom() + 1;
    for (int i = 0; i < 4; ++i) {
        const QRect frame = bar.tabBarItemContainerViews()[i]->geometry();
        // The tabs are 40 high and start every 70 points, which leaves 30 between them. Their tops
        // lie 10, 80, 150 and 220 below the avatar.
        EXPECT_EQ(frame.top(), avatarBottom + 10 + 70 * i) << i;
        EXPECT_EQ(frame.size(), QSize(60, 40));
        // A tab 60 wide in a bar of 70 covers x 5 to 64, and QRect's whole-number centre of those
        // is 34, one less than half the bar.
        EXPECT_EQ(frame.center().x(), 35 - 1);  // centred in the 70-point bar
    }
    // Filling the bar selects no tab by itself; in the full window the controller makes the first
    // selection.
    EXPECT_EQ(bar.lastSelectedIndex(), QBTabBarView::kNoSelection);
    bar.selectIndex(2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bar.tabBarButtons()[i]->isHighlighted(), i == 2);
    }
    // An index past the buttons leaves every button normal.
    bar.selectIndex(9);
    for (QBTabBarButton* button : bar.tabBarButtons()) {
        EXPECT_FALSE(button->isHighlighted());
    }
    // No delegate: the clicks go nowhere.
    bar.settingButton()->click();
    bar.tabBarButtons()[1]->click();
    // The 9 from above is still there: a click by itself does not move the selection, it goes to
    // the delegate, and that decides whether the tab becomes current. This is what lets the mail
    // tab open a browser without being selected.
    EXPECT_EQ(bar.lastSelectedIndex(), 9);
    // Counts of every tab add up in full, also past the badge's cap.
    bar.setupIndex(0, 150);
    bar.setupIndex(1, 2);
    bar.setupIndex(7, 1);  // no such tab: kept, shown nowhere
    // 150 + 2 + 1 = 153. The badge's "99+" is a matter of display and does not touch the sum.
    EXPECT_EQ(bar.fetchAllItemsBadgeCount(), 153);
}

// Drags the divider with the mouse until the list pane would be `width` wide.
void dragDivider(QSplitter* splitter, int width) {
    // A splitter's handle 0 sits before the first pane and is kept hidden, so handle 1 is the
    // divider between the two panes.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    // In the handle's own coordinates: the grip moved by the difference between the wanted and the
    // present width. From 250 to 120 that is 130 to the left, so the target's x is negative.
    const QPoint target(grip.x() + width - splitter->sizes().value(0), grip.y());
    // The events go straight to the handle and are handled before sendEvent() returns, so the
    // caller can read the new sizes at once. The release carries no held buttons, since by then
    // the left one is up.
    auto send = [handle](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    send(QEvent::MouseMove, target, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, target, Qt::NoButton);
}

TEST(QBSplitViewControllerTest, PanesSwapControllersAndTheDividerReturnsToItsPlace) {
    QBSplitViewController split;
    split.setDefaultPosition(250);
    QWidget* view = split.view();
    view->resize(1000, 590);
    view->show();
    ASSERT_TRUE(QBTest::waitUntil([&] { return view->isVisible(); }));
    QSplitter* splitter = split.splitView();
    EXPECT_EQ(splitter->sizes().value(0), 250);

    // A drag stops at 200 and 300 points.
    dragDivider(splitter, 120);
    // 120 was asked for and the drag stopped at the lower limit. The next one asks for 400 from
    // here and stops at 300.
    EXPECT_EQ(splitter->sizes().value(0), 200);
    dragDivider(splitter, 400);
    EXPECT_EQ(splitter->sizes().value(0), 300);
    dragDivider(splitter, 280);
    // The grip is taken where the handle was pressed, a pixel or two off its middle.
    EXPECT_NEAR(splitter->sizes().value(0), 280, 3);
    view->hide();
    view->show();
    // Showing the view again brings back the default of 250 in place of the 280 just dragged, so a
    // dragged width lasts only until the view is hidden.
    EXPECT_EQ(splitter->sizes().value(0), 250);

    QBBaseViewController first;
    QBBaseViewController second;
    QBDetailViewController* detail = split.detailViewController();
    detail->setCurrentViewController(&first);
    QWidget* firstView = first.view();
    // The pane takes a page in by becoming the parent of its view; the checks below use the parent
    // to tell which page is on screen.
    EXPECT_EQ(firstView->parentWidget(), detail->view());
    int shows = 0;
    // Counts both Show and Hide events of the watched view and returns false, so the events still
    // reach the view and nothing changes for it.
    struct ShowCounter : QObject {
        int* count;
        explicit ShowCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
                ++*count;
            }
            return false;
        }
    } counter(&shows);
    firstView->installEventFilter(&counter);
    // Setting the page that is already there must be a no-op. Taking it out and putting it back
    // would end with the same picture but send Hide and Show, and the counter would catch that.
    detail->setCurrentViewController(&first);
    EXPECT_EQ(shows, 0);
    detail->setCurrentViewController(&second);
    // A page that was swapped out has no parent left, so the pane's end would not delete its view;
    // the controller that made the view keeps it.
    EXPECT_EQ(firstView->parentWidget(), nullptr);
    EXPECT_EQ(second.view()->parentWidget(), detail->view());
    detail->setCurrentViewController(&first);
    // The same view comes back: the controller kept it.
    EXPECT_EQ(first.view(), firstView);
    EXPECT_EQ(firstView->parentWidget(), detail->view());
    // Empties the pane before the local controllers are destroyed at the end of the test.
    detail->setCurrentViewController(nullptr);
}

// The divider is painted in its grey, and the panes' widgets keep the application's style: no
// style sheet from the split reaches them (it would keep style rules for every widget of every
// chat view).
TEST(QBSplitViewControllerTest, TheDividerIsPaintedWithoutStylingThePanes) {
    QBSplitViewController split;
    split.setDefaultPosition(250);
    QBBaseViewController page;
    split.detailViewController()->setCurrentViewController(&page);
    // The label is placed in a page that already sits in the pane, where a style sheet on the
    // split or the splitter would be passed down to it.
    auto* label = new QLabel(QStringLiteral("详情 detail"), page.view());
    QWidget* view = split.view();
    view->resize(600, 200);
    view->show();
    ASSERT_TRUE(QBTest::waitUntil([&] { return view->isVisible(); }));
    QSplitter* splitter = split.splitView();
    EXPECT_TRUE(splitter->styleSheet().isEmpty());
    // Qt gives a widget under a style sheet an internal style of this name. The class has no
    // public header, so it is recognised by the name in its meta object.
    EXPECT_STRNE(label->style()->metaObject()->className(), "QStyleSheetStyle");
    EXPECT_EQ(label->style(), QApplication::style());
    const QImage image = view->grab().toImage();
    QBTest::saveSnapshot(view, QStringLiteral("split_divider"));
    // The middle of the divider, so a neighbouring pane's edge is not what gets measured; y 100 is
    // half the view's height.
    const int x = splitter->handle(1)->geometry().center().x();
    EXPECT_EQ(image.pixelColor(x, 100).rgb(), QColor(0xE1, 0xE3, 0xE6).rgb());
    // Lets go of the page before it is destroyed, which happens ahead of split because it was
    // declared later.
    split.detailViewController()->setCurrentViewController(nullptr);
}

}  // namespace

namespace {

// The notice module's two pages, keeping what the window gives them.
class RecordingNoticeListPage : public QBBaseViewController, public QBIMNoticeListPage {
public:
    explicit RecordingNoticeListPage(QObject* owner) : QBBaseViewController(owner) {}
    QBBaseViewController* pageViewController() override { return this; }
    void setDidSelectedNoticeBlock(std::function<void(const NoticePtr&)> block) override {
        // Kept so the test can play a click on a notice by calling didSelect with it.
        didSelect = std::move(block);
    }
    std::function<void(const NoticePtr&)> didSelect;
};

class RecordingNoticeDetailPage : public QBBaseViewController, public QBIMNoticeDetailPage {
public:
    explicit RecordingNoticeDetailPage(QObject* owner) : QBBaseViewController(owner) {}
    QBBaseViewController* pageViewController() override { return this; }
    // Appends, so the test sees how often a notice was handed over as well as which one.
    void setupNotice(const std::shared_ptr<QBPublicNoticeModel>& notice) override {
        shown.append(notice);
    }
    // The test calls the kept block in place of a press on the page's back button.
    void setBackNotice(std::function<void()> block) override { back = std::move(block); }
    QList<std::shared_ptr<QBPublicNoticeModel>> shown;
    std::function<void()> back;
};

}  // namespace

TEST_F(QBTabBarViewControllerTest, NoticeSlotIsTheOneAfterTheLastButtonAndShowsTheNoticePages) {
    // The notice slot equals the number of tab buttons, and the disk slot is the one after it.
    // With services 10 the buttons are 0 to 3, notices take 4 and the disk takes 5; with no
    // services they are 2 and 3.
    const struct {
        quint64 bits;
        qint64 noticeIndex;
    } cases[] = {{0, 2}, {2, 3}, {8, 3}, {2 | 8, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "services " << c.bits);
        int listsMade = 0;
        int detailsMade = 0;
        RecordingNoticeListPage* noticeList = nullptr;
        RecordingNoticeDetailPage* noticeDetail = nullptr;
        QBIMMediator::Makers makers;
        // These makers refer to locals of this round, so each round installs its own set before it
        // builds a controller.
        makers.noticePage = [&](QObject* owner) {
            ++listsMade;
            noticeList = new RecordingNoticeListPage(owner);
            return noticeList;
        };
        makers.noticeDetailPage = [&](QObject* owner) {
            ++detailsMade;
            noticeDetail = new RecordingNoticeDetailPage(owner);
            return noticeDetail;
        };
        mediator.setMakers(makers);
        auto controller = makeController(accountWithServices(c.bits));
        EXPECT_EQ(controller->tabbarIndex_four(), c.noticeIndex);
        EXPECT_EQ(controller->tabbarIndex_Five(), c.noticeIndex + 1);
        EXPECT_EQ(controller->tabBarView()->tabBarButtons().size(), c.noticeIndex);
        // Made only when the module is first shown.
        EXPECT_EQ(listsMade + detailsMade, 0);

        // No button leads to this slot, so the test calls the delegate's method with the index
        // itself.
        controller->tabBar(controller->tabBarView(), c.noticeIndex);
        ASSERT_NE(noticeList, nullptr);
        ASSERT_NE(noticeDetail, nullptr);
        EXPECT_EQ(controller->masterVC()->currentViewController(), noticeList);
        EXPECT_EQ(controller->detailVC()->currentViewController(), noticeDetail);
        for (QBTabBarButton* button : controller->tabBarView()->tabBarButtons()) {
            EXPECT_FALSE(button->isHighlighted());
        }

        // A notice chosen while another tab shows: the notice module, with the notice.
        controller->switchToContactModule();
        auto notice = std::make_shared<QBPublicNoticeModel>();
        notice->set_id(QStringLiteral("n1"));
        noticeList->didSelect(notice);
        EXPECT_EQ(controller->masterVC()->currentViewController(), noticeList);
        EXPECT_EQ(controller->detailVC()->currentViewController(), noticeDetail);
        ASSERT_EQ(noticeDetail->shown.size(), 1);
        EXPECT_EQ(noticeDetail->shown[0], notice);

        // Back puts the list page into the detail pane; showing the module again puts each
        // page back in its own pane.
        noticeDetail->back();
        EXPECT_EQ(controller->detailVC()->currentViewController(), noticeList);
        // A widget has one parent at a time, so showing the list in the detail pane takes it out
        // of the master pane.
        EXPECT_EQ(noticeList->view()->parentWidget(), controller->detailVC()->view());
        // The harder direction: the list's view has to leave the detail pane for the master pane,
        // and the detail page has to take the place it left.
        controller->switchToNoticeModule();
        EXPECT_EQ(noticeList->view()->parentWidget(), controller->masterVC()->view());
        EXPECT_EQ(noticeDetail->view()->parentWidget(), controller->detailVC()->view());
        // The controller's view is not shown here, so the question is whether the list would be
        // visible if it were. A view that was reparented but left hidden would fail.
        EXPECT_TRUE(noticeList->view()->isVisibleTo(controller->view()));

        // Each page is made once per window.
        controller->switchToIMModule();
        controller->switchToNoticeModule();
        // By now the module has been shown several times and left in between, so a count of 1
        // proves that the pages are reused.
        EXPECT_EQ(listsMade, 1);
        EXPECT_EQ(detailsMade, 1);
        controller->tabBar(controller->tabBarView(), 0);
        EXPECT_TRUE(controller->tabBarView()->tabBarButtons()[0]->isHighlighted());
    }
}

TEST_F(QBTabBarViewControllerTest, NoticeModuleFallsBackToBlankPages) {
    auto controller = makeController(accountWithServices(0));
    controller->switchToNoticeModule();
    // This local list hides the fixture's member of the same name, which is the chat list page.
    auto* list =
        dynamic_cast<QBBlankDetailViewController*>(controller->masterVC()->currentViewController());
    auto* page =
        dynamic_cast<QBBlankDetailViewController*>(controller->detailVC()->currentViewController());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(page, nullptr);
    auto notice = std::make_shared<QBPublicNoticeModel>();
    notice->setSubject(QStringLiteral("公告"));
    // Set through the controller's own detail page and read from the one in the pane, so the title
    // also shows that the two are the same object.
    controller->noticeDetailVC()->setupNotice(notice);
    EXPECT_EQ(page->title(), QStringLiteral("公告"));
    // A null notice is accepted and clears the title, so the subject of an earlier notice does not
    // stay behind.
    controller->noticeDetailVC()->setupNotice(nullptr);
    EXPECT_TRUE(page->title().isEmpty());
}

TEST_F(QBTabBarViewControllerTest, DiskSlotLiesPastTheLastButtonAndFallsBackToBlankPages) {
    // One past the notice slot: services 2 give three buttons (0 to 2), notices at 3 and the disk
    // at 4. That is why the number of buttons is expected to be the disk index less one.
    const struct {
        quint64 bits;
        qint64 diskIndex;
    } cases[] = {{0, 3}, {2, 4}, {8, 4}, {2 | 8, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "services " << c.bits);
        auto controller = makeController(accountWithServices(c.bits));
        EXPECT_EQ(controller->tabbarIndex_Five(), c.diskIndex);
        EXPECT_EQ(controller->tabBarView()->tabBarButtons().size(), c.diskIndex - 1);
        EXPECT_EQ(controller->diskDetailVCType(), 0);
        controller->tabBar(controller->tabBarView(), c.diskIndex);
        // No maker installed: blank pages, and no tab button lights up.
        auto* list = dynamic_cast<QBBlankDetailViewController*>(
            controller->masterVC()->currentViewController());
        auto* page = dynamic_cast<QBBlankDetailViewController*>(
            controller->detailVC()->currentViewController());
        ASSERT_NE(list, nullptr);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page, controller->diskDetailVC()->pageViewController());
        EXPECT_TRUE(page->title().isEmpty());
        for (QBTabBarButton* button : controller->tabBarView()->tabBarButtons()) {
            EXPECT_FALSE(button->isHighlighted());
        }
        // The disk log has a detail page of its own, and switching to it must put that page into
        // the detail pane in place of the disk page.
        controller->switchToDiskLogModule();
        EXPECT_EQ(controller->detailVC()->currentViewController(),
                  controller->diskLogDetailVC()->pageViewController());
        // Back on the chat tab.
        controller->tabBar(controller->tabBarView(), 0);
        EXPECT_TRUE(controller->tabBarView()->tabBarButtons()[0]->isHighlighted());
    }
}

// A screen reader hears every control of the main window by name: each tab, the menu behind the
// avatar, signing out, and the search field and new-chat button over the blank lists.
TEST_F(QBTabBarViewControllerTest, EveryControlOfTheMainWindowHasAnAccessibleName) {
    // A mediator without makers, so the window falls back to its own blank lists instead of the
    // recording page, which has no controls to name. Declared before the controller, it is
    // destroyed after it.
    QBIMMediator blankPages;
    stored = accountWithServices(QBAccountService::kMail | QBAccountService::kOA);
    users.setCurrentAccount(stored);
    QBTabBarViewController::Dependencies deps = dependencies();
    deps.imMediator = &blankPages;
    QBMainWindowController controller(deps);
    QWidget* window = controller.window();
    window->show();
    ASSERT_TRUE(QBTest::waitUntil([&] { return window->isVisible(); }));
    QBTabBarViewController* tabs = controller.tabBarViewController();
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
    // Opens the contacts pane, so the second check of the tree covers that pane's controls too and
    // not just those of the chat tab.
    tabs->tabBar(tabs->tabBarView(), 1);
    QApplication::processEvents();
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));

    // Gives an empty name for a widget without an accessible interface, so the comparisons fail
    // with a readable message instead of a crash.
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        return node ? node->text(QAccessible::Name) : QString();
    };
    const QBTabBarView* bar = tabs->tabBarView();
    QStringList tabNames;
    for (QBTabBarButton* button : bar->tabBarButtons()) {
        tabNames.append(name(button));
    }
    // Compared as a list, so the order counts too: chats, contacts, mail, OA, which is the order
    // of the tab slots.
    EXPECT_EQ(tabNames, (QStringList{QBLocalized(QStringLiteral("PM_Main_Chats")),
                                     QBLocalized(QStringLiteral("Contacts")),
                                     QBLocalized(QStringLiteral("PM_Main_Mail")),
                                     QBLocalized(QStringLiteral("PM_Main_OA"))}));
    EXPECT_EQ(name(bar->avatarButton()), QBLocalized(QStringLiteral("PM_Main_AppMenu")));
    EXPECT_EQ(name(bar->settingButton()), QBLocalized(QStringLiteral("PM_Main_SignOut")));
}

// A person without a mouse reaches the whole bar with Tab (the avatar, each tab, signing out),
// switches tabs with Return, and a screen reader opens the avatar's menu through its action and
// finds its items under the avatar, each with its press action.
TEST_F(QBTabBarViewControllerTest, TheBarIsReachedWithTabAndTheAvatarMenuIsInTheTree) {
    QBIMMediator blankPages;
    stored = accountWithServices(QBAccountService::kMail | QBAccountService::kOA);
    users.setCurrentAccount(stored);
    QBTabBarViewController::Dependencies deps = dependencies();
    deps.imMediator = &blankPages;
    QBMainWindowController controller(deps);
    QWidget* window = controller.window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QBTabBarView* bar = controller.tabBarViewController()->tabBarView();

    // Avatar, four tabs and the settings button make six stops. Going forward checks indexes 1 to
    // 5, and going back from the last one checks 4 to 0.
    QList<QWidget*> expected = {bar->avatarButton()};
    for (QBTabBarButton* button : bar->tabBarButtons()) {
        expected.append(button);
    }
    expected.append(bar->settingButton());
    bar->avatarButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), bar->avatarButton());
    for (qsizetype i = 1; i < expected.size(); ++i) {
        // Each key goes to the widget that has the focus at that moment, as it would for a person
        // typing, so a wrong stop shows up in the steps after it too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected.at(i)) << i;
    }
    for (qsizetype i = expected.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), expected.at(i)) << i;
    }

    // Return on the Contacts tab opens it; a ring shows which tab has the keys.
    bar->tabBarButtons()[1]->setFocus(Qt::TabFocusReason);
    QBTest::saveSnapshot(window, QStringLiteral("main-window-tab-has-the-keys"));
    QTest::keyClick(bar->tabBarButtons()[1], Qt::Key_Return);
    ASSERT_TRUE(QBTest::waitUntil([&] { return bar->lastSelectedIndex() == 1; }));

    QAccessibleInterface* avatar = QAccessible::queryAccessibleInterface(bar->avatarButton());
    ASSERT_NE(avatar, nullptr);
    // Opens the menu through the avatar's accessible action, without a mouse event, and then
    // waits, since the menu may come up after the call has returned.
    ASSERT_TRUE(QBTest::pressAccessibly(bar->avatarButton()));
    ASSERT_TRUE(QBTest::waitUntil([&] { return bar->applicationMenu()->isVisible(); }));
    QStringList items;
    // Walks from the avatar down to its menu and the menu's items. Children that are not popup
    // menus are passed over, and entries with another role, such as separators, are left out of
    // the list compared below.
    for (int i = 0; i < avatar->childCount(); ++i) {
        QAccessibleInterface* menu = avatar->child(i);
        if (menu == nullptr || menu->role() != QAccessible::PopupMenu) {
            continue;
        }
        for (int j = 0; j < menu->childCount(); ++j) {
            QAccessibleInterface* item = menu->child(j);
            if (item != nullptr && item->role() == QAccessible::MenuItem) {
                items.append(item->text(QAccessible::Name));
                ASSERT_NE(item->actionInterface(), nullptr);
                EXPECT_TRUE(item->actionInterface()->actionNames().contains(
                    QAccessibleActionInterface::pressAction()));
            }
        }
    }
    EXPECT_EQ(items, (QStringList{QBLocalized(QStringLiteral("PM_App_CheckForUpdates")),
                                  QBLocalized(QStringLiteral("PM_App_Quit"))}));
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
    bar->applicationMenu()->hide();
    // Once the menu is hidden it must leave the tree again, so a screen reader does not find items
    // under the avatar that are not on screen.
    EXPECT_EQ(avatar->childCount(), 0);
}
