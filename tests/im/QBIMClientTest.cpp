// The MQTT client against a real broker (Debian's mosquitto, TLS, password file).
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QMultiMap>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>

#include "foundation/QBMainThread.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMClient.h"
#include "im/QBIMClientManager.h"
#include "im/QBIMTestNames.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMClientStateModel.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTcpRelay.h"
#include "support/QBTestSupport.h"

namespace {

using namespace std::chrono_literals;

// The client under test signs in as this user while the peers use kPeerUser; SetUp registers both
// before it starts the broker.
const QString kUser = QStringLiteral("srv-7f3a9c");
const QString kPassword = QStringLiteral("3b450aa946ea6dcce745fc42181de7dd");
// Broker log lines are searched for this id, so no peer may use it: its lines would add to the
// counts, and an MQTT broker closes the older connection when the same id connects again.
const QString kClientId = QStringLiteral("0123456789abcdef0123456789abcdef");

// Records every listener call and whether it came on the main thread.
class RecordingListener : public QBIMClientDelegate {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };

    void imclientDidReceiveData(QBIMClient&, const QByteArray& data, const QString& topic,
                                bool retain) override {
        noteThread();
        // Stored before the hook runs, so a hook that starts its own event loop already finds this
        // message in the list.
        messages.append({topic, data, retain});
        if (onMessage) {
            onMessage(topic, data);
        }
    }
    void imclientMessageDelevied(QBIMClient&, quint16 packetId) override {
        noteThread();
        acks.insert(packetId);
    }
    void imclientConnectionStateChanged(QBIMClient&, int state) override {
        noteThread();
        states.push_back(state);
    }
    void imclientMessageFailed(QBIMClient&, quint16 packetId, const QBError& error) override {
        noteThread();
        failures.insert(packetId);
        failureErrors.append(error);
    }

    int stateCount(int state) const {
        return static_cast<int>(std::count(states.begin(), states.end(), state));
    }
    // One entry for each message in order of arrival, repeats included, so expectDelivery also
    // notices a message delivered twice.
    QStringList topics() const {
        QStringList result;
        for (const Message& message : messages) {
            result.append(message.topic);
        }
        return result;
    }
    bool received(const QString& topic) const { return topics().contains(topic); }

    // The whole history since the listener was added; nothing clears it. Counts are therefore
    // cumulative: the second connection of a test is the moment stateCount(Connected) reaches 2.
    std::vector<int> states;
    // Multisets, because a packet id can come up again in a later session: two acknowledgements of
    // id 1 must count as two.
    std::multiset<quint16> acks;
    std::multiset<quint16> failures;
    // In order of arrival, while failures is sorted by packet id, so the two cannot be matched by
    // position.
    QList<QBError> failureErrors;
    QList<Message> messages;
    // Counted here and checked in TearDown, so every test of the fixture also covers the calling
    // thread without a check of its own.
    int offMainThread = 0;
    std::function<void(const QString&, const QByteArray&)> onMessage;

private:
    void noteThread() {
        if (!QBMainThread::isMainThread()) {
            ++offMainThread;
        }
    }
};

// Answers only acknowledgements.
class AckOnlyListener : public QBIMClientDelegate {
public:
    // Overrides a single callback and relies on the base class having bodies for the others, so a
    // listener may take just the calls it needs.
    void imclientMessageDelevied(QBIMClient&, quint16 packetId) override {
        acks.push_back(packetId);
    }
    std::vector<quint16> acks;
};

// The five topics of an account and the two of a group, as the topic layer builds them.
QStringList accountTopics(const QString& email) {
    const QString c = email.left(1);
    const QString domain = email.mid(email.lastIndexOf(QLatin1Char('@')) + 1);
    return {QStringLiteral("quillbox/mail/%1/%2/sys").arg(c, email),
            QStringLiteral("quillbox/mail/%1/%2/push").arg(c, email),
            QStringLiteral("quillbox/broadcast/%1").arg(domain),
            QStringLiteral("quillbox/msg/+/+/%1/chat").arg(email),
            QStringLiteral("quillbox/msg/%1/%2/+/chat").arg(c, email)};
}

// "g1f00d" gives quillbox/group/g/g1f00d/chat and the matching sys topic. There are no wildcards,
// so sampleTopic returns these unchanged.
QStringList groupTopics(const QString& groupId) {
    const QString c = groupId.left(1);
    return {QStringLiteral("quillbox/group/%1/%2/chat").arg(c, groupId),
            QStringLiteral("quillbox/group/%1/%2/sys").arg(c, groupId)};
}

// A concrete topic a peer publishes to that the filter matches.
QString sampleTopic(const QString& filter) {
    QStringList levels = filter.split(QLatin1Char('/'));
    int wildcard = 0;
    for (QString& level : levels) {
        if (level == QLatin1String("+")) {
            level = wildcard++ == 0 ? QStringLiteral("b") : QStringLiteral("bob@example.org");
        }
    }
    if (filter.startsWith(QLatin1String("quillbox/msg/a/"))) {
        levels[4] = QStringLiteral("bob@example.org");
    }
    return levels.join(QLatin1Char('/'));
}

