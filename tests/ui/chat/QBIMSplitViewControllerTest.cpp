// The chat area over bob's engine: the chat view above the one input, the chat views kept for
// the last conversations (first made, first dropped), and the input's actions reaching the chat
// view shown when they run.

#include <gtest/gtest.h>

#include <QPointer>
#include <QSplitter>

#include <memory>

#include "QBChatListTestWorld.h"
#include "foundation/QBReachabilityManager.h"
#include "model/contacts/QBContactModel.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationInputViewController.h"
#include "ui/chat/QBIMSplitViewController.h"

namespace {

using Split = QBIMSplitViewController;

// Runs the split pane over the conversations of a chat-list test world and checks which chat view
// is shown, kept or dropped as conversations change. A test calls setupConversation() and then
// reads currentChatVC(), the chat shown, and chatVCs(), the kept views with the oldest made first.
// The one input below is shared by the chats, so its actions have to find the chat shown at the
// moment they run. The pane borrows its data and the reachability manager, so it is built after
// them and destroyed before them.
class QBIMSplitViewControllerTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        // Without this check a failed base SetUp would be followed by reading engine data that was
        // not set up.
        if (HasFatalFailure()) {
            return;
        }
        reachability = std::make_unique<QBReachabilityManager>(false);
        QBIMChatEnvironment environment;
        environment.data = b->data(kBob);
        environment.reachability = reachability.get();
        split = std::make_unique<Split>(environment);
        split->view()->resize(600, 520);
        split->view()->show();
    }

    void TearDown() override {
        // The pane holds a raw pointer to the reachability manager and works on the world's data,
        // so it goes before both.
        split.reset();
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    // The same number gives the same conversation again, which lets a test call peer(0) a second
    // time and compare it with what a chat view holds. Tests use separate number ranges to keep
    // their conversations apart.
    ConversationPtr peer(int i) {
        return b->data(kBob)->conversationMgr()->conversationForContact(
            QBContactModel::contactWithEmail(QStringLiteral("peer%1@example.com").arg(i),
                                             QStringLiteral("Peer %1").arg(i)));
    }

    std::unique_ptr<QBReachabilityManager> reachability;
    std::unique_ptr<Split> split;
};

