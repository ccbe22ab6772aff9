// The chat tab's right-hand pane over bob's engine: the open conversation's chat under its title,
// the kept chat views (the oldest made goes past the limit), the blank page for no conversation,
// the multi-select bar coming and going with multi-select mode, and the group or person sidebar
// at the right, folded and spread as the one stored setting says.

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "QBChatListTestWorld.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "foundation/QBUDID.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMTopicManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/chat/QBChatListCellView.h"
#include "ui/chat/QBIMBaseSidebarViewController.h"
#include "ui/chat/QBIMBlankPageViewController.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

using Pane = QBIMConversationContainerViewController;

// A sidebar that notes what the pane hands it.
class NotingSidebar : public QBIMBaseSidebarViewController {
public:
    using QBIMBaseSidebarViewController::QBIMBaseSidebarViewController;
    void setupWithModel(const std::shared_ptr<QBIMPeerModelProtocol>& peer) override {
        peers << peer;
    }
    void setupBackgrounColor(const QColor& color) override { background = color; }
    QList<std::shared_ptr<QBIMPeerModelProtocol>> peers;
    QColor background;
};

class QBIMConversationContainerViewControllerTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        reachability = std::make_unique<QBReachabilityManager>(false);
        environment.data = b->data(kBob);
        environment.reachability = reachability.get();
        pane = std::make_unique<QBIMConversationContainerViewController>(environment);
        defaults =
            std::make_shared<QBUserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        Pane::Sidebars sidebars;
        sidebars.makeGroupSidebar = [this](QObject* owner) {
            ++groupSidebarsMade;
            return new NotingSidebar(owner);
        };
        sidebars.makePersonSidebar = [this](QObject* owner) {
            ++personSidebarsMade;
            return new NotingSidebar(owner);
        };
        sidebars.defaults = defaults;
        pane->setSidebars(sidebars);
        pane->view()->resize(700, 500);
        pane->view()->show();
    }

    void TearDown() override {
        pane.reset();
        environment = {};
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    ConversationPtr bobWith(const QString& peer) { return b->conversationWith(kBob, peer); }

    NotingSidebar* sidebar() const { return dynamic_cast<NotingSidebar*>(pane->sidebarVC()); }
    bool storedFolded() const { return defaults->value(Pane::kSideBarIsFoldKey).toBool(); }

    QBIMChatEnvironment environment;
    QTemporaryDir folder;
    std::shared_ptr<QBUserDefaults> defaults;
    int groupSidebarsMade = 0;
    int personSidebarsMade = 0;
    std::unique_ptr<QBReachabilityManager> reachability;
    std::unique_ptr<QBIMConversationContainerViewController> pane;
};

TEST_F(QBIMConversationContainerViewControllerTest, ShowsTheChatUnderItsTitleAndKeepsItsView) {
    EXPECT_EQ(pane->currentChatViewController(), nullptr);
    const ConversationPtr alice = bobWith(kAlice);
    pane->setupConversation(alice);
    QBIMChatViewController* aliceChat = pane->currentChatViewController();
    ASSERT_NE(aliceChat, nullptr);
    EXPECT_EQ(aliceChat->conversation(), alice);
    EXPECT_TRUE(pane->topView()->isVisible());
    EXPECT_TRUE(aliceChat->view()->isVisible());

    pane->setupConversation(bobWith(kCarol));
    EXPECT_NE(pane->currentChatViewController(), aliceChat);
    EXPECT_FALSE(aliceChat->view()->isVisible());
    // Back to alice: the same chat view, as it was left.
    pane->setupConversation(alice);
    EXPECT_EQ(pane->currentChatViewController(), aliceChat);
    EXPECT_EQ(pane->keptChatViewControllers().size(), 2);

    // No conversation: the blank page under an empty title, and no sidebar.
    pane->setupConversation(nullptr);
    EXPECT_EQ(pane->currentChatViewController(), nullptr);
    EXPECT_TRUE(pane->topView()->title().isEmpty());
    EXPECT_TRUE(pane->blankPageVC()->view()->isVisible());
    EXPECT_FALSE(pane->isSidebarPlaced());
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(pane->view()));
}