// Gives each test its own broker, notification center and client. The client is left unconfigured
// and unconnected, so a test can set topics, another password or another server first and then
// connect. State changes and acknowledgements reach the recorder while the main thread runs
// events, which is why the helpers wait rather than read at once.
class QBIMClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // brokerOptions() is virtual and called here rather than in a constructor, where the
        // override of a derived fixture would not be reached yet.
        m_broker = std::make_unique<QBMosquittoBroker>(brokerOptions());
        m_broker->addUser(kUser, kPassword);
        m_broker->addUser(kPeerUser, kPeerPassword);
        QString error;
        ASSERT_TRUE(m_broker->start(&error)) << error.toStdString();
        m_client = std::make_unique<QBIMClient>(&m_center);
        // Short delays keep the tests with several failed attempts quick. The second value is the
        // ceiling of the growing delay.
        m_client->setReconnectDelay(50ms, 400ms);
        m_recorder = std::make_shared<RecordingListener>();
        // The client holds its listeners weakly; m_recorder is what keeps this one alive.
        m_client->addDelegate(m_recorder);
    }

    void TearDown() override {
        // The client goes first, while the recorder still exists, so that calls made during its
        // destruction are recorded and included in the thread check. A test may have reset the
        // client already; a second reset does nothing.
        m_client.reset();
        EXPECT_EQ(m_recorder->offMainThread, 0) << "a listener call came off the main thread";
    }

    virtual QBMosquittoBroker::Options brokerOptions() const { return {}; }

    // Needs a started broker, since host, port and CA file are read from it. It only sets the
    // values; connecting is a separate step.
    void configure(const QString& password = kPassword) {
        m_client->configureWithClientId(kClientId, kUser, password);
        m_client->setServer(m_broker->host(), m_broker->port(), m_broker->caFile());
    }

    bool connectClient() {
        configure();
        m_client->connect();
        return waitConnected();
    }

    // Waits for the given number of connections since the start of the test, not for new ones.
    // After a restart the state alone could still be that of the old connection, so callers pass 2
    // to be sure a second one was made.
    bool waitConnected(int times = 1) {
        return QBTest::waitUntil(
            [&] {
                return m_client->state() == QBIMClient::Connected &&
                       m_recorder->stateCount(QBIMClient::Connected) >= times;
            },
            15s);
    }

    // With cleanSession false the broker keeps the subscriptions and queued messages under
    // clientId after the peer has gone, and a later peer with the same id takes them up. The
    // connection is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<QBMqttTestPeer> makePeer(const QString& clientId = QStringLiteral("peer-1"),
                                             bool cleanSession = true) {
        auto peer = std::make_unique<QBMqttTestPeer>(m_broker->endpoint(), kPeerUser, kPeerPassword,
                                                     clientId, cleanSession);
        EXPECT_TRUE(peer->connect());
        return peer;
    }

    // Publishes a barrier and waits for its acknowledgement: the broker handles a client's
    // packets in order, so everything the client sent before has been handled too.
    bool syncWithBroker() {
        const qint64 id = m_client->sendData("barrier", kBarrierTopic);
        if (id <= 0) {
            return false;
        }
        // An id may already have been acknowledged in an earlier session, so the wait is for one
        // more than before. Reading the count after sending loses nothing: acknowledgements are
        // recorded on this thread, and no events run between the two lines.
        const auto before = m_recorder->acks.count(static_cast<quint16>(id));
        return QBTest::waitUntil(
            [&] { return m_recorder->acks.count(static_cast<quint16>(id)) > before; });
    }

    // Has the peer publish to the sample topic of every filter in universe and checks that
    // exactly the samples of expected arrive: a sentinel published afterwards arrives after them.
    void expectDelivery(QBMqttTestPeer& peer, const QStringList& universe,
                        const QStringList& expected) {
        // Waits until the broker has handled the subscription changes made just before; a peer
        // publishing earlier could still meet the old map. A failed ASSERT in this helper leaves
        // the helper, not the test that called it.
        ASSERT_TRUE(syncWithBroker());
        m_recorder->messages.clear();
        for (const QString& filter : universe) {
            ASSERT_TRUE(peer.publish(sampleTopic(filter), filter.toUtf8()));
        }
        // Remembered so that the map is left as it was found: the sentinel is taken out again
        // unless the test had subscribed it itself.
        const bool sentinelInMap = m_client->topics().contains(kSentinelTopic);
        m_client->subscribeTopics({kSentinelTopic});
        // A second barrier: the sentinel must not be published before its subscription is in
        // force, or it would be lost and the wait below would run out.
        ASSERT_TRUE(syncWithBroker());
        ASSERT_TRUE(peer.publish(kSentinelTopic, "sentinel"));
        // The peer sent the samples first, and a broker passes on one publisher's messages in
        // order, so once the sentinel is here no sample is still on its way. That is what lets the
        // comparison prove that unwanted topics stayed out.
        ASSERT_TRUE(QBTest::waitUntil([&] { return m_recorder->received(kSentinelTopic); }));
        if (!sentinelInMap) {
            m_client->unsubscribeTopics({kSentinelTopic});
        }
        QStringList got = m_recorder->topics();
        got.removeAll(kSentinelTopic);
        QStringList want;
        for (const QString& filter : expected) {
            want.append(sampleTopic(filter));
        }
        // Both sides are sorted because the order of the filters is not under test, but duplicates
        // stay in and make the lists differ.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        m_recorder->messages.clear();
    }

    // Declared before the client, which is given its address, so it is destroyed after the client.
    QBNotificationCenter m_center;
    std::unique_ptr<QBMosquittoBroker> m_broker;
    std::unique_ptr<QBIMClient> m_client;
    std::shared_ptr<RecordingListener> m_recorder;
};

TEST_F(QBIMClientTest, ConnectsOverTlsWithTheConfiguredIdentity) {
    // Owns the observer: it is declared inside the test, together with the variables the lambda
    // captures by reference.
    QObject context;
    std::vector<int> posted;
    m_center.addObserver(QBIMClient::kStateChangedNotification, &context,
                         [&](const QBNotification& notification) {
                             EXPECT_TRUE(QBMainThread::isMainThread());
                             EXPECT_EQ(notification.object.typeId(), QMetaType::Int);
                             posted.push_back(notification.object.toInt());
                         });
    ASSERT_TRUE(connectClient()) << m_client->lastError().text().toStdString();
    // A first connect goes straight to Connecting. Starting shows up when the client begins again
    // after an error or a lost connection.
    EXPECT_EQ(m_recorder->states,
              (std::vector<int>{QBIMClient::Connecting, QBIMClient::Connected}));
    // The notifications are waited for separately, since the listener having seen Connected does
    // not show that the observer has too.
    ASSERT_TRUE(QBTest::waitUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted, (std::vector<int>{QBIMClient::Connecting, QBIMClient::Connected}));
    EXPECT_TRUE(m_client->lastError().isNull());
    // Protocol 3.1.1 ("p2"), clean session, keep-alive 60, the configured id and user.
    EXPECT_TRUE(
        m_broker->waitForLog(QStringLiteral("as %1 (p2, c1, k60, u'%2')").arg(kClientId, kUser)))
        << m_broker->log().toStdString();
    EXPECT_EQ(m_client->clientId(), kClientId);
    EXPECT_EQ(m_client->userName(), kUser);
}

