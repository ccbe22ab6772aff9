// Two IM engines in one process, each with its own connection, account databases and
// notification center, chatting through one real broker (TLS, passwords) and the object-store
// stand-in. What one engine sends, the other stores.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>

#include "foundation/QBImageCache.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMChatFileManager.h"
#include "im/QBIMClient.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMService.h"
#include "im/QBIMTestNames.h"
#include "im/QBIMTopicManager.h"
#include "im/QuillboxIMSDK.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "server/QBObjectStoreTestSupport.h"
#include "storage/QBIMMessageTable.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBIMTestEngine.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTestSupport.h"

namespace {

using namespace std::chrono_literals;
using MessagePtr = QBIMMessageSender::MessagePtr;
using ConversationPtr = QBIMMessageSender::ConversationPtr;

// A broker login that startEngines gives to neither engine; the forged-sender test uses it to
// publish as an outsider whom the broker still accepts.
const QString kMalloryUser = QStringLiteral("mallory");
const QString kMalloryPassword = QStringLiteral("mallory-secret");
constexpr auto kDeadline = 20s;

using Engine = QBIMTestEngine;

// Counts rather than flags, so that a send which reports twice, or reports both success and
// failure, can be told from one that ended properly. The error is the one from the latest failure
// and keeps its default value if there was none.
struct EngineSendOutcome {
    int successes = 0;
    int failures = 0;
    QBError error;
};

// Fixture with one broker for the whole suite and fresh engines for each test. A test calls
// startEngines first, sends through an engine's sender with an outcome() wrapped by ok() and
// fail(), then uses waitSent for the sending side and waitStored for the receiving side. By
// convention a logs in as device-a and b as device-b, each with its own working directory.
class QBIMEngineTest : public QBObjectStoreTestBase {
protected:
    static void SetUpTestSuite() {
        QBObjectStoreTestBase::SetUpTestSuite();
        broker = new QBMosquittoBroker();
        broker->addUser(QStringLiteral("device-a"), QStringLiteral("password-a"));
        broker->addUser(QStringLiteral("device-b"), QStringLiteral("password-b"));
        broker->addUser(kMalloryUser, kMalloryPassword);
        QString error;
        ASSERT_TRUE(broker->start(&error)) << error.toStdString();
    }

    static void TearDownTestSuite() {
        delete broker;
        broker = nullptr;
        QBObjectStoreTestBase::TearDownTestSuite();
    }

    void SetUp() override {
        QBObjectStoreTestBase::SetUp();
        QBIMFileTransfer::installModelSigner(settings());
        aliyun = makeClient();
        // The broker outlives a single test, so one that was left stopped would make the following
        // tests fail for no reason of their own. It is started again here before any engine
        // connects.
        if (!broker->isRunning()) {
            ASSERT_TRUE(broker->start());
        }
    }

    void TearDown() override {
        // The engines go while the broker and the rest of the fixture still exist. Resetting is
        // harmless when a test ended before startEngines and the pointers are still null.
        a.reset();
        b.reset();
    }

    // Takes the accounts to sign in on each engine. The directories "a" and "b" differ, so a row
    // found through one engine cannot have been written there by the other.
    void startEngines(const QStringList& onA, const QStringList& onB) {
        a = std::make_unique<Engine>(QStringLiteral("device-a"), QStringLiteral("password-a"),
                                     broker->endpoint(), api, aliyun, QDir(workDir).filePath("a"));
        b = std::make_unique<Engine>(QStringLiteral("device-b"), QStringLiteral("password-b"),
                                     broker->endpoint(), api, aliyun, QDir(workDir).filePath("b"));
        ASSERT_TRUE(a->start(onA));
        // With an empty list, b is built but not started. Tests that pass {} work with a alone,
        // and must not expect b to receive anything.
        if (!onB.isEmpty()) {
            ASSERT_TRUE(b->start(onB));
        }
    }

