#include <gtest/gtest.h>

#include "foundation/QBMainThread.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMTestNames.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMTextModel.h"
#include "server/QBStackFixture.h"
#include "storage/StorageTestDatabase.h"

namespace {

using MessagePtr = QBIMMessageManager::MessagePtr;
using Messages = QBIMMessageManager::Messages;

const QString kFetchPath = QStringLiteral("chat/fetch_chat_log");
const QString kGetMessagePath = QStringLiteral("chat/get_message");
const QString kRecallPath = QStringLiteral("chat/chat_recall");
// Both the fixture's conversation and the rows from textMessage carry this uid; if the two
// differed, seeded rows would not show up in stored() beside those of a page.
constexpr qint64 kConversationUid = 42;

// Message ids of the tests: 32 hex digits ending in the given number.
QString mid(int n) {
    // The number is written in base ten and padded with zeros: mid(10) is thirty zeros followed by
    // 10. Such ids hold no letters, so the manager's refusal of upper-case hex does not concern
    // them.
    return QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0'));
}

// A chat-log envelope of a text message between the owner and Bob.
QJsonObject envelope(const QString& id, qint64 ms, const QString& from, const QString& text,
                     bool recall = false) {
    // Bob is the target when the owner writes; anyone else, carol included, writes to the owner. A
    // test can thus present one message id under different senders.
    const QString to = from == kOwner ? kBob : kOwner;
    QJsonObject env{
        {"t", 0},
        {"mid", id},
        {"ts", ms},
        {"b", QJsonObject{
                  {"t", 1}, {"f", from}, {"tt", 0}, {"to", to}, {"p", QJsonObject{{"c", text}}}}}};
    // Ordinary entries leave the key out instead of carrying false.
    if (recall) {
        env.insert("recall", true);
    }
    return env;
}

// The entry has an id of its own and names the message it recalls in the payload, as rid. With two
// different ids a test can tell whether the entry itself was stored or its target was changed.
QJsonObject recallEnvelope(const QString& id, qint64 ms, const QString& from,
                           const QString& recalled) {
    return QJsonObject{{"t", 0},
                       {"mid", id},
                       {"ts", ms},
                       {"recall", true},
                       {"b", QJsonObject{{"t", 15},
                                         {"f", from},
                                         {"tt", 0},
                                         {"to", kOwner},
                                         {"p", QJsonObject{{"rid", recalled}}}}}};
}

// Takes seconds where envelope takes milliseconds: textMessage(mid(3), 3000, ...) and
// envelope(mid(3), 3000000, ...) stand for the same moment. Target and isSender follow from the
// sender, as they would in a chat between the owner and bob.
std::shared_ptr<QBIMTextModel> textMessage(const QString& id, double seconds, const QString& from,
                                           qint64 syncId = 0, const QString& text = {}) {
    auto message = QBIMDataModel::create<QBIMTextModel>();
    message->setMessageId(id);
    message->setTime(seconds);
    message->setFrom(from);
    message->setTo(from == kOwner ? kBob : kOwner);
    message->setConversationId(kConversationUid);
    message->setConversationType(QBIMConversationType::Single);
    message->setIsSender(from == kOwner);
    message->setSyncId(syncId);
    // An empty text is replaced by one made from the id, so mid(9) reads "text 09"; a message with
    // empty content cannot be made this way.
    message->setContent(text.isEmpty() ? QStringLiteral("text ") + id.right(2) : text);
    return message;
}

// What one call reported.
struct MessageCallOutcome {
    // Success and failure add to the same count, so a call that reports both ways shows 2.
    int calls = 0;
    bool succeeded = false;
    // Starts true and is combined with the thread of each callback, so a single one off the main
    // thread leaves it false for good.
    bool onMainThread = true;
    QBError error;
    MessagePtr message;
};
using MessageCallOutcomePtr = std::shared_ptr<MessageCallOutcome>;

// Holds one manager over one account and its table. Members are destroyed in reverse order of
// declaration, so the manager goes before the queue and the account it was built from.
class QBIMMessageManagerTest : public QBStackFixture {
protected:
    // Some tests call this again inside a loop to give each case its own start, so whatever is set
    // here has to bear being replaced in the middle of a test. The manager comes after the queue
    // because it is built on it.
    void SetUp() override {
        QBStackFixture::SetUp();
        account = std::make_shared<QBAccount>();
        account->setEmail(kOwner);
        queue = QBStorageTest::openAccountQueue(QStringLiteral("messagemanager"));
        ASSERT_TRUE(queue);
        manager = std::make_unique<QBIMMessageManager>(account, queue, *api);
        conversation = QBIMConversationModel(kBob, QBIMConversationType::Single);
        // The uid is set by hand to match the seeded rows; the fixture does not store the
        // conversation itself.
        conversation.setUid(kConversationUid);
        conversation.setAccountEmail(kOwner);
    }

