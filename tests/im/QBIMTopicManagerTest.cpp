// The topic manager against the real broker (Debian's mosquitto): the set it computes, the
// subscription map it hands the client, and what a raw peer's publishes show at the broker.
#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

#include "foundation/QBMainThread.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMClient.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMTestAccounts.h"
#include "im/QBIMTestNames.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBServerAPI.h"
#include "server/QBStackFixture.h"
#include "storage/QBDatabaseQueue.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTestSupport.h"

namespace {

using namespace std::chrono_literals;
using AccountPtr = QBIMTopicManager::AccountPtr;
using GroupPtr = QBIMTopicManager::GroupPtr;

// The rig registers this login at the broker and the client connects with it; the raw peer has a
// login of its own.
const QString kTopicsUser = QStringLiteral("srv-topics");
const QString kTopicsPassword = QStringLiteral("9da4b0eca102c5853929bb8779c17b8d");
// The broker puts this id into its log lines. syncWithBroker and the two packet counters find the
// client's packets by it, so no other connection to the broker may use the same id.
const QString kTopicsClientId = QStringLiteral("fedcba9876543210fedcba9876543210");

// Bob needs a domain other than Alice's. With the same one, both accounts would have the same
// broadcast topic, and the expected lists, which are simply joined, would hold it twice while the
// manager's set holds it once.
const QString kOtherDomainBob = QStringLiteral("bob@example.net");

// Written out by hand, not with the manager's formats, so a wrong format shows.
QStringList accountTopics(const QString& c, const QString& email, const QString& domain) {
    return {
        QStringLiteral("quillbox/mail/") + c + QLatin1Char('/') + email + QStringLiteral("/sys"),
        QStringLiteral("quillbox/mail/") + c + QLatin1Char('/') + email + QStringLiteral("/push"),
        QStringLiteral("quillbox/broadcast/") + domain,
        QStringLiteral("quillbox/msg/+/+/") + email + QStringLiteral("/chat"),
        QStringLiteral("quillbox/msg/") + c + QLatin1Char('/') + email + QStringLiteral("/+/chat")};
}
QStringList aliceTopics() {
    return accountTopics("a", kAlice, "example.com");
}
QStringList bobTopics() {
    return accountTopics("b", kOtherDomainBob, "example.net");
}

// The first character of the id is a level of its own, so Hbob gives quillbox/group/H/Hbob/chat
// and quillbox/group/H/Hbob/sys. Tests use first(), the chat topic, to probe whether a group is
// subscribed.
QStringList topicsOfGroup(const QString& groupId) {
    const QString c = groupId.left(1);
    return {QStringLiteral("quillbox/group/") + c + QLatin1Char('/') + groupId +
                QStringLiteral("/chat"),
            QStringLiteral("quillbox/group/") + c + QLatin1Char('/') + groupId +
                QStringLiteral("/sys")};
}

// Sets have no fixed order, so both sides of a comparison go through here. Duplicates stay in the
// list, so a topic or payload that turns up twice still fails the comparison.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}
QStringList sorted(const QSet<QString>& set) {
    return sorted(QStringList(set.begin(), set.end()));
}

// A concrete topic that the filter matches and no other filter of these tests does.
QString concreteTopic(const QString& filter) {
    QString topic = filter;
    return topic.replace(QLatin1Char('+'), QLatin1Char('x'));
}

// Keeps what the client reports so that the rig's waits can poll it: expectDelivery reads the
// payloads, syncWithBroker the acks, and the restart test the number of connections.
class Recorder : public QBIMClientDelegate {
public:
    void imclientDidReceiveData(QBIMClient&, const QByteArray& data, const QString& topic,
                                bool) override {
        payloads.append(QString::fromUtf8(data));
        topics.append(topic);
    }
    void imclientMessageDelevied(QBIMClient&, quint16 packetId) override { acks.append(packetId); }
    void imclientConnectionStateChanged(QBIMClient&, int state) override {
        // Other states are ignored, so the count grows once per report of Connected, and reaches 2
        // after a reconnect. The hook runs inside this callback, after the count has gone up.
        if (state == QBIMClient::Connected) {
            ++connections;
            if (onConnected) {
                onConnected();
            }
        }
    }
    QStringList payloads;
    QStringList topics;
    QList<quint16> acks;
    int connections = 0;
    std::function<void()> onConnected;
};

// A broker, a client on it, a pool on fresh databases and the manager under test.
class TopicRig {
public:
    // Builds everything but connects nothing: start() runs the broker and connect() the client, so
    // a test can fill the manager in between. The api is kept by address and has to outlive the
    // rig.
    explicit TopicRig(QBGroupEndpoints& api) {
        broker.addUser(kTopicsUser, kTopicsPassword);
        broker.addUser(kPeerUser, kPeerPassword);
        QBIMAccountData::Services services;
        // The lambda holds this, so the rig must stay at one address. The fixtures keep it as a
        // member or behind a unique_ptr.
        services.databaseQueue = [this](const QBAccount& account) { return queueFor(account); };
        services.groupApi = &api;
        pool = std::make_unique<QBIMAccountDataPool>(services);
        client = std::make_unique<QBIMClient>(&center);
        // Short delays bring the client back soon after a broker restart, well within the 15
        // seconds the restart test waits.
        client->setReconnectDelay(50ms, 400ms);
        client->addDelegate(recorder);
        manager = std::make_unique<QBIMTopicManager>(*pool, *client);
    }

