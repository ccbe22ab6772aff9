// The message sender against a real broker (mosquitto, behind a relay that can hold publishes
// back) and the object-store stand-in.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonDocument>

#include <chrono>
#include <memory>

#include "foundation/QBDate.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMClient.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMFileTransfer.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMTestNames.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMSystemModel.h"
#include "model/im/QBIMTextModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "server/QBObjectStoreTestSupport.h"
#include "server/QBServerAPI.h"
#include "storage/QBDatabase.h"
#include "storage/QBDatabaseQueue.h"
#include "storage/QBIMMessageTable.h"
#include "storage/QBResultSet.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTcpRelay.h"
#include "support/QBTestSupport.h"

namespace {

using namespace std::chrono_literals;
using MessagePtr = QBIMMessageSender::MessagePtr;
using ConversationPtr = QBIMMessageSender::ConversationPtr;

// Broker login of the client under test. It is separate from the mailbox addresses: the connection
// authenticates as this user, while the topics and the message rows carry the address of the
// account that sends.
const QString kSenderUser = QStringLiteral("srv-sender");
const QString kSenderPassword = QStringLiteral("5fa8061a54c415e3d46eb9a0bed1bc6b");
const QString kOther = QStringLiteral("other@example.com");
// Topic of a one-to-one message from the owner to bob: the sending address, then the receiving
// one, then the kind of conversation. It is the default filter of published(), so a test that
// sends to another chat or to the sys topic has to pass its own topic there.
const QString kOwnerToBob = QStringLiteral("quillbox/msg/o/owner@example.com/bob@example.com/chat");

// What one send reported: how often each callback ran, the last error, and the thread.
struct SendOutcome {
    int successes = 0;
    int failures = 0;
    QBError error;
    // Starts true and is combined with every callback's thread, so a single callback off the main
    // thread leaves it false for good. It is also true when no callback has run, so it means
    // something after waitDone() has succeeded.
    bool onMainThread = true;
    int calls() const { return successes + failures; }
};
using SendOutcomePtr = std::shared_ptr<SendOutcome>;

// What the database itself holds for a message id. The state column reads 0 for sent, 1 for
// sending and 2 for failed, so the default of -1 keeps a missing row apart from a sent one.
struct RawRow {
    int count = 0;
    int state = -1;
    qint64 sendMsgId = 0;
};

// Gives each test one owner account whose client reaches the broker through the relay, while the
// peer talks to the broker directly. Holding the relay therefore delays the client's publishes and
// their acknowledgements without disturbing what the peer receives. The broker is shared by the
// whole suite, whereas the non-static members are created anew for each test.
class QBIMMessageSenderTest : public QBObjectStoreTestBase {
protected:
    static void SetUpTestSuite() {
        QBObjectStoreTestBase::SetUpTestSuite();
        broker = new QBMosquittoBroker();
        broker->addUser(kSenderUser, kSenderPassword);
        broker->addUser(kPeerUser, kPeerPassword);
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
        ASSERT_TRUE(broker);
        QBIMFileTransfer::installModelSigner(settings());
        const QString downloads = QDir(workDir).filePath(QStringLiteral("Downloads"));
        ASSERT_TRUE(QDir().mkpath(downloads));
        // The same store client serves the file transfer here and the account services in
        // makeData(), so uploads and the message models work against one object store.
        aliyun = makeClient();
        transfer = std::make_unique<QBIMFileTransfer>(aliyun, downloads);
        images = std::make_unique<QBImageCache>(QDir(workDir).filePath(QStringLiteral("images")));

        // The peer subscribes before the client connects, because a broker hands an ordinary
        // publish just to subscriptions that exist at that moment. The client id is made unique
        // since a broker closes an existing connection when another one arrives under the same id.
        peer = std::make_unique<QBMqttTestPeer>(broker->endpoint(), kPeerUser, kPeerPassword,
                                                QStringLiteral("peer-%1").arg(QBUDID::newUUID()));
        ASSERT_TRUE(peer->connect());
        for (const char* topic : {"quillbox/msg/#", "quillbox/mail/#", "quillbox/group/#"}) {
            ASSERT_TRUE(peer->subscribe(QString::fromLatin1(topic)));
        }

        // The client is given the broker's host but the relay's port. That detour is what lets
        // setHoldUpstream(true) keep a publish from the broker and so hold back its
        // acknowledgement.
        relay = std::make_unique<QBTcpRelay>(static_cast<quint16>(broker->port()));
        ASSERT_TRUE(relay->listen());
        client = std::make_unique<QBIMClient>(&center);
        client->setReconnectDelay(50ms, 400ms);
        client->configureWithClientId(QBUDID::newUUID(), kSenderUser, kSenderPassword);
        client->setServer(broker->host(), relay->port(), broker->caFile());
        // Connecting is asynchronous, and a send through a client that has not connected yet fails
        // at once. Waiting for Connected keeps that failure out of the tests that are about
        // something else.
        client->connect();
        ASSERT_TRUE(
            QBTest::waitUntil([&] { return client->state() == QBIMClient::Connected; }, 15s));

        owner = makeData(kOwner);
        sender = owner->imMessageSender();
        ASSERT_TRUE(sender);
        // Short, so that a test with a held relay reaches the timeout quickly. A test that holds a
        // publish and expects some other failure has to raise it first, or the timer may answer
        // before the event under test.
        sender->setTimeout(400ms);
        bob = std::make_shared<QBIMConversationModel>(kBob);
    }

    void TearDown() override {
        // The order matters: the account data was given the client as a plain pointer, so the
        // sender and both accounts go before the client. The client then goes before the relay it
        // is connected through.
        sender.reset();
        owner.reset();
        other.reset();
        client.reset();
        relay.reset();
        peer.reset();
    }

    // Builds the services of one account the way the tests need them. Passing no client puts the
    // account on the fixture's connection, which is how two accounts come to share one. The
    // client, transfer, image cache, API and notification center are handed over as plain pointers
    // and have to outlive the returned object.
    std::shared_ptr<QBIMAccountData> makeData(const QString& email,
                                              QBIMClient* onClient = nullptr) {
        auto account = std::make_shared<QBAccount>();
        account->setEmail(email);
        QBIMAccountData::Services services;
        // Resolves to the same set of queues as queueOf(), so raw() and stored() look at the
        // database the sender writes to. The address picks the database, which keeps the rows of
        // two accounts apart.
        services.databaseQueue = [this](const QBAccount& a) {
            return databases.queueFor(a.email());
        };
        services.groupApi = &api;
        services.chatApi = &api;
        services.client = onClient ? onClient : client.get();
        services.fileTransfer = transfer.get();
        services.aliyunClient = aliyun;
        services.imageCache = images.get();
        services.notifications = &center;
        return QBIMAccountData::initWithAccount(account, services);
    }