TEST_F(QBIMSplitViewControllerTest, TheChatSitsAboveTheInputAndTakesTheRoomGained) {
    split->setupConversation(peer(0));
    QSplitter* splitter = split->splitView();
    EXPECT_EQ(splitter->orientation(), Qt::Vertical);
    EXPECT_EQ(splitter->widget(0), split->chatContainerVC()->view());
    EXPECT_EQ(splitter->widget(1), split->inputVC()->view());
    EXPECT_GE(split->inputVC()->view()->height(),
              QBIMConversationInputViewController::kMinimumHeight);
    // The window grows from 520 to 800 and the input's height must not change, so the extra 280
    // pixels go to the chat.
    const int inputHeight = split->inputVC()->view()->height();
    split->view()->resize(600, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(split->inputVC()->view()->height(), inputHeight);
    EXPECT_TRUE(split->currentChatVC()->view()->isVisible());
}

TEST_F(QBIMSplitViewControllerTest, TheFirstMadeChatViewGoesFirstEvenWhenShownAgain) {
    const ConversationPtr a = peer(100);
    const ConversationPtr bConversation = peer(101);
    split->setupConversation(a);
    QBIMChatViewController* aChat = split->currentChatVC();
    split->setupConversation(bConversation);
    split->setupConversation(a);
    EXPECT_EQ(split->currentChatVC(), aChat) << "kept, not made again";
    // Showing the chat already shown makes nothing new.
    split->setupConversation(a);
    EXPECT_EQ(split->chatVCs().size(), 2);

    // Two views are kept already and the loop makes kKeptChatViews - 1 more. That is one above the
    // limit, so exactly one view has to go.
    for (int i = 0; i < Split::kKeptChatViews - 1; ++i) {
        split->setupConversation(peer(i));
    }
    ASSERT_EQ(split->chatVCs().size(), Split::kKeptChatViews);
    // A went although it was shown after B: first made, first dropped.
    for (QBIMChatViewController* kept : split->chatVCs()) {
        EXPECT_NE(kept->conversation(), a);
    }
    // Showing A again did not move it behind B. Under a least-recently-used order B would have
    // gone and A would still be here.
    EXPECT_EQ(split->chatVCs().first()->conversation(), bConversation);
    // A has to be made afresh, which goes over the limit again. B is now the oldest and is
    // dropped, leaving peer(0) in front.
    split->setupConversation(a);
    EXPECT_NE(split->currentChatVC()->conversation(), nullptr);
    EXPECT_EQ(split->currentChatVC()->conversation(), a);
    EXPECT_EQ(split->chatVCs().first()->conversation(), peer(0)) << "B went next";
}

TEST_F(QBIMSplitViewControllerTest, ADeletedConversationTakesItsKeptChatViewWithIt) {
    // Looks through the kept views by conversation, so it tells whether a view is still kept
    // without touching one that may be gone.
    const auto keeps = [&](const ConversationPtr& conversation) {
        for (QBIMChatViewController* kept : split->chatVCs()) {
            if (kept->conversation() == conversation) {
                return true;
            }
        }
        return false;
    };
    const ConversationPtr deleted = peer(200);
    const ConversationPtr shown = peer(201);
    split->setupConversation(deleted);
    // A QPointer turns null when its object is destroyed. This tells a deleted view from one
    // merely taken off the list and still alive.
    const QPointer<QBIMChatViewController> deletedChat = split->currentChatVC();
    split->setupConversation(shown);
    ASSERT_TRUE(keeps(deleted));

    // Deleted from the list while another chat is shown: its view goes with it.
    bool removed = false;
    bobsConversations()->removeConversation(
        deleted, [&] { removed = true; }, [](const QBError&) {});
    // Both are waited for, as the view may go a little after the removal reports success.
    ASSERT_TRUE(eventually([&] { return removed && deletedChat.isNull(); }));
    EXPECT_FALSE(keeps(deleted));
    EXPECT_EQ(split->chatVCs().size(), 1);
    EXPECT_EQ(split->currentChatVC()->conversation(), shown);

    // Deleted while shown: it stays until the pane shows a conversation next.
    const QPointer<QBIMChatViewController> shownChat = split->currentChatVC();
    removed = false;
    bobsConversations()->removeConversation(
        shown, [&] { removed = true; }, [](const QBError&) {});
    ASSERT_TRUE(eventually([&] { return removed; }));
    // Gives a cleanup queued by the removal its chance to run, so the next line proves that the
    // shown chat is really left alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(split->currentChatVC(), shownChat.data());
    split->setupConversation(peer(202));
    // Checked right after the switch with no wait: the old view is destroyed within
    // setupConversation().
    EXPECT_TRUE(shownChat.isNull());
    EXPECT_FALSE(keeps(shown));
    EXPECT_EQ(split->chatVCs().size(), 1);
}

TEST_F(QBIMSplitViewControllerTest, CancellingMultiSelectActsOnTheChatShownThen) {
    split->setupConversation(peer(1));
    QBIMChatViewController* first = split->currentChatVC();
    first->setIsSelectMsg(true);
    // The chat's select mode and the input's bar are two separate states; the test sets both, as
    // the host would.
    split->inputVC()->showMergeView();
    // Leaving the chat ends its mode with the bar.
    split->setupConversation(peer(2));
    EXPECT_FALSE(first->isSelectMsg());
    EXPECT_FALSE(split->inputVC()->mergeView()->isVisible());
    QBIMChatViewController* second = split->currentChatVC();
    second->setIsSelectMsg(true);
    split->inputVC()->showMergeView();
    // Put back into the mode by hand while out of sight, as a decoy. A cancel bound to the chat
    // that first opened the bar would end this one's mode instead.
    first->setIsSelectMsg(true);
    // The bar's cancel reaches the chat shown now.
    split->inputVC()->mergeView()->dismissAction();
    EXPECT_FALSE(second->isSelectMsg());
    EXPECT_TRUE(first->isSelectMsg());
}

}  // namespace
