// Desktop notifications of received chat messages between two IM engines on the local service
// (app server, mosquitto, chat recorder), shown by a notification service of the tests' own on
// a private session bus (the ui/shell tests run under dbus-run-session). Engine a holds alice,
// engine b holds bob, whose notifications are watched.

#include <gtest/gtest.h>

#include <QDBusConnection>

#include <memory>

#include "QBFakeNotificationServer.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMServiceFixture.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "support/QBIMTestEngine.h"
#include "ui/shell/QBDBusNotificationTransport.h"
#include "ui/shell/QBMessageNotifier.h"
#include "ui/shell/QBNotificationManager.h"

namespace {

using ConversationPtr = QBMessageNotifier::ConversationPtr;
using MessagePtr = QBMessageNotifier::MessagePtr;

// Alice only ever sends from engine a and bob's data is looked up only on engine b, so the watched
// notifications belong to one account.
const QString kAlice = QStringLiteral("alice@example.com");
const QString kBob = QStringLiteral("bob@example.com");

class QBMessageNotifierTest : public QBIMServiceFixture {
protected:
    void SetUp() override {
        QBIMServiceFixture::SetUp();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run under dbus-run-session";
        // These capabilities shape what the tests see: with body-markup the text goes out escaped,
        // and with inline-reply the notification offers a reply action.
        server = QBFakeNotificationServer::make(
            QStringList{QStringLiteral("actions"), QStringLiteral("body"),
                        QStringLiteral("body-markup"), QStringLiteral("inline-reply")});
        ASSERT_TRUE(server->start());
        a = startEngine(QStringLiteral("device-a"), {kAlice});
        b = startEngine(QStringLiteral("device-b"), {kBob});
        ASSERT_TRUE(a && b);
        manager = std::make_unique<QBNotificationManager>(
            std::make_unique<QBDBusNotificationTransport>());
        manager->setShowMainWindowHandler([this] { ++windowShown; });
        // A local copy of the pointer, so the lambda captures the engine itself and not the
        // fixture. It looks bob's data up anew at each call.
        Engine* engine = b;
        notifier = std::make_unique<QBMessageNotifier>(*manager, b->center,
                                                       [engine] { return engine->data(kBob); });
        // Compared when the notifier asks, so a test can change visiblePeer between two messages.
        // While it is empty it matches no real address and no conversation counts as visible.
        notifier->setConversationVisibleHandler([this](const ConversationPtr& conversation) {
            return conversation->peerId() == visiblePeer;
        });
        notifier->setOpenConversationHandler(
            [this](const ConversationPtr& conversation) { opened << conversation; });
    }

    void TearDown() override {
        // Torn down against the order of construction: the notifier was given the manager and
        // engine b's center by reference, so it goes before both. The base fixture comes last.
        notifier.reset();
        manager.reset();
        server.reset();
        QBIMServiceFixture::TearDown();
    }

    using Engine = QBIMTestEngine;