    static std::shared_ptr<EngineSendOutcome> outcome() {
        return std::make_shared<EngineSendOutcome>();
    }
    static QBIMMessageSender::Success ok(const std::shared_ptr<EngineSendOutcome>& o) {
        // The shared pointer is captured by value, so the outcome lives as long as the callback
        // does. A callback that comes after the test body has returned still writes to a live
        // object.
        return [o] { ++o->successes; };
    }
    static QBIMMessageSender::Failure fail(const std::shared_ptr<EngineSendOutcome>& o) {
        return [o](const QBError& error) {
            ++o->failures;
            o->error = error;
        };
    }
    // The wait ends on the first callback of either kind, so a failure is reported at once instead
    // of using up the 20 seconds. The result is true only for exactly one success: one failure
    // gives 0 successes and false, and two successes seen together also give false.
    static bool waitSent(const std::shared_ptr<EngineSendOutcome>& o) {
        return QBTest::waitUntil([&] { return o->successes + o->failures > 0; }, kDeadline) &&
               o->successes == 1;
    }
    // Waits until the engine stored the message for the account.
    static bool waitStored(Engine& engine, const QString& email, const QString& messageId) {
        // A missing row reads as nullptr, which here means "not yet". After a true result the
        // caller can fetch the same row again and use it.
        return QBTest::waitUntil([&] { return engine.row(email, messageId) != nullptr; },
                                 kDeadline);
    }