    std::shared_ptr<QBDatabaseQueue> queueOf(const QString& email) {
        return databases.queueFor(email);
    }

    // Reads the row with plain SQL instead of through the message table, so the check does not
    // depend on the table's own mapping. The count shows whether a message was stored twice; if it
    // was, state and sendMsgId are those of the last row read.
    RawRow raw(const QString& messageId, const QString& email = kOwner) {
        RawRow row;
        queueOf(email)->inDatabase([&](QBDatabase& db) {
            QBResultSet rs = db.executeQuery(
                QStringLiteral("SELECT state, sendMsgId FROM IMMessage WHERE messageId = ?"),
                {messageId});
            while (rs.next()) {
                ++row.count;
                row.state = rs.intForColumn("state");
                row.sendMsgId = rs.longLongForColumn("sendMsgId");
            }
        });
        return row;
    }

    // Loads the message back through the table, so that a test can compare what was persisted
    // instead of the object the sender handed out.
    std::shared_ptr<QBIMMessageModel> stored(const QString& messageId,
                                             const QString& email = kOwner) {
        return QBIMMessageTable(queueOf(email)).getMessageWithMessageId(messageId);
    }

    // The outcome is shared because the callbacks capture the pointer by value. A callback that
    // comes late, even after the test body has returned, still writes into a live object, and a
    // second call is counted instead of lost.
    static SendOutcomePtr outcome() { return std::make_shared<SendOutcome>(); }
    static QBIMMessageSender::Success onSuccess(const SendOutcomePtr& o) {
        return [o] {
            ++o->successes;
            o->onMainThread = o->onMainThread && QBMainThread::isMainThread();
        };
    }
    // A later failure overwrites the stored error, so tests that care about it also check that
    // exactly one callback ran.
    static QBIMMessageSender::Failure onFailure(const SendOutcomePtr& o) {
        return [o](const QBError& error) {
            ++o->failures;
            o->error = error;
            o->onMainThread = o->onMainThread && QBMainThread::isMainThread();
        };
    }
    // Returns as soon as either callback has run, so success has to be checked separately. It says
    // nothing about a second callback that might follow; tests for that do something later and
    // then look at calls() again.
    static bool waitDone(const SendOutcomePtr& o, std::chrono::milliseconds deadline = 20s) {
        return QBTest::waitUntil([&] { return o->calls() > 0; }, deadline);
    }

    // The payloads published on the topic so far, as JSON.
    QList<QJsonObject> published(const QString& topic = kOwnerToBob) const {
        // Keeps the order in which the peer received the messages, which the tests rely on when
        // they pick value(0) or value(1). A payload that is not a JSON object becomes an empty one
        // but still counts in the size.
        QList<QJsonObject> result;
        for (const auto& message : peer->messages()) {
            if (message.topic == topic) {
                result.append(QJsonDocument::fromJson(message.payload).object());
            }
        }
        return result;
    }
    // A message travels as an envelope with its id under "mid" and its content under "b", then
    // "p". A missing level yields an empty object, so a malformed message makes the following
    // comparisons fail instead of crashing the test.
    static QJsonObject payloadOf(const QJsonObject& envelope) {
        return envelope.value(QStringLiteral("b")).toObject().value(QStringLiteral("p")).toObject();
    }

    // Sends a text to bob and waits until the broker acknowledged it: whatever went out
    // before it has been handled by then.
    // Sends one more text and waits until the broker acknowledged it and the peer has it:
    // whatever went out before it has reached the peer too.
    void sendBarrier(const std::shared_ptr<QBIMMessageSender>& via) {
        // The sender passed in has to belong to the owner, because the search below looks at the
        // topic from owner to bob. The barrier itself is a normal message: it adds a row and one
        // entry to published(), and exact counts have to include it.
        const SendOutcomePtr o = outcome();
        const MessagePtr barrier =
            via->sendText(QStringLiteral("barrier"), bob, onSuccess(o), onFailure(o));
        ASSERT_TRUE(waitDone(o));
        ASSERT_EQ(o->successes, 1) << o->error.text().toStdString();
        // The acknowledgement travels to the client and the message to the peer over different
        // connections, so the first does not prove the second. The search goes by message id
        // because earlier messages may already be on the same topic.
        ASSERT_TRUE(QBTest::waitUntil([&] {
            for (const QJsonObject& json : published()) {
                if (json.value(QStringLiteral("mid")).toString() == barrier->messageId()) {
                    return true;
                }
            }
            return false;
        }));
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. Messages
    // from one test do not show up in the next one's list, since the peer that collects them is
    // new each time.
    static inline QBMosquittoBroker* broker = nullptr;
    // Members are destroyed in reverse order, so the notification center, the API and the
    // databases declared first outlive the client and the accounts that were given their
    // addresses.
    QBNotificationCenter center;
    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    QBStorageTest::AccountQueues databases;
    std::shared_ptr<QBFAliyunClient> aliyun;
    std::unique_ptr<QBIMFileTransfer> transfer;
    std::unique_ptr<QBImageCache> images;
    std::unique_ptr<QBMqttTestPeer> peer;
    std::unique_ptr<QBTcpRelay> relay;
    std::unique_ptr<QBIMClient> client;
    std::shared_ptr<QBIMAccountData> owner;
    std::shared_ptr<QBIMAccountData> other;
    std::shared_ptr<QBIMMessageSender> sender;
    ConversationPtr bob;
};

// ---------------------------------------------------------------------- acknowledgements

TEST_F(QBIMMessageSenderTest, ATextIsStoredSendingAnnouncedAndMarkedSentByItsAck) {
    QObject context;
    QList<MessagePtr> announced;
    // The notification carries the message as a pointer to its base model, hence the cast. The
    // test later compares pointers, so observers must receive the very object that sendText()
    // returned, whose state then changes with the acknowledgement.
    center.addObserver(QBIMNotifications::kReceiveMessage, &context, [&](const QBNotification& n) {
        announced.append(std::dynamic_pointer_cast<QBIMMessageModel>(
            n.object.value<std::shared_ptr<QBIMDataModel>>()));
    });
    const SendOutcomePtr o = outcome();
    const MessagePtr model =
        sender->sendText(QStringLiteral("hello bob"), bob, onSuccess(o), onFailure(o));
    ASSERT_TRUE(model);
    // These checks run before any wait. By the time sendText() returns, the message has an id,
    // belongs to a conversation and has its row, so the interface can show it while it is still on
    // its way.
    EXPECT_TRUE(QBUDID::isUUID(model->messageId()));
    EXPECT_EQ(model->state(), QBIMMessageState::Sending);
    EXPECT_EQ(raw(model->messageId()).state, 1) << "stored as sending before the publish";
    EXPECT_GT(model->conversationId(), 0);

    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->successes, 1);
    EXPECT_TRUE(o->onMainThread);
    EXPECT_EQ(model->state(), QBIMMessageState::Sent);
    // The acknowledgement moves both the model and the row from 1 to 0. The packet id is kept in
    // the row as well, and it has to match the one on the model.
    const RawRow row = raw(model->messageId());
    EXPECT_EQ(row.state, 0);
    EXPECT_EQ(row.sendMsgId, model->sendMsgId());
    EXPECT_GT(row.sendMsgId, 0);
    ASSERT_TRUE(QBTest::waitUntil([&] { return announced.size() == 1; }));
    EXPECT_EQ(announced.first(), model);

