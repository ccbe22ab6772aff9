/*
 * Drives the chat, client-state and notice calls of QBServerAPI against a test server and checks
 * both what is sent and what comes back. A shared table of calls is run twice: once on seeded data
 * to compare the recorded requests, and once against injected failures to compare the errors.
 * Further tests look at single replies in depth, including malformed ones, time-outs and log
 * output. Calls are asynchronous: a test starts one with a probe or through callFor, waits, and
 * only then reads the result. The fixture seeds the server before each test, and tests that need
 * other data seed it again.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <QJsonDocument>

#include <sstream>

#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "model/im/QBIMClientStateModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "server/QBEndpointTestOwner.h"
#include "server/QBStackFixture.h"

namespace {

// The peer's address: like the account's, "+", "&", an inner space and Chinese text all have
// to survive the form encoding.
const QString kChatPeer = QStringLiteral("peer+1&z y@例子.中国");
// The literal "%20" must arrive as three characters. That works only if the percent sign itself is
// escaped when the form is built; sent bare, it would decode to a space and the summary would
// change.
const QString kSummary = QStringLiteral("合并 记录 + & = %20");

// Data most tests start from. Raw text cannot refer to kOwner or kChatPeer, so the addresses are
// written out and must stay in step with them. Units differ: "server_time" and the client state's
// "ts" are in seconds, while the stamps of messages, conversations and notices are in
// milliseconds. Tests rely on details here, such as m2 coming from the peer, "hello" lying between
// m2 and m3, m3 quoting m1, m4 being the newest message, and n2 being newer than n1.
const char* const kChatSeed = R"({
  "server_time": 1700000000.5,
  "conversations": {"a+b&c d@例子.中国": [
    {"chat_type": 0, "peer_id": "peer+1&z y@例子.中国", "last_type": 1, "last_mid": "m3",
     "last_message": "三 = 3", "last_sender": "a+b&c d@例子.中国", "last_ts": 1700000000003,
     "deleted": false, "remove": false, "unread": 2, "top": false, "top_ts": 0, "mts": 1700000001000}]},
  "messages": [
    {"t": 0, "mid": "m1", "ts": 1700000000001,
     "b": {"t": 1, "f": "a+b&c d@例子.中国", "tt": 0, "to": "peer+1&z y@例子.中国", "p": {"c": "一 + 1"}}},
    {"t": 0, "mid": "m2", "ts": 1700000000002,
     "b": {"t": 1, "f": "peer+1&z y@例子.中国", "tt": 0, "to": "a+b&c d@例子.中国", "p": {"c": "二 & 2"}}},
    {"t": 0, "mid": "hello", "ts": 1700000000002.5,
     "b": {"t": 13, "f": "peer+1&z y@例子.中国", "tt": 0, "to": "a+b&c d@例子.中国", "p": {}}},
    {"t": 0, "mid": "m3", "ts": 1700000000003,
     "b": {"t": 1, "f": "a+b&c d@例子.中国", "tt": 0, "to": "peer+1&z y@例子.中国", "p": {"c": "三 = 3", "quote": "m1"}}},
    {"t": 0, "mid": "m4", "ts": 1700000000004,
     "b": {"t": 1, "f": "a+b&c d@例子.中国", "tt": 0, "to": "peer+1&z y@例子.中国", "p": {"c": "四"}}}],
  "histories": {"h1": {"chat_key": "k-1", "expire": 4102444800,
                       "users": [{"email": "a+b&c d@例子.中国", "name": "甲"}],
                       "messages": [{"t": 0, "mid": "m1", "ts": 1700000000001,
                                     "b": {"t": 1, "f": "a+b&c d@例子.中国", "tt": 0, "to": "peer+1&z y@例子.中国", "p": {"c": "一 + 1"}}}]}},
  "client_states": {"a+b&c d@例子.中国": [{"type": 3, "ts": 1700000000.25, "cid": "c-1"}]},
  "notices": [
    {"_id": "n1", "subject": "通知 一 + &", "content": "正文 = 1", "sender": "hr@例子.中国", "name": "人事",
     "reply": false, "ts": 1700000000000, "type": 1},
    {"_id": "n2", "subject": "通知 二", "content": "正文 2", "sender": "hr@例子.中国", "name": "人事",
     "reply": false, "ts": 1700000000100, "type": 1}]
})";

// Carries kOwner as its account while many table rows pass kOwnerGiven as the user. The two
// spellings differ, so a row expecting "e" as kOwnerGiven shows that the address comes from the
// argument and not from the conversation.
QBIMConversationModel singleConversation() {
    QBIMConversationModel conversation(kChatPeer, QBIMConversationType::Single);
    conversation.setAccountEmail(kOwner);
    return conversation;
}

// Builds a message from just the fields the calls under test read. Callers dereference the
// returned pointer within the call expression, so their handle is gone when that statement ends,
// before the reply is awaited.
std::shared_ptr<QBIMTextModel> textMessage(const QString& id, const QString& from,
                                           const QString& to, bool isSender,
                                           const QString& quoteId = {}) {
    auto message = QBIMDataModel::create<QBIMTextModel>();
    message->setMessageId(id);
    message->setFrom(from);
    message->setTo(to);
    message->setIsSender(isSender);
    message->setConversationType(QBIMConversationType::Single);
    message->setQuoteId(quoteId);
    return message;
}

// One endpoint call as the tables drive it.
struct ChatCall {
    // Label streamed into every assertion about the row, since all rows share the same assertion
    // lines.
    const char* name;
    const char* method;
    // As the stand-in records it: no leading slash.
    const char* path;
    // Keys besides the device keys.
    QJsonObject keys;
    // The common keys (with "_LOCALE_") rather than the notice calls' "d" and "p" alone.
    bool common;
    // Whether the call tests "result" (otherwise a refused reply still succeeds).
    bool tested;
    // Starts the call and returns without waiting; the outcome lands in the probe. The API is a
    // parameter, so a row does not depend on a fixture and the table can be built by a free
    // function.
    std::function<void(QBServerAPI&, const QBStackFixture::ProbePtr&)> call;
};

// One row per call variant, used by both the request table and the failure table, so a new row is
// covered by both at once. "common" decides which accompanying keys are expected, and "tested"
// decides whether a refusal must count as a failure. A wrong "tested" value therefore passes the
// request table and shows up only in the failure table.
QList<ChatCall> chatCalls() {
    using P = QBStackFixture::ProbePtr;
    // The rows capture these helpers by value because the std::function objects outlive this
    // function; capturing by reference would leave them pointing at dead locals.
    const auto fail = [](const P& p) { return QBStackFixture::failInto(p); };
    const auto succeed = [](const P& p) { return QBStackFixture::succeed(p); };
    return {
        {"conversation list", "POST", "chat/get_chats",
         QJsonObject{{"e", kOwner}, {"ts", "1700000000999"}}, true, false,
         [=](QBServerAPI& api, const P& p) {
             // The user goes in as kOwnerGiven but "e" is expected as kOwner, so this call
             // rewrites the address before sending it. Pin, delete, chat log, reset, recall and
             // the notice calls send it as given. The difference belongs to each call and the rows
             // pin it down.
             api.getConversationListForUser(kOwnerGiven, 1700000000999.0, succeed(p), fail(p));
         }},
        {"conversation list from a round time", "POST", "chat/get_chats",
         QJsonObject{{"e", kOwner}, {"ts", "1700000000000"}}, true, false,
         [=](QBServerAPI& api, const P& p) {
             // A double this round can be printed in exponent form, such as 1.7e+12, by general
             // number formatting. The row demands all thirteen digits as plain text.
             api.getConversationListForUser(kOwnerGiven, 1700000000000.0, succeed(p), fail(p));
         }},
        {"pin", "POST", "chat/set_top",
         QJsonObject{{"e", kOwnerGiven}, {"type", "0"}, {"pid", kChatPeer}, {"op", "1"}}, true,
         false,
         [=](QBServerAPI& api, const P& p) {
             // The flag becomes "op" with the text "1"; the unpin row below expects "0", so the
             // key is sent in both directions and not dropped for false.
             api.setTop(true, singleConversation(), kOwnerGiven, succeed(p), fail(p));
         }},
        {"unpin", "POST", "chat/set_top",
         QJsonObject{{"e", kOwnerGiven}, {"type", "0"}, {"pid", kChatPeer}, {"op", "0"}}, true,
         false,
         [=](QBServerAPI& api, const P& p) {
             api.setTop(false, singleConversation(), kOwnerGiven, succeed(p), fail(p));
         }},
        {"delete", "POST", "chat/delete_chat",
         QJsonObject{{"e", kOwnerGiven}, {"type", "0"}, {"pid", kChatPeer}}, true, false,
         [=](QBServerAPI& api, const P& p) {
             api.deleteConversation(singleConversation(), kOwnerGiven, succeed(p), fail(p));
         }},
        {"chat log", "POST", "chat/fetch_chat_log",
         QJsonObject{{"e", kOwnerGiven},
                     {"type", "0"},
                     {"pid", kChatPeer},
                     {"msg_max_ts", "1700000000004"},
                     {"msg_count", "10"},
                     {"msg_ts_order", "1"}},
         true, true,
         [=](QBServerAPI& api, const P& p) {
             // The stamp and the count travel as plain decimal text. "msg_ts_order" has no
             // matching argument here, so the call adds it by itself.
             api.getChatLogWithConversation(singleConversation(), kOwnerGiven, 1700000000004.0, 10,
                                            succeed(p), fail(p));
         }},
        {"reset one", "POST", "chat/chat_reset",
         QJsonObject{{"e", kOwnerGiven}, {"type", "0"}, {"pid", kChatPeer}}, true, false,
         [=](QBServerAPI& api, const P& p) {
             // The conversation lives only until this lambda returns, which is before the probe is
             // awaited. The call gets a raw pointer and so must take what it needs from it
             // straight away, not in its reply handler.
             const QBIMConversationModel conversation = singleConversation();
             api.resetUnreadCountWithConversation(&conversation, kOwnerGiven, succeed(p), fail(p));
         }},
        {"reset all", "POST", "chat/chat_reset", QJsonObject{{"e", kOwnerGiven}}, true, false,
         [=](QBServerAPI& api, const P& p) {
             // Null stands for all conversations: the request then carries neither "type" nor
             // "pid", only the user.
             api.resetUnreadCountWithConversation(nullptr, kOwnerGiven, succeed(p), fail(p));
         }},
        {"recall", "POST", "chat/chat_recall",
         QJsonObject{{"e", kOwnerGiven}, {"type", "0"}, {"pid", kChatPeer}, {"mid", "m1"}}, true,
         true,
         [=](QBServerAPI& api, const P& p) {
             // The message id goes out as "mid" and the conversation is named by the peer. Being
             // sent by kOwner matters, as the server refuses to recall someone else's message.
             api.recallMessage(*textMessage("m1", kOwner, kChatPeer, true), kOwnerGiven, succeed(p),
                               fail(p));
         }},
        {"client state", "POST", "user/get_mail_state", QJsonObject{{"e", kOwner}}, true, true,
         [=](QBServerAPI& api, const P& p) {
             api.getClientStateWithEmail(kOwnerGiven, succeed(p), fail(p));
         }},
        {"message by quote", "POST", "chat/get_message",
         QJsonObject{{"e", kOwner}, {"type", "0"}, {"pid", kChatPeer}, {"mid", "m1"}}, true, true,
         [=](QBServerAPI& api, const P& p) {
             // The message is m3 but quotes m1, and "mid" is expected to be m1: a quote id takes
             // precedence over the message's own id. As the account is the sender, "pid" comes
             // from the "to" address.
             api.getChatMessage(*textMessage("m3", kOwner, kChatPeer, true, "m1"), kOwnerGiven,
                                succeed(p), fail(p));
         }},
        {"message by id, received", "POST", "chat/get_message",
         QJsonObject{{"e", kOwner}, {"type", "0"}, {"pid", kChatPeer}, {"mid", "m2"}}, true, true,
         [=](QBServerAPI& api, const P& p) {
             // With no quote id the message's own id is asked for. The message is incoming, so the
             // peer is its "from" address; taking "to" here would send the account itself as
             // "pid".
             api.getChatMessage(*textMessage("m2", kChatPeer, kOwner, false), kOwnerGiven,
                                succeed(p), fail(p));
         }},
        {"create history", "POST", "chat/create_history",
         QJsonObject{{"e", kOwner}, {"pid", kChatPeer}, {"m", "m1,m2"}, {"s", kSummary}}, true,
         true,
         [=](QBServerAPI& api, const P& p) {
             // The ids are passed as one string already joined by commas and go out unchanged in
             // "m". Summary, ids, user and peer are all strings, so swapped arguments would still
             // compile; the distinct values in the keys reveal a mix-up.
             api.getChatCreateHistory(kSummary, QStringLiteral("m1,m2"), kOwnerGiven, kChatPeer,
                                      succeed(p), fail(p));
         }},
        {"history", "POST", "chat/get_history",
         QJsonObject{{"e", kOwner}, {"pid", kChatPeer}, {"id", "h1"}}, true, true,
         [=](QBServerAPI& api, const P& p) {
             api.getChatHistory(QStringLiteral("h1"), kOwnerGiven, kChatPeer, succeed(p), fail(p));
         }},
        {"notices", "GET", "chat/get_notice", QJsonObject{{"skip", "1"}, {"e", kOwnerGiven}}, false,
         true,
         [=](QBServerAPI& api, const P& p) {
             // Notice calls are GETs, so these keys travel in the query, and the number to skip
             // becomes the text "1".
             api.getPublicNoticeServicesWithSkip(1, kOwnerGiven, succeed(p), fail(p));
         }},
        {"read one notice", "GET", "chat/read_notice",
         QJsonObject{{"id", "n1"}, {"e", kOwnerGiven}}, false, true,
         [=](QBServerAPI& api, const P& p) {
             api.readPublicNoticeServicesWithID(QStringLiteral("n1"), kOwnerGiven, succeed(p),
                                                fail(p));
         }},
        {"read all notices", "GET", "chat/read_notice", QJsonObject{{"e", kOwnerGiven}}, false,
         true,
         [=](QBServerAPI& api, const P& p) {
             // Without an id the "id" key is left out altogether, which is how the read-all
             // variant differs on the wire from reading one notice.
             api.readPublicNoticeServicesWithID(QString(), kOwnerGiven, succeed(p), fail(p));
         }},
    };
}

// Splits the table between the two suites by path: "chat/get_notice" and "chat/read_notice" match.
// A new notice call whose path lacks the word would land in the chat suite.
bool isNotice(const ChatCall& c) {
    return QByteArray(c.path).contains("notice");
}

class QBChatEndpointsTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        // Tests that call resetStack again replace this data; they do not add to it.
        resetStack(json(kChatSeed));
    }

    // Runs the rows of one kind and checks for each that it succeeded, that the callback came on
    // the main thread, and that the recorded request has the expected method, path and keys.
    void runRequestTable(bool notices) {
        for (const ChatCall& c : chatCalls()) {
            if (isNotice(c) != notices) {
                continue;
            }
            // Seeded afresh for each row because rows such as delete, recall and read change the
            // server's data, and a later row should not depend on what an earlier one did.
            resetStack(json(kChatSeed));
            const ProbePtr p = probe();
            c.call(*api, p);
            // ASSERT leaves only this helper. The remaining rows are skipped, but the test that
            // called it carries on with its own next statement.
            ASSERT_TRUE(wait(p)) << c.name;
            EXPECT_TRUE(p->succeeded) << c.name << ": " << p->error.description().toStdString();
            EXPECT_TRUE(p->onMainThread) << c.name;
            // Looks at the most recent request, so it has to come after the wait and before
            // anything else is sent.
            expectLastRequest(c.name, c.method, c.path, c.keys, c.common);
        }
    }

    // Defined further down, after the failure modes its body loops over.
    void runFailureTable(bool notices);
};

using QBNoticeEndpointsTest = QBChatEndpointsTest;

TEST_F(QBChatEndpointsTest, RequestsCarryTheirKeys) {
    runRequestTable(false);
}

TEST_F(QBNoticeEndpointsTest, RequestsAreGetsWithTheDeviceKeysInTheQuery) {
    runRequestTable(true);
    // This is the request of the last notice row, "read all notices", so the path checked next
    // depends on the order of the table. Adding a notice row for another path at the end would
    // break it.
    const QJsonObject recorded = lastRequest();
    EXPECT_TRUE(recorded["raw_path"].toString().startsWith(QStringLiteral("/chat/read_notice?")));
    EXPECT_FALSE(recorded["raw"].toString().contains(QStringLiteral("_LOCALE_")));
}

// One conversation as the server stores it, with the values the model should give for it. Fields
// that are copied straight through are compared with the element itself and need no column here.
struct ConversationCase {
    const char* name;
    const char* element;
    quint64 type;
    // 0 is a shown conversation, 1 a removed one. Either "deleted" or "remove" being true is
    // enough for 1.
    quint64 state;
    bool hasUnreadNotice;
    qint64 unreadCount;
    // The stamp counts only while "top" is true: the second case has "top_ts" 1500 but "top" false
    // and expects 0.
    double onTopTime;
    quint64 lastType;
    // In milliseconds, as the server sends it. The conversation's own lastMsgTime is in seconds,
    // so 1500 here is checked as 1.5 there.
    double lastTimeMs;
};

TEST_F(QBChatEndpointsTest, ConversationListMapsEveryField) {
    const ConversationCase cases[] = {
        {"shown, pinned",
         R"({"chat_type": 0, "peer_id": "x0@例子.中国", "last_type": 1, "last_mid": "mid-0", "last_message": "你好 +&=",
             "last_sender": "x0@例子.中国", "last_ts": 1700000000123, "deleted": false, "remove": false, "unread": 5,
             "top": true, "top_ts": 1700000000.75, "mts": 1700000002001})",
         0, 0, false, 5, 1700000000.75, 1, 1700000000123.0},
        {"removed wins over not deleted, notice unread",
         R"({"chat_type": 1, "peer_id": "x1", "last_type": 17, "last_mid": "mid-1", "last_message": "公告",
             "last_sender": "x0@例子.中国", "last_ts": 1500, "deleted": false, "remove": true, "unread": 0,
             "unread_notice": 3, "top": false, "top_ts": 1500, "mts": 1700000002002})",
         1, 1, true, 0, 0, 17, 1500},
        {"deleted, no unread notices",
         R"({"chat_type": 2, "peer_id": "x2", "last_type": 7, "last_mid": "mid-2", "last_message": "?",
             "last_sender": "app", "last_ts": 1700000000999.5, "deleted": true, "remove": false, "unread": 1,
             "unread_notice": 0, "top": false, "top_ts": 0, "mts": 1700000002003})",
         2, 1, false, 1, 0, 7, 1700000000999.5},
    };
    QJsonArray conversations;
    for (const ConversationCase& c : cases) {
        conversations.append(json(c.element));
    }
    // The list is filed under kOwner although the call below is given kOwnerGiven, so the rows are
    // found only if the address is rewritten on the way.
    resetStack(QJsonObject{{"server_time", 1700000000.5},
                           {"conversations", QJsonObject{{kOwner, conversations}}}});

    const auto response =
        callFor<std::tuple<QBGetConversationResponse>>([&](auto success, auto failure) {
            api->getConversationListForUser(kOwnerGiven, 0, success, failure);
        });
    const QBGetConversationResponse& list = std::get<0>(response);
    // Stamps of this size lose digits in single precision.
    EXPECT_EQ(list.maxTime(), 1700000002003.0);
    // The seed holds seconds and the response gives milliseconds: 1700000000.5 becomes
    // 1700000000500. The maximum checked above is the highest "mts" of the three elements, already
    // in milliseconds. A float near 1.7e12 moves in steps of 131072, so it could hold neither.
    EXPECT_EQ(list.serverTime(), 1700000000500.0);
    ASSERT_EQ(list.conversationList().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ConversationCase& c = cases[i];
        const QJsonObject element = json(c.element);
        const QBIMConversationModel& conversation =
            *list.conversationList()[static_cast<qsizetype>(i)];
        EXPECT_EQ(conversation.type(), c.type) << c.name;
        EXPECT_EQ(conversation.peerId(), element["peer_id"].toString()) << c.name;
        EXPECT_EQ(conversation.state(), c.state) << c.name;
        EXPECT_EQ(conversation.hasUnreadNotice(), c.hasUnreadNotice) << c.name;
        EXPECT_EQ(conversation.unreadCount(), c.unreadCount) << c.name;
        EXPECT_EQ(conversation.onTopTime(), c.onTopTime) << c.name;
        // The model keeps the address as the caller gave it, not the rewritten form that went out
        // in the request.
        EXPECT_EQ(conversation.accountEmail(), kOwnerGiven) << c.name;
        ASSERT_TRUE(conversation.lastMessage()) << c.name;
        const QBIMMessageModel& last = *conversation.lastMessage();
        // Type 7 is expected to come back as a text message, while the other types keep their
        // number.
        EXPECT_EQ(last.type(), c.lastType == 7 ? QBIMMessageType::Text : c.lastType) << c.name;
        EXPECT_EQ(last.messageId(), element["last_mid"].toString()) << c.name;
        EXPECT_EQ(last.from(), element["last_sender"].toString()) << c.name;
        EXPECT_EQ(last.timeInMilliseconds(), c.lastTimeMs) << c.name;
        EXPECT_EQ(conversation.lastMsgTime(), c.lastTimeMs / 1000.0) << c.name;
        // The list's preview text is the last message's short description, which need not equal
        // the raw "last_message"; the raw text is compared separately below, except for type 7.
        EXPECT_EQ(conversation.content(), last.shortDescription()) << c.name;
        if (c.lastType != 7) {
            EXPECT_EQ(last.content(), element["last_message"].toString()) << c.name;
        }
    }
}

// The wording of a shake depends on who sent it, so the content check shows that the sender was
// settled before the preview was made. Case is ignored here, whereas the chat log compares
// addresses exactly.
TEST_F(QBChatEndpointsTest, ALastMessageKnowsWhetherTheAccountSentIt) {
    struct Case {
        const char* name;
        QString sender;
        bool isSender;
        QString content;
    };
    // The translated text has a placeholder for the name. Building the expectation from the same
    // translation keeps the test independent of the language it runs in.
    const QString shake = QBLocalized(QStringLiteral("JitterAMessage"));
    const QString you = shake.arg(QBLocalized(QStringLiteral("You")));
    const Case cases[] = {
        {"the peer's shake", kChatPeer, false, shake.arg(kChatPeer)},
        {"one's own shake", kOwner, true, you},
        {"one's own, in another case", kOwner.toUpper(), true, you},
    };
    QJsonArray conversations;
    int n = 0;
    for (const Case& c : cases) {
        // Braced initialisers are evaluated left to right, so n++ in "peer_id" takes effect before
        // "last_mid" and "mts" read n. The first element gets x0, mid-1 and an "mts" ending in
        // 2001; each later one gets its own ids and a higher stamp.
        conversations.append(QJsonObject{{"chat_type", 0},
                                         {"peer_id", QStringLiteral("x%1@例子.中国").arg(n++)},
                                         {"last_type", 14},
                                         {"last_mid", QStringLiteral("mid-%1").arg(n)},
                                         {"last_message", ""},
                                         {"last_sender", c.sender},
                                         {"last_ts", 1700000000123.0},
                                         {"mts", 1700000002000.0 + n}});
    }
    resetStack(QJsonObject{{"conversations", QJsonObject{{kOwner, conversations}}}});
    const auto response =
        callFor<std::tuple<QBGetConversationResponse>>([&](auto success, auto failure) {
            api->getConversationListForUser(kOwnerGiven, 0, success, failure);
        });
    const auto& list = std::get<0>(response).conversationList();
    ASSERT_EQ(list.size(), static_cast<qsizetype>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QBIMConversationModel& conversation = *list[static_cast<qsizetype>(i)];
        ASSERT_TRUE(conversation.lastMessage()) << c.name;
        EXPECT_EQ(conversation.lastMessage()->isSender(), c.isSender) << c.name;
        EXPECT_EQ(conversation.content(), c.content) << c.name;
    }
}

TEST_F(QBChatEndpointsTest, ALastMessageFromTheServerNeverSetsALocalPath) {
    // A file's stored form as a broken or hostile server could send it: a local path (and an
    // upload and a finished transfer) that would have the client open or upload that file.
    const QJsonObject file{{"name", "report.pdf"},
                           {"checksum", "900150983cd24fb0d6963f7d28e17f72"},
                           {"url", "smallfile/900150983cd24fb0d6963f7d28e17f72"},
                           {"size", 1048576},
                           {"transferState", 2},
                           {"localPath", "/home/someone/.ssh/id_rsa"},
                           {"uploadId", "upload-1"},
                           {"isUpload", true}};
    // A voice message has a stored form of its own with a local path too, here a relative one, so
    // both kinds have to drop it.
    const QJsonObject voice{{"seconds", 3.5}, {"localPath", "../../../.ssh/id_rsa"}};
    QJsonArray conversations;
    int n = 0;
    // Type 4 has to read as a file and type 3 as a voice message. The stored form is passed as
    // JSON text inside a string, so it is parsed a second time when the message is built.
    for (const auto& [type, stored] : {std::pair{4, file}, std::pair{3, voice}}) {
        conversations.append(
            QJsonObject{{"chat_type", 0},
                        {"peer_id", QStringLiteral("x%1@例子.中国").arg(n++)},
                        {"last_type", type},
                        {"last_mid", "c1b2c3d4e5f60718293a4b5c6d7e8f90"},
                        {"last_message",
                         QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))},
                        {"last_sender", kChatPeer},
                        {"last_ts", 1700000000123.0},
                        {"mts", 1700000002000.0 + n}});
    }
    resetStack(QJsonObject{{"conversations", QJsonObject{{kOwner, conversations}}}});
    const auto response =
        callFor<std::tuple<QBGetConversationResponse>>([&](auto success, auto failure) {
            api->getConversationListForUser(kOwner, 0, success, failure);
        });
    const auto& list = std::get<0>(response).conversationList();
    ASSERT_EQ(list.size(), 2);

    // The cast gives null if the type did not lead to a file model, so the assertion must come
    // before the fields are read.
    const auto last = std::dynamic_pointer_cast<QBIMFileModel>(list[0]->lastMessage());
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->localPath().isEmpty()) << last->localPath().toStdString();
    EXPECT_TRUE(last->uploadId().isEmpty());
    EXPECT_FALSE(last->isUpload());
    EXPECT_EQ(last->transferState(), QBIMFileTransferState::Idle);
    // What the message is stays.
    EXPECT_EQ(last->name(), QStringLiteral("report.pdf"));
    EXPECT_EQ(last->size(), 1048576u);
    EXPECT_EQ(last->url(), file["url"].toString());
    // The content is checked besides the field itself, since a path cleared from the model could
    // still linger in the message's stored text.
    EXPECT_FALSE(last->content().contains(QStringLiteral("id_rsa")));

    const auto lastVoice = std::dynamic_pointer_cast<QBIMVoiceModel>(list[1]->lastMessage());
    ASSERT_TRUE(lastVoice);
    EXPECT_TRUE(lastVoice->localPath().isEmpty()) << lastVoice->localPath().toStdString();
    EXPECT_FLOAT_EQ(lastVoice->seconds(), 3.5f);
}

// A whole reply body with the stamps and the number of conversations expected from it. Zero is
// what a missing or unreadable stamp reads as.
struct OddReplyCase {
    const char* name;
    const char* reply;
    double maxTime;
    double serverTime;
    qsizetype conversations;
};

// This call does not test "result", so even a refusal succeeds with an empty list. A stamp given
// as text is still read, an array in its place gives 0, and elements that are not objects are
// skipped: of 1, "x", null and one object, one conversation remains.
TEST_F(QBChatEndpointsTest, ConversationListReadsOddRepliesLeniently) {
    const OddReplyCase cases[] = {
        {"refused, still untested", R"({"result": false, "code": 7, "error": "x"})", 0, 0, 0},
        {"no data, no stamps", R"({"result": true})", 0, 0, 0},
        {"wrong types",
         R"({"result": true, "data": "list", "max_ts": "1700000000999", "sys_time": [1]})",
         1700000000999.0, 0, 0},
        {"elements that are not objects",
         R"({"result": true, "data": [1, "x", null, {"peer_id": "p"}]})", 0, 0, 1},
    };
    for (const OddReplyCase& c : cases) {
        // Drops the reply injected for the previous row, as every row answers the same path.
        clearBehaviors();
        replyWith(QStringLiteral("chat/get_chats"), c.reply);
        const auto response =
            callFor<std::tuple<QBGetConversationResponse>>([&](auto success, auto failure) {
                api->getConversationListForUser(kOwner, 0, success, failure);
            });
        const QBGetConversationResponse& list = std::get<0>(response);
        EXPECT_EQ(list.maxTime(), c.maxTime) << c.name;
        EXPECT_EQ(list.serverTime(), c.serverTime) << c.name;
        EXPECT_EQ(list.conversationList().size(), c.conversations) << c.name;
    }
}

// Numbers and flags may arrive as text: "1", "2" and "12.5" are converted, and "true" counts as
// deleted. It does not work the other way round, so the number 7 as "peer_id" gives an empty
// address. "top" as 1 counts as set, or "top_ts" would read as 0. The element is kept in spite of
// its bad fields.
TEST_F(QBChatEndpointsTest, ConversationElementOfWrongTypesReadsLeniently) {
    replyWith(
        QStringLiteral("chat/get_chats"),
        R"({"data": [{"chat_type": "1", "peer_id": 7, "last_type": "x", "last_ts": "1500", "deleted": "true",
                            "unread": "2", "unread_notice": "0", "top": 1, "top_ts": "12.5"}]})");
    const auto response =
        callFor<std::tuple<QBGetConversationResponse>>([&](auto success, auto failure) {
            api->getConversationListForUser(kOwner, 0, success, failure);
        });
    ASSERT_EQ(std::get<0>(response).conversationList().size(), 1);
    const QBIMConversationModel& conversation = *std::get<0>(response).conversationList().first();
    EXPECT_EQ(conversation.type(), 1u);
    EXPECT_TRUE(conversation.peerId().isEmpty());
    EXPECT_EQ(conversation.state(), QBIMConversationState::Removed);
    EXPECT_EQ(conversation.unreadCount(), 2);
    EXPECT_FALSE(conversation.hasUnreadNotice());
    EXPECT_EQ(conversation.onTopTime(), 12.5);
    // "last_ts" is the text "1500" in milliseconds, giving 1.5 seconds.
    EXPECT_EQ(conversation.lastMsgTime(), 1.5);
}

// Asks for up to ten messages before m4's stamp. Of the five seeded ones three are left, in
// ascending time, with the sender judged against the conversation's account.
TEST_F(QBChatEndpointsTest, ChatLogIsOldestFirstAndKnowsItsOwnMessages) {
    const auto result = callFor<std::tuple<QList<std::shared_ptr<QBIMMessageModel>>>>(
        [&](auto success, auto failure) {
            api->getChatLogWithConversation(singleConversation(), kOwnerGiven, 1700000000004.0, 10,
                                            success, failure);
        });
    const QList<std::shared_ptr<QBIMMessageModel>>& messages = std::get<0>(result);
    struct Expected {
        const char* id;
        bool isSender;
        double timeMs;
        const char* content;
    };
    // The hello in between is no message; m4 lies at the exclusive bound.
    const Expected expected[] = {
        {"m1", true, 1700000000001.0, "一 + 1"},
        {"m2", false, 1700000000002.0, "二 & 2"},
        {"m3", true, 1700000000003.0, "三 = 3"},
    };
    // Asserted before the loop, which indexes the list by the expected rows and would run past its
    // end if messages were missing.
    ASSERT_EQ(messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const QBIMMessageModel& message = *messages[static_cast<qsizetype>(i)];
        EXPECT_EQ(message.messageId().toStdString(), expected[i].id);
        EXPECT_EQ(message.isSender(), expected[i].isSender) << expected[i].id;
        EXPECT_EQ(message.timeInMilliseconds(), expected[i].timeMs) << expected[i].id;
        EXPECT_EQ(message.content(), QString::fromUtf8(expected[i].content)) << expected[i].id;
        EXPECT_EQ(message.type(), QBIMMessageType::Text) << expected[i].id;
    }
    // The quote id comes from "quote" inside the payload "p", not from the outer message.
    EXPECT_EQ(messages[2]->quoteId(), QStringLiteral("m1"));
}

// Two addresses could identify the account: the one in the conversation and the one passed as the
// user. Each row sets both and says whether m1, written by kOwner, counts as the account's own.
struct SenderCase {
    const char* name;
    QString account;
    QString user;
    bool isSender;
};

// The conversation's account decides when it is set: the first row fails to match although the
// user is exactly kOwner. Without an account the user argument is used, also compared exactly, so
// kOwnerGiven does not match.
TEST_F(QBChatEndpointsTest, ChatLogComparesTheAccountAddressExactly) {
    const SenderCase cases[] = {
        {"account in another case", QStringLiteral("A+B&C D@例子.中国"), kOwner, false},
        {"no account: the user", QString(), kOwner, true},
        {"no account, user as given", QString(), kOwnerGiven, false},
    };
    for (const SenderCase& c : cases) {
        QBIMConversationModel conversation = singleConversation();
        conversation.setAccountEmail(c.account);
        const auto result = callFor<std::tuple<QList<std::shared_ptr<QBIMMessageModel>>>>(
            [&](auto success, auto failure) {
                // The bound is exclusive, so 1700000000002 leaves only m1, stamped 1700000000001.
                // That gives a single message with a known sender to judge.
                api->getChatLogWithConversation(conversation, c.user, 1700000000002.0, 10, success,
                                                failure);
            });
        ASSERT_EQ(std::get<0>(result).size(), 1) << c.name;
        EXPECT_EQ(std::get<0>(result).first()->isSender(), c.isSender) << c.name;
    }
}

struct OddLogCase {
    const char* name;
    const char* reply;
    qsizetype messages;
};

// This call does test "result", so the rows carry one that passes, and the last shows that the
// text "1" does too. Missing data or data that is not a list gives an empty log and not a failure.
TEST_F(QBChatEndpointsTest, ChatLogReadsOddRepliesLeniently) {
    const OddLogCase cases[] = {
        {"no data", R"({"result": true})", 0},
        {"data not a list", R"({"result": true, "data": {"mid": "a"}})", 0},
        {"odd elements",
         R"({"result": "1", "data": ["x", 3, {"t": 0, "mid": "a", "ts": 5, "b": {"t": 1, "f": 5}}]})",
         1},
    };
    for (const OddLogCase& c : cases) {
        clearBehaviors();
        replyWith(QStringLiteral("chat/fetch_chat_log"), c.reply);
        const auto result = callFor<std::tuple<QList<std::shared_ptr<QBIMMessageModel>>>>(
            [&](auto success, auto failure) {
                api->getChatLogWithConversation(singleConversation(), kOwner, 1, 10, success,
                                                failure);
            });
        ASSERT_EQ(std::get<0>(result).size(), c.messages) << c.name;
        if (c.messages == 1) {
            EXPECT_EQ(std::get<0>(result).first()->messageId(), QStringLiteral("a"));
            // The element's "f" is a number and does not read as an address, so the message is
            // kept but is not taken for the account's own.
            EXPECT_FALSE(std::get<0>(result).first()->isSender());
        }
    }
}

struct ClientStateCase {
    const char* name;
    const char* seed;
    bool hasState;
};

// Having no state is a success with a null pointer, not an error, so callers have to test the
// pointer. With several states the first in the list is taken, whatever the others hold.
TEST_F(QBChatEndpointsTest, ClientStateIsTheFirstStateOrNone) {
    const ClientStateCase cases[] = {
        {"two states",
         R"({"client_states": {"a+b&c d@例子.中国": [{"type": 3, "ts": 1700000000.25, "cid": "c-1"},
                                                                 {"type": 1, "ts": 1, "cid": "c-2"}]}})",
         true},
        {"none", R"({"client_states": {"a+b&c d@例子.中国": []}})", false},
    };
    for (const ClientStateCase& c : cases) {
        resetStack(json(c.seed));
        const auto result = callFor<std::tuple<std::shared_ptr<QBIMClientStateModel>>>(
            [&](auto success, auto failure) {
                api->getClientStateWithEmail(kOwnerGiven, success, failure);
            });
        const std::shared_ptr<QBIMClientStateModel>& state = std::get<0>(result);
        // Asserted so that a missing state stops the test; the check after it then merely skips
        // the rows where none is expected.
        ASSERT_EQ(state != nullptr, c.hasState) << c.name;
        if (state) {
            EXPECT_EQ(state->clientType(), 3u) << c.name;
            // "ts" is in seconds with a fraction: 1700000000.25 becomes 1700000000250 ms, so the
            // quarter second must survive the conversion.
            EXPECT_EQ(state->onlineDate().toMSecsSinceEpoch(), 1700000000250) << c.name;
            EXPECT_EQ(state->clientId(), QStringLiteral("c-1")) << c.name;
            EXPECT_EQ(state->status(), QBIMClientStatus::Online) << c.name;
        }
    }
}

struct OddStateCase {
    const char* name;
    const char* reply;
    bool hasState;
    // Compared only when a state is expected; in the rows without one it is just a filler.
    const char* clientId;
};

// Only the first element is considered: if it is not an object the result is null, even though a
// usable one follows. Type and stamp are read from text, but a numeric "cid" gives an empty id.
TEST_F(QBChatEndpointsTest, ClientStateReadsOddRepliesLeniently) {
    const OddStateCase cases[] = {
        {"data not a list", R"({"result": true, "data": {"type": 3}})", false, ""},
        {"first element not an object", R"({"result": true, "data": [5, {"type": 3}]})", false, ""},
        {"values as text",
         R"({"result": true, "data": [{"type": "3", "ts": "1700000000.25", "cid": 9}]})", true, ""},
    };
    for (const OddStateCase& c : cases) {
        clearBehaviors();
        replyWith(QStringLiteral("user/get_mail_state"), c.reply);
        const auto result = callFor<std::tuple<std::shared_ptr<QBIMClientStateModel>>>(
            [&](auto success, auto failure) {
                api->getClientStateWithEmail(kOwner, success, failure);
            });
        const std::shared_ptr<QBIMClientStateModel>& state = std::get<0>(result);
        ASSERT_EQ(state != nullptr, c.hasState) << c.name;
        if (state) {
            EXPECT_EQ(state->clientType(), 3u) << c.name;
            EXPECT_EQ(state->onlineDate().toMSecsSinceEpoch(), 1700000000250) << c.name;
            EXPECT_EQ(state->clientId(), QString::fromUtf8(c.clientId)) << c.name;
        }
    }
}

// These calls hand over the server's JSON object without building models, so the keys checked here
// are what callers see. A fetched message sits under "data", while history replies have their
// fields at the top level.
TEST_F(QBChatEndpointsTest, MessageHistoryAndNoticeRepliesArePassedOnRaw) {
    using Reply = std::tuple<QJsonObject>;
    const Reply message = callFor<Reply>([&](auto success, auto failure) {
        api->getChatMessage(*textMessage("m3", kOwner, kChatPeer, true, "m1"), kOwner, success,
                            failure);
    });
    EXPECT_EQ(std::get<0>(message)["data"].toObject()["mid"].toString(), QStringLiteral("m1"));
    EXPECT_EQ(
        std::get<0>(message)["data"].toObject()["b"].toObject()["p"].toObject()["c"].toString(),
        QStringLiteral("一 + 1"));

    // Success takes two arguments: the summary passed in, handed back unchanged, and the reply
    // with the id and key of the new history.
    const auto created = callFor<std::tuple<QString, QJsonObject>>([&](auto success, auto failure) {
        api->getChatCreateHistory(kSummary, QStringLiteral("m1,m2"), kOwner, kChatPeer, success,
                                  failure);
    });
    EXPECT_EQ(std::get<0>(created), kSummary);
    const QString historyId = std::get<1>(created)["history_id"].toString();
    EXPECT_FALSE(historyId.isEmpty());
    EXPECT_FALSE(std::get<1>(created)["chat_key"].toString().isEmpty());

    // Fetches the history just created, so it depends on the call above having finished. The same
    // key and both messages, m1 and m2, must come back.
    const Reply history = callFor<Reply>([&](auto success, auto failure) {
        api->getChatHistory(historyId, kOwner, kChatPeer, success, failure);
    });
    EXPECT_EQ(std::get<0>(history)["history_id"].toString(), historyId);
    EXPECT_EQ(std::get<0>(history)["chat_key"].toString(),
              std::get<1>(created)["chat_key"].toString());
    EXPECT_EQ(std::get<0>(history)["messages"].toArray().size(), 2);
    // The senders' names, keyed by address.
    EXPECT_TRUE(std::get<0>(history)["users"].toArray().first().toObject()[kOwner].isArray());

    // The seeded history has a known key and expiry, which the created one does not, so exact
    // values can be compared here.
    const Reply seeded = callFor<Reply>([&](auto success, auto failure) {
        api->getChatHistory(QStringLiteral("h1"), kOwner, kChatPeer, success, failure);
    });
    EXPECT_EQ(std::get<0>(seeded)["chat_key"].toString(), QStringLiteral("k-1"));
    EXPECT_EQ(std::get<0>(seeded)["expire"].toDouble(), 4102444800.0);
}

// The steps build on one another in the same server state: look at the page, mark one notice as
// read, then look again.
TEST_F(QBNoticeEndpointsTest, NoticePagesAndReadMarks) {
    using Reply = std::tuple<QJsonObject>;
    const Reply first = callFor<Reply>([&](auto success, auto failure) {
        api->getPublicNoticeServicesWithSkip(0, kOwnerGiven, success, failure);
    });
    const QJsonArray page = std::get<0>(first)["data"].toArray();
    ASSERT_EQ(page.size(), 2);
    // Newest first: n2 has the later stamp and leads, although the seed lists n1 first.
    EXPECT_EQ(page[0].toObject()["_id"].toString(), QStringLiteral("n2"));
    EXPECT_EQ(page[1].toObject()["subject"].toString(), QStringLiteral("通知 一 + &"));
    EXPECT_TRUE(page[1].toObject()["unread"].toBool());

    // The result is not used, but callFor has to see the reply before the next request, or the
    // page could be fetched before the mark is set.
    callFor<Reply>([&](auto success, auto failure) {
        api->readPublicNoticeServicesWithID(QStringLiteral("n1"), kOwnerGiven, success, failure);
    });
    // Skipping one passes over n2 and leaves n1, the notice just marked, so its flag has gone from
    // unread to read.
    const Reply skipped = callFor<Reply>([&](auto success, auto failure) {
        api->getPublicNoticeServicesWithSkip(1, kOwnerGiven, success, failure);
    });
    ASSERT_EQ(std::get<0>(skipped)["data"].toArray().size(), 1);
    EXPECT_FALSE(std::get<0>(skipped)["data"].toArray()[0].toObject()["unread"].toBool());
}

// One way a request can go wrong, with the error expected from it. Transport and format problems
// belong to the HTTP domain; a well-formed reply that refuses belongs to the mail API domain.
struct FailureMode {
    const char* name;
    const char* behavior;
    // Expected for calls that test "result"; untested calls take a refusal as success.
    bool refusal;
    const char* domain;
    // The HTTP status, the server's own code, or 0 when a refusal gives none. Replies that are not
    // a JSON object share -2.
    int code;
};

// Valid JSON is not enough: an array fails like plain text, as a reply has to be an object. In the
// last row the backslashes are JSON escapes, kept by the raw string, so the body sent is
// {"result": false}; it is still read as JSON although labelled text/json.
const FailureMode kFailureModes[] = {
    {"HTTP 500", R"({"mode": "fail"})", false, "com.quillbox.error.http", 500},
    {"not JSON", R"({"mode": "nonjson"})", false, "com.quillbox.error.http", -2},
    {"JSON array", R"({"mode": "nonjson", "body": "[1, 2]", "content_type": "application/json"})",
     false, "com.quillbox.error.http", -2},
    {"server error code", R"({"mode": "code", "code": 4242, "error": "拒绝 + &"})", true,
     "com.quillbox.error.mail-api", 4242},
    {"refused without a reason",
     R"({"mode": "nonjson", "body": "{\"result\": false}", "content_type": "text/json"})", true,
     "com.quillbox.error.mail-api", 0},
};

// Crosses each selected call with each failure mode. The expected outcome follows from both: with
// code 4242, "pin" still succeeds because it does not test "result", while "recall" fails; with
// HTTP 500 both fail.
void QBChatEndpointsTest::runFailureTable(bool notices) {
    for (const ChatCall& c : chatCalls()) {
        if (isNotice(c) != notices) {
            continue;
        }
        for (const FailureMode& mode : kFailureModes) {
            clearBehaviors();
            QJsonObject behavior = json(mode.behavior);
            // Limits the injected behaviour to the endpoint of this row; the table's path is used
            // as it stands, without a leading slash.
            behavior["path"] = QString::fromUtf8(c.path);
            addBehavior(behavior);
            const ProbePtr p = probe();
            c.call(*api, p);
            ASSERT_TRUE(wait(p)) << c.name << " / " << mode.name;
            EXPECT_TRUE(p->onMainThread) << c.name << " / " << mode.name;
            // A refusal is ignored only by calls that do not test "result". Success ends the
            // checks for this pair, as there is no error to look at.
            const bool succeeds = mode.refusal && !c.tested;
            EXPECT_EQ(p->succeeded, succeeds) << c.name << " / " << mode.name;
            if (succeeds) {
                continue;
            }
            EXPECT_FALSE(p->error.isNull()) << c.name << " / " << mode.name;
            EXPECT_EQ(p->error.domain().toStdString(), mode.domain) << c.name << " / " << mode.name;
            EXPECT_EQ(p->error.code(), mode.code) << c.name << " / " << mode.name;
            // Holds for the refusal without a reason as well, so there is some text to show even
            // when the server sent none.
            EXPECT_FALSE(p->error.text().isEmpty()) << c.name << " / " << mode.name;
            // The server's own words must stay available in the user info, with "+" and "&"
            // intact, apart from the text meant for display.
            if (mode.code == 4242) {
                EXPECT_EQ(p->error.userInfo().value(QStringLiteral("error")).toString(),
                          QStringLiteral("拒绝 + &"))
                    << c.name;
            }
        }
    }
}

TEST_F(QBChatEndpointsTest, FailuresAlwaysCarryAnError) {
    runFailureTable(false);
}

TEST_F(QBNoticeEndpointsTest, FailuresAlwaysCarryAnError) {
    runFailureTable(true);
}

TEST_F(QBChatEndpointsTest, ServerRefusalsReachTheFailureCallback) {
    // Only the sender may recall: the stand-in's own check, not an injected answer.
    const ProbePtr p = probe();
    // m2 was written by the peer, so the server itself turns the recall down. This covers the path
    // from a real refusal to the failure callback, with the server's code 1005 kept.
    api->recallMessage(
        *textMessage("m2", kChatPeer, kOwner, false), kOwner, [p] { markSuccess(p); }, failInto(p));
    ASSERT_TRUE(wait(p));
    ASSERT_FALSE(p->succeeded);
    EXPECT_EQ(p->error.domain(), QBServerTransport::kErrorDomain);
    EXPECT_EQ(p->error.code(), 1005);
}

TEST_F(QBChatEndpointsTest, TimeOutIsAFailure) {
    // Well below the two seconds by which the reply is held back, so the time-out comes first.
    api->setTimeoutMs(300);
    addBehavior(QJsonObject{{"path", "chat/get_chats"}, {"mode", "delay"}, {"seconds", 2}});
    const ProbePtr p = probe();
    api->getConversationListForUser(kOwner, 0, succeed(p), failInto(p));
    ASSERT_TRUE(wait(p));
    EXPECT_FALSE(p->succeeded);
    // The failure must have been reported once, not a second time through another path such as the
    // aborted request.
    EXPECT_EQ(p->calls, 1);
    EXPECT_EQ(p->error.domain(), QBServerAPI::kHttpErrorDomain);
    EXPECT_FALSE(p->error.text().isEmpty());
}

// Notice calls carry the device keys and the user in the query, so a logged URL would reveal them.
// Three calls are made with a sink listening: one that succeeds, one that gets an HTTP error and
// one that times out, as each may log differently.
TEST_F(QBNoticeEndpointsTest, NoLogLineCarriesTheQueryOrTheCredentials) {
    std::ostringstream lines;
    // The sink keeps a reference to the stream and does not own it, so it must be removed before
    // the stream goes out of scope.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    // Set to the lowest level so that the sink itself filters nothing out.
    sink->set_level(spdlog::level::trace);
    QBLog::addSink(sink);
    std::vector<ProbePtr> probes;
    // Waits for each call before the next, so the injected behaviours meet the calls they are
    // meant for. The probes are kept because their error texts are examined at the end.
    const auto run = [&](const std::function<void(const ProbePtr&)>& call) {
        probes.push_back(probe());
        call(probes.back());
        EXPECT_TRUE(wait(probes.back()));
    };
    run([&](const ProbePtr& p) {
        api->getPublicNoticeServicesWithSkip(0, kOwnerGiven, succeed(p), failInto(p));
    });
    // "once" confines the failure to a single reply.
    addBehavior(QJsonObject{{"path", "chat/read_notice"}, {"mode", "fail"}, {"once", true}});
    run([&](const ProbePtr& p) {
        api->readPublicNoticeServicesWithID(QStringLiteral("n1"), kOwnerGiven, succeed(p),
                                            failInto(p));
    });
    // Shortened only now, so the first two calls are not cut off by it.
    api->setTimeoutMs(300);
    addBehavior(QJsonObject{
        {"path", "chat/get_notice"}, {"mode", "delay"}, {"seconds", 2}, {"once", true}});
    run([&](const ProbePtr& p) {
        api->getPublicNoticeServicesWithSkip(3, kOwnerGiven, succeed(p), failInto(p));
    });
    // Removed before the text is read, so that nothing is added while it is searched.
    QBLog::removeSink(sink);

    const QString logged = QString::fromStdString(lines.str());
    // Covers plain and percent-encoded forms; "%E4%BE%8B" is the encoded first character of the
    // address's domain. The short fragments "?" and "e=" catch any query, but they also match
    // harmless text: a log line with "code=500" would fail this test.
    for (const QString& secret :
         {kDevicePassword, QString::fromLatin1(kDevicePassword.toUtf8().toPercentEncoding()),
          kDevice, QStringLiteral("?"), QStringLiteral("skip="), QStringLiteral("e="),
          QStringLiteral("例子"), QStringLiteral("%E4%BE%8B")}) {
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString() << " in:\n" << lines.str();
    }
    // The failures' error texts are shown and may be logged by callers: no URL in them either.
    for (const ProbePtr& p : probes) {
        // The successful call's probe is included as well. For the others, the device id or the
        // start of the query would show that the URL had ended up in the error text.
        EXPECT_FALSE(p->error.description().contains(kDevice))
            << p->error.description().toStdString();
        EXPECT_FALSE(p->error.description().contains(QStringLiteral("?d=")))
            << p->error.description().toStdString();
    }
}

}  // namespace