    static inline QBMosquittoBroker* broker = nullptr;
    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    std::shared_ptr<QBFAliyunClient> aliyun;
    std::unique_ptr<Engine> a;
    std::unique_ptr<Engine> b;
};

TEST_F(QBIMEngineTest, TextGoesBothWaysWithUnreadCountsAndOneRowPerSide) {
    startEngines({kAlice}, {kBob});
    const auto o = outcome();
    const MessagePtr hello = a->sender(kAlice)->sendText(
        QStringLiteral("你好 Bob"), a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(hello);
    // Checked before any wait, so it pins down that sendText hands the message back while it is
    // still Sending. Sent is looked for only after the success callback.
    EXPECT_EQ(hello->state(), QBIMMessageState::Sending);
    ASSERT_TRUE(waitSent(o)) << o->error.text().toStdString();
    EXPECT_EQ(hello->state(), QBIMMessageState::Sent);

    ASSERT_TRUE(waitStored(*b, kBob, hello->messageId()));
    const MessagePtr received = b->row(kBob, hello->messageId());
    EXPECT_EQ(received->content(), QStringLiteral("你好 Bob"));
    EXPECT_FALSE(received->isSender());
    // Waited for separately from the row, since a stored row alone does not show that the
    // notification has gone out.
    EXPECT_TRUE(
        QBTest::waitUntil([&] { return b->announcedCount(hello->messageId()) == 1; }, kDeadline));
    ASSERT_TRUE(b->storedConversation(kBob, kAlice));
    EXPECT_EQ(b->storedConversation(kBob, kAlice)->unreadCount(), 1);

    // Bob answers; Alice's count rises, and her own message came back once without a copy.
    const auto back = outcome();
    // Bob answers in the conversation his engine stored on receipt, not in one built by the test,
    // so the received conversation must be good enough to send with.
    const MessagePtr reply = b->sender(kBob)->sendText(
        QStringLiteral("hi"), b->storedConversation(kBob, kAlice), ok(back), fail(back));
    ASSERT_TRUE(waitSent(back));
    ASSERT_TRUE(waitStored(*a, kAlice, reply->messageId()));
    EXPECT_EQ(a->storedConversation(kAlice, kBob)->unreadCount(), 1);
    // The checks below are about things that must not happen, such as a second row or a second
    // announcement. Without letting the service finish its work first, they could pass simply by
    // running too early.
    ASSERT_TRUE(a->sdk->service().waitUntilIdle(kDeadline));
    EXPECT_EQ(a->rowCount(kAlice, hello->messageId()), 1);
    EXPECT_EQ(a->row(kAlice, hello->messageId())->state(), QBIMMessageState::Sent);
    EXPECT_EQ(a->announcedCount(hello->messageId()), 1);
    // Still 1 from Alice's text: Bob's own reply neither adds to his unread count nor clears it.
    EXPECT_EQ(b->storedConversation(kBob, kAlice)->unreadCount(), 1);
}

TEST_F(QBIMEngineTest, RecallOfTheLastAndOfAnOlderMessage) {
    startEngines({kAlice}, {kBob});
    const ConversationPtr toBob = a->conversationWith(kAlice, kBob);
    QList<MessagePtr> sent;
    for (const char* text : {"first", "second"}) {
        const auto o = outcome();
        // Each text must be sent and stored at Bob before the next one starts, which fixes the
        // order: sent[0] is the older message and sent[1] the last one of the conversation.
        sent.append(a->sender(kAlice)->sendText(QString::fromUtf8(text), toBob, ok(o), fail(o)));
        ASSERT_TRUE(waitSent(o));
        ASSERT_TRUE(waitStored(*b, kBob, sent.last()->messageId()));
    }
    // sent[1] covers recalling the conversation's last message, sent[0] recalling one that has
    // another after it.
    for (const MessagePtr& recalled : {sent[1], sent[0]}) {
        const auto o = outcome();
        a->sender(kAlice)->recallMessage(recalled, toBob, ok(o), fail(o));
        ASSERT_TRUE(waitSent(o));
        ASSERT_TRUE(QBTest::waitUntil(
            [&] {
                // The row is fetched anew on each poll because the recall mark is set on the
                // stored row after the message arrived; an object fetched earlier need not show
                // it.
                const MessagePtr row = b->row(kBob, recalled->messageId());
                return row && row->recall();
            },
            kDeadline));
    }
    ASSERT_TRUE(a->sdk->service().waitUntilIdle(kDeadline));
    // Both sides: the rows are marked, no recall row of its own, no unread for the recalls.
    for (Engine* engine : {a.get(), b.get()}) {
        const QString own = engine == a.get() ? kAlice : kBob;
        // The loop above waited for Bob's rows only, so Alice's side needs its own wait. sent[0]
        // was recalled last, which is why it is the one waited for, while sent[1] is then checked
        // directly.
        ASSERT_TRUE(QBTest::waitUntil(
            [&] {
                const MessagePtr row = engine->row(own, sent[0]->messageId());
                return row && row->recall();
            },
            kDeadline));
        EXPECT_TRUE(engine->row(own, sent[1]->messageId())->recall());
    }
    // One for each of the two texts. The recalls neither add to the count nor take the recalled
    // messages off it.
    EXPECT_EQ(b->storedConversation(kBob, kAlice)->unreadCount(), 2);
    const MessagePtr last = b->storedConversation(kBob, kAlice)->lastMessage();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->type(), QBIMMessageType::Recall);
}

TEST_F(QBIMEngineTest, QuoteShakeAndMergedRecordArrive) {
    startEngines({kAlice}, {kBob});
    const ConversationPtr toBob = a->conversationWith(kAlice, kBob);
    const auto quoted = outcome();
    const QString quoteId = QBUDID::newUUID();
    // The quote id is freshly made and belongs to no stored message. The test therefore shows that
    // the id travels as given, without the quoted message having to exist on either side.
    const MessagePtr text =
        a->sender(kAlice)->sendText(QStringLiteral("agreed"), {}, quoteId,
                                    QStringLiteral("shall we?"), toBob, ok(quoted), fail(quoted));
    const auto shake = outcome();
    const MessagePtr jitter =
        a->sender(kAlice)->sendJitterToConversation(toBob, ok(shake), fail(shake));
    const auto merged = outcome();
    // The map keys come back under other names at the receiver: "cid" is read through chat_key()
    // as "key-1", and "hid" through history_id() as "h-1".
    const MessagePtr record =
        a->sender(kAlice)->sendMergeMessage(QVariantMap{{"s", QStringLiteral("alice: hi")},
                                                        {"hid", QStringLiteral("h-1")},
                                                        {"cid", QStringLiteral("key-1")},
                                                        {"ex", 1900000000}},
                                            toBob, ok(merged), fail(merged));
    // The three sends were started without waiting in between, so each has its own outcome; a
    // shared one could not tell which of them failed.
    for (const auto& o : {quoted, shake, merged}) {
        ASSERT_TRUE(waitSent(o)) << o->error.text().toStdString();
    }
    for (const MessagePtr& m : {text, jitter, record}) {
        ASSERT_TRUE(waitStored(*b, kBob, m->messageId()));
    }
    EXPECT_EQ(b->row(kBob, text->messageId())->quoteId(), quoteId);
    EXPECT_EQ(b->row(kBob, jitter->messageId())->type(), QBIMMessageType::Jitter);
    const MessagePtr got = b->row(kBob, record->messageId());
    EXPECT_EQ(got->type(), QBIMMessageType::Merge);
    EXPECT_EQ(got->chat_key(), QStringLiteral("key-1"));
    EXPECT_EQ(got->history_id(), QStringLiteral("h-1"));
    // The sender keeps the quoted text once the broker had the message.
    EXPECT_EQ(a->row(kAlice, text->messageId())->quoteMessage(), QStringLiteral("shall we?"));
}

TEST_F(QBIMEngineTest, ImageFileAndVoiceReachThePeerByteForByte) {
    startEngines({kAlice}, {kBob});
    const ConversationPtr toBob = a->conversationWith(kAlice, kBob);

    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 144, 255));
    const auto imageSent = outcome();
    const MessagePtr image =
        a->sender(kAlice)->sendImage(picture, toBob, ok(imageSent), fail(imageSent));

    const QString path = QDir(workDir).filePath(QStringLiteral("报告.pdf"));
    QByteArray fileBytes;
    // Appends the decimal digits of 0, 7919, 15838 and so on up to 39587081, 38592 bytes in all.
    // The content keeps changing, so lost, repeated or swapped parts would show in the comparison
    // at the end.
    for (int i = 0; i < 5000; ++i) {
        fileBytes.append(QByteArray::number(i * 7919));
    }
    {
        // The inner block closes the file before it is sent. Otherwise bytes still in the write
        // buffer could be missing when the sender reads it by path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fileBytes);
    }
    const auto fileSent = outcome();
    const MessagePtr file =
        a->sender(kAlice)->sendFileWithPath(path, toBob, ok(fileSent), fail(fileSent));

    const QString voiceId = QBUDID::newUUID();
    const QByteArray amr = QByteArray("#!AMR\n") + QByteArray(320, '\x3c');
    const auto voiceSent = outcome();
    // The message takes its id from the file name: "<voiceId>.amr" gives a message whose id is
    // voiceId. The clip is looked up by the same name at the end of the test.
    const MessagePtr voice = a->sender(kAlice)->sendVoiceWithData(
        amr, 2.0, voiceId + QStringLiteral(".amr"), toBob, ok(voiceSent), fail(voiceSent));
    EXPECT_EQ(voice->messageId(), voiceId);

    for (const auto& o : {imageSent, fileSent, voiceSent}) {
        ASSERT_TRUE(waitSent(o)) << o->error.text().toStdString();
    }
    for (const MessagePtr& m : {image, file, voice}) {
        ASSERT_TRUE(waitStored(*b, kBob, m->messageId()));
    }

    // The picture: the object under the key Bob received holds what Alice uploaded.
    const auto gotImage =
        std::dynamic_pointer_cast<QBIMImageModel>(b->row(kBob, image->messageId()));
    // The cast gives null both for a missing row and for a row of another message type, so this
    // must hold before the fields are read.
    ASSERT_TRUE(gotImage);
    const auto sentImage = std::dynamic_pointer_cast<QBIMImageModel>(image);
    EXPECT_EQ(gotImage->url(), sentImage->url());
    EXPECT_EQ(gotImage->checksum(), sentImage->checksum());
    // The message's url serves directly as the object's key in the store. An empty result would
    // mean that Bob was sent a key with nothing behind it.
    EXPECT_FALSE(objectWithKey(gotImage->url()).isEmpty());

    // The file: Bob downloads it and gets the same bytes.
    const auto gotFile = std::dynamic_pointer_cast<QBIMFileModel>(b->row(kBob, file->messageId()));
    ASSERT_TRUE(gotFile);
    EXPECT_EQ(gotFile->size(), static_cast<quint64>(fileBytes.size()));
    auto download = b->transfer->downloadFile(gotFile);
    // Completed covers failure too, so completion is awaited first and only then is the download
    // asked whether it faulted.
    ASSERT_TRUE(QBTest::waitUntil([&] { return download.isCompleted(); }, kDeadline));
    ASSERT_FALSE(download.isFaulted()) << download.error().text().toStdString();
    // The path is read from the model handed to downloadFile, and only after completion, when the
    // download has landed.
    QFile landed(gotFile->localPath());
    ASSERT_TRUE(landed.open(QIODevice::ReadOnly));
    EXPECT_EQ(landed.readAll(), fileBytes);

    // The voice clip travels in the message and lands in the voice folder under its id.
    EXPECT_EQ(QBIMChatFileManager::amrDataWithFileName(voiceId + QStringLiteral(".amr")), amr);
}

