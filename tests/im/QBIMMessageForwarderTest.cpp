// Forwarding against the local service: alice (engine a) forwards messages of her chat with bob
// to carol (engine b), one by one or as one merged record; a record the server does not make,
// or names badly, stops the merged forward before anything is sent.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "foundation/QBClock.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMMessageForwarder.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMServiceFixture.h"
#include "im/QBIMTestNames.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "server/QBChatEndpoints.h"

namespace {

using MessagePtr = std::shared_ptr<QBIMMessageModel>;

// Two engines talk through the local service: one runs alice's account, the other bob's and
// carol's together. Messages for bob and carol land in the same announced list, so the helpers
// filter by sender and target before a test counts anything. A test writes to bob first, forwards
// those models to carol, then reads what carol's engine announced.
class QBIMMessageForwarderTest : public QBIMServiceFixture {
protected:
    void SetUp() override {
        QBIMServiceFixture::SetUp();
        a = startEngine(QStringLiteral("device-a"), {kAlice});
        b = startEngine(QStringLiteral("device-b"), {kBob, kCarol});
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests use both
        // pointers without checking them again.
        ASSERT_TRUE(a && b);
    }

    // Alice's messages to bob, each a millisecond after the one before, so times order them.
    QList<MessagePtr> sendToBob(const QStringList& texts) {
        QList<MessagePtr> sent;
        for (const QString& text : texts) {
            // For the first text this is 0 and the wait ends at once. After a message stamped
            // 1000, the next is written when the clock reads 1001 or more; without the wait two
            // could share a millisecond and "oldest first" would have no answer.
            const qint64 after = sent.isEmpty() ? 0 : qint64(sent.last()->timeInMilliseconds());
            EXPECT_TRUE(QBTest::waitUntil(
                [after] { return QDateTime::currentMSecsSinceEpoch() > after; }, kDeadline));
            const auto o = outcome();
            const MessagePtr message = a->sender(kAlice)->sendText(
                text, a->conversationWith(kAlice, kBob), ok(o), fail(o));
            // ASSERT needs a function returning void, so a failed send is noted here and the loop
            // goes on.
            EXPECT_TRUE(done(o)) << o->error.text().toStdString();
            sent.append(message);
        }
        return sent;
    }

    // Builds a new forwarder with a message manager of its own, around the sender from alice's
    // account data. The test owns it, so leaving a scope ends it; one test uses this while a
    // record is still being made.
    std::unique_ptr<QBIMMessageForwarder> forwarder() {
        const auto data = a->data(kAlice);
        return std::make_unique<QBIMMessageForwarder>(
            data->imMessageSender(),
            std::make_shared<QBIMMessageManager>(data->makeMessageManager()));
    }

    QBIMMessageForwarder::ConversationPtr toCarol() const {
        return a->conversationWith(kAlice, kCarol);
    }

    // What carol got from alice, in arrival order.
    QList<MessagePtr> carolsFromAlice() const {
        QList<MessagePtr> got;
        for (const MessagePtr& message : b->announced) {
            if (message && message->from() == kAlice && message->to() == kCarol) {
                got.append(message);
            }
        }
        return got;
    }

    QStringList carolsTexts() const {
        QStringList texts;
        for (const MessagePtr& message : carolsFromAlice()) {
            texts.append(message->content());
        }
        return texts;
    }

    // Alice writes carol a marker; once it is there, whatever was sent before it is there too.
    void waitForMarker() {
        // Shows that something did not come, without a fixed sleep: the marker is sent last by the
        // same sender, so its arrival ends the wait. It is itself a message from alice to carol,
        // so lists read afterwards end with "marker".
        const auto o = outcome();
        const MessagePtr marker =
            a->sender(kAlice)->sendText(QStringLiteral("marker"), toCarol(), ok(o), fail(o));
        ASSERT_TRUE(done(o));
        ASSERT_TRUE(eventually([&] { return b->announcedCount(marker->messageId()) > 0; }));
    }

    struct Finish {
        int calls = 0;
        // -1 tells a callback that never ran from one that reported 0.
        qsizetype total = -1;
        qsizetype failed = -1;
    };
    static QBIMMessageForwarder::Finished finishInto(const std::shared_ptr<Finish>& finish) {
        // The lambda holds its own share of the struct, so a late report still has somewhere to
        // write after the test has let go of its pointer.
        return [finish](qsizetype total, qsizetype failed) {
            ++finish->calls;
            finish->total = total;
            finish->failed = failed;
        };
    }