TEST_F(QBIMClientTest, ConnectWithoutConfigurationIsAnErrorAndReachesNoBroker) {
    m_client->connect();
    EXPECT_FALSE(m_client->isRunning());
    // Told, not silent: the error state with a reason.
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_client->state() == QBIMClient::Error; }, 5s));
    // Both the address and the credentials are missing here, and the address is the one reported.
    // Once the server is set, the null password is reported instead.
    EXPECT_EQ(m_client->lastError().code(), QBIMClient::NotConfigured);
    EXPECT_TRUE(m_client->lastError().text().contains(QStringLiteral("broker address")));
    m_client->configureWithClientId(kClientId, kUser, QString());
    m_client->setServer(m_broker->host(), m_broker->port(), m_broker->caFile());
    m_client->connect();
    EXPECT_FALSE(m_client->isRunning());
    // The state is Error already from the first attempt, so a wait on the state would prove
    // nothing; the new reason is read from lastError() directly.
    EXPECT_EQ(m_client->lastError().code(), QBIMClient::NotConfigured);
    EXPECT_TRUE(m_client->lastError().text().contains(QStringLiteral("credentials")));

    // A client that has not been connected yet refuses a publish with -1 and a reason. This
    // differs from a connection that was lost or closed, where the publish is kept and sent later.
    QBError error;
    EXPECT_EQ(
        m_client->sendData("x", QStringLiteral("quillbox/test/early"), QBIMClient::kQos, &error),
        -1);
    EXPECT_EQ(error.domain(), QBIMClient::kErrorDomain);
    EXPECT_EQ(error.code(), QBIMClient::NotConnectedYet);
    // A reconnect before any connect has no broker to go back to.
    m_client->reconnect();
    EXPECT_FALSE(m_client->isRunning());
    // The broker logs every connection under the client's id; the harness's own readiness
    // probe may show as an anonymous "New connection", so that line is no evidence.
    EXPECT_EQ(m_broker->countInLog(kClientId), 0);
}

TEST_F(QBIMClientTest, WrongPasswordGivesTheRefusedStateAndRetries) {
    configure(QStringLiteral("not-the-password"));
    m_client->connect();
    // Three errors mean at least two retries after the first attempt, so a refused password does
    // not end the attempts.
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->stateCount(QBIMClient::Error) >= 3; }, 15s));
    EXPECT_EQ(m_recorder->stateCount(QBIMClient::Connected), 0);
    // The broker writes its log on its own time.
    EXPECT_TRUE(QBTest::waitUntil(
        [&] { return m_broker->countInLog(QStringLiteral("disconnected, not authorised")) >= 3; },
        15s));
    EXPECT_EQ(m_client->lastError().code(), QBIMClient::ConnectFailed);
    EXPECT_TRUE(m_client->lastError().text().contains(QStringLiteral("not authorised")))
        << m_client->lastError().text().toStdString();
    // Each retry starts over: error, then starting and connecting again.
    const std::vector<int> cycle = {QBIMClient::Error, QBIMClient::Starting, QBIMClient::Connecting,
                                    QBIMClient::Error};
    // Looks for the four states as one unbroken run anywhere in the history; end() as the result
    // would mean the run is absent.
    EXPECT_NE(std::search(m_recorder->states.begin(), m_recorder->states.end(), cycle.begin(),
                          cycle.end()),
              m_recorder->states.end());

    // The right password on the next connect gets in.
    m_client->configureWithClientId(kClientId, kUser, kPassword);
    // Called while the retries with the old password are still going on; the new credentials have
    // to take over without a disconnect first.
    m_client->connect();
    ASSERT_TRUE(waitConnected());
    // The error of the refused attempts must not outlive a successful connection.
    EXPECT_TRUE(m_client->lastError().isNull());
}

TEST_F(QBIMClientTest, WithoutTheTestCaTheCertificateIsRefusedAndRetriesGoOn) {
    m_client->configureWithClientId(kClientId, kUser, kPassword);
    // Left without a CA file, the client cannot trace the broker's certificate to an authority it
    // accepts. Everything else is as in a connection that works.
    m_client->setServer(m_broker->host(), m_broker->port());
    m_client->connect();
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->stateCount(QBIMClient::Error) >= 3; }, 15s));
    EXPECT_EQ(m_recorder->stateCount(QBIMClient::Connected), 0);
    EXPECT_TRUE(m_client->lastError().text().contains(QStringLiteral("certificate verify failed")))
        << m_client->lastError().text().toStdString();
    // The broker saw the connections come in, so it is the client that breaks off, during the TLS
    // handshake and before any login.
    EXPECT_GE(m_broker->countInLog(QStringLiteral("New connection")), 3);
}

TEST_F(QBIMClientTest, AHostNameOutsideTheCertificateIsRefused) {
    // 127.0.0.2 is loopback too, but the certificate names only localhost and 127.0.0.1.
    QBTcpRelay relay(static_cast<quint16>(m_broker->port()),
                     QHostAddress(QStringLiteral("127.0.0.2")));
    if (!relay.listen()) {
        GTEST_SKIP() << "127.0.0.2 is not available";
    }
    m_client->configureWithClientId(kClientId, kUser, kPassword);
    // The CA file is the right one and the relay leads to the real broker, so the host name is the
    // one thing left to refuse.
    m_client->setServer(QStringLiteral("127.0.0.2"), relay.port(), m_broker->caFile());
    m_client->connect();
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->stateCount(QBIMClient::Error) >= 2; }, 15s));
    EXPECT_EQ(m_recorder->stateCount(QBIMClient::Connected), 0);
    // Two accepted connections show that the attempts got as far as the relay, so the errors do
    // not come from an unreachable address.
    EXPECT_GE(relay.acceptedCount(), 2);
}

TEST_F(QBIMClientTest, AMissingCaFileIsAnErrorAtConnect) {
    m_client->configureWithClientId(kClientId, kUser, kPassword);
    m_client->setServer(m_broker->host(), m_broker->port(),
                        m_broker->folder() + QStringLiteral("/absent.pem"));
    m_client->connect();
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_recorder->stateCount(QBIMClient::Error) == 1; }));
    // Unlike a refused certificate or password, an unreadable CA file ends the attempt: one error,
    // no retry, and the client is not running.
    EXPECT_FALSE(m_client->isRunning());
    EXPECT_TRUE(m_client->lastError().text().contains(QStringLiteral("absent.pem")));
}