TEST_F(QBIMEngineTest, AForgedSenderIsDropped) {
    startEngines({kAlice}, {kBob});
    // Mallory has a valid login and publishes successfully, so the broker does not stop the
    // message. Dropping it is up to Bob's engine, which has to compare the claimed sender with the
    // topic.
    QBMqttTestPeer mallory(broker->endpoint(), kMalloryUser, kMalloryPassword, QBUDID::newUUID());
    ASSERT_TRUE(mallory.connect());
    // Published on Alice's topic to Bob, but claiming to come from Carol, and the other way.
    const QString forgedId = QBUDID::newUUID();
    const QString honestId = QBUDID::newUUID();
    // The two payloads differ only in message id and sender. That the honest one is stored proves
    // the format is acceptable, so the forged one can be missing only because of its sender.
    auto payload = [](const QString& id, const QString& from) {
        return QJsonDocument(QJsonObject{{"t", 0},
                                         {"mid", id},
                                         {"ts", 1765000000000.0},
                                         {"b", QJsonObject{{"t", 1},
                                                           {"f", from},
                                                           {"tt", 0},
                                                           {"to", kBob},
                                                           {"p", QJsonObject{{"c", "hi"}}}}}})
            .toJson(QJsonDocument::Compact);
    };
    const QString aliceToBob = QStringLiteral("quillbox/msg/a/%1/%2/chat").arg(kAlice, kBob);
    // The forged message goes first, on the same connection and topic. Once the honest one behind
    // it is stored, the forged one has had its turn, and its absence means it was dropped rather
    // than still on its way.
    ASSERT_TRUE(mallory.publish(aliceToBob, payload(forgedId, kCarol)));
    ASSERT_TRUE(mallory.publish(aliceToBob, payload(honestId, kAlice)));
    ASSERT_TRUE(waitStored(*b, kBob, honestId));
    ASSERT_TRUE(b->sdk->service().waitUntilIdle(kDeadline));
    EXPECT_FALSE(b->row(kBob, forgedId));
    // A forged message must not leave an empty conversation with Carol behind either.
    EXPECT_FALSE(b->storedConversation(kBob, kCarol));
}