    QBIMTestEngine* a = nullptr;
    QBIMTestEngine* b = nullptr;
};

TEST_F(QBIMMessageForwarderTest, OneByOneGoesOutOldestFirstWhateverTheOrderChosen) {
    const QList<MessagePtr> sent = sendToBob(
        {QStringLiteral("一 first"), QStringLiteral("二 second"), QStringLiteral("三 third")});
    ASSERT_EQ(sent.size(), 3);
    const auto finish = std::make_shared<Finish>();
    auto forwarding = forwarder();
    // Handed over as third, first, second. The return value is the number taken on, 3 for one
    // target, known before the results are.
    EXPECT_EQ(forwarding->forwardOneByOne({sent.at(2), sent.at(0), sent.at(1)}, {toCarol()},
                                          finishInto(finish)),
              3);
    // This report speaks for alice's side. The copies may reach carol's engine a little later, so
    // her list gets a wait of its own below.
    ASSERT_TRUE(eventually([&] { return finish->calls == 1; }));
    EXPECT_EQ(finish->total, 3);
    EXPECT_EQ(finish->failed, 0);
    const QStringList expected{QStringLiteral("一 first"), QStringLiteral("二 second"),
                               QStringLiteral("三 third")};
    EXPECT_TRUE(eventually([&] { return carolsTexts() == expected; }))
        << carolsTexts().join(QLatin1Char('|')).toStdString();
}

// Forwarded in one go, the messages often share a millisecond; each still gets a time after
// the one before, since receivers (and the server's log for someone offline) order by time.
TEST_F(QBIMMessageForwarderTest, OneByOneInOneMillisecondKeepsTheOrderInTime) {
    const QList<MessagePtr> sent = sendToBob(
        {QStringLiteral("一 first"), QStringLiteral("二 second"), QStringLiteral("三 third")});
    ASSERT_EQ(sent.size(), 3);
    // A minute ahead of the real clock, so the copies get later times than the originals.
    const QDateTime frozen = QDateTime::currentDateTimeUtc().addSecs(60);
    // While the clock stands still at T, three copies would all carry T unless the forwarder moves
    // them apart, for instance to T, T+1 and T+2 milliseconds.
    QBClock::setSourceForTesting([frozen] { return frozen; });
    const auto finish = std::make_shared<Finish>();
    auto forwarding = forwarder();
    forwarding->forwardOneByOne(sent, {toCarol()}, finishInto(finish));
    // Put back as soon as the call returns; a time taken after this line comes from the real clock
    // again.
    QBClock::resetSource();
    // The size is part of the wait because the loop below would pass without comparing anything on
    // a list of one or none.
    ASSERT_TRUE(eventually([&] { return finish->calls == 1 && carolsFromAlice().size() == 3; }));
    EXPECT_EQ(finish->failed, 0);
    const QList<MessagePtr> got = carolsFromAlice();
    for (int i = 1; i < got.size(); ++i) {
        EXPECT_GT(got[i]->timeInMilliseconds(), got[i - 1]->timeInMilliseconds()) << i;
    }
    // Carol's chat lists them as sent.
    const auto conversation = b->storedConversation(kCarol, kAlice);
    ASSERT_TRUE(conversation);
    QStringList listed;
    // The limit is in seconds and lies 60 past the frozen time; the real time would fall before
    // the copies, which are stamped a minute ahead.
    for (const MessagePtr& message : b->data(kCarol)->makeMessageManager().getConversationMessages(
             conversation->uid(), frozen.toSecsSinceEpoch() + 60, 10)) {
        listed.append(message->content());
    }
    EXPECT_EQ(listed, (QStringList{QStringLiteral("一 first"), QStringLiteral("二 second"),
                                   QStringLiteral("三 third")}));
}

TEST_F(QBIMMessageForwarderTest, AKindNotForwardedIsSkippedAndTheOthersGoOut) {
    const QList<MessagePtr> sent = sendToBob({QStringLiteral("kept")});
    ASSERT_EQ(sent.size(), 1);
    // Sender and target fit the chat with bob, so the type is what rules this message out.
    auto jitter = std::make_shared<QBIMMessageModel>();
    jitter->setType(QBIMMessageType::Jitter);
    jitter->setFrom(kAlice);
    jitter->setTo(kBob);
    EXPECT_FALSE(QBIMMessageForwarder::isForwardable(*jitter));
    const auto finish = std::make_shared<Finish>();
    auto forwarding = forwarder();
    // The jitter message and the null entry drop out before sending. They lower the total to 1
    // instead of counting as failures, so failed stays 0.
    EXPECT_EQ(forwarding->forwardOneByOne({jitter, sent.first(), nullptr}, {toCarol()},
                                          finishInto(finish)),
              1);
    ASSERT_TRUE(eventually([&] { return finish->calls == 1; }));
    EXPECT_EQ(finish->total, 1);
    EXPECT_EQ(finish->failed, 0);
    waitForMarker();
    EXPECT_EQ(carolsTexts(), (QStringList{QStringLiteral("kept"), QStringLiteral("marker")}));
}

// A message recalled after it was chosen goes nowhere: not alone, not inside a record.
TEST_F(QBIMMessageForwarderTest, ARecalledMessageIsNeverForwarded) {
    const QList<MessagePtr> sent =
        sendToBob({QStringLiteral("still here"), QStringLiteral("taken back")});
    ASSERT_EQ(sent.size(), 2);
    // The flag changes on the local model, after the message went out. The forwarder is given this
    // same object and has to look at the flag when it forwards.
    sent.at(1)->setRecall(true);
    EXPECT_FALSE(QBIMMessageForwarder::isForwardable(*sent.at(1)));

    const auto finish = std::make_shared<Finish>();
    auto forwarding = forwarder();
    EXPECT_EQ(forwarding->forwardOneByOne(sent, {toCarol()}, finishInto(finish)), 1);
    ASSERT_TRUE(eventually([&] { return finish->calls == 1; }));

    // Merged: the record holds only what was not recalled; with nothing else, no record.
    int started = 0;
    int refused = 0;
    QBIMMessageForwarder::MergedHandlers handlers;
    handlers.started = [&] { ++started; };
    handlers.refused = [&](const QBError&) { ++refused; };
    // The request count before the refused call; the same count after it shows that no record was
    // asked for.
    const qsizetype asked = requests(QBChatEndpoints::kCreateHistoryPath).size();
    forwarding->forwardMerged(kBob, {sent.at(1)}, {toCarol()}, handlers);
    // Read without a wait: with nothing left to merge, the refusal comes before forwardMerged
    // returns.
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(requests(QBChatEndpoints::kCreateHistoryPath).size(), asked);
    const auto merged = std::make_shared<Finish>();
    handlers.finished = finishInto(merged);
    forwarding->forwardMerged(kBob, sent, {toCarol()}, handlers);
    ASSERT_TRUE(eventually([&] { return merged->calls == 1; }));
    // The handlers serve both merged calls, so 1 also says that the refused one did not start.
    EXPECT_EQ(started, 1);
    waitForMarker();
    const QList<MessagePtr> got = carolsFromAlice();
    // In order: "still here" forwarded alone, the merged record, the marker.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got.at(0)->content(), QStringLiteral("still here"));
    ASSERT_EQ(got.at(1)->type(), QBIMMessageType::Merge);
    const auto o = outcome<QJsonObject>();
    // The message names the record by its id; the contents are fetched from the server, here
    // through carol's account.
    b->data(kCarol)->makeMessageManager().getChatHistory(got.at(1)->history_id(), kAlice, ok(o),
                                                         fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    const QJsonArray messages = o->value.value(QBChatEndpoints::kMessagesKey).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("mid")).toString(),
              sent.at(0)->messageId());
}