TEST_F(QBIMClientTest, AMapChangeIsVisibleAtTheBroker) {
    const QStringList alice = accountTopics(QStringLiteral("alice@example.com"));
    const QStringList bob = accountTopics(QStringLiteral("bob@example.net"));
    const QStringList g1 = groupTopics(QStringLiteral("g1f00d"));
    const QStringList g2 = groupTopics(QStringLiteral("h2beef"));
    // 5 + 5 + 2 + 2 = 14 filters. Each check publishes to all of them, so topics that should be
    // silent are tested along with those that should arrive.
    const QStringList universe = alice + bob + g1 + g2;
    auto peer = makePeer();

    // Set before the connection exists: the map is kept and subscribed on connecting.
    ASSERT_TRUE(m_client->setTopics(alice + g1).isNull());
    ASSERT_TRUE(connectClient());
    expectDelivery(*peer, universe, alice + g1);

    // Replacing the map while connected: alice's push topic and g1 leave, bob enters.
    QStringList next = alice;
    // Index 1 is the push topic in accountTopics. Four of alice's topics stay, so the next check
    // expects 4 + 5 = 9 of the 14 samples.
    next.removeAt(1);
    ASSERT_TRUE(m_client->setTopics(next + bob).isNull());
    expectDelivery(*peer, universe, next + bob);

    ASSERT_TRUE(m_client->subscribeTopics(g2).isNull());
    expectDelivery(*peer, universe, next + bob + g2);

    // A topic that is not in the map is passed over without an error, and the rest of the list is
    // still removed.
    ASSERT_TRUE(
        m_client->unsubscribeTopics(bob + QStringList{QStringLiteral("quillbox/not/in/map")})
            .isNull());
    expectDelivery(*peer, universe, next + g2);

    // An empty map unsubscribes everything.
    ASSERT_TRUE(m_client->setTopics({}).isNull());
    EXPECT_TRUE(m_client->topics().isEmpty());
    expectDelivery(*peer, universe, {});
}

TEST_F(QBIMClientTest, ChangesThatChangeNothingSendNothing) {
    const QStringList topics = accountTopics(QStringLiteral("alice@example.com"));
    m_client->setTopics(topics);
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(syncWithBroker());
    const QString subscribeLine = QStringLiteral("Received SUBSCRIBE from %1").arg(kClientId);
    const QString unsubscribeLine = QStringLiteral("Received UNSUBSCRIBE from %1").arg(kClientId);
    const int subscribes = m_broker->countInLog(subscribeLine);
    const int unsubscribes = m_broker->countInLog(unsubscribeLine);
    EXPECT_EQ(subscribes, 1);  // the whole map at once on connecting

    // Topics 1 and 2 are in the map already, so there is nothing to tell the broker; the same goes
    // for the empty lists and the unknown topic below.
    EXPECT_TRUE(m_client->subscribeTopics(topics.mid(1, 2)).isNull());
    EXPECT_TRUE(m_client->subscribeTopics({}).isNull());
    EXPECT_TRUE(m_client->unsubscribeTopics({}).isNull());
    EXPECT_TRUE(m_client->unsubscribeTopics({QStringLiteral("quillbox/not/subscribed")}).isNull());
    ASSERT_TRUE(syncWithBroker());
    // One barrier came before the changes and this is the second. The broker handles and logs a
    // client's packets in order, so when the second PUBLISH is in the log, a SUBSCRIBE sent before
    // it would be there too.
    ASSERT_TRUE(m_broker->waitForLog(QStringLiteral("Received PUBLISH from %1").arg(kClientId), 2));
    EXPECT_EQ(m_broker->countInLog(subscribeLine), subscribes);
    EXPECT_EQ(m_broker->countInLog(unsubscribeLine), unsubscribes);
    QStringList sorted = topics;
    sorted.sort();
    // topics() gives the map sorted by name, not in the order in which the topics were added.
    EXPECT_EQ(m_client->topics(), sorted);
    for (int qos : m_client->subscriptions()) {
        EXPECT_EQ(qos, QBIMClient::kQos);
    }

    m_client->setTopics({});
    ASSERT_TRUE(syncWithBroker());
    // All five topics leave in a single UNSUBSCRIBE, just as they were subscribed in a single
    // SUBSCRIBE.
    EXPECT_EQ(m_broker->countInLog(unsubscribeLine), unsubscribes + 1);
}

TEST_F(QBIMClientTest, ABrokerRestartReconnectsAndResubscribesTheWholeMap) {
    QStringList map = accountTopics(QStringLiteral("alice@example.com")) +
                      groupTopics(QStringLiteral("g1f00d")) + groupTopics(QStringLiteral("k9cafe"));
    // More topics than one SUBSCRIBE packet carries.
    for (int i = 0; i < 70; ++i) {
        map += groupTopics(QStringLiteral("z%1").arg(i));
    }
    // The map holds 5 + 2 + 2 + 140 = 149 topics. Bob's five are added as the control group that
    // must stay silent.
    const QStringList universe = map + accountTopics(QStringLiteral("bob@example.net"));
    m_client->setTopics(map);
    ASSERT_TRUE(connectClient());
    {
        // This peer lives in its own block so that it is gone before the restart; a new one is
        // made afterwards.
        auto peer = makePeer();
        expectDelivery(*peer, universe, map);
    }

    QString error;
    ASSERT_TRUE(m_broker->restart(&error)) << error.toStdString();
    // The topics are not set again after this. With a clean session the broker has forgotten them,
    // so the deliveries below depend on the client sending its map once more.
    ASSERT_TRUE(waitConnected(2)) << m_client->lastError().text().toStdString();
    // A lost connection shows as Closed followed by Starting, while a refused attempt shows as
    // Error.
    const std::vector<int> dropped = {QBIMClient::Connected, QBIMClient::Closed,
                                      QBIMClient::Starting};
    EXPECT_NE(std::search(m_recorder->states.begin(), m_recorder->states.end(), dropped.begin(),
                          dropped.end()),
              m_recorder->states.end());
    auto peer = makePeer();
    expectDelivery(*peer, universe, map);
}

TEST_F(QBIMClientTest, PubackIdsMatchThePublishes) {
    auto peer = makePeer();
    ASSERT_TRUE(peer->subscribe(QStringLiteral("quillbox/test/acks/#")));
    auto ackOnly = std::make_shared<AckOnlyListener>();
    m_client->addDelegate(ackOnly);
    ASSERT_TRUE(connectClient());

    constexpr int kCount = 300;
    std::multiset<quint16> sent;
    // No events run inside this loop, so the acknowledgements are recorded after all 300 ids have
    // been handed out.
    for (int i = 0; i < kCount; ++i) {
        QBError error;
        const qint64 id = m_client->sendData(QByteArray::number(i),
                                             QStringLiteral("quillbox/test/acks/%1").arg(i),
                                             QBIMClient::kQos, &error);
        // An MQTT packet id is a 16-bit number other than 0. sendData returns a wider type so that
        // -1 can stand for failure, and the range check makes the cast below lossless.
        ASSERT_GE(id, 1) << error.text().toStdString();
        ASSERT_LE(id, 65535);
        sent.insert(static_cast<quint16>(id));
    }
    EXPECT_EQ(std::set<quint16>(sent.begin(), sent.end()).size(), static_cast<size_t>(kCount));
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->acks.size() == static_cast<size_t>(kCount); }));
    EXPECT_EQ(m_recorder->acks, sent);
    // Each listener gets every acknowledgement, including the one that overrides nothing else.
    EXPECT_EQ(std::multiset<quint16>(ackOnly->acks.begin(), ackOnly->acks.end()), sent);
    EXPECT_EQ(m_client->pendingPublishCount(), 0);
    ASSERT_TRUE(peer->waitForMessages(kCount));
    // Publishes are never retained.
    for (const auto& message : peer->messages()) {
        EXPECT_FALSE(message.retain);
    }
    // The client did not subscribe to these topics, so its own publishes must not come back to it.
    EXPECT_TRUE(m_recorder->messages.isEmpty());
}