    // Alice sends the text to bob; the message once bob's engine has announced it.
    MessagePtr aliceSends(const QString& text) {
        // Two waits are needed: the first for the send to succeed on alice's side, the second for
        // bob's engine to announce the message. Checks here are EXPECTs because the function
        // returns a value, so callers have to assert that the result is not null.
        const auto o = outcome();
        const MessagePtr message =
            a->sender(kAlice)->sendText(text, a->conversationWith(kAlice, kBob), ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        if (!message) {
            return nullptr;
        }
        const QString id = message->messageId();
        EXPECT_TRUE(eventually([&] { return b->announcedCount(id) > 0; }));
        return message;
    }

    // Waits for the n-th notification the server shows.
    QBFakeNotificationServer::Shown shownNumber(qsizetype n) {
        // n counts from 1, so shownNumber(2) waits for two entries and returns index 1. After a
        // timeout value() gives a default Shown instead of reading past the end, and the caller's
        // comparisons fail.
        EXPECT_TRUE(eventually([&] { return server->shown().size() >= n; }));
        return server->shown().value(n - 1);
    }

    QBFakeNotificationServer::Ptr server;
    std::unique_ptr<QBNotificationManager> manager;
    std::unique_ptr<QBMessageNotifier> notifier;
    // Plain pointers obtained from startEngine; this class does not delete them.
    Engine* a = nullptr;
    Engine* b = nullptr;
    QString visiblePeer;
    QList<ConversationPtr> opened;
    int windowShown = 0;
};

TEST_F(QBMessageNotifierTest, AReceivedMessageIsShownWithThePeerAsTitleAndItsTextEscaped) {
    // Holds tags and an ampersand, so text passed through as markup would differ from the expected
    // body.
    const MessagePtr message = aliceSends(QStringLiteral("<b>lunch</b> & <i>coffee</i>?"));
    ASSERT_TRUE(message);
    const auto shown = shownNumber(1);
    const ConversationPtr conversation = b->storedConversation(kBob, kAlice);
    ASSERT_TRUE(conversation && conversation->peer());
    EXPECT_EQ(shown.summary, conversation->peer()->peerName());
    // Without this check two empty names would compare equal and the title would pass.
    EXPECT_FALSE(shown.summary.isEmpty());
    EXPECT_EQ(shown.body,
              QStringLiteral("&lt;b&gt;lunch&lt;/b&gt; &amp; &lt;i&gt;coffee&lt;/i&gt;?"));
    EXPECT_TRUE(shown.actions.contains(QBNotificationManager::kInlineReplyAction));
    // The identifier joins the conversation's uid and the message id, so each message has a
    // notification of its own that can be withdrawn alone.
    EXPECT_EQ(manager->deliveredIdentifiers(), QStringList{QBMessageNotifier::identifierFor(
                                                   conversation->uid(), message->messageId())});
}

TEST_F(QBMessageNotifierTest, OwnMutedAndVisibleConversationsAreNotShown) {
    // Bob's own message to alice.
    const auto o = outcome();
    const MessagePtr own = b->sender(kBob)->sendText(
        QStringLiteral("mine"), b->conversationWith(kBob, kAlice), ok(o), fail(o));
    ASSERT_TRUE(done(o) && own);
    // Waiting for the announcement matters: without it the message might not have reached the
    // notifier yet, and an empty server would prove nothing.
    ASSERT_TRUE(eventually([&] { return b->announcedCount(own->messageId()) > 0; }));
    // Open on screen.
    visiblePeer = kAlice;
    // visiblePeer must stay set until aliceSends returns, since the handler reads it when the
    // message is announced.
    ASSERT_TRUE(aliceSends(QStringLiteral("seen")));
    visiblePeer.clear();
    // Muted.
    const ConversationPtr conversation = b->storedConversation(kBob, kAlice);
    ASSERT_TRUE(conversation);
    ASSERT_TRUE(b->data(kBob)->conversationMgr()->setDoNotRemind(true, conversation));
    ASSERT_TRUE(aliceSends(QStringLiteral("muted")));
    EXPECT_TRUE(server->shown().isEmpty());
    // Unmuted again: shown.
    ASSERT_TRUE(b->data(kBob)->conversationMgr()->setDoNotRemind(false, conversation));
    // Also a marker for the three messages before it: had one of them been shown, even late, body
    // 1 would not be "now" or the final count would exceed 1.
    ASSERT_TRUE(aliceSends(QStringLiteral("now")));
    EXPECT_EQ(shownNumber(1).body, QStringLiteral("now"));
    EXPECT_EQ(server->shown().size(), 1);
}

TEST_F(QBMessageNotifierTest, AClickOpensTheConversationAndBringsTheWindowUp) {
    ASSERT_TRUE(aliceSends(QStringLiteral("look")));
    const auto shown = shownNumber(1);
    server->invokeAction(shown.id, QBNotificationManager::kDefaultAction);
    ASSERT_TRUE(eventually([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first()->peerId(), kAlice);
    // Read without a wait, so the window handler must have run by the time the conversation has
    // been opened.
    EXPECT_EQ(windowShown, 1);
    EXPECT_TRUE(eventually([&] { return server->closed().contains(shown.id); }));
}

TEST_F(QBMessageNotifierTest, AnInlineReplyIsSentIntoTheConversationAndReachesThePeer) {
    ASSERT_TRUE(aliceSends(QStringLiteral("are you coming?")));
    const auto shown = shownNumber(1);
    // Non-Latin text and angle brackets have to arrive as typed: the escaping used for a shown
    // body must not touch a reply.
    const QString answer = QStringLiteral("在路上 <on my way>");
    server->reply(shown.id, answer);
    ASSERT_TRUE(eventually([&] {
        // The sender is compared too, so that only a message from bob counts, and null entries are
        // skipped.
        for (const MessagePtr& message : a->announced) {
            if (message && message->content() == answer && message->from() == kBob) {
                return true;
            }
        }
        return false;
    }));
    // A reply differs from a click here: it neither raises the window nor opens the conversation.
    EXPECT_EQ(windowShown, 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(QBMessageNotifierTest, ARecallWithdrawsTheMessagesNotification) {
    const MessagePtr kept = aliceSends(QStringLiteral("stays"));
    const MessagePtr recalled = aliceSends(QStringLiteral("oops"));
    ASSERT_TRUE(kept && recalled);
    // aliceSends waits for each announcement before the next send, so the first shown is "stays"
    // and the second "oops".
    const auto first = shownNumber(1);
    const auto second = shownNumber(2);
    const auto o = outcome();
    a->sender(kAlice)->recallMessage(recalled, a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    ASSERT_TRUE(eventually([&] { return server->closed().contains(second.id); }));
    // Checked only after the second one is seen closed, when the recall has demonstrably been
    // handled.
    EXPECT_FALSE(server->closed().contains(first.id));
    const ConversationPtr conversation = b->storedConversation(kBob, kAlice);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(manager->deliveredIdentifiers(), QStringList{QBMessageNotifier::identifierFor(
                                                   conversation->uid(), kept->messageId())});
}

}  // namespace