TEST_F(QBIMMessageForwarderTest, NothingForwardableReportsAtOnceThatNothingWent) {
    auto jitter = std::make_shared<QBIMMessageModel>();
    jitter->setType(QBIMMessageType::Jitter);
    const auto finish = std::make_shared<Finish>();
    auto forwarding = forwarder();
    EXPECT_EQ(forwarding->forwardOneByOne({jitter}, {toCarol()}, finishInto(finish)), 0);
    // Checked without a wait: the report comes before forwardOneByOne returns, so an owner waiting
    // for the end is not left hanging.
    EXPECT_EQ(finish->calls, 1);
    EXPECT_EQ(finish->total, 0);
}

TEST_F(QBIMMessageForwarderTest, AMergedForwardSendsOneRecordTheTargetCanOpen) {
    const QList<MessagePtr> sent =
        sendToBob({QStringLiteral("merged one"), QStringLiteral("merged two")});
    ASSERT_EQ(sent.size(), 2);
    int started = 0;
    int refused = 0;
    const auto finish = std::make_shared<Finish>();
    auto forwarding = forwarder();
    QBIMMessageForwarder::MergedHandlers handlers;
    handlers.started = [&] { ++started; };
    handlers.refused = [&](const QBError&) { ++refused; };
    handlers.finished = finishInto(finish);
    // Given newest first; the record must still list the older message first.
    forwarding->forwardMerged(kBob, {sent.at(1), sent.at(0)}, {toCarol()}, std::move(handlers));
    // The create-history answer has not been handled when the call returns, so a record still
    // counts as being made.
    EXPECT_TRUE(forwarding->isMakingRecords());
    ASSERT_TRUE(eventually([&] { return finish->calls == 1; }));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(forwarding->isMakingRecords());
    // The total counts what is sent, and two messages have become one record: 1, not 2.
    EXPECT_EQ(finish->total, 1);
    EXPECT_EQ(finish->failed, 0);
    waitForMarker();
    const QList<MessagePtr> got = carolsFromAlice();
    ASSERT_EQ(got.size(), 2);
    const MessagePtr record = got.first();
    EXPECT_EQ(record->type(), QBIMMessageType::Merge);
    ASSERT_FALSE(record->history_id().isEmpty());
    // Carol's engine opens the record: both messages, oldest first.
    const auto o = outcome<QJsonObject>();
    b->data(kCarol)->makeMessageManager().getChatHistory(record->history_id(), kAlice, ok(o),
                                                         fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    const QJsonArray messages = o->value.value(QBChatEndpoints::kMessagesKey).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("mid")).toString(),
              sent.at(0)->messageId());
}