// A broker that keeps sessions and queued messages over a stop and start. The tests use it with a
// peer that subscribes, goes away and returns under the same id, so delivery can be checked
// without racing the two reconnects.
class QBIMClientPersistentBrokerTest : public QBIMClientTest {
protected:
    QBMosquittoBroker::Options brokerOptions() const override {
        QBMosquittoBroker::Options options;
        options.persistence = true;
        // Room for every message queued for an absent receiver.
        options.extraConfig << QStringLiteral("max_queued_messages 5000");
        return options;
    }
};

TEST_F(QBIMClientPersistentBrokerTest, APublishWhileTheBrokerIsDownIsDeliveredAfterItReturns) {
    const QString topic = QStringLiteral("quillbox/msg/a/alice@example.com/bob@example.org/chat");
    {
        // The receiver's session outlives the broker restart, so nothing depends on who
        // reconnects first.
        auto peer = makePeer(QStringLiteral("durable-peer"), false);
        ASSERT_TRUE(peer->subscribe(topic));
    }
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_broker->stop());
    // The client has to know that the connection is gone before the publish, so that the message
    // is queued rather than written to a dying connection.
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_client->state() != QBIMClient::Connected; }));

    QBError error;
    const qint64 id =
        m_client->sendData("sent while the broker was down", topic, QBIMClient::kQos, &error);
    ASSERT_GE(id, 1) << error.text().toStdString();
    EXPECT_TRUE(error.isNull());
    // The publish counts as pending from the moment it is accepted until its acknowledgement, even
    // with no connection.
    EXPECT_EQ(m_client->pendingPublishCount(), 1);

    QString startError;
    ASSERT_TRUE(m_broker->start(&startError)) << startError.toStdString();
    ASSERT_TRUE(waitConnected(2));
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->acks.count(static_cast<quint16>(id)) == 1; }));
    EXPECT_EQ(m_client->pendingPublishCount(), 0);
    // The same id with cleanSession false resumes the earlier session, so the message queued for
    // it arrives without a new subscription.
    auto peer = makePeer(QStringLiteral("durable-peer"), false);
    ASSERT_TRUE(peer->waitForMessages(1));
    EXPECT_EQ(peer->messages().first().payload, QByteArray("sent while the broker was down"));
}

TEST_F(QBIMClientPersistentBrokerTest, TheStoreHoldsAtMost1024UnacknowledgedPublishes) {
    const QString topic = QStringLiteral("quillbox/test/store");
    {
        auto peer = makePeer(QStringLiteral("durable-peer"), false);
        ASSERT_TRUE(peer->subscribe(topic));
    }
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_broker->stop());
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_client->state() != QBIMClient::Connected; }));
    // Fills the store to the last place while nothing can be acknowledged; with 1024 places,
    // messages 0 to 1023 are accepted and the next is refused.
    for (int i = 0; i < QBIMClient::kStoreMaxMessages; ++i) {
        ASSERT_GE(m_client->sendData(QByteArray::number(i), topic), 1) << i;
    }
    QBError error;
    EXPECT_EQ(m_client->sendData("one too many", topic, QBIMClient::kQos, &error), -1);
    EXPECT_EQ(error.code(), QBIMClient::StoreFull);

    QString startError;
    ASSERT_TRUE(m_broker->start(&startError)) << startError.toStdString();
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_client->pendingPublishCount() == 0; }, 30s));
    // 1024 acknowledgements for the accepted publishes and none for the refused one, which must
    // not slip in once there is room again.
    EXPECT_EQ(m_recorder->acks.size(), static_cast<size_t>(QBIMClient::kStoreMaxMessages));
    auto peer = makePeer(QStringLiteral("durable-peer"), false);
    ASSERT_TRUE(peer->waitForMessages(QBIMClient::kStoreMaxMessages, 30s));
}

TEST_F(QBIMClientTest, AMessageInFlightWhenTheConnectionDropsIsDeliveredAfterReconnect) {
    const QString topic = QStringLiteral("quillbox/group/g/g1f00d/chat");
    auto peer = makePeer();
    ASSERT_TRUE(peer->subscribe(topic));
    QBTcpRelay relay(static_cast<quint16>(m_broker->port()));
    ASSERT_TRUE(relay.listen());
    m_client->configureWithClientId(kClientId, kUser, kPassword);
    // The host stays the broker's and just the port is the relay's. The certificate is checked
    // against the name, so it still fits.
    m_client->setServer(m_broker->host(), relay.port(), m_broker->caFile());
    m_client->connect();
    ASSERT_TRUE(waitConnected());

    // The publish leaves the client but never reaches the broker before the connection drops.
    relay.setHoldUpstream(true);
    const qint64 id = m_client->sendData("in flight", topic);
    ASSERT_GE(id, 1);
    // Bytes held in the relay prove that the publish really left the client, which makes this the
    // in-flight case and not the queued one.
    ASSERT_TRUE(QBTest::waitUntil([&] { return relay.heldBytes() > 0; }));
    // The connection is dropped while the hold is still on. Lifted first, the hold could let the
    // bytes through to the broker, and nothing would have to be sent again.
    relay.dropConnections();
    relay.setHoldUpstream(false);

    ASSERT_TRUE(waitConnected(2)) << m_client->lastError().text().toStdString();
    ASSERT_TRUE(peer->waitForMessages(1));
    EXPECT_EQ(peer->messages().first().payload, QByteArray("in flight"));
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->acks.count(static_cast<quint16>(id)) == 1; }));
    EXPECT_EQ(m_client->pendingPublishCount(), 0);
    ASSERT_TRUE(syncWithBroker());
    // The barrier was sent after the repeated publish, so the broker has handled both by now, and
    // the peer still has one copy.
    EXPECT_EQ(peer->messageCount(), 1);
}