    ASSERT_TRUE(peer->waitForMessages(1));
    const QList<QJsonObject> sent = published();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("mid")).toString(), model->messageId());
    EXPECT_EQ(payloadOf(sent.first()).value(QStringLiteral("c")).toString(),
              QStringLiteral("hello bob"));

    // A later send times out behind the relay; its timer starts after the first one's, so by
    // its failure the first timer has fired too and changed nothing.
    relay->setHoldUpstream(true);
    const SendOutcomePtr late = outcome();
    sender->sendText(QStringLiteral("held"), bob, onSuccess(late), onFailure(late));
    ASSERT_TRUE(waitDone(late));
    EXPECT_EQ(late->failures, 1);
    // The count is still one: the timer of an acknowledged message must neither run the failure
    // callback nor turn the sent row back into a failed one.
    EXPECT_EQ(o->calls(), 1);
    EXPECT_EQ(model->state(), QBIMMessageState::Sent);
    EXPECT_EQ(raw(model->messageId()).state, 0);
}

// Covers the two stages of a slow acknowledgement. The timeout reports a failure and marks the row
// failed, but the sender keeps the message by its packet id, so an acknowledgement that arrives
// afterwards can still correct the state.
TEST_F(QBIMMessageSenderTest, NoAckInTimeFailsTheMessageAndALateAckStillMarksItSent) {
    relay->setHoldUpstream(true);
    const SendOutcomePtr o = outcome();
    const MessagePtr model =
        sender->sendText(QStringLiteral("slow"), bob, onSuccess(o), onFailure(o));
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->failures, 1);
    EXPECT_TRUE(o->onMainThread);
    EXPECT_EQ(o->error.domain(), QStringLiteral("com.72.quillbox.mqtt"));
    EXPECT_EQ(o->error.code(), 0);
    EXPECT_EQ(o->error.text(), QStringLiteral("Send message time out"));
    EXPECT_EQ(o->error.userInfo().value(QBError::kTextKey).toString(),
              QStringLiteral("Send message time out"));
    EXPECT_EQ(model->state(), QBIMMessageState::Failed);
    EXPECT_EQ(raw(model->messageId()).state, 2);
    EXPECT_EQ(raw(model->messageId()).sendMsgId, model->sendMsgId());
    // The failed messages are keyed by packet id. MQTT packet ids have 16 bits while the model
    // stores a wider number, hence the cast.
    EXPECT_TRUE(sender->failureMessages().contains(static_cast<quint16>(model->sendMsgId())));

    // The relay now passes on the publish it was holding, so nothing is sent again. The
    // acknowledgement finds the remembered message, changes its existing row from 2 to 0 and
    // removes it from the failed ones. The caller was already told about the failure, so only the
    // state changes.
    relay->setHoldUpstream(false);
    ASSERT_TRUE(QBTest::waitUntil([&] { return model->state() == QBIMMessageState::Sent; }));
    EXPECT_EQ(raw(model->messageId()).state, 0);
    EXPECT_EQ(raw(model->messageId()).count, 1);
    EXPECT_TRUE(sender->failureMessages().isEmpty());
    EXPECT_EQ(o->calls(), 1) << "the late acknowledgement runs no callback";
}

// Packet ids are unique per connection, not per account, and both accounts hear every
// acknowledgement on the shared client. A sender that looked up rows by packet id alone would mark
// a message of its own as sent when the other account's publish was acknowledged.
TEST_F(QBIMMessageSenderTest, AnAckOfAnotherAccountsPublishChangesNothingHere) {
    other = makeData(kOther);
    const auto otherSender = other->imMessageSender();
    // Both listen on one connection; each owns only its own packet ids.
    const SendOutcomePtr o = outcome();
    const MessagePtr theirs = otherSender->sendText(QStringLiteral("from other"),
                                                    std::make_shared<QBIMConversationModel>(kBob),
                                                    onSuccess(o), onFailure(o));
    ASSERT_GT(theirs->sendMsgId(), 0);
    // A row of this account that was published under the same packet id and still waits (a
    // resend keeps its old packet id until it goes out again).
    auto mine = QBIMDataModel::create<QBIMTextModel>();
    mine->setContent(QStringLiteral("mine"));
    mine->setState(QBIMMessageState::Sending);
    mine->setSendMsgId(theirs->sendMsgId());
    // Inserted directly into the owner's table, so the owner's sender has never published it and
    // does not count it among its pending ids. The row merely carries the same number as the other
    // account's publish.
    ASSERT_TRUE(QBIMMessageTable(queueOf(kOwner)).insertModel(*mine));

    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->successes, 1);
    // The barrier's acknowledgement arrives on the same connection after the other account's. Once
    // it has been handled, a wrong update of the row would already have happened, so the unchanged
    // state 1 can be trusted.
    sendBarrier(sender);
    EXPECT_EQ(raw(mine->messageId()).state, 1) << "another account's ack marked this row sent";
    EXPECT_TRUE(sender->failureMessages().isEmpty());
    EXPECT_TRUE(sender->pendingPacketIds().isEmpty());
}

