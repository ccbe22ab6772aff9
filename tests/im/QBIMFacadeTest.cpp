#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include "accounts/AccountTestInstallation.h"
#include "accounts/QBAccountDeployment.h"
#include "accounts/QBUserManager.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBReachabilityManager.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMClient.h"
#include "im/QBIMManager.h"
#include "im/QBIMService.h"
#include "im/QBIMTestNames.h"
#include "im/QBIMTopicManager.h"
#include "im/QBOnlineStatusManager.h"
#include "im/QuillboxIMSDK.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBUserInfo.h"
#include "model/im/QBIMModelEnvironment.h"
#include "model/im/QBIMRecallModel.h"
#include "server/QBAppSetting.h"
#include "server/QBStackSuite.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTestSupport.h"

using namespace std::chrono_literals;

namespace {

const QString kServerId = QStringLiteral("iosu_5a1e0c9d7b3f4e2a8c6d1f0e9b8a7c6d");
const QString kObserverUser = QStringLiteral("observer");

std::shared_ptr<QBAccount> account(const QString& email) {
    auto made = std::make_shared<QBAccount>();
    made->setEmail(email);
    return made;
}

// One IM engine of its own (client, pool, topics, facade) launched by a manager over a test
// installation, the deployment file of the local service, and a user manager and reachability
// of its own.
class QBIMFacadeTest : public QBStackSuite {
protected:
    static void SetUpTestSuite() { startStack({.broker = true}); }

    void SetUp() override {
        // The service's device users: the one this installation signed in as, and an observer.
        ASSERT_TRUE(stack->control(QStringLiteral("reset")).value(QStringLiteral("ok")).toBool());
        ASSERT_TRUE(stack->addDeviceUser(kServerId, {kAlice, kBob}));
        ASSERT_TRUE(stack->addDeviceUser(kObserverUser, {}));
        // The client reads the deployment file the service wrote, as a newcomer's would.
        deployment = std::make_shared<QBDeployment>(stack->deployment());
        installation = std::make_unique<QBTestInstallation>(QStringLiteral("facade"));
        installation->settings->setDeployment(deployment);
        QBUserInfo user;
        user.setServerId(kServerId);
        user.setUserId(QStringLiteral("42"));
        user.setPassword(QStringLiteral("device-password"));
        ASSERT_TRUE(installation->settings->setUser(user));

        client = std::make_unique<QBIMClient>();
        client->setReconnectDelay(50ms, 400ms);
        QBIMAccountServices services;
        services.databaseQueue = [this](const QBAccount& forAccount) {
            return QBStorageTest::openAccountQueue(QStringLiteral("facade-") + forAccount.email());
        };
        services.client = client.get();
        pool = std::make_unique<QBIMAccountDataPool>(services);
        topics = std::make_unique<QBIMTopicManager>(*pool, *client);
        sdk = std::make_unique<QuillboxIMSDK>(*client, *pool, *topics);
        users = std::make_unique<QBUserManager>();
        reachability = std::make_unique<QBReachabilityManager>(false);
        // The manager's own online reports name only the accounts a test lists in `reported`,
        // so that the other tests' observers see their own messages alone.
        QBOnlineStatusManager::Dependencies statusDeps;
        statusDeps.sdk = sdk.get();
        statusDeps.settings = installation->settings.get();
        statusDeps.allAccounts = [this] { return reported; };
        statusDeps.accountWithEmail = [this](const QString& email) { return findReported(email); };
        statusDeps.currentAccount = [this] { return users->currentAccount(); };
        reports = std::make_unique<QBOnlineStatusManager>(statusDeps);

        QBIMManager::Dependencies deps;
        deps.sdk = sdk.get();
        deps.settings = installation->settings.get();
        deps.users = users.get();
        deps.reachability = reachability.get();
        deps.onlineStatus = reports.get();
        deps.deployment = deployment;
        manager = std::make_unique<QBIMManager>(deps);
    }

    void TearDown() override {
        QBIMModelEnvironment::setCurrentAccountEmailProvider({});
        manager.reset();
        reports.reset();
        sdk.reset();
        topics.reset();
        pool.reset();
        client.reset();
    }

    bool waitForState(int state) {
        return QBTest::waitUntil([&] { return client->state() == state; }, 20s);
    }

    std::unique_ptr<QBMqttTestPeer> observer(const QString& topic) {
        auto peer = std::make_unique<QBMqttTestPeer>(stack->mqttEndpoint(), kObserverUser,
                                                     stack->brokerPassword(kObserverUser),
                                                     QBUDID::newUUID());
        EXPECT_TRUE(peer->connect());
        EXPECT_TRUE(peer->subscribe(topic));
        return peer;
    }