TEST_F(QBIMClientTest, EveryListenerCallbackRunsOnTheMainThread) {
    const QString topic = QStringLiteral("quillbox/msg/+/+/alice@example.com/chat");
    m_client->setTopics({topic});
    ASSERT_TRUE(connectClient());
    // This barrier is also the first of the 51 acknowledgements counted further down.
    ASSERT_TRUE(syncWithBroker());
    auto peer = makePeer();
    // Publishes from another thread too: the callbacks still come on the main thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 50; ++i) {
            m_client->sendData("from a worker", kBarrierTopic);
        }
    }));
    // Runs alongside the peer's publishes below, so acknowledgements and incoming messages are
    // handled at the same time.
    worker->start();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(peer->publish(sampleTopic(topic), QByteArray::number(i)));
    }
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_recorder->messages.size() == 200; }));
    worker->wait();
    // 1 from the barrier and 50 from the worker.
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_recorder->acks.size() == 51; }));
    // Payloads of one publisher arrive in the order sent.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(m_recorder->messages.at(i).payload, QByteArray::number(i));
        EXPECT_EQ(m_recorder->messages.at(i).topic, sampleTopic(topic));
        EXPECT_FALSE(m_recorder->messages.at(i).retain);
    }
    EXPECT_EQ(m_recorder->offMainThread, 0);
}

TEST_F(QBIMClientTest, MessagesKeepFlowingInsideANestedEventLoop) {
    const QString topic = QStringLiteral("quillbox/broadcast/example.com");
    m_client->setTopics({topic});
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(syncWithBroker());
    auto peer = makePeer();
    QStringList order;
    QEventLoop* dialog = nullptr;
    // Runs inside the listener call. For "first" the call does not return until the nested loop
    // ends, so "second" must be delivered while the earlier call is still on the stack. The order
    // is then first, second, dialog closed.
    m_recorder->onMessage = [&](const QString&, const QByteArray& payload) {
        order.append(QString::fromUtf8(payload));
        if (payload == "first") {
            // What a modal dialog does: run its own loop until it closes.
            QEventLoop loop;
            dialog = &loop;
            // Ends the loop after 10 s if "second" does not come, so a failure shows as a wrong
            // order and not as a hang. The loop is the receiver, so the timer cannot fire into it
            // once it is gone.
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            EXPECT_TRUE(peer->publish(topic, "second"));
            // The message may already have come in during the publish. Its quit() would then have
            // had no effect, since exec() starts afresh, and the loop would run until the timer.
            if (!order.contains(QStringLiteral("second"))) {
                loop.exec();
            }
            // Cleared before the loop goes out of scope, as later messages look at this pointer.
            dialog = nullptr;
            order.append(QStringLiteral("dialog closed"));
        } else if (dialog) {
            dialog->quit();
        }
    };
    ASSERT_TRUE(peer->publish(topic, "first"));
    ASSERT_TRUE(QBTest::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second"),
                                  QStringLiteral("dialog closed")}));
}

struct InvalidTopicCase {
    const char* name;
    QString topic;
    // Chooses the rule to apply: a publish topic may contain no wildcard, while a subscription may
    // use "+" as a whole level. The same text can be valid for one and refused for the other.
    bool forPublish;
};

TEST_F(QBIMClientTest, InvalidTopicsAreRefusedAndNeverReachTheBroker) {
    // 9 + 65536 = 65545 characters. MQTT stores the length of a string in two bytes, so a topic
    // ends at 65535.
    const QString longTopic = QStringLiteral("quillbox/") + QString(65536, QLatin1Char('x'));
    const InvalidTopicCase cases[] = {
        {"plus inside an address (publish)",
         QStringLiteral("quillbox/msg/a/a+b@example.com/bob@example.org/chat"), true},
        {"hash inside an address (publish)", QStringLiteral("quillbox/mail/a/a#b@example.com/sys"),
         true},
        {"wildcard level (publish)", QStringLiteral("quillbox/msg/+/+/bob@example.org/chat"), true},
        {"empty (publish)", QString(), true},
        {"NUL (publish)",
         QStringLiteral("quillbox/mail/a/a") + QChar(0) + QStringLiteral("b@example.com/sys"),
         true},
        {"control character (publish)", QStringLiteral("quillbox/mail/a/a\x07@example.com/sys"),
         true},
        {"too long (publish)", longTopic, true},
        {"plus inside an address (subscribe)",
         QStringLiteral("quillbox/msg/+/+/a+b@example.com/chat"), false},
        {"hash inside an address (subscribe)",
         QStringLiteral("quillbox/mail/a/a#b@example.com/sys"), false},
        {"hash not last (subscribe)", QStringLiteral("quillbox/#/chat"), false},
        {"empty (subscribe)", QString(), false},
        {"control character (subscribe)", QStringLiteral("quillbox/mail/a/a\x1b@example.com/push"),
         false},
        {"too long (subscribe)", longTopic, false},
    };
    const QString valid = QStringLiteral("quillbox/mail/a/alice@example.com/sys");
    ASSERT_TRUE(connectClient());
    // Sends the first of two barriers. The log counts at the end allow for both and for nothing
    // else.
    ASSERT_TRUE(syncWithBroker());
    const QString subscribeLine = QStringLiteral("Received SUBSCRIBE from %1").arg(kClientId);
    const QString publishLine = QStringLiteral("Received PUBLISH from %1").arg(kClientId);

    for (const InvalidTopicCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.forPublish) {
            EXPECT_FALSE(QBIMClient::validatePublishTopic(c.topic).isNull());
            QBError error;
            EXPECT_EQ(m_client->sendData("never sent", c.topic, QBIMClient::kQos, &error), -1);
            EXPECT_EQ(error.domain(), QBIMClient::kErrorDomain);
            EXPECT_EQ(error.code(), QBIMClient::InvalidTopic);
            EXPECT_TRUE(error.text().startsWith(QStringLiteral("Invalid MQTT topic")));
        } else {
            EXPECT_FALSE(QBIMClient::validateSubscribeTopic(c.topic).isNull());
            // Both functions have the same signature, so pointers to them run each topic through
            // both ways into the map.
            for (const auto& change : {&QBIMClient::subscribeTopics, &QBIMClient::setTopics}) {
                const QBError error = (m_client.get()->*change)({c.topic});
                EXPECT_EQ(error.code(), QBIMClient::InvalidTopic);
                EXPECT_FALSE(m_client->topics().contains(c.topic));
            }
        }
    }
    // A refused publish takes no place in the store.
    EXPECT_EQ(m_client->pendingPublishCount(), 0);

    // In a mixed list the valid topics still apply.
    const QBError mixed =
        m_client->setTopics({valid, QStringLiteral("quillbox/msg/+/+/x+y@example.com/chat")});
    // The error tells of the refused topic although the valid one was applied, so an error from
    // setTopics does not mean that the map is unchanged.
    EXPECT_EQ(mixed.code(), QBIMClient::InvalidTopic);
    EXPECT_EQ(m_client->topics(), QStringList{valid});
    EXPECT_TRUE(
        QBIMClient::validateSubscribeTopic(QStringLiteral("quillbox/msg/+/+/bob@example.org/chat"))
            .isNull());
    EXPECT_TRUE(
        QBIMClient::validatePublishTopic(QStringLiteral("quillbox/msg/b/bob@例子.中国/a@x.cn/chat"))
            .isNull());

    ASSERT_TRUE(syncWithBroker());
    ASSERT_TRUE(m_broker->waitForLog(publishLine, 2));
    // Only the barriers were published; only the valid topic was subscribed.
    EXPECT_EQ(m_broker->countInLog(publishLine), 2);
    EXPECT_EQ(m_broker->countInLog(subscribeLine), 1);
    EXPECT_FALSE(m_broker->log().contains(QStringLiteral("a+b@")));
}