    // Returns the result besides recording the failure, so that SetUp can assert on it and the
    // test body is not run without a broker.
    bool start() {
        QString error;
        const bool started = broker.start(&error);
        EXPECT_TRUE(started) << error.toStdString();
        return started;
    }

    // Tests call this both before and after giving the manager its accounts. That covers a map
    // that is filled before the connection exists as well as changes made on a live one.
    bool connect() {
        client->configureWithClientId(kTopicsClientId, kTopicsUser, kTopicsPassword);
        client->setServer(broker.host(), broker.port(), broker.caFile());
        client->connect();
        return QBTest::waitUntil([this] { return client->state() == QBIMClient::Connected; }, 15s);
    }

    std::unique_ptr<QBMqttTestPeer> makePeer() {
        // The peer's client id differs from the client's, since a broker closes the older session
        // when an id connects a second time.
        auto peer = std::make_unique<QBMqttTestPeer>(broker.endpoint(), kPeerUser, kPeerPassword,
                                                     QStringLiteral("topic-peer"));
        EXPECT_TRUE(peer->connect());
        return peer;
    }

    // Kept group of the account, stored as the group manager keeps it.
    GroupPtr keepGroup(const AccountPtr& account, const QString& groupId, quint64 state) {
        // The manager is not told about the group; it finds it at the next addAccounts or reset,
        // or is handed it through subscribeGroup. The object returned is the one
        // insertOrUpdateGroup gives back, because tests change its state later and expect the
        // manager to see that through the pool.
        auto group = std::make_shared<QBIMGroupModel>(groupId);
        group->setGroupName(groupId);
        group->setState(state);
        return pool->dataForAccount(account)->groupMgr()->insertOrUpdateGroup(group);
    }

    // A barrier publish: the broker handles a client's packets in order, so what the client
    // sent before (subscriptions included) has been handled once it is acknowledged, and its
    // log lines are written once the barrier's own line is. The client publishes nothing else.
    bool syncWithBroker() {
        // An id of zero or less means the publish was not accepted, so there is no ack to wait
        // for. MQTT packet ids have 16 bits, hence the cast before the id is compared with the
        // recorded acks.
        const qint64 id = client->sendData("barrier", kBarrierTopic);
        if (id <= 0 ||
            !QBTest::waitUntil([&] { return recorder->acks.contains(static_cast<quint16>(id)); })) {
            return false;
        }
        // Packet ids are reused over time. An ack left in the list could satisfy a later barrier
        // before the broker has handled it.
        recorder->acks.removeAll(static_cast<quint16>(id));
        // Log lines add up over the whole test, so the third barrier waits for the third such
        // line. Waiting for one line would succeed at once from the second call on.
        return broker.waitForLog(QStringLiteral("Received PUBLISH from %1").arg(kTopicsClientId),
                                 ++m_barriers);
    }