TEST_F(QBIMConversationContainerViewControllerTest,
       KeepsTheLastTwentyChatViewsTheOldestMadeGoesFirst) {
    const auto manager = b->data(kBob)->conversationMgr();
    QList<ConversationPtr> conversations;
    for (int i = 0; i <= QBIMConversationContainerViewController::kKeptChatViews; ++i) {
        conversations << manager->conversationForContact(QBContactModel::contactWithEmail(
            QStringLiteral("peer%1@example.com").arg(i), QStringLiteral("Peer %1").arg(i)));
    }
    for (const auto& conversation : conversations) {
        pane->setupConversation(conversation);
    }
    const auto& kept = pane->keptChatViewControllers();
    ASSERT_EQ(kept.size(), QBIMConversationContainerViewController::kKeptChatViews);
    EXPECT_EQ(kept.first()->conversation(), conversations[1]);
    EXPECT_EQ(kept.last()->conversation(), conversations.last());
    // The first one is made again when it is opened again.
    pane->setupConversation(conversations.first());
    EXPECT_EQ(pane->currentChatViewController()->conversation(), conversations.first());
    EXPECT_EQ(pane->keptChatViewControllers().first()->conversation(), conversations[2]);
}

TEST_F(QBIMConversationContainerViewControllerTest, TheMultiSelectBarFollowsMultiSelectMode) {
    sendToBob(kAlice, QStringLiteral("pick me"));
    pane->setupConversation(bobsConversationWith(kAlice));
    QBIMChatViewController* chat = pane->currentChatViewController();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(eventually([&] { return !chat->isSyncing() && !chat->dataArray().isEmpty(); }));
    QCoreApplication::processEvents();
    IMMessageMergeView* bar = pane->mergeView();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());

    // "Select" in a row's menu: multi-select mode with that row chosen, and the bar.
    const auto selectLastRow = [&] {
        const int row = chat->tableView()->numberOfRows() - 1;
        auto* cell =
            dynamic_cast<QBIMConversationBaseAvatarCellView*>(chat->tableView()->viewAtRow(row));
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->selectBlock());
        cell->selectBlock()(cell->messageModel());
    };
    ASSERT_NO_FATAL_FAILURE(selectLastRow());
    EXPECT_TRUE(chat->isSelectMsg());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(chat->selectedMessages().size(), 1);

    // Cancel leaves the mode.
    bar->dismissAction();
    EXPECT_FALSE(chat->isSelectMsg());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(chat->selectedMessages().isEmpty());

    // So does a forward that has started.
    ASSERT_NO_FATAL_FAILURE(selectLastRow());
    ASSERT_TRUE(bar->isVisible());
    b->center.post(QBCreateChatRequest::kForwardStartedNotification);
    EXPECT_TRUE(eventually([&] { return !bar->isVisible(); }));
    EXPECT_FALSE(chat->isSelectMsg());

    // And opening another conversation.
    ASSERT_NO_FATAL_FAILURE(selectLastRow());
    pane->setupConversation(bobWith(kCarol));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(chat->isSelectMsg());
}

}  // namespace

TEST_F(QBIMConversationContainerViewControllerTest, TitlesAOneToOneChatWithNameAndAddress) {
    const ConversationPtr alice = bobWith(kAlice);
    const auto contact = std::dynamic_pointer_cast<QBContactModel>(alice->peer());
    ASSERT_TRUE(contact);
    pane->setupConversation(alice);
    EXPECT_EQ(pane->topView()->title(),
              QBLocalized(QBIMConversationContainerViewController::kPersonTitleKey)
                  .arg(contact->displayName(), kAlice));
    const ConversationPtr group = seedGroup(
        QStringLiteral("g-title"), QStringLiteral("周会 Weekly"), 0, QJsonArray{kAlice, kBob});
    ASSERT_TRUE(group);
    pane->setupConversation(group);
    EXPECT_EQ(pane->topView()->title(), QStringLiteral("周会 Weekly"));
}