TEST_F(QBIMClientTest, ListenersAreHeldWeaklyCalledOnceAndRemovable) {
    auto twice = std::make_shared<RecordingListener>();
    m_client->addDelegate(twice);
    m_client->addDelegate(twice);
    auto removed = std::make_shared<RecordingListener>();
    m_client->addDelegate(removed);
    // Removal goes by the plain pointer, while the test still holds the listener; the empty state
    // list below shows that removal, not expiry, ended the calls.
    m_client->removeDelegate(removed.get());
    auto dropped = std::make_shared<RecordingListener>();
    m_client->addDelegate(dropped);
    std::weak_ptr<RecordingListener> droppedWeak = dropped;
    dropped.reset();
    EXPECT_TRUE(droppedWeak.expired()) << "the client must not keep a listener alive";

    ASSERT_TRUE(connectClient());
    // The recorder was added once, so equal histories mean that the listener added twice was still
    // called once for each change.
    EXPECT_EQ(twice->states, m_recorder->states);
    EXPECT_EQ(twice->stateCount(QBIMClient::Connected), 1);
    EXPECT_TRUE(removed->states.empty());
}

TEST_F(QBIMClientTest, DisconnectClosesForGoodAndAPublishBringsTheConnectionBack) {
    auto peer = makePeer();
    const QString topic = QStringLiteral("quillbox/test/after-close");
    ASSERT_TRUE(peer->subscribe(topic));
    ASSERT_TRUE(connectClient());
    m_client->disconnect();
    EXPECT_FALSE(m_client->isRunning());
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_client->state() == QBIMClient::Closed; }));
    const std::vector<int> closing = {QBIMClient::Connected, QBIMClient::Closing,
                                      QBIMClient::Closed};
    // Compares the last three entries. The history is Connecting, Connected, Closing, Closed by
    // now, so there are enough of them to step back over.
    EXPECT_TRUE(std::equal(closing.begin(), closing.end(), m_recorder->states.end() - 3));
    ASSERT_TRUE(m_broker->waitForLog(QStringLiteral("Client %1 disconnected.").arg(kClientId)));

    // A publish while closed is kept and asks for the connection again.
    const qint64 id = m_client->sendData("after close", topic);
    ASSERT_GE(id, 1);
    // No connect() is called here: the accepted publish alone brings the second connection.
    ASSERT_TRUE(waitConnected(2));
    ASSERT_TRUE(peer->waitForMessages(1));
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->acks.count(static_cast<quint16>(id)) == 1; }));

    // reconnect while connected changes nothing; after disconnect it connects again.
    m_client->reconnect();
    m_client->disconnect();
    // Called with no wait after the disconnect, so the client must also cope with a request that
    // arrives while it is still closing.
    m_client->reconnect();
    ASSERT_TRUE(waitConnected(3));
}

TEST_F(QBIMClientTest, PublishesDroppedByANewClientIdAreReportedFailedOnce) {
    const QString topic = QStringLiteral("quillbox/test/dropped");
    const QString otherClientId = QStringLiteral("fedcba9876543210fedcba9876543210");
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_broker->stop());
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_client->state() != QBIMClient::Connected; }));
    std::multiset<quint16> queued;
    for (int i = 0; i < 3; ++i) {
        const qint64 id = m_client->sendData(QByteArray::number(i), topic);
        ASSERT_GE(id, 1);
        queued.insert(static_cast<quint16>(id));
    }
    EXPECT_EQ(m_client->pendingPublishCount(), 3);

    // The next launch of the engine: another client id, so the library starts a new session.
    m_client->configureWithClientId(otherClientId, kUser, kPassword);
    m_client->connect();
    // The old publishes leave the count as soon as connect() returns, but their failures reach the
    // listener later, hence the wait that follows.
    EXPECT_EQ(m_client->pendingPublishCount(), 0);
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_recorder->failures.size() == queued.size(); }));
    EXPECT_EQ(m_recorder->failures, queued);
    for (const QBError& error : m_recorder->failureErrors) {
        EXPECT_EQ(error.domain(), QBIMClient::kErrorDomain);
        EXPECT_EQ(error.code(), QBIMClient::PublishDropped);
        EXPECT_TRUE(error.text().contains(QStringLiteral("another client id")))
            << error.text().toStdString();
    }
    EXPECT_TRUE(m_recorder->acks.empty());

    // The new session numbers its publishes from 1 again: their acknowledgements are theirs.
    QString error;
    ASSERT_TRUE(m_broker->start(&error)) << error.toStdString();
    ASSERT_TRUE(waitConnected(2));
    // As many barriers as there were dropped publishes, so that ids such as 1, 2 and 3 are used
    // and acknowledged again. Those must not change the failures already reported for the same
    // numbers.
    for (size_t i = 0; i < queued.size(); ++i) {
        ASSERT_TRUE(syncWithBroker());
    }
    EXPECT_EQ(m_recorder->failures, queued);
    EXPECT_EQ(m_broker->countInLog(QStringLiteral("'%1'").arg(topic)), 0)
        << "a dropped publish reached the broker";

    // Nothing is reported twice when the client goes away.
    m_client.reset();
    EXPECT_EQ(m_recorder->failures, queued);
}

