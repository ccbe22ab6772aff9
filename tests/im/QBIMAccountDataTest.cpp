// The IM account data pool, the per-account data and its sync-time configuration.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QUrl>

#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "im/QBIMAccountConfig.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMSendPermission.h"
#include "im/QBIMTestAccounts.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBPermissionService.h"
#include "model/accounts/QBPermissionServiceModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBServerAPI.h"
#include "storage/QBAccountConfigTable.h"
#include "storage/QBDatabaseQueue.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBTestSupport.h"

namespace {

using AccountPtr = QBIMAccountDataPool::AccountPtr;
using DataPtr = QBIMAccountDataPool::DataPtr;

// Sorted, so that the comparisons do not depend on the order in which the pool returns its
// accounts.
QStringList emails(const QList<AccountPtr>& accounts) {
    QStringList list;
    for (const AccountPtr& account : accounts) {
        list.append(account->email());
    }
    list.sort();
    return list;
}

// GoogleTest builds a new fixture for each test, so a test starts with an empty pool and its own
// databases.
class QBIMAccountDataTest : public ::testing::Test {
protected:
    // What the pool needs to build the data of an account: a way to find the database by address,
    // and the server interface, passed as a plain pointer that the fixture owns.
    QBIMAccountData::Services services() {
        QBIMAccountData::Services s;
        s.databaseQueue = [this](const QBAccount& account) {
            return databases.queueFor(account.email());
        };
        s.groupApi = &api;
        return s;
    }