    // The manager's set equals expected, and so does the client's map (all at QoS 1).
    void expectTopics(const QStringList& expected) {
        // Looks only at the state held in this process, so it works without a connection. What the
        // broker really delivers is checked by expectDelivery.
        EXPECT_EQ(sorted(manager->topics()), sorted(expected));
        // The client's list is compared as it comes, so the client has to return its filters in
        // sorted order. The sentinel topic must be unsubscribed by then, or it would show up here
        // as an extra entry.
        EXPECT_EQ(client->topics(), sorted(expected));
        for (int qos : client->subscriptions()) {
            EXPECT_EQ(qos, QBIMClient::kQos);
        }
    }

    // The peer publishes to a sample of every filter of universe; exactly the samples of the
    // expected filters arrive (a sentinel published last arrives after them).
    void expectDelivery(QBMqttTestPeer& peer, const QStringList& universe,
                        const QStringList& expected) {
        // Subscriptions and unsubscriptions the client has just sent must have been handled before
        // the peer publishes; otherwise a sample could be missed or still arrive.
        ASSERT_TRUE(syncWithBroker());
        recorder->payloads.clear();
        for (const QString& filter : universe) {
            // The filter itself is the payload, so the received payloads can be compared directly
            // with the list of expected filters.
            ASSERT_TRUE(peer.publish(concreteTopic(filter), filter.toUtf8()));
        }
        // The client subscribes to the sentinel directly, without the manager, whose set stays as
        // it was. Each call therefore costs one SUBSCRIBE and, further down, one UNSUBSCRIBE,
        // which tests that count packets have to add.
        client->subscribeTopics({kSentinelTopic});
        // Without this barrier the sentinel could be published before its subscription is in
        // place. It would then be lost and the wait below would time out.
        ASSERT_TRUE(syncWithBroker());
        ASSERT_TRUE(peer.publish(kSentinelTopic, "sentinel"));
        ASSERT_TRUE(QBTest::waitUntil([&] { return recorder->payloads.contains("sentinel"); }));
        client->unsubscribeTopics({kSentinelTopic});
        // Leaves the log settled, with the UNSUBSCRIBE line written, so a caller can read the
        // packet counters right afterwards.
        ASSERT_TRUE(syncWithBroker());
        QStringList got = recorder->payloads;
        got.removeAll(QStringLiteral("sentinel"));
        EXPECT_EQ(sorted(got), sorted(expected));
        recorder->payloads.clear();
    }

    // Counts over the whole log, so tests take a number first and compare the difference. Call
    // syncWithBroker before reading it, because log lines can lag behind the packets.
    int subscribePackets() const {
        return broker.countInLog(QStringLiteral("Received SUBSCRIBE from %1").arg(kTopicsClientId));
    }
    int unsubscribePackets() const {
        return broker.countInLog(
            QStringLiteral("Received UNSUBSCRIBE from %1").arg(kTopicsClientId));
    }

    std::shared_ptr<QBDatabaseQueue> queueFor(const QBAccount& account) {
        return m_queues.queueFor(account.email());
    }

    // Members are destroyed in reverse order of declaration: the manager goes before the client
    // and the pool it refers to, and the client before the notification center it was given.
    QBMosquittoBroker broker;
    QBNotificationCenter center;
    std::unique_ptr<QBIMAccountDataPool> pool;
    std::unique_ptr<QBIMClient> client;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::unique_ptr<QBIMTopicManager> manager;

private:
    QBStorageTest::AccountQueues m_queues;
    int m_barriers = 0;
};

class QBIMTopicManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.start()); }
    void TearDown() override {
        // The manager first, then the client it talks to.
        rig.manager.reset();
        rig.client.reset();
    }

    // The pool gets the account first, since the manager takes an account's groups from there when
    // it works out the topics.
    AccountPtr add(const QString& email) {
        const AccountPtr account = makeAccount(email);
        rig.pool->addAccounts({account});
        rig.manager->addAccounts({account});
        return account;
    }
    void remove(const AccountPtr& account) {
        rig.pool->removeAccounts({account});
        rig.manager->removeAccounts({account});
    }

    // Nothing listens here; these tests never sync groups with the server.
    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    // Declared after api, whose address it keeps, so api is built first and destroyed last.
    TopicRig rig{api};
};

// ---- topic names ----