TEST_F(QBIMConversationContainerViewControllerTest, ARenamedGroupRetitlesItsOpenChatAndSidebar) {
    // Bob owns this one, so he may rename it.
    const QString id = QStringLiteral("g-rename");
    seedStack(
        QJsonObject{{"groups", QJsonObject{{id, QJsonObject{{"name", QStringLiteral("旧名 Old")},
                                                            {"creator", kBob},
                                                            {"banned", 0},
                                                            {"members", QJsonArray{kBob, kAlice}},
                                                            {"invite", QJsonArray{}}}}}}});
    const auto fetched = outcome<std::shared_ptr<QBIMGroupModel>>();
    b->data(kBob)->groupMgr()->updateGroupInfoWithGroupId(id, true, ok(fetched), fail(fetched));
    ASSERT_TRUE(done(fetched)) << fetched->error.text().toStdString();
    const ConversationPtr group = bobsConversations()->conversationForGroup(fetched->value);
    ASSERT_TRUE(group);
    pane->setupConversation(group);
    ASSERT_EQ(pane->topView()->title(), QStringLiteral("旧名 Old"));
    const qsizetype shown = sidebar()->peers.size();

    // The rename's tips line (the same line reaches the other members) retitles the open chat
    // and hands the sidebar the renamed group.
    const auto renamed = outcome();
    bobsEnvironment().groupOperations()->changeGroupName(fetched->value, QStringLiteral("新名 New"),
                                                         ok(renamed), fail(renamed));
    ASSERT_TRUE(done(renamed)) << renamed->error.text().toStdString();
    EXPECT_TRUE(eventually([&] { return pane->topView()->title() == QStringLiteral("新名 New"); }));
    EXPECT_TRUE(eventually([&] { return sidebar()->peers.size() > shown; }));
    const auto handed = std::dynamic_pointer_cast<QBIMGroupModel>(sidebar()->peers.last());
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->groupName(), QStringLiteral("新名 New"));
}

// The server renamed the group first and only the rename command was published (no line in
// the chat): the open chat's title and the group's row in the list follow the group the
// command's fetch brought, without waiting for a message.
TEST_F(QBIMConversationContainerViewControllerTest, ARenameSeenOnlyAsItsCommandRetitlesChatAndRow) {
    const QString id = QStringLiteral("g-command");
    const QString renamed = QStringLiteral("新名 New");
    const ConversationPtr group =
        seedGroup(id, QStringLiteral("旧名 Old"), 0, QJsonArray{kAlice, kBob});
    ASSERT_TRUE(group);
    const auto bobs = b->data(kBob)->groupMgr()->getGroupWithGroupId(id);
    ASSERT_TRUE(bobs);
    b->topics->subscribeGroup(bobs, kBob);
    QBIMConversationListEnvironment listEnvironment = bobsEnvironment();
    listEnvironment.reachability = reachability.get();
    QBIMConversationListViewController list(listEnvironment);
    list.view()->resize(280, 480);
    list.view()->show();
    const auto rowTitle = [&list, &id] {
        const auto& conversations = list.viewModel()->conversations();
        for (int row = 0; row < conversations.size(); ++row) {
            if (conversations[row]->peerId() == id) {
                const auto* cell =
                    qobject_cast<QBChatListCellView*>(list.tableView()->viewAtRow(row));
                return cell ? cell->item().title : QString();
            }
        }
        return QString();
    };
    pane->setupConversation(group);
    ASSERT_EQ(pane->topView()->title(), QStringLiteral("旧名 Old"));
    ASSERT_TRUE(eventually([&] { return rowTitle() == QStringLiteral("旧名 Old"); }));
    // No message of the group comes: nothing else could retitle the chat.
    const auto groupMessages = [&] {
        return std::count_if(b->announced.cbegin(), b->announced.cend(),
                             [&](const auto& message) { return message && message->to() == id; });
    };
    const auto messagesBefore = groupMessages();

    seedStack(QJsonObject{{"groups", QJsonObject{{id, QJsonObject{{"name", renamed}}}}}});
    // Alice's command alone, published again until bob's client listens on the group's topic.
    constexpr int kAttempts = 10;
    constexpr std::chrono::seconds kEachWait{3};
    bool retitled = false;
    for (int attempt = 0; attempt < kAttempts && !retitled; ++attempt) {
        auto command = QBIMDataModel::create<QBIMCommandModel>();
        command->setMessageId(QBUDID::newUUID().toLower());
        command->setFrom(kAlice);
        command->setCmd(QBIMCommandType::Rename);
        command->setGroupId(id);
        const auto sent = outcome();
        a->sender(kAlice)->sendCommand(command, bobs->sysTopic(), ok(sent), fail(sent));
        ASSERT_TRUE(done(sent)) << sent->error.text().toStdString();
        retitled =
            QBTest::waitUntil([&] { return pane->topView()->title() == renamed; }, kEachWait);
    }
    EXPECT_TRUE(retitled) << pane->topView()->title().toStdString();
    EXPECT_TRUE(eventually([&] { return rowTitle() == renamed; })) << rowTitle().toStdString();
    EXPECT_EQ(groupMessages(), messagesBefore);
    QBTest::saveSnapshot(list.view(), QStringLiteral("chat-list-renamed-by-command"));
}