TEST_F(QBIMMessageSenderTest, APublishTheClientDropsFailsAtOnceAndItsAckIsIgnored) {
    // Far longer than the test needs, so the failure seen below comes from the dropped publish and
    // not from the timer.
    sender->setTimeout(20s);
    relay->setHoldUpstream(true);
    const SendOutcomePtr o = outcome();
    const MessagePtr model =
        sender->sendText(QStringLiteral("dropped"), bob, onSuccess(o), onFailure(o));
    const quint16 id = static_cast<quint16>(model->sendMsgId());
    // Bytes at the relay show that the publish has left the client. Releasing the relay later
    // therefore really delivers it, which the second half of the test needs.
    ASSERT_TRUE(QBTest::waitUntil([&] { return relay->heldBytes() > 0; }));
    const QBError dropped(QBIMClient::kErrorDomain, QBIMClient::PublishDropped,
                          QStringLiteral("dropped with its session"));
    // Calls the sender's listener method directly with the error a client reports when it gives up
    // a publish. The connection stays up, so a real acknowledgement for the same id can still
    // follow. The checks after it need no wait because the failure is handled within the call.
    sender->imclientMessageFailed(*client, id, dropped);
    EXPECT_EQ(o->failures, 1);
    EXPECT_EQ(o->error, dropped);
    EXPECT_EQ(raw(model->messageId()).state, 2);
    // Unlike a timed-out message, a dropped one is not remembered by its packet id. A later
    // acknowledgement with that number then has nothing to match and cannot turn the message into
    // a sent one.
    EXPECT_FALSE(sender->failureMessages().contains(id));

    // Here the broker gets it after all; nothing waits on the id any more.
    relay->setHoldUpstream(false);
    sendBarrier(sender);
    EXPECT_EQ(model->state(), QBIMMessageState::Failed);
    EXPECT_EQ(o->calls(), 1);
}

// ------------------------------------------------------------------ failures before publish

TEST_F(QBIMMessageSenderTest, SendsThatCannotBePublishedFailAtOnce) {
    // Local to this test, while the account that listens on it is a fixture member that would
    // otherwise live until TearDown. That is why the account is released explicitly at the end of
    // the body.
    QBIMClient neverConnected(&center);
    other = makeData(kOther, &neverConnected);
    // The last field tells whether a model is returned. If it is, its row must read failed, so the
    // user can see the message; a conversation without a topic is refused without a model.
    struct Case {
        const char* name;
        bool useOther;
        QString peerId;
        quint64 type;
        QString domain;
        int code;
        bool stored;
    };
    const Case cases[] = {
        {"client never connected", true, kBob, QBIMConversationType::Single,
         QBIMClient::kErrorDomain, QBIMClient::NotConnectedYet, true},
        {"unsafe contact address", false, QStringLiteral("bo+b@example.com"),
         QBIMConversationType::Single, QBIMMessageSender::kErrorDomain,
         QBIMMessageSender::kUnsafeAddressCode, true},
        {"unsafe group id", false, QStringLiteral("g/1"), QBIMConversationType::Group,
         QBIMMessageSender::kErrorDomain, QBIMMessageSender::kUnsafeAddressCode, true},
        {"office-application channel", false, QStringLiteral("oa@example.com"),
         QBIMConversationType::App, QBIMMessageSender::kErrorDomain,
         QBIMMessageSender::kNoTopicCode, false},
        {"public-notice channel", false, QStringLiteral("notice"),
         QBIMConversationType::PublicNotice, QBIMMessageSender::kErrorDomain,
         QBIMMessageSender::kNoTopicCode, false},
    };
    for (const Case& c : cases) {
        const auto via = c.useOther ? other->imMessageSender() : sender;
        const auto conversation = std::make_shared<QBIMConversationModel>(c.peerId, c.type);
        const SendOutcomePtr o = outcome();
        const MessagePtr model =
            via->sendText(QStringLiteral("x"), conversation, onSuccess(o), onFailure(o));
        ASSERT_TRUE(waitDone(o)) << c.name;
        EXPECT_EQ(o->failures, 1) << c.name;
        EXPECT_EQ(o->error.domain(), c.domain) << c.name;
        EXPECT_EQ(o->error.code(), c.code) << c.name;
        EXPECT_FALSE(o->error.text().isEmpty()) << c.name;
        EXPECT_EQ(model != nullptr, c.stored) << c.name;
        if (model) {
            EXPECT_EQ(model->state(), QBIMMessageState::Failed) << c.name;
            EXPECT_EQ(raw(model->messageId(), c.useOther ? kOther : kOwner).state, 2) << c.name;
            EXPECT_TRUE(via->failureMessages().isEmpty()) << c.name;
        }
        // No packet id may stay behind after an early failure. A leftover one could match the
        // acknowledgement of a later publish that happens to get the same number.
        EXPECT_TRUE(via->pendingPacketIds().isEmpty()) << c.name;
    }
    // Everything sent on the owner's connection before the barrier would reach the peer before it,
    // so a count of one on bob's topic shows that nothing slipped out ahead of it.
    sendBarrier(sender);
    EXPECT_EQ(published().size(), 1) << "only the barrier went out";
    other.reset();  // before the client it listens on
}

// ------------------------------------------------------------------------------- images

