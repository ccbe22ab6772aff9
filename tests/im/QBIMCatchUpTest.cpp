// A client that was away catches up from the service's chat log: the broker keeps nothing for
// a new session, but the recorder kept every chat message, so the conversation sync brings the
// unread count and the chat-log page brings the messages, each stored once however often they
// are fetched or also arrive live.

#include <QDateTime>

#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMServiceFixture.h"
#include "im/QBIMTestNames.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"

namespace {

class QBIMCatchUpTest : public QBIMServiceFixture {
protected:
    // Sends a text from alice to bob and returns its id once the broker took it.
    QString sendToBob(QBIMTestEngine& a, const QString& text) {
        const auto o = outcome();
        const auto message =
            a.sender(kAlice)->sendText(text, a.conversationWith(kAlice, kBob), ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        return message ? message->messageId() : QString();
    }

    // What the conversation list does: merge the server's conversations.
    static bool syncConversations(QBIMTestEngine& engine, const QString& email) {
        const auto o = outcome();
        engine.data(email)->conversationMgr()->syncConversationsSuccess(ok(o), fail(o));
        return done(o);
    }

    // What an opened chat does: fetch the newest page of its chat log.
    static bool syncNewestPage(QBIMTestEngine& engine, const QString& email,
                               const QBIMConversationModel& conversation) {
        const auto o = outcome();
        const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        engine.data(email)->makeMessageManager().syncMessagesFromServerWithConversation(
            conversation, static_cast<qint64>(now), now + 24 * 3600, 10, ok(o), fail(o));
        return done(o);
    }
};

TEST_F(QBIMCatchUpTest, FiveMessagesSentWhileStoppedArriveOnceFromTheChatLog) {
    QBIMTestEngine* a = startEngine(QStringLiteral("device-a"), {kAlice});
    QBIMTestEngine* b = startEngine(QStringLiteral("device-b"), {kBob});
    ASSERT_TRUE(a && b);

    b->sdk->stop();
    ASSERT_TRUE(eventually([&] { return b->client.state() != QBIMClient::Connected; }));
    QStringList ids;
    for (int i = 1; i <= 5; ++i) {
        ids.append(sendToBob(*a, QStringLiteral("第 %1 条 while you were away").arg(i)));
    }
    ASSERT_TRUE(eventually([&] {
        for (const QString& id : ids) {
            if (!recorded(id)) {
                return false;
            }
        }
        return true;
    }));
    // Nothing reached bob while he was away.
    for (const QString& id : ids) {
        EXPECT_FALSE(b->row(kBob, id)) << id.toStdString();
    }

    b->sdk->run();
    ASSERT_TRUE(eventually([&] { return b->client.state() == QBIMClient::Connected; }));
    ASSERT_TRUE(syncConversations(*b, kBob));
    const auto conversation = b->storedConversation(kBob, kAlice);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->unreadCount(), 5);

    // A sixth arrives live now that bob is back; it is in the chat log as well.
    ids.append(sendToBob(*a, QStringLiteral("and one live")));
    ASSERT_TRUE(eventually([&] { return b->row(kBob, ids.last()) != nullptr; }));
    ASSERT_TRUE(eventually([&] { return recorded(ids.last()); }));

    // Fetched twice: every message is stored exactly once, with its text.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(syncNewestPage(*b, kBob, *conversation)) << round;
        for (int i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(b->rowCount(kBob, ids[i]), 1) << "message " << i << ", round " << round;
        }
    }
    for (int i = 0; i < 5; ++i) {
        const auto row = b->row(kBob, ids[i]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->content(), QStringLiteral("第 %1 条 while you were away").arg(i + 1));
        EXPECT_EQ(row->from(), kAlice);
        EXPECT_EQ(row->conversationId(), conversation->uid());
    }
}

}  // namespace