TEST_F(QBIMClientTest, PublishesLeftWhenTheClientGoesAwayAreReportedFailed) {
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_broker->stop());
    ASSERT_TRUE(QBTest::waitUntil([&] { return m_client->state() != QBIMClient::Connected; }));
    std::multiset<quint16> queued;
    for (int i = 0; i < 2; ++i) {
        const qint64 id = m_client->sendData("never sent", QStringLiteral("quillbox/test/lost"));
        ASSERT_GE(id, 1);
        queued.insert(static_cast<quint16>(id));
    }
    m_client.reset();
    // Checked with no wait: the destructor has to make the reports before it returns, as there is
    // no client left to make them later.
    EXPECT_EQ(m_recorder->failures, queued);
    ASSERT_EQ(m_recorder->failureErrors.size(), 2);
    EXPECT_EQ(m_recorder->failureErrors.first().code(), QBIMClient::PublishDropped);
    EXPECT_TRUE(m_recorder->acks.empty());
}

TEST_F(QBIMClientTest, EachPublishEndsOnceAcknowledgedOrFailedWhenTheSessionChanges) {
    // A publish made just before the session changes is either acknowledged first or dropped
    // with the session; either way exactly one report, never an acknowledgement of the new
    // session's publish that happens to reuse its packet id.
    const QString topic = QStringLiteral("quillbox/test/race");
    constexpr int kRounds = 8;
    ASSERT_TRUE(connectClient());
    std::multiset<quint16> published;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 id = m_client->sendData(QByteArray::number(round), topic);
        ASSERT_GE(id, 1);
        published.insert(static_cast<quint16>(id));
        m_client->configureWithClientId(QStringLiteral("client-%1").arg(round), kUser, kPassword);
        m_client->connect();
        // The first connection came before the loop, so round 0 waits for the second and round 7
        // for the ninth.
        ASSERT_TRUE(waitConnected(round + 2));
    }
    const auto reported = [&] { return m_recorder->acks.size() + m_recorder->failures.size(); };
    // Uses >= so that a surplus report ends the wait as well and then shows in the comparison,
    // rather than as a timeout.
    ASSERT_TRUE(QBTest::waitUntil([&] { return reported() >= published.size(); }));
    std::multiset<quint16> both = m_recorder->acks;
    both.insert(m_recorder->failures.begin(), m_recorder->failures.end());
    // Equal as multisets: 8 publishes and 8 reports, even where several rounds got the same packet
    // id. How many were acknowledged and how many failed is left open, since that depends on
    // timing.
    EXPECT_EQ(both, published);
    m_client.reset();
    EXPECT_EQ(reported(), published.size());
}

TEST_F(QBIMClientTest, ReconnectBringsAPendingRetryForward) {
    // The delays grow far beyond those of the fixture, so that an attempt made by reconnect() can
    // be told from a scheduled one.
    m_client->setReconnectDelay(250ms, 60s);
    ASSERT_TRUE(connectClient());
    ASSERT_TRUE(m_broker->stop());
    // The retries back off: 0.25 s, 0.5 s, 1 s, 2 s, then 4 s ... towards a minute.
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->stateCount(QBIMClient::Error) >= 4; }, 20s));
    QString error;
    ASSERT_TRUE(m_broker->start(&error)) << error.toStdString();
    // After the fourth failure the next attempt is about 4 s away, while the wait below allows 2
    // s. A connection within that time has to come from this call.
    m_client->reconnect();
    // Without the reconnect the next retry would be seconds away.
    ASSERT_TRUE(
        QBTest::waitUntil([&] { return m_recorder->stateCount(QBIMClient::Connected) == 2; }, 2s));
}

// An app-server stand-in that answers the client-state call.
class FakeChatEndpoints : public QBChatEndpoints {
public:
    // Answers before it returns, so the tests can look at the results with no event loop. An empty
    // reply stands for a server failure with code 500.
    void request(Method method, const QString& path, const QVariantMap& parameters, ResultTest,
                 JsonSuccess success, Failure failure) override {
        lastMethod = method;
        lastPath = path;
        lastParameters = parameters;
        if (reply.isEmpty()) {
            failure(QBError(kErrorDomain, 500, QStringLiteral("server down")));
        } else {
            success(reply);
        }
    }
    // A fixed value that the caller has to merge into its own parameters; the test looks for it
    // among those passed to request().
    QVariantMap authParameters() const override {
        return {{QStringLiteral("d"), QStringLiteral("device")}};
    }

    QJsonObject reply;
    Method lastMethod = Method::Get;
    QString lastPath;
    QVariantMap lastParameters;
};

TEST(QBIMClientManagerTest, AsksTheServerForTheAccountsClientState) {
    QBAccount account;
    // Written in mixed case on purpose: the address must reach the server in lower case.
    account.setEmail(QStringLiteral("Li.Lei@Example.com"));
    FakeChatEndpoints api;
    api.reply = QJsonDocument::fromJson(
                    R"({"result": true, "data": [{"type": 3, "ts": 1700000000.25, "cid": "c-1"}]})")
                    .object();
    std::shared_ptr<QBIMClientStateModel> state;
    int failures = 0;
    QBIMClientManager::checkOnlineClientWithAccount(
        account, [&](const std::shared_ptr<QBIMClientStateModel>& model) { state = model; },
        [&](const QBError&) { ++failures; }, api);
    EXPECT_EQ(api.lastPath, QBChatEndpoints::kGetMailStatePath);
    EXPECT_EQ(api.lastParameters.value(QStringLiteral("d")), QStringLiteral("device"));
    // Looks through the values alone, so the name of the parameter that carries the address is not
    // fixed here.
    EXPECT_TRUE(api.lastParameters.values().contains(QStringLiteral("li.lei@example.com")));
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->clientType(), 3u);

    api.reply = {};
    QBError failure;
    QBIMClientManager::checkOnlineClientWithAccount(
        account, [&](const std::shared_ptr<QBIMClientStateModel>&) { ADD_FAILURE(); },
        [&](const QBError& error) { failure = error; }, api);
    // The server's error reaches the failure callback with its code, and the success callback must
    // not run at all.
    EXPECT_EQ(failure.code(), 500);
}

}  // namespace