TEST_F(QBIMMessageSenderTest, AnImageIsUploadedThenPublishedWithItsKeyAndChecksum) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const SendOutcomePtr o = outcome();
    const auto model = std::dynamic_pointer_cast<QBIMImageModel>(
        sender->sendImage(picture, bob, onSuccess(o), onFailure(o)));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->url().startsWith(QStringLiteral("image/")));
    // The object key is built from the checksum of the image, so it is known before the upload
    // starts and can be stored with the row. The file name, in contrast, is built from the message
    // id.
    EXPECT_EQ(model->url(), QStringLiteral("image/") + model->checksum());
    EXPECT_EQ(model->name(), model->messageId() + QStringLiteral("_picture.jpg"));
    EXPECT_EQ(model->imageSize(), QSizeF(40, 30));
    // The picture and its thumbnail are in the cache as soon as sendImage() returns, while the
    // upload may still be running. The sender can thus show the image without fetching it from the
    // store.
    EXPECT_TRUE(images->diskImageExists(model->path())) << "the sender's cells find it";
    EXPECT_FALSE(images->imageForAddress(model->thumbOssUrl()).isNull());
    EXPECT_EQ(raw(model->messageId()).state, 1);

    ASSERT_TRUE(waitDone(o, kTransferDeadline));
    ASSERT_EQ(o->successes, 1) << o->error.text().toStdString();
    // The success callback comes from the broker's acknowledgement, and the publish waits for the
    // upload. By now the object has to exist, or the receiver would get a key that leads nowhere.
    EXPECT_FALSE(objectWithKey(model->url()).isEmpty()) << "uploaded before the publish";
    ASSERT_TRUE(peer->waitForMessages(1));
    const QJsonObject p = payloadOf(published().value(0));
    EXPECT_EQ(p.value(QStringLiteral("url")).toString(), model->url());
    EXPECT_EQ(p.value(QStringLiteral("hash")).toString(), model->checksum());
    EXPECT_EQ(raw(model->messageId()).state, 0);

    // A sent image goes to another chat under the same object, without an upload.
    const qsizetype puts = requests(QStringLiteral("put")).size();
    const auto carol = std::make_shared<QBIMConversationModel>(QStringLiteral("carol@example.com"));
    // Forwarding makes a new message with its own id, but copies the key and the checksum. The
    // number of put requests taken before it must be unchanged afterwards, which proves that the
    // existing object was reused.
    const SendOutcomePtr f = outcome();
    const auto copy = std::dynamic_pointer_cast<QBIMImageModel>(
        sender->forwardMessage(model, carol, onSuccess(f), onFailure(f)));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(waitDone(f));
    EXPECT_EQ(f->successes, 1);
    EXPECT_NE(copy->messageId(), model->messageId());
    const QString toCarol =
        QStringLiteral("quillbox/msg/o/owner@example.com/carol@example.com/chat");
    ASSERT_TRUE(peer->waitForMessages(2));
    const QJsonObject forwarded = payloadOf(published(toCarol).value(0));
    EXPECT_EQ(forwarded.value(QStringLiteral("url")).toString(), model->url());
    EXPECT_EQ(forwarded.value(QStringLiteral("hash")).toString(), model->checksum());
    EXPECT_EQ(requests(QStringLiteral("put")).size(), puts);
}

// An image whose upload failed has no object in the store, so neither resending nor forwarding can
// reuse its key. Both depend on the local copy in the image cache.
TEST_F(QBIMMessageSenderTest, AFailedImageUploadPublishesNothingAndAForwardUploadsItAgain) {
    addBehavior({{"op", "put"}, {"mode", "fail"}, {"status", 403}});
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const SendOutcomePtr o = outcome();
    const auto model = std::dynamic_pointer_cast<QBIMImageModel>(
        sender->sendImage(picture, bob, onSuccess(o), onFailure(o)));
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitDone(o, kTransferDeadline));
    EXPECT_EQ(o->failures, 1);
    EXPECT_TRUE(o->onMainThread);
    EXPECT_FALSE(o->error.isNull());
    EXPECT_EQ(model->state(), QBIMMessageState::Failed);
    EXPECT_EQ(raw(model->messageId()).state, 2);

    // Removes the rule that answers each put with 403, so that the next upload can succeed.
    // Without this the second attempt would fail like the first.
    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("behavior/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    const SendOutcomePtr again = outcome();
    // For an image the resend returns a separate message, whereas a resent text keeps its model
    // and id. The new message is published and marked sent, and the failed original keeps its row
    // in state 2.
    const MessagePtr copy = sender->resendMessage(model, bob, onSuccess(again), onFailure(again));
    ASSERT_TRUE(copy);
    ASSERT_TRUE(waitDone(again, kTransferDeadline));
    EXPECT_EQ(again->successes, 1) << again->error.text().toStdString();
    ASSERT_TRUE(peer->waitForMessages(1));
    const QList<QJsonObject> sent = published();
    ASSERT_EQ(sent.size(), 1) << "the failed upload published nothing";
    EXPECT_EQ(sent.first().value(QStringLiteral("mid")).toString(), copy->messageId());
    EXPECT_EQ(raw(model->messageId()).state, 2) << "the failed one stays as it was";

    // Unsent and not in the cache: nothing to forward.
    images->removeImage(model->path());
    // The original never reached the store, and its cached picture has just been removed. The call
    // returns no model, but the failure callback still runs, so a caller waiting for an outcome is
    // not left hanging.
    const SendOutcomePtr none = outcome();
    EXPECT_FALSE(sender->forwardMessage(model, bob, onSuccess(none), onFailure(none)));
    ASSERT_TRUE(waitDone(none));
    EXPECT_EQ(none->error.domain(), QStringLiteral("com.quillbox.error.msg"));
    EXPECT_EQ(none->error.code(), 0);
    EXPECT_EQ(none->error.text(), QStringLiteral("No local image found for forwarding"));
}

// -------------------------------------------------------------------------------- files

TEST_F(QBIMMessageSenderTest, AFileRowCarriesNameSizeChecksumAndKeyBeforeTheUploadEnds) {
    const QByteArray data = randomBytes(64 * 1024, 7);
    const QString path = writeFile(QStringLiteral("plan.pdf"), data);
    // The expected checksum is computed from the bytes here, independently of the sender, and is
    // compared below with the row, and then with the published message.
    const QString md5 = QBOSSClient::md5HexOfData(data);
    // The upload waits at its existence check until the test lets it go.
    addBehavior({{"op", "head"}, {"mode", "delay"}, {"seconds", 60}, {"count", 1}});
    const SendOutcomePtr o = outcome();
    const auto model = std::dynamic_pointer_cast<QBIMFileModel>(
        sender->sendFileWithPath(path, bob, onSuccess(o), onFailure(o)));
    ASSERT_TRUE(model);
    // The first version of the row has the name and size right after the call. The checksum may
    // come later, so it is polled for below instead of being expected here.
    auto row = std::dynamic_pointer_cast<QBIMFileModel>(stored(model->messageId()));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name(), QStringLiteral("plan.pdf"));
    EXPECT_EQ(row->size(), static_cast<quint64>(data.size()));
    EXPECT_EQ(raw(model->messageId()).state, 1) << "sending until the broker has it";

    ASSERT_TRUE(QBTest::waitUntil([&] {
        row = std::dynamic_pointer_cast<QBIMFileModel>(stored(model->messageId()));
        return row && !row->checksum().isEmpty();
    }));
    // With the existence check still delayed, a filled checksum and key prove that the row is
    // updated before the upload is done. If that happened after it, this row would stay without
    // them for as long as the store holds the request.
    EXPECT_EQ(o->calls(), 0) << "the upload is still held";
    EXPECT_EQ(row->checksum(), md5);
    EXPECT_EQ(row->url(), model->url());
    EXPECT_FALSE(row->url().isEmpty());
    EXPECT_EQ(row->name(), QStringLiteral("plan.pdf"));
    EXPECT_EQ(row->size(), static_cast<quint64>(data.size()));

    ASSERT_TRUE(stack->objectStoreControl(QStringLiteral("behavior/clear"))
                    .value(QStringLiteral("ok"))
                    .toBool());
    ASSERT_TRUE(waitDone(o, kTransferDeadline));
    EXPECT_EQ(o->successes, 1) << o->error.text().toStdString();
    EXPECT_EQ(raw(model->messageId()).state, 0);
    ASSERT_TRUE(peer->waitForMessages(1));
    const QJsonObject p = payloadOf(published().value(0));
    EXPECT_EQ(p.value(QStringLiteral("hash")).toString(), md5);
    EXPECT_EQ(p.value(QStringLiteral("url")).toString(), model->url());
    // Sending must leave the user's file as it was; the bytes on disk are compared with those
    // written at the start.
    EXPECT_EQ(readFile(path), data);
}