TEST_F(QBIMTopicManagerTest, EachAccountHasFiveTopics) {
    struct Case {
        const char* name;
        QString email;
        QStringList expected;
    };
    const Case cases[] = {
        {"lower case", kAlice, aliceTopics()},
        {"upper-case first letter kept", QStringLiteral("Zoe@Example.ORG"),
         accountTopics("Z", QStringLiteral("Zoe@Example.ORG"), QStringLiteral("Example.ORG"))},
        {"domain after the last at sign", QStringLiteral("a@b@c.org"),
         accountTopics("a", QStringLiteral("a@b@c.org"), QStringLiteral("c.org"))},
        {"non-ASCII address", QStringLiteral("张三@例子.中国"),
         accountTopics(QStringLiteral("张"), QStringLiteral("张三@例子.中国"),
                       QStringLiteral("例子.中国"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBIMTopicManager::topicsWithEmail(c.email), c.expected) << c.name;
    }
}

// In MQTT + and # are wildcards and / separates levels, so an address containing one would give an
// invalid filter or one with other levels. A lone surrogate has no UTF-8 form, and the 70000
// characters exceed the 65535 bytes a topic can have.
TEST_F(QBIMTopicManagerTest, AddressesThatCannotBeATopicLevelGiveNoTopics) {
    struct Case {
        const char* name;
        QString email;
    };
    const Case cases[] = {
        {"plus", QStringLiteral("a+b@example.com")},
        {"plus alone as the local part", QStringLiteral("+@example.com")},
        {"hash", QStringLiteral("a#b@example.com")},
        {"slash", QStringLiteral("a/b@example.com")},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b@example.com")},
        {"control character", QStringLiteral("a\x07@example.com")},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("@example.com")},
        {"empty", QString()},
        {"no at sign", QStringLiteral("alice.example.com")},
        {"no domain", QStringLiteral("alice@")},
        {"too long", QString(70000, QLatin1Char('a')) + QStringLiteral("@example.com")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(QBIMTopicManager::topicsWithEmail(c.email).isEmpty()) << c.name;
    }
}

// ---- accounts ----

TEST_F(QBIMTopicManagerTest, TwoAccountsGiveExactlyTheirTopicsAndNormalGroupsAtTheBroker) {
    const AccountPtr alice = makeAccount(kAlice);
    const AccountPtr bob = makeAccount(kOtherDomainBob);
    rig.pool->addAccounts({alice, bob});
    // The groups are stored before the manager hears of the accounts, so addAccounts itself has to
    // pick them up. Only the Normal ones may count, and s4shared, kept by both accounts, may
    // appear only once.
    rig.keepGroup(alice, QStringLiteral("g1normal"), QBIMGroupState::Normal);
    rig.keepGroup(alice, QStringLiteral("d2dismissed"), QBIMGroupState::Dismissed);
    rig.keepGroup(alice, QStringLiteral("r3removed"), QBIMGroupState::Removed);
    rig.keepGroup(alice, QStringLiteral("s4shared"), QBIMGroupState::Normal);
    rig.keepGroup(bob, QStringLiteral("s4shared"), QBIMGroupState::Normal);
    rig.keepGroup(bob, QStringLiteral("Hbob"), QBIMGroupState::Normal);
    const QStringList notNormal = topicsOfGroup("d2dismissed") + topicsOfGroup("r3removed");
    const QStringList universe = aliceTopics() + bobTopics() + topicsOfGroup("g1normal") +
                                 topicsOfGroup("s4shared") + topicsOfGroup("Hbob") + notNormal;

    rig.manager->addAccounts({alice, bob});
    EXPECT_EQ(rig.manager->accounts().size(), 2);
    // Two accounts with five topics each and three groups with two each make 16 filters. The
    // universe has 20, the other four being those of the dismissed and the removed group.
    QStringList expected = aliceTopics() + bobTopics() + topicsOfGroup("g1normal") +
                           topicsOfGroup("s4shared") + topicsOfGroup("Hbob");
    rig.expectTopics(expected);
    // The map was complete before this connection, so the deliveries below also show that the
    // client subscribes to it on connecting.
    ASSERT_TRUE(rig.connect());
    auto peer = rig.makePeer();
    rig.expectDelivery(*peer, universe, expected);

    // Removing one account keeps the other's topics and the group they share.
    rig.pool->removeAccounts({alice});
    rig.manager->removeAccounts({alice});
    // Nine filters are left: Bob's five and two for each of his groups. The universe stays the
    // same, so samples of Alice's topics and of g1normal are still published and must not arrive.
    expected = bobTopics() + topicsOfGroup("s4shared") + topicsOfGroup("Hbob");
    rig.expectTopics(expected);
    rig.expectDelivery(*peer, universe, expected);

    // Removing nothing recomputes the same set.
    rig.manager->removeAccounts({});
    rig.expectTopics(expected);

    // Removing the last account empties the map.
    rig.pool->removeAccounts({bob});
    rig.manager->removeAccounts({bob});
    rig.expectTopics({});
    EXPECT_TRUE(rig.manager->accounts().isEmpty());
    // With nothing expected, the sentinel alone may arrive. It also shows that the client is still
    // connected and not merely silent.
    rig.expectDelivery(*peer, universe, {});
}

TEST_F(QBIMTopicManagerTest, AnAccountWhoseAddressCannotBeATopicIsSkippedAndOthersWork) {
    const AccountPtr bad = makeAccount(QStringLiteral("x+y@example.com"));
    const AccountPtr wild = makeAccount(QStringLiteral("#@example.com"));
    const AccountPtr bob = makeAccount(kOtherDomainBob);
    rig.pool->addAccounts({bad, wild, bob});
    // A group whose id cannot be a topic level is skipped as well; the account's other groups
    // stay.
    rig.keepGroup(bob, QStringLiteral("k+1"), QBIMGroupState::Normal);
    rig.keepGroup(bob, QStringLiteral("k/2"), QBIMGroupState::Normal);
    rig.keepGroup(bob, QStringLiteral("k3good"), QBIMGroupState::Normal);
    rig.keepGroup(bad, QStringLiteral("m5ofbad"), QBIMGroupState::Normal);
    // Connects before the accounts are added, so that whatever the manager hands over goes out on
    // a live connection and would leave a trace in the log checked below.
    ASSERT_TRUE(rig.connect());
    rig.manager->addAccounts({bad, wild, bob});

    // The invalid account's valid group still is a group of an added account.
    const QStringList expected = bobTopics() + topicsOfGroup("k3good") + topicsOfGroup("m5ofbad");
    rig.expectTopics(expected);
    auto peer = rig.makePeer();
    rig.expectDelivery(*peer, expected, expected);
    // The log is read directly from here on, so the lines for everything the client has sent must
    // have been written.
    ASSERT_TRUE(rig.syncWithBroker());
    EXPECT_FALSE(rig.broker.log().contains(QStringLiteral("x+y@")));
    EXPECT_FALSE(rig.broker.log().contains(QStringLiteral("#@example.com")));
    EXPECT_FALSE(rig.broker.log().contains(QStringLiteral("k+1")));
}

// ---- single groups ----

TEST_F(QBIMTopicManagerTest, AGroupAddsAndRemovesItsTopicsAtTheBroker) {
    const AccountPtr alice = add(kAlice);
    ASSERT_TRUE(rig.connect());
    // Puts the SUBSCRIBE for Alice's own topics into the log before the count is taken. If it came
    // later, it would be counted as the group's.
    ASSERT_TRUE(rig.syncWithBroker());
    auto peer = rig.makePeer();
    // This group is not stored in the pool, so subscribeGroup has to work from the object it is
    // given. Its state is not set either, which means a fresh model has to be subscribable.
    const GroupPtr group = std::make_shared<QBIMGroupModel>(QStringLiteral("n7new"));
    const QStringList universe = aliceTopics() + topicsOfGroup("n7new");

    const int subscribes = rig.subscribePackets();
    rig.manager->subscribeGroup(group, kAlice);
    rig.expectTopics(aliceTopics() + topicsOfGroup("n7new"));
    rig.expectDelivery(*peer, universe, universe);
    // The expectDelivery sentinel costs one SUBSCRIBE; the group one more.
    EXPECT_EQ(rig.subscribePackets(), subscribes + 2);

    // Already there: nothing is sent.
    EXPECT_FALSE(rig.manager->addGroupTopic(group, kAlice));
    rig.manager->subscribeGroup(group, kAlice);
    // A SUBSCRIBE sent by mistake would be ahead of this barrier, so it would be in the log by the
    // time the count is read.
    ASSERT_TRUE(rig.syncWithBroker());
    EXPECT_EQ(rig.subscribePackets(), subscribes + 2);

    ASSERT_TRUE(rig.syncWithBroker());
    const int unsubscribes = rig.unsubscribePackets();
    rig.manager->unsubscribeGroup(group, kAlice);
    rig.expectTopics(aliceTopics());
    rig.expectDelivery(*peer, universe, aliceTopics());
    // One packet takes both of the group's topics and the other is the sentinel's. Two separate
    // packets for chat and sys would make it three.
    EXPECT_EQ(rig.unsubscribePackets(), unsubscribes + 2);

    // Not there any more: nothing is sent.
    EXPECT_FALSE(rig.manager->removeGroupTopic(group, kAlice));
    rig.manager->unsubscribeGroup(group, kAlice);
    ASSERT_TRUE(rig.syncWithBroker());
    EXPECT_EQ(rig.unsubscribePackets(), unsubscribes + 2);
}

// No connection is needed here, since a refused group must already be missing from the manager's
// set and the client's map.
TEST_F(QBIMTopicManagerTest, GroupsThatCannotBeSubscribedChangeNothing) {
    add(kAlice);
    struct Case {
        const char* name;
        QString groupId;
        quint64 state;
        QString email;
    };
    // Each row has one thing wrong and is valid otherwise, so a row that gets through points to
    // the check that failed.
    const Case cases[] = {
        {"dismissed", QStringLiteral("d1"), QBIMGroupState::Dismissed, kAlice},
        {"removed", QStringLiteral("r1"), QBIMGroupState::Removed, kAlice},
        {"account not added", QStringLiteral("o1"), QBIMGroupState::Normal, kOtherDomainBob},
        {"plus in the id", QStringLiteral("p+1"), QBIMGroupState::Normal, kAlice},
        {"hash in the id", QStringLiteral("#"), QBIMGroupState::Normal, kAlice},
        {"slash in the id", QStringLiteral("s/1"), QBIMGroupState::Normal, kAlice},
        {"no id", QString(), QBIMGroupState::Normal, kAlice},
    };
    for (const Case& c : cases) {
        auto group = std::make_shared<QBIMGroupModel>(c.groupId);
        group->setState(c.state);
        EXPECT_FALSE(rig.manager->addGroupTopic(group, c.email)) << c.name;
        rig.manager->subscribeGroup(group, c.email);
        // Checked after each row, because a group accepted by mistake would stay in the set and
        // blur the rows after it.
        rig.expectTopics(aliceTopics());
    }
    EXPECT_FALSE(rig.manager->addGroupTopic(nullptr, kAlice));
    EXPECT_FALSE(rig.manager->removeGroupTopic(nullptr, kAlice));
}

TEST_F(QBIMTopicManagerTest, ASharedGroupStaysWhileAnotherAccountKeepsItNormal) {
    struct Case {
        const char* name;
        std::optional<quint64> bobState;  // none: bob does not know the group
        bool staysAfterAliceLeaves;
    };
    const Case cases[] = {
        {"bob keeps it normal", QBIMGroupState::Normal, true},
        {"bob's copy is dismissed", QBIMGroupState::Dismissed, false},
        {"bob's copy is removed", QBIMGroupState::Removed, false},
        {"bob does not know it", std::nullopt, false},
    };
    // Both accounts are added before any group exists, so the base is the ten account topics and
    // each group comes in through subscribeGroup.
    const AccountPtr alice = add(kAlice);
    const AccountPtr bob = add(kOtherDomainBob);
    ASSERT_TRUE(rig.connect());
    auto peer = rig.makePeer();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets an id of its own, t0shared, t1shared and so on, because copies from
        // earlier rows remain in the pool.
        const QString groupId = QStringLiteral("t%1shared").arg(n++);
        const GroupPtr aliceCopy = rig.keepGroup(alice, groupId, QBIMGroupState::Normal);
        GroupPtr bobCopy;
        if (c.bobState) {
            bobCopy = rig.keepGroup(bob, groupId, *c.bobState);
        }
        rig.manager->subscribeGroup(aliceCopy, kAlice);
        const QStringList base = aliceTopics() + bobTopics();
        rig.expectTopics(base + topicsOfGroup(groupId));

        // Alice leaves: her copy is marked removed, as leaving does, then unsubscribed.
        aliceCopy->setState(QBIMGroupState::Removed);
        rig.manager->unsubscribeGroup(aliceCopy, kAlice);
        // Only a Normal copy of another added account holds the topics. In the other three rows
        // Alice's leaving takes both of them away, and the peer's sample of the group must no
        // longer arrive.
        const QStringList afterAlice =
            c.staysAfterAliceLeaves ? base + topicsOfGroup(groupId) : base;
        rig.expectTopics(afterAlice);
        rig.expectDelivery(*peer, base + topicsOfGroup(groupId), afterAlice);

        // The one row with this flag also has a state for Bob, so bobCopy is set here.
        if (c.staysAfterAliceLeaves) {
            // Bob leaves too: nobody keeps it now.
            bobCopy->setState(QBIMGroupState::Removed);
            EXPECT_TRUE(rig.manager->removeGroupTopic(bobCopy, kOtherDomainBob));
            // Recomputes the set from the groups in the pool and brings the client's map in line
            // with it. The topics stay away only because both copies are Removed by now.
            rig.manager->resetTopicsForAccounts(rig.manager->accounts());
            rig.expectTopics(base);
        }
    }
}

TEST_F(QBIMTopicManagerTest, AGroupOfARemovedAccountDoesNotKeepTopics) {
    const AccountPtr alice = add(kAlice);
    const AccountPtr bob = add(kOtherDomainBob);
    rig.keepGroup(bob, QStringLiteral("q1"), QBIMGroupState::Normal);
    const GroupPtr aliceCopy = rig.keepGroup(alice, QStringLiteral("q1"), QBIMGroupState::Normal);
    // The groups were stored after both accounts had been added, so the manager has to recompute
    // before it knows them.
    rig.manager->resetTopicsForAccounts(rig.manager->accounts());
    ASSERT_TRUE(rig.manager->topics().contains(topicsOfGroup("q1").first()));
    remove(bob);
    ASSERT_TRUE(rig.manager->topics().contains(topicsOfGroup("q1").first()));
    // Bob's data (and his normal copy) still exists in the pool, but he is not added.
    EXPECT_TRUE(rig.pool->dict().contains(kOtherDomainBob));
    // Alice's copy is still Normal at this point. The answer is true all the same, so the copy of
    // the account that gives the group up does not hold its topics.
    EXPECT_TRUE(rig.manager->removeGroupTopic(aliceCopy, kAlice));
}

// ---- group sync after a connection ----

class QBIMTopicManagerSyncTest : public QBStackFixture {
protected:
    void SetUp() override {
        // The base fixture comes first because the rig is built on the api it provides.
        QBStackFixture::SetUp();
        rig = std::make_unique<TopicRig>(*api);
        ASSERT_TRUE(rig->start());
        // What the IM service does on every connection.
        rig->recorder->onConnected = [this] { rig->manager->updateGroupTopics(); };
    }
    void TearDown() override {
        // Syncs still out would answer into a rig that is gone.
        for (const AccountPtr& account : rig->pool->getAllAccounts()) {
            const auto groups = rig->pool->dataForAccount(account)->groupMgr();
            EXPECT_TRUE(QBTest::waitUntil([&] { return !groups->updatingGroup(); }, kCallDeadline));
        }
        rig->manager.reset();
        rig->client.reset();
        rig.reset();
    }

    void seed(const char* text) {
        const QJsonObject answer = stack->control(QStringLiteral("seed"), json(text));
        ASSERT_TRUE(answer[QStringLiteral("ok")].toBool())
            << answer[QStringLiteral("error")].toString().toStdString();
    }

    AccountPtr add(const QString& email) {
        const AccountPtr account = makeAccount(email);
        rig->pool->addAccounts({account});
        rig->manager->addAccounts({account});
        return account;
    }

    // Counts the requests the server has seen on the groups path. Each account syncs with its own
    // request, so one connection with two accounts gives two.
    int groupSyncRequests() {
        return static_cast<int>(requests(QBGroupEndpoints::kGroupsPath).size());
    }

    std::unique_ptr<TopicRig> rig;
};

TEST_F(QBIMTopicManagerSyncTest, EachConnectionSyncsGroupsAndSubscribesTheNormalOnes) {
    seed(R"({"groups": {
        "g1": {"name": "one", "creator": "alice@example.com",
               "members": ["alice@example.com", "bob@example.net"]},
        "h2": {"name": "two", "creator": "bob@example.net", "members": ["bob@example.net"]}}})");
    add(kAlice);
    add(kOtherDomainBob);
    // No group is known before the first connection, so only the ten account topics are there.
    rig->expectTopics(aliceTopics() + bobTopics());

    ASSERT_TRUE(rig->connect());
    // The answers come in some time after the connection, so the set is polled. Only Bob is a
    // member of h2, so its topic shows that his answer has been applied.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return rig->manager->topics().contains(topicsOfGroup("h2").first()); },
        kCallDeadline));
    EXPECT_EQ(groupSyncRequests(), 2);
    const QStringList expected =
        aliceTopics() + bobTopics() + topicsOfGroup("g1") + topicsOfGroup("h2");
    rig->expectTopics(expected);
    auto peer = rig->makePeer();
    rig->expectDelivery(*peer, expected, expected);

    // Bob leaves the group from another client; the next connection's sync drops its topics.
    seed(R"({"groups": {"h2": {"members": [], "gone": {"bob@example.net": 4000000000000}}}})");
    ASSERT_TRUE(rig->broker.restart());
    // Waits for at least two connections, not exactly two, as the client may need more than one
    // reconnect. It comes back by itself, and the hook then starts the second sync.
    ASSERT_TRUE(QBTest::waitUntil([&] { return rig->recorder->connections >= 2; }, 15s));
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return !rig->manager->topics().contains(topicsOfGroup("h2").first()); },
        kCallDeadline));
    const QStringList after = aliceTopics() + bobTopics() + topicsOfGroup("g1");
    rig->expectTopics(after);
    // The restart dropped the peer too. The old one is let go before the new one connects:
    // libmosquitto would reconnect it under the same client id and take over the new session.
    peer.reset();
    peer = rig->makePeer();
    // The universe is the earlier, larger list, so the peer still publishes to the topics of h2
    // and the test sees that they no longer arrive.
    rig->expectDelivery(*peer, expected, after);
}