TEST_F(QBIMConversationContainerViewControllerTest, TheSidebarFoldsAndSpreadsForEveryChat) {
    // First run: nothing stored, the sidebar shows.
    const ConversationPtr alice = bobWith(kAlice);
    pane->setupConversation(alice);
    ASSERT_TRUE(sidebar());
    EXPECT_TRUE(pane->isSidebarPlaced());
    EXPECT_TRUE(sidebar()->view()->isVisible());
    EXPECT_EQ(sidebar()->view()->width(), Pane::kSidebarWidth);
    EXPECT_FALSE(pane->sidebarSplitBtn()->isVisible());
    EXPECT_EQ(sidebar()->peers.last(), alice->peer());
    EXPECT_EQ(sidebar()->conversationModel(), alice);
    EXPECT_TRUE(sidebar()->background.isValid());

    // The sidebar's own fold button folds it, for this chat and the next.
    QTest::mouseClick(sidebar()->foldBtn(), Qt::LeftButton);
    EXPECT_FALSE(pane->isSidebarPlaced());
    EXPECT_TRUE(storedFolded());
    EXPECT_TRUE(pane->sidebarSplitBtn()->isVisible());
    EXPECT_EQ(pane->sidebarSplitBtn()->geometry().right(),
              pane->view()->width() - 1 - Pane::kSpreadButtonEdgeInset);
    // Both buttons say in words what they do, to a screen reader too.
    for (const QString& key : {Pane::kSpreadKey, QBIMBaseSidebarViewController::kFoldKey}) {
        EXPECT_NE(QBLocalized(key), key) << key.toStdString();
    }
    EXPECT_EQ(pane->sidebarSplitBtn()->accessibleName(), QBLocalized(Pane::kSpreadKey));
    pane->setupConversation(bobWith(kCarol));
    EXPECT_FALSE(pane->isSidebarPlaced());
    EXPECT_TRUE(pane->sidebarSplitBtn()->isVisible());
    EXPECT_EQ(sidebar()->peers.size(), 2) << "a folded sidebar still follows the chat";

    // A pane made later (a restart) opens folded too.
    Pane later(environment);
    Pane::Sidebars sidebars;
    sidebars.makePersonSidebar = [](QObject* owner) { return new NotingSidebar(owner); };
    sidebars.defaults = defaults;
    later.setSidebars(sidebars);
    later.view()->resize(700, 500);
    later.setupConversation(alice);
    EXPECT_FALSE(later.isSidebarPlaced());

    // The spread button brings it back and hides itself.
    QTest::mouseClick(pane->sidebarSplitBtn(), Qt::LeftButton);
    EXPECT_TRUE(pane->isSidebarPlaced());
    EXPECT_FALSE(pane->sidebarSplitBtn()->isVisible());
    EXPECT_FALSE(storedFolded());
}