// A missing path and a folder both give 0 instead of an error, so a caller cannot tell them apart
// by the size. A real file gives its length in bytes, here 5 for "12345".
TEST_F(QBIMMessageSenderTest, FileSizeOfAPath) {
    EXPECT_EQ(QBIMMessageSender::fileSizeWithPath(QDir(workDir).filePath(QStringLiteral("none"))),
              0u);
    EXPECT_EQ(QBIMMessageSender::fileSizeWithPath(workDir), 0u) << "a folder";
    EXPECT_EQ(QBIMMessageSender::fileSizeWithPath(writeFile(QStringLiteral("f"), "12345")), 5u);
}

// -------------------------------------------------------------------- the other kinds

TEST_F(QBIMMessageSenderTest, AVoiceMessageTakesItsIdFromTheFileName) {
    // A voice recording is named after its message before it is sent. The id is the file name
    // without ".amr", and the full name is kept as the local path, so the row and the recording
    // stay linked.
    const QString id = QBUDID::newUUID();
    const SendOutcomePtr o = outcome();
    const auto model = std::dynamic_pointer_cast<QBIMVoiceModel>(
        sender->sendVoiceWithData(QByteArray("#!AMR\n", 6), 2.5, id + QStringLiteral(".amr"), bob,
                                  onSuccess(o), onFailure(o)));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->messageId(), id);
    EXPECT_EQ(model->localPath(), id + QStringLiteral(".amr"));
    EXPECT_FLOAT_EQ(model->seconds(), 2.5f);
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->successes, 1);

    // Three names that yield no valid id: one whose stem is a path and not an id, one with a
    // correct id but no extension, and one with nothing before the extension. Each is refused with
    // the error for an invalid id and returns no model, which keeps path parts out of the id and
    // the local path.
    for (const QString& name : {QStringLiteral("../etc/passwd.amr"), id, QStringLiteral(".amr")}) {
        const SendOutcomePtr bad = outcome();
        EXPECT_FALSE(sender->sendVoiceWithData("x", 1, name, bob, onSuccess(bad), onFailure(bad)))
            << name.toStdString();
        ASSERT_TRUE(waitDone(bad));
        EXPECT_EQ(bad->error.code(), QBIMMessageManager::kInvalidMessageIdCode);
    }
}

TEST_F(QBIMMessageSenderTest, AResentTextKeepsItsIdGetsANewTimeAndOneRow) {
    relay->setHoldUpstream(true);
    const SendOutcomePtr first = outcome();
    const MessagePtr model =
        sender->sendText(QStringLiteral("again"), bob, onSuccess(first), onFailure(first));
    ASSERT_TRUE(waitDone(first));
    ASSERT_EQ(model->state(), QBIMMessageState::Failed);
    const QString id = model->messageId();
    const double firstTime = model->time();
    // The clock may not have moved since the first send. Waiting until it reads later makes the
    // comparison of the two times below meaningful on a coarse clock too.
    ASSERT_TRUE(QBTest::waitUntil([&] { return QBDate::now() > firstTime; }));

    const SendOutcomePtr second = outcome();
    const MessagePtr resent =
        sender->resendMessage(model, bob, onSuccess(second), onFailure(second));
    // The same object comes back, so whoever displays the message sees it change in place. The
    // relay is still holding, which is why the row can be checked in state 1 before it is
    // released.
    ASSERT_EQ(resent, model);
    EXPECT_EQ(model->messageId(), id);
    EXPECT_GT(model->time(), firstTime);
    EXPECT_EQ(raw(id).state, 1);
    relay->setHoldUpstream(false);
    ASSERT_TRUE(waitDone(second));
    EXPECT_EQ(second->successes, 1);
    EXPECT_EQ(raw(id).count, 1);
    EXPECT_EQ(raw(id).state, 0);
    EXPECT_NEAR(stored(id)->time(), model->time(), 1e-3);
    // Releasing the relay delivers the first publish as well as the second, so the peer gets two
    // messages. Both carry the same message id, which lets a receiver recognise the repeat as one
    // message.
    ASSERT_TRUE(peer->waitForMessages(2));
    for (const QJsonObject& sent : published()) {
        EXPECT_EQ(sent.value(QStringLiteral("mid")).toString(), id);
    }
}

// A recall is a command about another message: it has its own id under "mid" and names its target
// under "rid". It needs no row of its own, so the table still holds just the original afterwards.
TEST_F(QBIMMessageSenderTest, ARecallIsPublishedButNeverStored) {
    const SendOutcomePtr o = outcome();
    const MessagePtr original =
        sender->sendText(QStringLiteral("oops"), bob, onSuccess(o), onFailure(o));
    ASSERT_TRUE(waitDone(o));
    const SendOutcomePtr r = outcome();
    sender->recallMessage(original, bob, onSuccess(r), onFailure(r));
    ASSERT_TRUE(waitDone(r));
    EXPECT_EQ(r->successes, 1);
    ASSERT_TRUE(peer->waitForMessages(2));
    const QJsonObject recall = published().value(1);
    EXPECT_EQ(payloadOf(recall).value(QStringLiteral("rid")).toString(), original->messageId());
    const QString recallId = recall.value(QStringLiteral("mid")).toString();
    ASSERT_TRUE(QBUDID::isUUID(recallId));
    EXPECT_EQ(raw(recallId).count, 0);
    EXPECT_EQ(QBIMMessageTable(queueOf(kOwner)).allModels().size(), 1);

    const SendOutcomePtr bad = outcome();
    auto foreign = QBIMDataModel::create<QBIMTextModel>();
    // The target's id goes into the published command, so an id that is not a UUID is refused
    // before anything is sent.
    foreign->setMessageId(QStringLiteral("not-an-id"));
    sender->recallMessage(foreign, bob, onSuccess(bad), onFailure(bad));
    ASSERT_TRUE(waitDone(bad));
    EXPECT_EQ(bad->error.code(), QBIMMessageManager::kInvalidMessageIdCode);
}