    // Nothing listens here: a call to the server would fail, and none is made.
    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    // One fresh database per address; no server is ever called.
    QBStorageTest::AccountQueues databases;
    // Must stay the last member. Its services point to api and, through the fixture, to databases.
    // Members are built in the order of declaration and destroyed in reverse, so both exist before
    // the pool and outlive it.
    QBIMAccountDataPool pool{services()};
};

TEST_F(QBIMAccountDataTest, ThePoolKeepsAddedAccountsByAddress) {
    const AccountPtr alice = makeAccount(QStringLiteral("alice@example.com"));
    const AccountPtr bob = makeAccount(QStringLiteral("bob@example.com"));
    // A null account and one without an address are skipped without ending the loop: bob, who
    // comes after them, still gets in.
    pool.addAccounts({alice, nullptr, makeAccount(QString()), bob});
    EXPECT_EQ(pool.accountWithEmail(QStringLiteral("alice@example.com")), alice);
    EXPECT_EQ(pool.accountWithEmail(QStringLiteral("bob@example.com")), bob);
    EXPECT_EQ(pool.accountWithEmail(QStringLiteral("carol@example.com")), nullptr);
    EXPECT_EQ(emails(pool.getAllAccounts()), (QStringList{"alice@example.com", "bob@example.com"}));
    EXPECT_EQ(pool.accountDict().size(), 2);

    // A new object for a known address replaces the old one.
    const AccountPtr alice2 = makeAccount(QStringLiteral("alice@example.com"));
    pool.addAccounts({alice2});
    EXPECT_EQ(pool.accountWithEmail(QStringLiteral("alice@example.com")), alice2);
    EXPECT_EQ(pool.getAllAccounts().size(), 2);

    // Removal goes by address and not by object: alice is the replaced object, yet alice2 leaves
    // the pool. Null and unknown accounts are ignored.
    pool.removeAccounts({alice, nullptr, makeAccount(QStringLiteral("nobody@example.com"))});
    EXPECT_EQ(pool.accountWithEmail(QStringLiteral("alice@example.com")), nullptr);
    EXPECT_EQ(emails(pool.getAllAccounts()), QStringList{"bob@example.com"});
    pool.removeAccounts({bob});
    EXPECT_TRUE(pool.getAllAccounts().isEmpty());
    // dict() holds the data already built, accountDict() the accounts. Data is built on the first
    // request for it.
    EXPECT_TRUE(pool.dict().isEmpty()) << "no data is built by adding";
}

TEST_F(QBIMAccountDataTest, AnAddressFromAPayloadFindsItsAccountWhateverItsCase) {
    const AccountPtr bob = makeAccount(QStringLiteral("Bob@Example.com"));
    pool.addAccounts({makeAccount(QStringLiteral("alice@example.com")), bob});
    const struct {
        QString address;
        bool found;
    } cases[] = {
        {QStringLiteral("Bob@Example.com"), true},
        {QStringLiteral("bob@example.com"), true},
        {QStringLiteral(" BOB@EXAMPLE.COM\n"), true},
        {QStringLiteral("bob@example.org"), false},
        {QString(), false},
        {QStringLiteral("  "), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pool.accountWithEmail(c.address), c.found ? bob : nullptr)
            << c.address.toStdString();
    }
    pool.removeAccounts({bob});
    EXPECT_EQ(pool.accountWithEmail(QStringLiteral("bob@example.com")), nullptr)
        << "an account is removed under the same normal form it was added under";
}

// The data of an address passes through three stages: built on the first request after adding,
// kept when the account is removed, and replaced once the address is added again after a removal.
TEST_F(QBIMAccountDataTest, DataExistsOnlyForAddedAccountsAndOutlivesTheirRemoval) {
    struct Case {
        const char* name;
        AccountPtr account;
        bool add;
        bool expectData;
    };
    const Case cases[] = {
        {"null account", nullptr, false, false},
        {"no address", makeAccount(QString()), true, false},
        {"never added", makeAccount(QStringLiteral("stranger@example.com")), false, false},
        {"added", makeAccount(QStringLiteral("dora@example.com")), true, true},
    };
    for (const Case& c : cases) {
        if (c.add) {
            pool.addAccounts({c.account});
        }
        const DataPtr data = pool.dataForAccount(c.account);
        EXPECT_EQ(data != nullptr, c.expectData) << c.name;
        if (data) {
            EXPECT_EQ(data->account(), c.account) << c.name;
            // A second request returns the object built by the first one.
            EXPECT_EQ(pool.dataForAccount(c.account), data) << c.name;
        }
    }
    // The refused requests left no entry behind.
    EXPECT_EQ(pool.dict().keys(), QStringList{"dora@example.com"});

    const AccountPtr erin = makeAccount(QStringLiteral("erin@example.com"));
    pool.addAccounts({erin});
    const DataPtr data = pool.dataForAccount(erin);
    ASSERT_TRUE(data);
    // Both members are fetched before the removal, to be compared with what is returned
    // afterwards.
    const auto groups = data->groupMgr();
    const auto config = data->config();

    pool.removeAccounts({erin});
    EXPECT_EQ(pool.dataForAccount(erin), data) << "built data survives the removal";
    // Another object for the address, once removed: still the data built before.
    const AccountPtr erinAgain = makeAccount(QStringLiteral("erin@example.com"));
    // The lookup goes by address, so a different account object that was not added still reaches
    // the old data.
    EXPECT_EQ(pool.dataForAccount(erinAgain), data);
    EXPECT_EQ(data->groupMgr(), groups);
    EXPECT_EQ(data->config(), config);
    EXPECT_EQ(groups->account(), erin) << "members keep the account they were built for";
    // Added again (signed in again): nothing of the last sign-in is kept.
    pool.addAccounts({erinAgain});
    const DataPtr fresh = pool.dataForAccount(erinAgain);
    ASSERT_TRUE(fresh);
    // The old data and its members are still held by this test, so their memory cannot be reused
    // for new objects, and different pointers really mean different objects.
    EXPECT_NE(fresh, data);
    EXPECT_EQ(fresh->account(), erinAgain);
    EXPECT_NE(fresh->groupMgr(), groups);
    EXPECT_NE(fresh->config(), config);
    // Added once more without a removal: the same sign-in, the same data.
    pool.addAccounts({erinAgain});
    EXPECT_EQ(pool.dataForAccount(erinAgain), fresh);
}

// Signed out and in again in one process: the rights, the members and the settings of the last
// sign-in are not what the send check decides with. The account is read afresh (the picture
// right stored as off now), and a group's members learnt in the last sign-in are learnt again.
TEST_F(QBIMAccountDataTest, ASignInAfterASignOutDecidesWithWhatItReadsAfresh) {
    const QString address = QStringLiteral("fay@example.com");
    const auto group = std::make_shared<QBIMGroupModel>();
    group->setGroupId(QStringLiteral("g1"));
    // The account is itself the owner and a joined member, so that membership does not stand in
    // the way of the first check.
    QBIMGroupMember owner(address);
    owner.setIsOwner(true);
    owner.setJoinState(QBIMGroupMemberJoinState::Joined);
    group->setMembers(QList<QBIMGroupMember>{owner});
    const auto conversation =
        std::make_shared<QBIMConversationModel>(group->groupId(), QBIMConversationType::Group);

    const AccountPtr first = makeAccount(address);
    pool.addAccounts({first});
    const DataPtr signedIn = pool.dataForAccount(first);
    ASSERT_TRUE(signedIn);
    // This is how the manager of the first sign-in learns the members. The manager built after the
    // second sign-in gets no such call.
    ASSERT_TRUE(signedIn->groupMgr()->insertOrUpdateGroup(group));
    // The starting point: a picture is allowed now, so the refusals further down come from what
    // changed with the second sign-in.
    ASSERT_EQ(
        QBIMSendPermission::check(QBIMSendPermission::subjectFor(*signedIn, conversation, true),
                                  QBIMSendPermission::Content::Image),
        QBIMSendPermission::Verdict::Allowed);

    // Signed out: the sign-out still reports through the data it had.
    pool.removeAccounts({first});
    // The old data must stay reachable until the address is added again.
    EXPECT_EQ(pool.dataForAccount(first), signedIn);

    // Signed in again, as the store has the account now: no pictures.
    const AccountPtr second = makeAccount(address);
    // The other rights are all granted, so a refused picture can only come from the picture right.
    QJsonObject rights;
    for (const QString& key :
         {QBPermissionServiceModel::kExternalKey, QBPermissionServiceModel::kFileKey,
          QBPermissionServiceModel::kGroupKey, QBPermissionServiceModel::kLoginKey,
          QBPermissionServiceModel::kNoticeKey, QBPermissionServiceModel::kSendKey}) {
        rights.insert(key, true);
    }
    rights.insert(QBPermissionServiceModel::kImageKey, false);
    // Set before the account is added, so that the data is built for an account that already has
    // its rights.
    second->setPermission(std::make_shared<QBPermissionService>(rights));
    pool.addAccounts({second});
    const DataPtr again = pool.dataForAccount(second);
    ASSERT_TRUE(again);
    // The two rows also show the order of the checks. The members are unknown in both, but a
    // picture is refused for the missing right first, while a text passes the rights and gets as
    // far as the members.
    const struct {
        const char* name;
        QBIMSendPermission::Content content;
        QBIMSendPermission::Verdict verdict;
    } cases[] = {
        {"a picture", QBIMSendPermission::Content::Image, QBIMSendPermission::Verdict::ImageDenied},
        {"a text, members not learnt in this sign-in", QBIMSendPermission::Content::Text,
         QBIMSendPermission::Verdict::MembersUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBIMSendPermission::check(
                      QBIMSendPermission::subjectFor(*again, conversation, true), c.content),
                  c.verdict)
            << c.name;
    }
}

// Eight threads race for the same data, and the race is repeated with twelve fresh accounts,
// because one run could miss a bad interleaving. Each thread writes to its own slot of the
// vectors, so the test needs no lock, and the slots are read after the threads are joined.
TEST_F(QBIMAccountDataTest, CallersAtTheSameTimeGetOneDataAndOneOfEachMember) {
    constexpr int kAccounts = 12;
    constexpr int kThreads = 8;
    for (int i = 0; i < kAccounts; ++i) {
        const AccountPtr account = makeAccount(QStringLiteral("user%1@example.com").arg(i));
        pool.addAccounts({account});
        std::vector<DataPtr> data(kThreads);
        std::vector<std::shared_ptr<QBIMGroupManager>> groups(kThreads);
        std::vector<std::shared_ptr<QBIMAccountConfig>> configs(kThreads);
        // Holds the threads until the last one has arrived. Without it the first could have built
        // everything before the others start, and there would be no race.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value, because the loop changes t while the threads
            // run.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                data[t] = pool.dataForAccount(account);
                // Half ask for the group manager first, which itself asks for the config.
                if (t % 2 == 0) {
                    groups[t] = data[t]->groupMgr();
                    configs[t] = data[t]->config();
                } else {
                    // The opposite order from the other branch: if building one member held a lock
                    // that the other needs, two threads could block each other here and the test
                    // would hang.
                    configs[t] = data[t]->config();
                    groups[t] = data[t]->groupMgr();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Starts at 1 because slot 0 is what the others are compared with. A null in slot 0 fails
        // as well, since slot 1 is known to be set and must be equal.
        for (int t = 1; t < kThreads; ++t) {
            ASSERT_TRUE(data[t]);
            EXPECT_EQ(data[t], data[0]) << "account " << i << " thread " << t;
            EXPECT_EQ(groups[t], groups[0]) << "account " << i << " thread " << t;
            EXPECT_EQ(configs[t], configs[0]) << "account " << i << " thread " << t;
        }
    }
    // One entry for each account, so no thread added a second one.
    EXPECT_EQ(pool.dict().size(), kAccounts);
}

// The stamp has one home, whichever object is asked: 7.25 set through the group manager is read
// from the config and lies in the table as "7.250000", and 8.5 set in the config is seen by the
// manager.
TEST_F(QBIMAccountDataTest, TheGroupManagerKeepsItsSyncTimeInTheConfig) {
    const AccountPtr account = makeAccount(QStringLiteral("gina@example.com"));
    pool.addAccounts({account});
    const DataPtr data = pool.dataForAccount(account);
    ASSERT_TRUE(data);
    const auto queue = databases.queueFor(account->email());
    // Both classes name the row, and the names must stay equal, or the stamp would be split over
    // two rows.
    ASSERT_EQ(QBIMAccountConfig::kGroupSyncTimeKey, QBIMGroupManager::kGroupSyncTimeKey);

    data->groupMgr()->setGroupSyncTime(7.25);
    EXPECT_EQ(data->config()->groupSyncTime(), 7.25);
    EXPECT_EQ(QBAccountConfigTable(queue).getConfigWithKey(QBIMAccountConfig::kGroupSyncTimeKey),
              QStringLiteral("7.250000"));
    data->config()->setGroupSyncTime(8.5);
    EXPECT_EQ(data->groupMgr()->groupSyncTime(), 8.5);
}

TEST_F(QBIMAccountDataTest, TheConversationManagerSharesTheAccountsMembers) {
    const AccountPtr account = makeAccount(QStringLiteral("hugo@example.com"));
    pool.addAccounts({account});
    const DataPtr data = pool.dataForAccount(account);
    ASSERT_TRUE(data);
    const auto conversations = data->conversationMgr();
    ASSERT_TRUE(conversations);
    EXPECT_EQ(data->conversationMgr(), conversations);
    // Shared and not copied: with a config or a group manager of its own, the conversation manager
    // would keep stamps and members apart from the rest of the account.
    EXPECT_EQ(conversations->config(), data->config());
    EXPECT_EQ(conversations->groupMgr(), data->groupMgr());
    // It stores into the account's own database.
    EXPECT_EQ(conversations->db().dbQueue(), databases.queueFor(account->email()));
    // The test adds no conversation, so the rows found here come from the manager itself.
    EXPECT_FALSE(QBIMConversationTable(databases.queueFor(account->email())).allModels().isEmpty());
}

// ---- configuration ----

class QBIMAccountConfigTest : public QBIMAccountDataTest {
protected:
    // Pointers to the getter and the setter let one test body run for both stamps. The key is a
    // reference, so an entry must name a string that outlives the list, as a constant of the class
    // does.
    struct Key {
        const QString& key;
        double (QBIMAccountConfig::*get)() const;
        void (QBIMAccountConfig::*set)(double);
    };
    static std::vector<Key> keys() {
        return {
            {QBIMAccountConfig::kGroupSyncTimeKey, &QBIMAccountConfig::groupSyncTime,
             &QBIMAccountConfig::setGroupSyncTime},
            {QBIMAccountConfig::kConversationSyncTimeKey, &QBIMAccountConfig::conversationSyncTime,
             &QBIMAccountConfig::setConversationSyncTime}};
    }

    // A database belongs to an address, so it is new only if the name has not been used before in
    // the same test. Callers build the name from the case.
    std::shared_ptr<QBDatabaseQueue> freshQueue(const QString& name) {
        return databases.queueFor(name + QStringLiteral("@example.com"));
    }
};

TEST_F(QBIMAccountConfigTest, StampsAreStoredAsSixDecimalTextAndReadBack) {
    struct Case {
        const char* name;
        double value;
        const char* stored;
    };
    // The server stamp fits: near 1.7 billion a double has steps of about 0.00000024, fine enough
    // for six decimals.
    const Case cases[] = {
        {"half", 2.5, "2.500000"},
        {"zero", 0, "0.000000"},
        {"server stamp", 1700000000.123456, "1700000000.123456"},
        {"rounded to six decimals", 1.0000004, "1.000000"},
    };
    for (const Key& k : keys()) {
        for (const Case& c : cases) {
            const QString label = k.key + QStringLiteral(" / ") + QLatin1String(c.name);
            // The label becomes part of an address, so its spaces are replaced. This works on a
            // copy, and the label itself stays readable for the messages.
            const auto queue =
                freshQueue(QString(label).replace(QLatin1Char(' '), QLatin1Char('-')));
            const AccountPtr account = makeAccount(QStringLiteral("h@example.com"));
            QBIMAccountConfig writer(account, queue);
            // A missing row reads as 0, not as an error.
            EXPECT_EQ((writer.*k.get)(), 0) << label.toStdString() << ": absent key";
            (writer.*k.set)(c.value);
            // The writer answers from memory with the value as it was set, so 1.0000004 comes back
            // in full here.
            EXPECT_EQ((writer.*k.get)(), c.value) << label.toStdString();
            EXPECT_EQ(QBAccountConfigTable(queue).getConfigWithKey(k.key), QLatin1String(c.stored))
                << label.toStdString();
            // A second object has nothing in memory and must read the row. For the rounded case it
            // gets 1.0, so a value with more than six decimals changes when it is loaded again.
            QBIMAccountConfig reader(account, queue);
            EXPECT_EQ((reader.*k.get)(), QString::fromLatin1(c.stored).toDouble())
                << label.toStdString();
            EXPECT_EQ(reader.account(), account);
        }
    }
}

// Zero stands for "not known" and sends the getter to the table. After a set to 0 and a foreign
// write of 3, the getter returns 3 and keeps it, so a foreign write of 9 goes unseen. A later set
// to 4 replaces both the value in memory and the row.
TEST_F(QBIMAccountConfigTest, ZeroIsLookedUpAgainAndOtherValuesAreCached) {
    for (const Key& k : keys()) {
        const auto queue = freshQueue(QStringLiteral("cache-") + k.key);
        QBIMAccountConfig config(makeAccount(QStringLiteral("i@example.com")), queue);
        // A table of its own on the same queue plays the other writer, going past the memory of
        // the config.
        QBAccountConfigTable table(queue);

        (config.*k.set)(0);
        ASSERT_EQ(table.getConfigWithKey(k.key), QStringLiteral("0.000000"));
        // Someone else writes a stamp: a 0 in memory means "not known", so it is read.
        ASSERT_TRUE(table.updateConfig(QStringLiteral("3.000000"), k.key));
        EXPECT_EQ((config.*k.get)(), 3) << k.key.toStdString();
        // A known stamp is kept in memory; the table is not read again.
        ASSERT_TRUE(table.updateConfig(QStringLiteral("9.000000"), k.key));
        EXPECT_EQ((config.*k.get)(), 3) << k.key.toStdString();
        (config.*k.set)(4);
        EXPECT_EQ(table.getConfigWithKey(k.key), QStringLiteral("4.000000"));
    }
    // The two keys are separate rows.
    const auto queue = freshQueue(QStringLiteral("both"));
    QBIMAccountConfig config(makeAccount(QStringLiteral("j@example.com")), queue);
    config.setGroupSyncTime(1.5);
    // The group stamp was just written, so a shared row would show up here as 1.5.
    EXPECT_EQ(config.conversationSyncTime(), 0);
    config.setConversationSyncTime(2.5);
    // Read through a new object, so the value must come from the table and not from memory.
    EXPECT_EQ(
        QBIMAccountConfig(makeAccount(QStringLiteral("j@example.com")), queue).groupSyncTime(),
        1.5);
}

// A null queue is allowed: getters and setters still work, and the value lasts as long as the
// object.
TEST_F(QBIMAccountConfigTest, WithoutADatabaseStampsLiveInMemoryOnly) {
    QBIMAccountConfig config(makeAccount(QStringLiteral("k@example.com")), nullptr);
    EXPECT_EQ(config.groupSyncTime(), 0);
    config.setGroupSyncTime(5);
    EXPECT_EQ(config.groupSyncTime(), 5);

    // Another table can be put in.
    const auto queue = freshQueue(QStringLiteral("swap"));
    // From here on the setters write to this table.
    config.setDb(std::make_shared<QBAccountConfigTable>(queue));
    config.setConversationSyncTime(6);
    EXPECT_EQ(
        QBAccountConfigTable(queue).getConfigWithKey(QBIMAccountConfig::kConversationSyncTimeKey),
        QStringLiteral("6.000000"));
    EXPECT_EQ(config.db()->dbQueue(), queue);
}

}  // namespace