    void seedMessages(const QJsonArray& messages) {
        seedStack(QJsonObject{{"messages", messages}});
    }

    // Static, like the callbacks built on it: they hold the outcome and nothing of the fixture, so
    // a late answer does not reach into a fixture that is gone.
    static void record(const MessageCallOutcomePtr& o, bool succeeded) {
        ++o->calls;
        o->succeeded = succeeded;
        o->onMainThread = o->onMainThread && QBMainThread::isMainThread();
    }
    static std::function<void()> onSuccess(const MessageCallOutcomePtr& o) {
        return [o] { record(o, true); };
    }
    static QBIMMessageManager::MessageSuccess onMessage(const MessageCallOutcomePtr& o) {
        return [o](const MessagePtr& message) {
            record(o, true);
            o->message = message;
        };
    }
    static QBIMMessageManager::Failure onFailure(const MessageCallOutcomePtr& o) {
        return [o](const QBError& error) {
            record(o, false);
            o->error = error;
        };
    }

    // Waits for the first answer, then for a moment in which a second one would have come
    // (a page merge, a round trip to the stand-in), and checks there was exactly one.
    void finish(const MessageCallOutcomePtr& o, const char* name) {
        ASSERT_TRUE(QBTest::waitUntil([o] { return o->calls > 0; }, kCallDeadline)) << name;
        const MessageCallOutcomePtr marker = std::make_shared<MessageCallOutcome>();
        // Looks up a record that does not exist, so a failure is the answer waited for; a success
        // would go to the null callback and let the wait run out. The lookup uses another path
        // than the requests the tests count, so those counts are not disturbed.
        manager->getChatHistory(QStringLiteral("none"), kBob, nullptr, onFailure(marker));
        ASSERT_TRUE(QBTest::waitUntil([marker] { return marker->calls > 0; }, kCallDeadline));
        EXPECT_EQ(o->calls, 1) << name;
        EXPECT_TRUE(o->onMainThread) << name;
    }

    // Returns before the answer is in; the caller passes the outcome to finish. The default date
    // lies far beyond the times of the test messages, so it cuts none of them off.
    MessageCallOutcomePtr syncPage(qint64 syncId, double maxDate = 4102444800.0,
                                   qint64 count = 10) {
        auto o = std::make_shared<MessageCallOutcome>();
        manager->syncMessagesFromServerWithConversation(conversation, syncId, maxDate, count,
                                                        onSuccess(o), onFailure(o));
        return o;
    }

    Messages stored() const {
        // The tests store far fewer than 100 rows, so this is the whole conversation. The expected
        // lists rely on rows coming oldest first.
        return manager->getLatestMessagesWithConversationId(kConversationUid, 100);
    }

