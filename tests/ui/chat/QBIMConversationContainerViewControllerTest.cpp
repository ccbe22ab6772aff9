// The chat tab's right-hand pane over bob's engine: the open conversation's chat under its title,
// the kept chat views (the oldest made goes past the limit), nothing for no conversation, and the
// multi-select bar coming and going with multi-select mode.

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>

#include <memory>

#include "QBChatListTestWorld.h"
#include "foundation/QBReachabilityManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

class QBIMConversationContainerViewControllerTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        reachability = std::make_unique<QBReachabilityManager>(false);
        QBIMChatEnvironment environment;
        environment.data = b->data(kBob);
        environment.reachability = reachability.get();
        pane = std::make_unique<QBIMConversationContainerViewController>(environment);
        pane->view()->resize(600, 500);
        pane->view()->show();
    }

    void TearDown() override {
        pane.reset();
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    ConversationPtr bobWith(const QString& peer) { return b->conversationWith(kBob, peer); }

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

    // No conversation: an empty pane.
    pane->setupConversation(nullptr);
    EXPECT_EQ(pane->currentChatViewController(), nullptr);
    EXPECT_FALSE(pane->topView()->isVisible());
    EXPECT_TRUE(QBTest::accessibleTreeIsNamed(pane->view()));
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
        cell->selectBlock()();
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