// The pane fills a window that is not maximized up to its right edge: both buttons that fold and
// spread the sidebar lie inside the window, clear of its resize handles, at every width, and a
// click on the spread button's centre spreads the sidebar.
TEST_F(QBIMConversationContainerViewControllerTest, TheSidebarButtonsStayClearOfTheResizeBorder) {
    QBBaseWindow window;
    window.setContentView(pane->view());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const ConversationPtr alice = bobWith(kAlice);
    pane->setupConversation(alice);
    ASSERT_TRUE(sidebar());
    constexpr int kClear = 2;  // pixels between a button and the resize band
    const auto insideClear = [&](QWidget* button) {
        const QRect inWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
        const QRect clear = window.rect().marginsRemoved(
            QMargins(QBBaseWindow::kResizeMargin + kClear, QBBaseWindow::kResizeMargin + kClear,
                     QBBaseWindow::kResizeMargin + kClear, QBBaseWindow::kResizeMargin + kClear));
        return clear.contains(inWindow);
    };
    for (const int width : {560, 760, 1024, 1440}) {
        SCOPED_TRACE(width);
        window.resize(width, 600);
        QTRY_COMPARE(pane->view()->width(), width);
        ASSERT_FALSE(window.isMaximized());

        // Spread: the sidebar's fold button.
        pane->spreadSideBar();
        QTRY_VERIFY(sidebar()->foldBtn()->isVisible());
        EXPECT_TRUE(insideClear(sidebar()->foldBtn()));

        // Folded: the spread button, and a click on its centre brings the sidebar back.
        pane->foldSideBar();
        QBHoverImageButton* spread = pane->sidebarSplitBtn();
        QTRY_VERIFY(spread->isVisible());
        EXPECT_TRUE(insideClear(spread));
        const QPoint centre = spread->mapTo(&window, spread->rect().center());
        EXPECT_FALSE(QBBaseWindow::resizeEdgesAt(window.size(), centre))
            << "a press there would resize the window";
        QCoreApplication::processEvents();
        QBTest::saveSnapshot(&window, QStringLiteral("chat-sidebar-folded-%1").arg(width));
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(pane->isSidebarPlaced());
        EXPECT_FALSE(storedFolded());
    }
    // The pane outlives this window.
    pane->view()->setParent(nullptr);
}

TEST_F(QBIMConversationContainerViewControllerTest, EachKindOfChatKeepsOneSidebar) {
    const ConversationPtr first =
        seedGroup(QStringLiteral("g-one"), QStringLiteral("一组"), 0, QJsonArray{kAlice, kBob});
    const ConversationPtr second =
        seedGroup(QStringLiteral("g-two"), QStringLiteral("二组"), 0, QJsonArray{kCarol, kBob});
    ASSERT_TRUE(first && second);
    pane->setupConversation(first);
    QBIMBaseSidebarViewController* groupSidebar = pane->sidebarVC();
    ASSERT_TRUE(groupSidebar);
    EXPECT_EQ(pane->groupSidebarVC(), groupSidebar);
    pane->setupConversation(second);
    EXPECT_EQ(pane->sidebarVC(), groupSidebar) << "the same sidebar, handed the new group";
    EXPECT_EQ(groupSidebar->conversationModel(), second);
    EXPECT_TRUE(pane->isSidebarPlaced());

    pane->setupConversation(bobWith(kAlice));
    EXPECT_NE(pane->sidebarVC(), groupSidebar);
    EXPECT_EQ(pane->sidebarVC(), pane->personSidebarVC());
    EXPECT_FALSE(groupSidebar->view()->isVisible());
    EXPECT_TRUE(pane->isSidebarPlaced());

    pane->setupConversation(first);
    EXPECT_EQ(pane->sidebarVC(), groupSidebar);
    EXPECT_EQ(groupSidebarsMade, 1);
    EXPECT_EQ(personSidebarsMade, 1);

    // A removed conversation shows the blank page.
    first->setState(1);
    pane->setupConversation(first);
    EXPECT_FALSE(pane->isSidebarPlaced());
    EXPECT_EQ(pane->currentChatViewController(), nullptr);
}