    static QStringList idsOf(const Messages& messages) {
        QStringList ids;
        for (const MessagePtr& m : messages) {
            ids.append(m->messageId());
        }
        return ids;
    }

    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBDatabaseQueue> queue;
    std::unique_ptr<QBIMMessageManager> manager;
    QBIMConversationModel conversation;
};

// Server rows and stored rows come together in time order, each message id once; the page's
// time range takes the new stamp, rows outside it keep theirs.
TEST_F(QBIMMessageManagerTest, PageMergesServerAndStoredRowsByIdAndTime) {
    // The page covers 1000 to 5000 seconds. Of the stored rows, mid(9) at 500 lies before it,
    // mid(4) at 4000 lies inside it although the server does not send it, and mid(3) is on both
    // sides.
    seedMessages({envelope(mid(1), 1000000, kOwner, "one"),
                  envelope(mid(3), 3000000, kBob, "three"),
                  envelope(mid(5), 5000000, kOwner, "five")});
    auto before = textMessage(mid(9), 500, kBob, 2);
    auto between = textMessage(mid(4), 4000, kOwner);
    auto sameAsServer = textMessage(mid(3), 3000, kBob, 0, QStringLiteral("three, stored"));
    for (const auto& m : {before, between, sameAsServer}) {
        ASSERT_TRUE(manager->insertMessage(*m));
    }

    const MessageCallOutcomePtr o = syncPage(7);
    finish(o, "page");
    ASSERT_TRUE(o->succeeded) << o->error.description().toStdString();

    const Messages rows = stored();
    // By time: 500, 1000, 3000, 4000 and 5000 seconds, with mid(3) listed once.
    EXPECT_EQ(idsOf(rows), (QStringList{mid(9), mid(1), mid(3), mid(4), mid(5)}));
    for (const MessagePtr& row : rows) {
        EXPECT_EQ(row->conversationId(), kConversationUid);
        EXPECT_EQ(row->conversationType(), QBIMConversationType::Single);
        EXPECT_EQ(row->isSender(), row->from() == kOwner) << row->messageId().toStdString();
        // The range decides, not the reply: mid(4) takes stamp 7 without having been sent by the
        // server, while mid(9) keeps 2.
        EXPECT_EQ(row->syncId(), row->messageId() == mid(9) ? 2 : 7)
            << row->messageId().toStdString();
    }
    // The stored copy of a message the server also sent stays as it was.
    EXPECT_EQ(manager->getMessageWithMessageId(mid(3))->content(), QStringLiteral("three, stored"));
    const QJsonObject sent = lastRequest(kFetchPath)["keys"].toObject();
    // The date goes out in milliseconds, 4102444800 times 1000. Both values must be sent as text,
    // since toString() on a JSON number gives an empty string.
    EXPECT_DOUBLE_EQ(sent["msg_max_ts"].toString().toDouble(), 4102444800000.0);
    EXPECT_EQ(sent["msg_count"].toString(), QStringLiteral("10"));
}

// The run the page's oldest message belonged to joins the new one.
TEST_F(QBIMMessageManagerTest, PageRenumbersTheEarlierRunOfItsOldestMessage) {
    seedMessages(
        {envelope(mid(2), 2000000, kBob, "two"), envelope(mid(3), 3000000, kBob, "three")});
    // The page starts at mid(2), which is stored with stamp 5, so the rows stamped 5 become 7.
    // That includes mid(1), although its 1000 seconds lie before the page's range of 2000 to 3000.
    // mid(8) has stamp 6, shares nothing with the page and stays as it is.
    ASSERT_TRUE(manager->insertMessage(*textMessage(mid(1), 1000, kBob, 5)));
    ASSERT_TRUE(manager->insertMessage(*textMessage(mid(2), 2000, kBob, 5)));
    ASSERT_TRUE(manager->insertMessage(*textMessage(mid(8), 800, kBob, 6)));

    const MessageCallOutcomePtr o = syncPage(7);
    finish(o, "renumber");
    ASSERT_TRUE(o->succeeded);
    EXPECT_EQ(manager->getMessageWithMessageId(mid(1))->syncId(), 7);
    EXPECT_EQ(manager->getMessageWithMessageId(mid(3))->syncId(), 7);
    EXPECT_EQ(manager->getMessageWithMessageId(mid(8))->syncId(), 6);
}

// A reply may mark a stored message recalled only in the name of that message's sender; a
// recall entry itself is never stored and never stamps anything.
TEST_F(QBIMMessageManagerTest, PageRecallsOnlyInTheNameOfTheSender) {
    struct Case {
        const char* name;
        QJsonArray page;  // newest first, as the server sends it
        bool recalled;
    };
    // The first two entries differ in the sender alone: bob wrote the stored message, carol did
    // not. The third comes from bob and names his own message, yet it changes nothing, because a
    // recall entry inside a page is not acted on.
    const Case cases[] = {
        {"from the sender", {envelope(mid(2), 2000000, kBob, "two", true)}, true},
        {"from someone else", {envelope(mid(2), 2000000, kCarol, "two", true)}, false},
        {"recall entry", {recallEnvelope(mid(6), 6000000, kBob, mid(2))}, false},
    };
    for (const Case& c : cases) {
        // Without a new start, the recall flag and stamp 9 left by one case would be found by the
        // next.
        SetUp();
        ASSERT_TRUE(manager->insertMessage(*textMessage(mid(2), 2000, kBob, 3)));
        clearBehaviors();
        replyWith(kFetchPath, QJsonDocument(QJsonObject{{"result", true}, {"data", c.page}})
                                  .toJson(QJsonDocument::Compact));
        const MessageCallOutcomePtr o = syncPage(9);
        finish(o, c.name);
        ASSERT_TRUE(o->succeeded) << c.name;
        const Messages rows = stored();
        // One row in each case: the page's copy of mid(2) falls together with the stored one, and
        // the recall entry mid(6) is not kept.
        ASSERT_EQ(idsOf(rows), QStringList{mid(2)}) << c.name;
        EXPECT_EQ(rows.first()->recall(), c.recalled) << c.name;
        // Only a stored message of the page takes the stamp.
        EXPECT_EQ(rows.first()->syncId(), std::string(c.name) == "recall entry" ? 3 : 9) << c.name;
    }
}

// A reply without a message list fails clearly and stores nothing; entries with ids that are
// no message ids, and repeats of an id, are dropped while the rest is stored.
TEST_F(QBIMMessageManagerTest, MalformedChatLogRepliesChangeNothing) {
    struct Case {
        const char* name;
        QByteArray body;
        bool succeeds;
        // -1 leaves code and domain unchecked; the test then asks just for an error with a text.
        int errorCode;
        QStringList storedIds;
    };
    const QByteArray good =
        QJsonDocument(envelope(mid(1), 1000000, kBob, "one")).toJson(QJsonDocument::Compact);
    // Well formed apart from its id, so the id alone is the reason for dropping it. The good entry
    // beside it has to survive.
    const QByteArray bad =
        QJsonDocument(envelope(QStringLiteral("../../etc/passwd"), 2000000, kBob, "evil"))
            .toJson(QJsonDocument::Compact);
    const Case cases[] = {
        {"no data", R"({"result": true})", false, QBIMMessageManager::kMalformedReplyCode, {}},
        {"data not a list",
         R"({"result": true, "data": {"mid": "x"}})",
         false,
         QBIMMessageManager::kMalformedReplyCode,
         {}},
        {"not json", "<html>oops</html>", false, -1, {}},
        {"bad id dropped",
         R"({"result": true, "data": [)" + bad + "," + good + "]}",
         true,
         0,
         {mid(1)}},
        {"repeated id",
         R"({"result": true, "data": [)" + good + "," + good + "]}",
         true,
         0,
         {mid(1)}},
    };
    for (const Case& c : cases) {
        SetUp();
        // This row lies at 700 seconds, before the good entry's 1000, and has stamp 4. It must
        // come through failed and partly stored pages alike with that stamp unchanged.
        ASSERT_TRUE(manager->insertMessage(*textMessage(mid(7), 700, kBob, 4)));
        clearBehaviors();
        replyWith(kFetchPath, c.body);
        const MessageCallOutcomePtr o = syncPage(9);
        finish(o, c.name);
        EXPECT_EQ(o->succeeded, c.succeeds) << c.name;
        if (!c.succeeds) {
            EXPECT_FALSE(o->error.text().isEmpty()) << c.name;
            if (c.errorCode >= 0) {
                EXPECT_EQ(o->error.domain(), QBIMMessageManager::kErrorDomain) << c.name;
                EXPECT_EQ(o->error.code(), c.errorCode) << c.name;
            }
        }
        QStringList expected = c.storedIds;
        // 700 seconds sorts before mid(1) at 1000. For the failing replies storedIds is empty and
        // mid(7) stands alone.
        expected.prepend(mid(7));
        EXPECT_EQ(idsOf(stored()), expected) << c.name;
        EXPECT_EQ(manager->getMessageWithMessageId(mid(7))->syncId(), 4) << c.name;
    }
}

// A database that cannot be written is reported, not passed over.
TEST_F(QBIMMessageManagerTest, PageThatCannotBeStoredFails) {
    seedMessages({envelope(mid(1), 1000000, kBob, "one")});
    // Same account and same api, but a null queue: the server's reply is good, so storing it is
    // the step that fails.
    manager = std::make_unique<QBIMMessageManager>(account, nullptr, *api);
    const MessageCallOutcomePtr o = syncPage(7);
    finish(o, "no database");
    EXPECT_FALSE(o->succeeded);
    EXPECT_EQ(o->error.code(), QBIMMessageManager::kDatabaseErrorCode);
}

// Nothing is seeded, so the page has no messages. That counts as a success with nothing to store,
// and finish checks that it is reported a single time.
TEST_F(QBIMMessageManagerTest, EmptyPageSucceedsOnce) {
    const MessageCallOutcomePtr o = syncPage(7);
    finish(o, "empty");
    EXPECT_TRUE(o->succeeded);
    EXPECT_TRUE(stored().isEmpty());
}

// The quoted message comes from the table when stored, else from the server; malformed
// replies, ids that are no message ids and messages of another conversation fail.
TEST_F(QBIMMessageManagerTest, QuotedMessageFromTableOrServer) {
    seedMessages({envelope(mid(1), 1000000, kBob, "on the server")});
    ASSERT_TRUE(manager->insertMessage(*textMessage(mid(2), 2000, kBob, 0, "stored")));
    // A private message of the owner's chat with carol, stored.
    auto elsewhere = textMessage(mid(4), 3000, kCarol, 0, "carol's secret");
    // One past the fixture's uid: the row is in the same table but belongs to another
    // conversation.
    elsewhere->setConversationId(kConversationUid + 1);
    ASSERT_TRUE(manager->insertMessage(*elsewhere));

    struct Case {
        const char* name;
        QString quoteId;
        QByteArray reply;  // empty: the stand-in answers itself
        bool succeeds;
        QString content;
        // Whether the case costs a request. What the table or the form of the id can settle must
        // not reach the server.
        bool asksServer;
    };
    // mid(4) is found in the table and refused there, without asking the server. mid(5) is neither
    // stored nor seeded, so its two cases rest on the canned reply: one message comes from carol,
    // the other from bob but addressed to a group. Both have a valid id that matches the quote, so
    // the conversation is what fails them.
    const Case cases[] = {
        {"stored", mid(2), {}, true, "stored", false},
        {"from the server", mid(1), {}, true, "on the server", true},
        {"unknown on the server", mid(3), {}, false, {}, true},
        {"reply without a message", mid(1), R"({"result": true, "data": []})", false, {}, true},
        {"reply with a bad id",
         mid(1),
         R"({"result": true, "data": {"t": 0, "mid": "x/y", "ts": 1, "b": {"t": 1, "f": "bob@example.com", "tt": 0, "to": "owner@example.com", "p": {"c": "x"}}}})",
         false,
         {},
         true},
        {"bad quote id", QStringLiteral("not an id"), {}, false, {}, false},
        {"stored, of another conversation", mid(4), {}, false, {}, false},
        {"the server's, of another conversation",
         mid(5),
         R"({"result": true, "data": {"t": 0, "mid": "00000000000000000000000000000005", "ts": 1, "b": {"t": 1, "f": "carol@example.com", "tt": 0, "to": "owner@example.com", "p": {"c": "x"}}}})",
         false,
         {},
         true},
        {"the server's, of a group",
         mid(5),
         R"({"result": true, "data": {"t": 0, "mid": "00000000000000000000000000000005", "ts": 1, "b": {"t": 1, "f": "bob@example.com", "tt": 1, "to": "0000000000000000000000000000abcd", "p": {"c": "x"}}}})",
         false,
         {},
         true},
    };
    for (const Case& c : cases) {
        clearBehaviors();
        if (!c.reply.isEmpty()) {
            replyWith(kGetMessagePath, c.reply);
        }
        // The request log is compared before and after, so requests of earlier cases do not count
        // for this one.
        const qsizetype asked = requests(kGetMessagePath).size();
        auto quoting = textMessage(mid(10), 10000, kOwner);
        quoting->setQuoteId(c.quoteId);
        const MessageCallOutcomePtr o = std::make_shared<MessageCallOutcome>();
        manager->searchQuoteHistoryMessage(*quoting, onMessage(o), onFailure(o));
        finish(o, c.name);
        // Fatal, because the checks below depend on which way the call went.
        ASSERT_EQ(o->succeeded, c.succeeds)
            << c.name << " " << o->error.description().toStdString();
        if (c.succeeds) {
            ASSERT_TRUE(o->message) << c.name;
            EXPECT_EQ(o->message->messageId(), c.quoteId) << c.name;
            EXPECT_EQ(o->message->content(), c.content) << c.name;
        } else {
            EXPECT_FALSE(o->error.text().isEmpty()) << c.name;
        }
        EXPECT_EQ(requests(kGetMessagePath).size() - asked, c.asksServer ? 1 : 0) << c.name;
    }
    // Nothing the lookups saw was stored.
    EXPECT_EQ(idsOf(stored()), QStringList{mid(2)});
    // What belongs elsewhere reads as not found.
    auto quoting = textMessage(mid(11), 11000, kBob);
    // The quoting message is bob's this time, with the same result. The code is the one for a
    // quote not found, so the caller does not learn that the message exists in another chat.
    quoting->setQuoteId(mid(4));
    const MessageCallOutcomePtr o = std::make_shared<MessageCallOutcome>();
    manager->searchQuoteHistoryMessage(*quoting, onMessage(o), onFailure(o));
    finish(o, "not found");
    EXPECT_EQ(o->error.code(), QBIMMessageManager::kQuoteNotFoundCode);
}

// Only the account's own messages are recalled; others are refused before the server is asked.
TEST_F(QBIMMessageManagerTest, RecallOnlyOwnMessages) {
    seedMessages(
        {envelope(mid(1), 1000000, kOwner, "mine"), envelope(mid(2), 2000000, kBob, "his")});
    struct Case {
        const char* name;
        QString id;
        QString from;
        bool succeeds;
        QString domain;
        int code;
        bool asksServer;
    };
    // The first sender is written with spaces and capitals and still counts as the owner, so the
    // addresses are not compared letter by letter. "claimed as own" passes the local check because
    // the model names the owner; the server knows mid(2) as bob's and refuses, hence the other
    // error domain.
    const Case cases[] = {
        {"own", mid(1), QStringLiteral(" Owner@Example.com "), true, {}, 0, true},
        {"someone else's", mid(2), kBob, false, QBIMMessageManager::kErrorDomain,
         QBIMMessageManager::kNotSenderCode, false},
        {"claimed as own", mid(2), kOwner, false, QBError::kMailApiDomain, -1, true},
        {"bad id", QStringLiteral("m1"), kOwner, false, QBIMMessageManager::kErrorDomain,
         QBIMMessageManager::kInvalidMessageIdCode, false},
    };
    for (const Case& c : cases) {
        const qsizetype asked = requests(kRecallPath).size();
        auto message = textMessage(c.id, 1000, kOwner);
        // textMessage was told the owner is the sender, so isSender stays true when the address
        // changes here. The case with bob's address therefore shows that the address decides, not
        // the flag.
        message->setFrom(c.from);
        const MessageCallOutcomePtr o = std::make_shared<MessageCallOutcome>();
        manager->recallMessage(*message, onSuccess(o), onFailure(o));
        finish(o, c.name);
        EXPECT_EQ(o->succeeded, c.succeeds)
            << c.name << " " << o->error.description().toStdString();
        if (!c.succeeds) {
            EXPECT_EQ(o->error.domain(), c.domain) << c.name;
            if (c.code >= 0) {
                EXPECT_EQ(o->error.code(), c.code) << c.name;
            }
        }
        EXPECT_EQ(requests(kRecallPath).size() - asked, c.asksServer ? 1 : 0) << c.name;
    }
}

// Local calls never use an id that is no message id as a key.
TEST_F(QBIMMessageManagerTest, LocalCallsRefuseInvalidIds) {
    // Refused are an empty id, a path, 32 hex digits in upper case, and 33 digits where 32 are
    // right.
    for (const QString& id :
         {QStringLiteral(""), QStringLiteral("../x"),
          QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), QString(mid(1) + QLatin1Char('0'))}) {
        auto message = textMessage(id, 1000, kBob);
        EXPECT_FALSE(manager->insertMessage(*message)) << id.toStdString();
        EXPECT_FALSE(manager->messageExists(id));
        EXPECT_FALSE(manager->getMessageWithMessageId(id));
        EXPECT_FALSE(manager->updateRecall(true, id));
        EXPECT_FALSE(manager->updateQuoteMessage(QStringLiteral("q"), id));
    }
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(manager->getLastMessageModelWithConversationId(kConversationUid));
    // The counterpart with good ids, which shows that the refusals above come from the ids. mid(2)
    // is the last message because its time is later.
    ASSERT_TRUE(manager->insertMessage(*textMessage(mid(1), 1000, kBob)));
    ASSERT_TRUE(manager->insertMessage(*textMessage(mid(2), 2000, kBob)));
    EXPECT_EQ(manager->getLastMessageModelWithConversationId(kConversationUid)->messageId(),
              mid(2));
    EXPECT_TRUE(manager->updateRecall(true, mid(1)));
    EXPECT_TRUE(manager->getMessageWithMessageId(mid(1))->recall());
}