TEST_F(QBIMEngineTest, AMessageBetweenTwoLocalAccountsIsStoredOnBothSides) {
    startEngines({kAlice, kCarol}, {});
    const auto o = outcome();
    const MessagePtr m = a->sender(kAlice)->sendText(
        QStringLiteral("lunch?"), a->conversationWith(kAlice, kCarol), ok(o), fail(o));
    ASSERT_TRUE(waitSent(o));
    // One engine holds both accounts, so the same message id exists twice, once in each account's
    // database. Lookups therefore need the email as well as the id, and isSender differs between
    // the two rows.
    ASSERT_TRUE(waitStored(*a, kCarol, m->messageId()));
    ASSERT_TRUE(a->sdk->service().waitUntilIdle(kDeadline));
    EXPECT_FALSE(a->row(kCarol, m->messageId())->isSender());
    EXPECT_TRUE(a->row(kAlice, m->messageId())->isSender());
    EXPECT_EQ(a->rowCount(kAlice, m->messageId()), 1);
    EXPECT_EQ(a->storedConversation(kCarol, kAlice)->unreadCount(), 1);
    EXPECT_EQ(a->storedConversation(kAlice, kCarol)->unreadCount(), 0);
}

TEST_F(QBIMEngineTest, ClearingUnreadOnOneClientClearsTheOther) {
    // Alice on two machines; Bob writes to her.
    startEngines({kAlice}, {kBob});
    // Alice's second machine logs in with the same broker user as b but keeps its data in a
    // directory of its own. Being a local, it is destroyed at the end of the test body, before
    // TearDown resets a and b.
    Engine second(QStringLiteral("device-b"), QStringLiteral("password-b"), broker->endpoint(), api,
                  aliyun, QDir(workDir).filePath("a2"));
    ASSERT_TRUE(second.start({kAlice}));
    const auto o = outcome();
    const MessagePtr m = b->sender(kBob)->sendText(
        QStringLiteral("ping"), b->conversationWith(kBob, kAlice), ok(o), fail(o));
    ASSERT_TRUE(waitSent(o));
    ASSERT_TRUE(waitStored(*a, kAlice, m->messageId()));
    ASSERT_TRUE(waitStored(second, kAlice, m->messageId()));
    // Makes sure there is something to clear; without it, a count that was 0 from the start would
    // satisfy the last check.
    ASSERT_EQ(second.storedConversation(kAlice, kBob)->unreadCount(), 1);

    const auto cleared = outcome();
    const ConversationPtr onA = a->storedConversation(kAlice, kBob);
    // The count is first set on the model and handed to the manager for this client, and then the
    // clear is sent out with callbacks for the other one.
    onA->setUnreadCount(0);
    a->data(kAlice)->conversationMgr()->updateUnreadCount(onA);
    a->data(kAlice)->conversationMgr()->clearUnreadCountWithConversation(onA, ok(cleared),
                                                                         fail(cleared));
    ASSERT_TRUE(waitSent(cleared)) << cleared->error.text().toStdString();
    // The success callback speaks for the sending client only. The second engine handles the clear
    // in its own time, so its count has to be polled.
    EXPECT_TRUE(QBTest::waitUntil(
        [&] { return second.storedConversation(kAlice, kBob)->unreadCount() == 0; }, kDeadline));
}