// A recall needs all of these: marked as own, sent from this account's address, in state sent, and
// younger than the limit. The messages are built by hand and never stored, so the decision rests
// on the fields of the model that is passed in.
TEST_F(QBIMMessageSenderTest, ARecallGoesOutOnlyForOwnSentMessagesYoungerThanTwoMinutes) {
    struct Case {
        const char* name;
        bool isSender;
        QString from;
        quint64 state;
        double age;
        bool goesOut;
    };
    // The two-minute case sits exactly on the limit. Its time is set to now minus kRecallSeconds,
    // and by the time the sender checks it the age is at least that, so an age equal to the limit
    // already counts as too old.
    const Case cases[] = {
        {"someone else's", false, QStringLiteral("bob@example.com"), QBIMMessageState::Sent, 10,
         false},
        {"own but failed", true, kOwner, QBIMMessageState::Failed, 10, false},
        {"own but still sending", true, kOwner, QBIMMessageState::Sending, 10, false},
        {"own, two minutes old", true, kOwner, QBIMMessageState::Sent,
         QBIMMessageSender::kRecallSeconds, false},
        {"marked own but of another address", true, QStringLiteral("bob@example.com"),
         QBIMMessageState::Sent, 10, false},
        // Last: the only recall that reaches the broker.
        {"own, sent, young", true, kOwner, QBIMMessageState::Sent, 10, true},
    };
    QString allowedId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = QBIMDataModel::create<QBIMTextModel>();
        message->setContent(QString::fromLatin1(c.name));
        message->setIsSender(c.isSender);
        message->setFrom(c.from);
        message->setState(c.state);
        message->setTime(QBDate::now() - c.age);
        const SendOutcomePtr o = outcome();
        sender->recallMessage(message, bob, onSuccess(o), onFailure(o));
        ASSERT_TRUE(waitDone(o));
        if (c.goesOut) {
            EXPECT_EQ(o->successes, 1);
            allowedId = message->messageId();
        } else {
            EXPECT_EQ(o->successes, 0);
            EXPECT_EQ(o->error.code(), QBIMMessageSender::kNotRecallableCode);
        }
    }
    // Only the allowed one was published.
    ASSERT_TRUE(peer->waitForMessages(1));
    // The allowed case ran last on the same connection, so a recall wrongly published earlier
    // would already be in the list. The "rid" then confirms that the one that went out belongs to
    // the right message.
    const QList<QJsonObject> sent = published();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(payloadOf(sent.first()).value(QStringLiteral("rid")).toString(), allowedId);
}

// Resending takes the same ownership checks as recalling but the opposite state: the message must
// have failed. One that is still sending is refused as well, since its acknowledgement may yet
// arrive and a resend would deliver it twice.
TEST_F(QBIMMessageSenderTest, AResendGoesOutOnlyForOwnMessagesThatDidNotGoOut) {
    struct Case {
        const char* name;
        bool isSender;
        QString from;
        quint64 state;
        bool goesOut;
    };
    const Case cases[] = {
        {"someone else's", false, QStringLiteral("bob@example.com"), QBIMMessageState::Sent, false},
        {"someone else's, marked failed", false, QStringLiteral("bob@example.com"),
         QBIMMessageState::Failed, false},
        {"own and sent", true, kOwner, QBIMMessageState::Sent, false},
        {"own but still sending", true, kOwner, QBIMMessageState::Sending, false},
        {"marked own but of another address", true, QStringLiteral("bob@example.com"),
         QBIMMessageState::Failed, false},
        // Last: the only resend that reaches the broker.
        {"own and failed", true, kOwner, QBIMMessageState::Failed, true},
    };
    QString allowedId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = QBIMDataModel::create<QBIMTextModel>();
        // The id is set by hand because the checks below look up the row by it, even for the cases
        // that are refused.
        message->setMessageId(QBUDID::newUUID());
        message->setContent(QString::fromLatin1(c.name));
        message->setIsSender(c.isSender);
        message->setFrom(c.from);
        message->setTo(kBob);
        message->setState(c.state);
        message->setTime(QBDate::now());
        const SendOutcomePtr o = outcome();
        const MessagePtr resent = sender->resendMessage(message, bob, onSuccess(o), onFailure(o));
        ASSERT_TRUE(waitDone(o));
        EXPECT_EQ(resent != nullptr, c.goesOut);
        if (c.goesOut) {
            EXPECT_EQ(o->successes, 1) << o->error.text().toStdString();
            allowedId = message->messageId();
        } else {
            EXPECT_EQ(o->successes, 0);
            EXPECT_EQ(o->error.code(), QBIMMessageSender::kNotResendableCode);
            // The refusal comes before any write. Otherwise a message received from someone else
            // could end up in the table as one sent by this account.
            EXPECT_EQ(raw(message->messageId()).count, 0) << "nothing is stored";
        }
    }
    // Only the allowed one was published.
    ASSERT_TRUE(peer->waitForMessages(1));
    const QList<QJsonObject> sent = published();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("mid")).toString(), allowedId);
}

TEST_F(QBIMMessageSenderTest, AMergedRecordIsStoredSendingThenSent) {
    const SendOutcomePtr o = outcome();
    // The dictionary uses the short keys of the wire format: "s" becomes the summary, "hid" the
    // history id, "cid" the chat key and "ex" the expiry, as the stored row is checked to show
    // below.
    const MessagePtr model = sender->sendMergeMessage({{"s", QStringLiteral("a: hi")},
                                                       {"hid", QStringLiteral("h-1")},
                                                       {"cid", QStringLiteral("k-1")},
                                                       {"ex", 1700000000}},
                                                      bob, onSuccess(o), onFailure(o));
    ASSERT_TRUE(model);
    EXPECT_EQ(raw(model->messageId()).state, 1);
    const auto row = stored(model->messageId());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->summary(), QStringLiteral("a: hi"));
    EXPECT_EQ(row->history_id(), QStringLiteral("h-1"));
    EXPECT_EQ(row->chat_key(), QStringLiteral("k-1"));
    EXPECT_EQ(row->expire(), 1700000000);
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->successes, 1);
    EXPECT_EQ(raw(model->messageId()).state, 0);

    const SendOutcomePtr c = outcome();
    // The forwarded record points at the same history through the copied chat key, while its
    // message id is new, so both messages can exist side by side in one conversation.
    const MessagePtr copy = sender->forwardMessage(model, bob, onSuccess(c), onFailure(c));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->chat_key(), QStringLiteral("k-1"));
    EXPECT_NE(copy->messageId(), model->messageId());
    ASSERT_TRUE(waitDone(c));
    EXPECT_EQ(c->successes, 1);
}