// Five messages: five ids in time order, three summary lines, long texts cut to 20 characters.
TEST_F(QBIMMessageManagerTest, MergedRecordSendsIdsAndSummary) {
    seedMessages({envelope(mid(1), 1000000, kBob, "a")});
    Messages chosen;
    const QString longText = QStringLiteral("1234567890123456789012345");
    // Added in the order 5, 1, 2, 4, 3, with a thousand seconds per number, so the manager has to
    // bring them into time order itself.
    chosen.append(textMessage(mid(5), 5000, kBob, 0, "five"));
    chosen.append(textMessage(mid(1), 1000, kBob, 0, longText));
    // An image is given no text here, yet its summary line must have something after the colon.
    // The test asks for that much without fixing the wording.
    auto image = QBIMDataModel::create<QBIMImageModel>();
    image->setMessageId(mid(2));
    image->setTime(2000);
    image->setFrom(kBob);
    chosen.append(image);
    chosen.append(textMessage(mid(4), 4000, kBob, 0, "four"));
    chosen.append(textMessage(mid(3), 3000, kBob, 0, "three"));

    const auto [ids, summary] = manager->mergedRecordIdsAndSummary(chosen);
    EXPECT_EQ(ids, QStringList({mid(1), mid(2), mid(3), mid(4), mid(5)}).join(','));
    const QStringList lines = summary.split('\n');
    // The lines belong to the three oldest messages; the fourth and fifth are in the ids but not
    // in the summary.
    ASSERT_EQ(lines.size(), 3);
    // longText has 25 characters, so the line stops after the second 0.
    EXPECT_EQ(lines[0], QStringLiteral("：") + longText.left(20));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("："))) << lines[1].toStdString();
    EXPECT_NE(lines[1], QStringLiteral("："));
    EXPECT_EQ(lines[2], QStringLiteral("：three"));

    const MessageCallOutcomePtr o = std::make_shared<MessageCallOutcome>();
    manager->getChatCreateHistoryPeerId(
        kBob, conversation, chosen, [o](const QString&, const QJsonObject&) { record(o, true); },
        onFailure(o));
    finish(o, "create history");
    EXPECT_TRUE(o->succeeded) << o->error.description().toStdString();
    const QJsonObject sent = lastRequest(QStringLiteral("chat/create_history"))["keys"].toObject();
    // The request must carry the very ids and summary that the direct call above returned for the
    // same messages.
    EXPECT_EQ(sent["m"].toString(), ids);
    EXPECT_EQ(sent["s"].toString(), summary);
}