TEST_F(QBIMTopicManagerSyncTest, AFailedSyncLeavesTheTopicsAsTheyWere) {
    const AccountPtr alice = add(kAlice);
    // The group k1 is in the manager's set but not in the pool. Were the set recomputed from the
    // pool after the failure, k1 would vanish and the last check would notice.
    const GroupPtr kept = std::make_shared<QBIMGroupModel>(QStringLiteral("k1"));
    rig->manager->subscribeGroup(kept, kAlice);
    const QStringList before = aliceTopics() + topicsOfGroup("k1");
    rig->expectTopics(before);
    // Has to be in place before connecting, because the connection itself starts the sync that is
    // meant to fail.
    addBehavior(
        QJsonObject{{"path", QBGroupEndpoints::kGroupsPath}, {"mode", "fail"}, {"status", 500}});
    ASSERT_TRUE(rig->connect());
    ASSERT_TRUE(QBTest::waitUntil([&] { return groupSyncRequests() == 1; }, kCallDeadline));
    const auto groups = rig->pool->dataForAccount(alice)->groupMgr();
    // The request having reached the server does not mean its answer has been dealt with, so this
    // waits until the group manager is no longer updating.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !groups->updatingGroup(); }, kCallDeadline));
    // The failure reaches its callback through the main thread's queue; a marker posted after
    // it runs after it.
    bool marker = false;
    QBMainThread::runOnMain([&marker] { marker = true; });
    ASSERT_TRUE(QBTest::waitUntil([&] { return marker; }));
    ASSERT_TRUE(rig->syncWithBroker());
    rig->expectTopics(before);
}

}  // namespace