    std::shared_ptr<QBAccount> findReported(const QString& email) const {
        for (const auto& candidate : reported) {
            if (candidate->email() == email) {
                return candidate;
            }
        }
        return nullptr;
    }

    static QJsonObject reportBody(const QBMqttTestPeer::Message& message) {
        return QJsonDocument::fromJson(message.payload)
            .object()
            .value("b")
            .toObject()
            .value("p")
            .toObject();
    }

    std::unique_ptr<QBOnlineStatusManager> statusManager(QList<std::shared_ptr<QBAccount>> stored) {
        QBOnlineStatusManager::Dependencies deps;
        deps.sdk = sdk.get();
        deps.settings = installation->settings.get();
        deps.allAccounts = [stored] { return stored; };
        deps.accountWithEmail = [stored](const QString& email) -> std::shared_ptr<QBAccount> {
            for (const auto& candidate : stored) {
                if (candidate->email() == email) {
                    return candidate;
                }
            }
            return nullptr;
        };
        deps.currentAccount = [this] { return users->currentAccount(); };
        return std::make_unique<QBOnlineStatusManager>(deps);
    }

    std::shared_ptr<QBDeployment> deployment;
    std::unique_ptr<QBTestInstallation> installation;
    std::unique_ptr<QBIMClient> client;
    std::unique_ptr<QBIMAccountDataPool> pool;
    std::unique_ptr<QBIMTopicManager> topics;
    std::unique_ptr<QuillboxIMSDK> sdk;
    std::unique_ptr<QBUserManager> users;
    std::unique_ptr<QBReachabilityManager> reachability;
    QList<std::shared_ptr<QBAccount>> reported;
    std::unique_ptr<QBOnlineStatusManager> reports;
    std::unique_ptr<QBIMManager> manager;
};

TEST_F(QBIMFacadeTest, LaunchConnectsWithTheDerivedCredentialsAndWiresTheModels) {
    const auto alice = account(kAlice);
    users->setCurrentAccount(alice);
    manager->launchIM();

    EXPECT_TRUE(QBUDID::isUUID(sdk->config().clientId));
    EXPECT_EQ(sdk->config().userName, kServerId);
    EXPECT_TRUE(sdk->service().isRunning());
    ASSERT_TRUE(waitForState(QBIMClient::Connected)) << client->lastError().text().toStdString();
    EXPECT_TRUE(client->topics().contains(QBIMTopicManager::accountSysTopic(kAlice)));
    ASSERT_EQ(sdk->accounts().size(), 1);

    // The payload models know who is signed in: an own recall reads as one's own.
    auto recall = QBIMDataModel::create<QBIMRecallModel>();
    recall->setFrom(kAlice);
    EXPECT_EQ(QBIMModelEnvironment::currentAccountEmail(), kAlice);
    EXPECT_NE(recall->shortDescription(), QStringLiteral("%1 撤回了一条消息").arg(kAlice));
    // Contacts have the deployment's domains, and file addresses are signed for its store.
    const QJsonObject store = stack->deployment().value(QStringLiteral("objectStore")).toObject();
    EXPECT_EQ(QBAccountDeployment::installed().operatorMailDomain,
              QStringLiteral("quillbox.local"));
    EXPECT_EQ(QBIMModelEnvironment::objectStorePublicBaseUrl(),
              store.value(QStringLiteral("publicBaseUrl")).toString());
    EXPECT_EQ(QBIMModelEnvironment::accessKeyId(),
              store.value(QStringLiteral("accessKeyId")).toString());
}

TEST_F(QBIMFacadeTest, ASecondLaunchUsesANewClientIdAndTheThenCurrentAccount) {
    users->setCurrentAccount(account(kAlice));
    manager->launchIM();
    ASSERT_TRUE(waitForState(QBIMClient::Connected));
    const QString first = sdk->config().clientId;

    // Logout removes the account; the next login launches again.
    sdk->removeAccounts({users->currentAccount()});
    users->setCurrentAccount(account(kBob));
    manager->launchIM();
    EXPECT_NE(sdk->config().clientId, first);
    EXPECT_EQ(client->clientId(), sdk->config().clientId);
    ASSERT_TRUE(waitForState(QBIMClient::Connected));
    const QStringList subscribed = client->topics();
    EXPECT_TRUE(subscribed.contains(QBIMTopicManager::accountSysTopic(kBob)));
    EXPECT_FALSE(subscribed.contains(QBIMTopicManager::accountSysTopic(kAlice)));
}

TEST_F(QBIMFacadeTest, EachSignInReportsTheAccountOnlineOnceItJoinsTheEngine) {
    const auto alice = account(kAlice);
    const auto bob = account(kBob);
    reported = {alice, bob};
    auto alicePeer = observer(QBIMTopicManager::accountSysTopic(kAlice));
    auto bobPeer = observer(QBIMTopicManager::accountSysTopic(kBob));

    users->setCurrentAccount(alice);
    manager->launchIM();
    ASSERT_TRUE(alicePeer->waitForMessages(1, 20s));
    // Exactly one report: the offline one sent next is the second message.
    reports->sendOfflineWithAccount(kAlice);
    ASSERT_TRUE(alicePeer->waitForMessages(2, 20s));
    const auto messages = alicePeer->messages();
    EXPECT_EQ(reportBody(messages.at(0)).value("cs").toInt(), 0);
    EXPECT_EQ(reportBody(messages.at(0)).value("m").toString(), kAlice);
    EXPECT_EQ(reportBody(messages.at(1)).value("cs").toInt(), 1);
    EXPECT_TRUE(QBTest::waitUntil(
        [&] { return installation->settings->lastSendOnlineStatusDate().has_value(); }, 20s));

    // Signed out (the account leaves the engine and is marked deleted) and in again as another,
    // while the engine runs: that account is reported too.
    sdk->removeAccounts({alice});
    alice->setDeleted(true);
    users->setCurrentAccount(bob);
    manager->launchIM();
    ASSERT_TRUE(bobPeer->waitForMessages(1, 20s));
    EXPECT_EQ(reportBody(bobPeer->messages().at(0)).value("cs").toInt(), 0);
    EXPECT_EQ(reportBody(bobPeer->messages().at(0)).value("m").toString(), kBob);
}

// The sign-in and the conversation list both ask for the online report: one goes out, for the
// account signed in. Signing out (the account stays stored, its IM data kept) and in as another
// reports the new account only.
TEST_F(QBIMFacadeTest, OnlineGoesOutOncePerSignInForTheSignedInAccountOnly) {
    const auto alice = account(kAlice);
    const auto bob = account(kBob);
    reported = {alice, bob};
    auto alicePeer = observer(QBIMTopicManager::accountSysTopic(kAlice));
    auto bobPeer = observer(QBIMTopicManager::accountSysTopic(kBob));
    const auto states = [](const QBMqttTestPeer& peer) {
        QList<int> seen;
        for (const auto& message : peer.messages()) {
            seen << reportBody(message).value("cs").toInt(-1);
        }
        return seen;
    };

    users->setCurrentAccount(alice);
    manager->launchIM();
    reports->sendOnlineWithAccount(kAlice);
    ASSERT_TRUE(alicePeer->waitForMessages(1, 20s));
    // Signed out: the account leaves the engine, stays stored, and goes offline.
    sdk->removeAccounts({alice});
    reports->sendOfflineWithAccount(kAlice);
    ASSERT_TRUE(alicePeer->waitForMessages(2, 20s));

    users->setCurrentAccount(bob);
    manager->launchIM();
    reports->sendOnlineWithAccount(kBob);
    ASSERT_TRUE(bobPeer->waitForMessages(1, 20s));
    // Markers: an offline report on each topic comes after anything sent before it.
    reports->sendOfflineWithAccount(kBob);
    reports->sendOfflineWithAccount(kAlice);
    ASSERT_TRUE(bobPeer->waitForMessages(2, 20s));
    ASSERT_TRUE(alicePeer->waitForMessages(3, 20s));
    EXPECT_EQ(states(*alicePeer), (QList<int>{0, 1, 1}));
    EXPECT_EQ(states(*bobPeer), (QList<int>{0, 1}));
}

// An online report the broker never took (refused, or not acknowledged in time) counts as not
// sent: the next ask of the same sign-in reports the account.
TEST_F(QBIMFacadeTest, AnOnlineReportThatFailedDoesNotStopTheNextOne) {
    const auto alice = account(kAlice);
    reported = {alice};
    auto alicePeer = observer(QBIMTopicManager::accountSysTopic(kAlice));
    users->setCurrentAccount(alice);
    // In the engine before its connection ever started: the publish is refused.
    sdk->addAccounts({alice});
    auto answer = std::make_shared<std::optional<bool>>();
    ASSERT_TRUE(reports->sendStatusWithIsOnline(true, kAlice,
                                                [answer](bool published) { *answer = published; }));
    ASSERT_TRUE(QBTest::waitUntil([&] { return answer->has_value(); }, 20s));
    ASSERT_FALSE(answer->value());

    // The sign-in starts the engine and asks again: this time it goes out.
    manager->launchIM();
    ASSERT_TRUE(alicePeer->waitForMessages(1, 20s));
    EXPECT_EQ(reportBody(alicePeer->messages().at(0)).value("cs").toInt(), 0);
    EXPECT_EQ(reportBody(alicePeer->messages().at(0)).value("m").toString(), kAlice);
}

TEST_F(QBIMFacadeTest, LaunchWithoutACurrentAccountConnectsNothing) {
    manager->launchIM();
    EXPECT_TRUE(sdk->accounts().isEmpty());
    EXPECT_FALSE(sdk->service().isRunning());
    EXPECT_FALSE(client->isRunning());
}

TEST_F(QBIMFacadeTest, OnlyTheNetworkComingBackReconnects) {
    users->setCurrentAccount(account(kAlice));
    manager->launchIM();
    ASSERT_TRUE(waitForState(QBIMClient::Connected));
    client->disconnect();
    ASSERT_TRUE(waitForState(QBIMClient::Closed));

    reachability->handlePlatformStatus(QBReachabilityManager::kWiFi);
    reachability->handlePlatformStatus(QBReachabilityManager::kNotReachable);
    QCoreApplication::processEvents();
    EXPECT_FALSE(client->isRunning());
    reachability->handlePlatformStatus(QBReachabilityManager::kWideArea);
    EXPECT_TRUE(waitForState(QBIMClient::Connected));
}

TEST_F(QBIMFacadeTest, OfflineReportCarriesTheInstallationOnTheOwnSystemTopic) {
    const auto alice = account(kAlice);
    users->setCurrentAccount(alice);
    manager->launchIM();
    ASSERT_TRUE(waitForState(QBIMClient::Connected));
    auto peer = observer(QBIMTopicManager::accountSysTopic(kAlice));
    auto status = statusManager({alice});

    // Logged out: the account leaves the engine, its sender stays, the report still goes out.
    sdk->removeAccounts({alice});
    status->sendOfflineWithAccount(kAlice);
    ASSERT_TRUE(peer->waitForMessages(1));
    const QJsonObject json = QJsonDocument::fromJson(peer->messages().first().payload).object();
    const QJsonObject body = json.value("b").toObject().value("p").toObject();
    EXPECT_EQ(body.value("cs").toInt(), 1);
    EXPECT_EQ(body.value("ct").toInt(), 3);
    EXPECT_EQ(body.value("mid").toString(), installation->settings->clientId());
    EXPECT_EQ(body.value("cid").toString(), installation->settings->clientId());
    EXPECT_EQ(body.value("m").toString(), kAlice);
}

TEST_F(QBIMFacadeTest, NoReportForAnAddressTheEngineNeverHad) {
    users->setCurrentAccount(account(kAlice));
    manager->launchIM();
    ASSERT_TRUE(waitForState(QBIMClient::Connected));
    auto status = statusManager({account(kAlice), account(kBob)});
    EXPECT_FALSE(status->sendStatusWithIsOnline(true, kBob));
    EXPECT_FALSE(status->sendStatusWithIsOnline(true, QStringLiteral("nobody@example.com")));
}

TEST_F(QBIMFacadeTest, TheStartReportWaitsForTheFirstAccountAndIsDatedOnceAcknowledged) {
    const auto alice = account(kAlice);
    auto status = statusManager({alice});
    auto peer = observer(QBIMTopicManager::accountSysTopic(kAlice));

    // Asked before the login: nothing can go out, nothing is dated.
    status->sendAllAccountOnline();
    EXPECT_TRUE(status->isWaitingForAccount());
    EXPECT_FALSE(installation->settings->lastSendOnlineStatusDate().has_value());

    users->setCurrentAccount(alice);
    manager->launchIM();
    ASSERT_TRUE(peer->waitForMessages(1, 20s));
    const QJsonObject body = QJsonDocument::fromJson(peer->messages().first().payload)
                                 .object()
                                 .value("b")
                                 .toObject()
                                 .value("p")
                                 .toObject();
    EXPECT_EQ(body.value("cs").toInt(), 0);
    EXPECT_TRUE(QBTest::waitUntil(
        [&] { return installation->settings->lastSendOnlineStatusDate().has_value(); }, 20s));
    EXPECT_FALSE(status->isWaitingForAccount());
}

}  // namespace