// A create-history answer the forward cannot use: nothing is sent and the owner hears why.
TEST_F(QBIMMessageForwarderTest, AMergedForwardWithoutAUsableRecordSendsNothing) {
    const QList<MessagePtr> sent = sendToBob({QStringLiteral("never merged")});
    ASSERT_EQ(sent.size(), 1);
    const QString path = QBChatEndpoints::kCreateHistoryPath;
    // Each answer spoils one thing: the request fails, an error code comes back, or one of the two
    // names is missing, empty, null or a number. With "once" set, a behavior is used up by its
    // round and the next round meets its own answer.
    const QList<QJsonObject> answers = {
        {{"path", path}, {"mode", "fail"}, {"once", true}},
        {{"path", path}, {"mode", "code"}, {"code", 1003}, {"once", true}},
        {{"path", path}, {"mode", "patch"}, {"drop", QJsonArray{"history_id"}}, {"once", true}},
        {{"path", path}, {"mode", "patch"}, {"drop", QJsonArray{"chat_key"}}, {"once", true}},
        {{"path", path},
         {"mode", "patch"},
         {"set", QJsonObject{{"history_id", ""}}},
         {"once", true}},
        {{"path", path}, {"mode", "patch"}, {"set", QJsonObject{{"chat_key", 42}}}, {"once", true}},
        {{"path", path},
         {"mode", "patch"},
         {"set", QJsonObject{{"history_id", QJsonValue::Null}}},
         {"once", true}},
    };
    for (const QJsonObject& answer : answers) {
        SCOPED_TRACE(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
        addBehavior(answer);
        int started = 0;
        int refused = 0;
        const auto finish = std::make_shared<Finish>();
        auto forwarding = forwarder();
        QBIMMessageForwarder::MergedHandlers handlers;
        handlers.started = [&] { ++started; };
        handlers.refused = [&](const QBError&) { ++refused; };
        handlers.finished = finishInto(finish);
        forwarding->forwardMerged(kBob, sent, {toCarol()}, std::move(handlers));
        ASSERT_TRUE(eventually([&] { return refused == 1; }));
        // A refused forward reports through refused alone; neither started nor finished follows or
        // comes before it.
        EXPECT_EQ(started, 0);
        EXPECT_EQ(finish->calls, 0);
        EXPECT_FALSE(forwarding->isMakingRecords());
    }
    // One marker after the last round covers the earlier ones too, since anything they sent would
    // have arrived before it.
    waitForMarker();
    EXPECT_EQ(carolsTexts(), QStringList{QStringLiteral("marker")});
}

TEST_F(QBIMMessageForwarderTest, ARecordStillBeingMadeWhenTheForwarderGoesIsNeverSent) {
    const QList<MessagePtr> sent = sendToBob({QStringLiteral("too late")});
    ASSERT_EQ(sent.size(), 1);
    // Holds the answer back for 0.3 seconds, so the forwarder is destroyed at the end of the block
    // below while its request is under way.
    addBehavior(QJsonObject{{"path", QBChatEndpoints::kCreateHistoryPath},
                            {"mode", "delay"},
                            {"seconds", 0.3},
                            {"once", true}});
    // Declared outside the block because the handlers refer to it and it is read after the
    // forwarder is gone.
    int calls = 0;
    {
        auto forwarding = forwarder();
        QBIMMessageForwarder::MergedHandlers handlers;
        handlers.started = [&] { ++calls; };
        handlers.refused = [&](const QBError&) { ++calls; };
        forwarding->forwardMerged(kBob, sent, {toCarol()}, std::move(handlers));
    }
    // A logged request has a status once it was answered. Waiting for that puts the late answer
    // before the marker, so the test cannot pass just because the answer is still to come. The
    // size is tested first, as first() must not be called on an empty array.
    ASSERT_TRUE(eventually([&] {
        return requests(QBChatEndpoints::kCreateHistoryPath).size() == 1 &&
               !requests(QBChatEndpoints::kCreateHistoryPath)
                    .first()
                    .toObject()
                    .value(QStringLiteral("status"))
                    .isNull();
    }));
    waitForMarker();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(carolsTexts(), QStringList{QStringLiteral("marker")});
}

// A plain TEST: mergeInformation is a static function of a summary and a reply, so neither engines
// nor the service are needed.
TEST(QBIMMessageForwarderMergeInformation, TakesOnlyARecordNamedByNonEmptyTexts) {
    const QJsonObject good{
        {"result", true}, {"history_id", "h1"}, {"chat_key", "k1"}, {"expire", 1700000000}};
    const auto information = QBIMMessageForwarder::mergeInformation(QStringLiteral("a：hi"), good);
    ASSERT_TRUE(information.has_value());
    EXPECT_EQ(information->value(QBIMMessageSender::kMergeSummaryKey).toString(),
              QStringLiteral("a：hi"));
    EXPECT_EQ(information->value(QBIMMessageSender::kMergeHistoryIdKey).toString(),
              QStringLiteral("h1"));
    EXPECT_EQ(information->value(QBIMMessageSender::kMergeChatKeyKey).toString(),
              QStringLiteral("k1"));
    EXPECT_EQ(information->value(QBIMMessageSender::kMergeExpireKey).toLongLong(), 1700000000);
    // No summary is the empty text, not a null one.
    const auto unsummed = QBIMMessageForwarder::mergeInformation(QString(), good);
    ASSERT_TRUE(unsummed.has_value());
    EXPECT_FALSE(unsummed->value(QBIMMessageSender::kMergeSummaryKey).toString().isNull());

    // Each reply has one fault, in history_id or in chat_key. Wrong types are refused, not
    // converted: the number 7 does not become the id "7".
    const QList<QJsonObject> bad = {
        {{"chat_key", "k1"}},
        {{"history_id", "h1"}},
        {{"history_id", ""}, {"chat_key", "k1"}},
        {{"history_id", "h1"}, {"chat_key", ""}},
        {{"history_id", 7}, {"chat_key", "k1"}},
        {{"history_id", "h1"}, {"chat_key", QJsonArray{"k"}}},
        {{"history_id", QJsonValue::Null}, {"chat_key", "k1"}},
    };
    for (const QJsonObject& reply : bad) {
        EXPECT_FALSE(QBIMMessageForwarder::mergeInformation(QStringLiteral("s"), reply))
            << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
    }
}

}  // namespace