TEST_F(QBIMEngineTest, EveryMessageEndsSentOrFailedWhenTheBrokerRestartsMidSend) {
    startEngines({kAlice}, {});
    const std::shared_ptr<QBIMMessageSender> sender = a->sender(kAlice);
    // Well below the 20 second deadline, so that a message whose acknowledgement was lost in the
    // restart can time out and report failure while the test is still waiting.
    sender->setTimeout(3s);
    const ConversationPtr toBob = a->conversationWith(kAlice, kBob);
    QList<MessagePtr> sent;
    QList<std::shared_ptr<EngineSendOutcome>> outcomes;
    for (int i = 0; i < 10; ++i) {
        outcomes.append(outcome());
        // None of the ten sends is waited for, so the restart can catch messages at different
        // stages.
        sent.append(sender->sendText(QStringLiteral("burst %1").arg(i), toBob, ok(outcomes.last()),
                                     fail(outcomes.last())));
    }
    ASSERT_TRUE(broker->restart());
    ASSERT_TRUE(QBTest::waitUntil(
        [&] {
            // At least one callback for each message is enough to end the wait; whether there was
            // exactly one is checked below.
            for (const auto& o : outcomes) {
                if (o->successes + o->failures == 0) {
                    return false;
                }
            }
            return true;
        },
        kDeadline));
    for (int i = 0; i < 10; ++i) {
        // Sent or failed are both acceptable here, as the restart decides which. A sum of 2 would
        // mean that a message was reported twice, for instance failed on timeout and then sent
        // after all.
        EXPECT_EQ(outcomes[i]->successes + outcomes[i]->failures, 1) << i;
        EXPECT_NE(sent[i]->state(), QBIMMessageState::Sending) << i;
        const MessagePtr row = a->row(kAlice, sent[i]->messageId());
        ASSERT_TRUE(row) << i;
        // Whatever was tried again around the restart, the message must still have a single row.
        EXPECT_EQ(a->rowCount(kAlice, sent[i]->messageId()), 1);
    }
    // Nothing is left sending in the table either.
    int sending = -1;
    a->databases.queueFor(kAlice)->inDatabase([&](QBDatabase& db) {
        QBResultSet rs = db.executeQuery(
            QStringLiteral("SELECT COUNT(*) AS n FROM IMMessage WHERE state = 1"), {});
        // If the query yields no row, the count stays at -1 and the check below fails, instead of
        // taking a query that gave nothing for zero messages.
        if (rs.next()) {
            sending = rs.intForColumn("n");
        }
    });
    EXPECT_EQ(sending, 0);
}

}  // namespace