// A fake tip is a local line in the conversation. It is stored as sent right away, because no
// acknowledgement will ever come for it, whereas a notice goes through the broker like a text.
TEST_F(QBIMMessageSenderTest, TipLinesAreStoredAndOnlyNoticesPublished) {
    const MessagePtr fake = sender->sendFakeMessageWithText(QStringLiteral("you joined"), bob);
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->type(), QBIMMessageType::Tips);
    EXPECT_EQ(fake->from(), kOwner);
    EXPECT_EQ(raw(fake->messageId()).state, 0);
    const SendOutcomePtr o = outcome();
    const MessagePtr notice =
        sender->sendNotice(QStringLiteral("renamed"), bob, onSuccess(o), onFailure(o));
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->successes, 1);
    ASSERT_TRUE(peer->waitForMessages(1));
    const QList<QJsonObject> sent = published();
    // The fake line was created before the notice, so it would be in the list by now had it been
    // published. One entry carrying the notice's id rules that out.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("mid")).toString(), notice->messageId());
}

// Both go to the same chat, but they are kept differently: the shake becomes a message row that
// ends up sent, while the hello leaves no row at all, though it has a message id on the wire.
TEST_F(QBIMMessageSenderTest, AShakeIsStoredAndAHelloOnlyPublished) {
    const SendOutcomePtr j = outcome();
    const MessagePtr shake = sender->sendJitterToConversation(bob, onSuccess(j), onFailure(j));
    ASSERT_TRUE(shake);
    EXPECT_EQ(shake->type(), QBIMMessageType::Jitter);
    ASSERT_TRUE(waitDone(j));
    EXPECT_EQ(j->successes, 1);
    EXPECT_EQ(raw(shake->messageId()).state, 0);

    const SendOutcomePtr h = outcome();
    sender->sendHelloMessageWithEmail(kBob, bob, onSuccess(h), onFailure(h));
    ASSERT_TRUE(waitDone(h));
    EXPECT_EQ(h->successes, 1);
    ASSERT_TRUE(peer->waitForMessages(2));
    // The shake was acknowledged before the hello was sent, so the hello is the second message on
    // the topic. Its id is known just from the envelope, which is where the check for a missing
    // row takes it from.
    const QJsonObject hello = published().value(1);
    const QJsonObject p = payloadOf(hello);
    EXPECT_EQ(p.value(QStringLiteral("m")).toString(), kBob);
    EXPECT_EQ(p.value(QStringLiteral("p")).toString(), QStringLiteral("mac"));
    EXPECT_EQ(p.value(QStringLiteral("l")).toString(), QStringLiteral("zh"));
    EXPECT_EQ(raw(hello.value(QStringLiteral("mid")).toString()).count, 0);
}

// --------------------------------------------------------------------------- lifecycle

TEST_F(QBIMMessageSenderTest, RowsLeftSendingByAnEarlierRunAreFailedAtStart) {
    const QString earlier = QStringLiteral("earlier@example.com");
    auto left = QBIMDataModel::create<QBIMTextModel>();
    left->setState(QBIMMessageState::Sending);
    auto sent = QBIMDataModel::create<QBIMTextModel>();
    sent->setState(QBIMMessageState::Sent);
    // The rows are written before any sender exists for this address, which imitates a program
    // that ended while a message was under way.
    const QBIMMessageTable table(queueOf(earlier));
    ASSERT_TRUE(table.insertModel(*left));
    ASSERT_TRUE(table.insertModel(*sent));
    ASSERT_EQ(raw(left->messageId(), earlier).state, 1);

    // Creating the account's sender triggers the cleanup. A row left in state 1 has no timer and
    // no pending packet id in this run, so it would look as if it were sending forever; it becomes
    // 2, and the user can resend it. The sent row stays at 0.
    other = makeData(earlier);
    ASSERT_TRUE(other->imMessageSender());
    EXPECT_EQ(raw(left->messageId(), earlier).state, 2);
    EXPECT_EQ(raw(sent->messageId(), earlier).state, 0);
}

TEST_F(QBIMMessageSenderTest, TheAccountDataBuildsOneSenderAndTheConversationsPublishThroughIt) {
    // Repeated calls return the same sender. A second one for the same account would have its own
    // pending ids and would not know the publishes of the first.
    EXPECT_EQ(owner->imMessageSender(), sender);
    EXPECT_EQ(sender->conversationMgr(), owner->conversationMgr());
    EXPECT_EQ(&sender->client(), client.get());

    // Commands for the account itself go to its own sys topic instead of a chat topic, so
    // published() is asked for this one.
    const QString sysTopic = QStringLiteral("quillbox/mail/o/owner@example.com/sys");
    const SendOutcomePtr o = outcome();
    auto command = std::make_shared<QBIMSystemModel>();
    sender->sendSysCommand(command, onSuccess(o), onFailure(o));
    ASSERT_TRUE(waitDone(o));
    EXPECT_EQ(o->successes, 1);
    const SendOutcomePtr u = outcome();
    // Clearing the unread count sends a command too. Together with the one sent directly above,
    // that makes two messages on the sys topic, which shows that the conversation manager's
    // command takes the same route.
    owner->conversationMgr()->clearUnreadCountWithConversation(bob, onSuccess(u), onFailure(u));
    ASSERT_TRUE(waitDone(u));
    EXPECT_EQ(u->successes, 1) << u->error.text().toStdString();
    ASSERT_TRUE(peer->waitForMessages(2));
    EXPECT_EQ(published(sysTopic).size(), 2);

    // The sender and the conversation manager keep nothing of each other alive.
    std::weak_ptr<QBIMMessageSender> weakSender = sender;
    std::weak_ptr<QBIMConversationManager> weakConversations = owner->conversationMgr();
    // The fixture's own pointer is released first, or it would keep the sender alive by itself.
    // After the account data is gone both weak pointers must be expired; if the sender and the
    // manager owned each other, neither would be freed.
    sender.reset();
    owner.reset();
    EXPECT_TRUE(weakSender.expired());
    EXPECT_TRUE(weakConversations.expired());
}

}  // namespace