TEST_F(QBIMConversationContainerViewControllerTest, TheBlankPageHasNoSidebarToUnfold) {
    struct Case {
        const char* what;
        bool dismissed;  // the group's conversation is removed, else no conversation at all
    };
    const Case cases[] = {{"no conversation", false}, {"a dismissed group", true}};
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConversationPtr group =
            seedGroup(QStringLiteral("g-blank-%1").arg(made++), QStringLiteral("旧组"), 0,
                      QJsonArray{kAlice, kBob});
        ASSERT_TRUE(group);
        group->setState(0);
        pane->setupConversation(group);
        ASSERT_TRUE(sidebar());
        // Folded away: the spread button stands for it.
        QTest::mouseClick(sidebar()->foldBtn(), Qt::LeftButton);
        ASSERT_TRUE(pane->sidebarSplitBtn()->isVisible());
        ASSERT_TRUE(storedFolded());

        if (c.dismissed) {
            group->setState(1);
            pane->setupConversation(group);
        } else {
            pane->setupConversation(nullptr);
        }
        EXPECT_EQ(pane->sidebarVC(), nullptr);
        EXPECT_FALSE(pane->sidebarSplitBtn()->isVisible());
        // Even a click that reaches the button brings nothing back.
        pane->clickSidebarSplitBtn();
        EXPECT_FALSE(pane->isSidebarPlaced());
        EXPECT_FALSE(pane->groupSidebarVC()->view()->isVisible());
        EXPECT_TRUE(storedFolded()) << "the blank page leaves the setting alone";

        // The next chat opens folded, as set.
        pane->setupConversation(bobWith(kAlice));
        EXPECT_FALSE(pane->isSidebarPlaced());
        EXPECT_TRUE(pane->sidebarSplitBtn()->isVisible());
        QTest::mouseClick(pane->sidebarSplitBtn(), Qt::LeftButton);
        EXPECT_EQ(pane->sidebarVC(), pane->personSidebarVC());
        EXPECT_TRUE(pane->isSidebarPlaced());
    }
}

TEST_F(QBIMConversationContainerViewControllerTest,
       AOneToOneTitleFollowsTheNameTheDirectoryBrings) {
    const auto nameFromDirectory = [this](const QString& address, const QString& name) {
        const auto data = b->data(kBob);
        // Stored off the main thread, as the directory sync stores.
        std::thread directory([data, address, name] {
            QBContactManager contacts(data->account(), data->contactContext());
            auto named = QBContactModel::contactWithEmail(address, QString());
            named->setIsCompanyUser(true);
            named->setEnterpriseUserName(name);
            contacts.updateEnterpriseContacts({named});
        });
        directory.join();
    };
    // Bob's engine knew alice only by her address when her first message came.
    sendToBob(kAlice, QStringLiteral("你好"));
    ASSERT_TRUE(eventually([&] { return bobsConversationWith(kAlice) != nullptr; }));
    pane->setupConversation(bobsConversationWith(kAlice));
    nameFromDirectory(kAlice, QStringLiteral("爱丽丝"));
    const QString named = QBLocalized(QBIMConversationContainerViewController::kPersonTitleKey)
                              .arg(QStringLiteral("爱丽丝"), kAlice);
    EXPECT_TRUE(eventually([&] { return pane->topView()->title() == named; }));

    // Once another chat is shown, the first person's names leave its title alone.
    pane->setupConversation(bobWith(kCarol));
    const QString carols = pane->topView()->title();
    nameFromDirectory(kAlice, QStringLiteral("艾丽斯"));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->topView()->title(), carols);
}