TEST_F(QBIMMessageManagerTest, MergedRecordReplyMustBeComplete) {
    struct Case {
        const char* name;
        QByteArray reply;
        bool succeeds;
    };
    // The two bad replies differ from the complete one in a single key: messages is missing, or
    // users is a number. Empty lists are enough, so a record without entries still counts as
    // complete.
    const Case cases[] = {
        {"complete",
         R"({"result": true, "chat_key": "k", "history_id": "h", "expire": 5, "users": [], "messages": []})",
         true},
        {"no messages",
         R"({"result": true, "chat_key": "k", "history_id": "h", "expire": 5, "users": []})",
         false},
        {"users not a list",
         R"({"result": true, "chat_key": "k", "history_id": "h", "expire": 5, "users": 1, "messages": []})",
         false},
    };
    for (const Case& c : cases) {
        clearBehaviors();
        replyWith(QStringLiteral("chat/get_history"), c.reply);
        const MessageCallOutcomePtr o = std::make_shared<MessageCallOutcome>();
        manager->getChatHistory(
            QStringLiteral("h"), kBob, [o](const QJsonObject&) { record(o, true); }, onFailure(o));
        // Waits on its own instead of through finish, whose marker is a getChatHistory call too:
        // it would get this same canned reply, and in the "complete" case it would succeed without
        // a callback and let the wait run out.
        ASSERT_TRUE(QBTest::waitUntil([o] { return o->calls > 0; }, kCallDeadline)) << c.name;
        EXPECT_EQ(o->succeeded, c.succeeds) << c.name;
        if (!c.succeeds) {
            EXPECT_EQ(o->error.code(), QBIMMessageManager::kMalformedReplyCode) << c.name;
        }
    }
    // The loop clears at the start of a case, so the last canned reply would otherwise still be in
    // place here.
    clearBehaviors();
}

}  // namespace
