/*
 * Drives one account's group manager against a local service and checks what callers are told,
 * what the kept group objects hold, and what lands in the database. A test seeds the service or
 * installs a delayed, failing or fixed reply, starts calls through the fixture's helpers, and
 * waits on shared outcome records that the callbacks fill on the main thread. Replies are merged
 * into one kept object per group, so many checks compare pointers rather than contents. The
 * database queue outlives a manager, so a second manager made on the same queue stands for a
 * restart. Seeds and behaviours have to be in place before the call they should affect.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <thread>
#include <vector>

#include "foundation/QBBoundedName.h"
#include "foundation/QBString.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMTestNames.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBStackFixture.h"
#include "storage/QBDatabaseQueue.h"
#include "storage/QBIMGroupTable.h"
#include "storage/QBResultSet.h"
#include "storage/StorageTestDatabase.h"

namespace {

using GroupPtr = QBIMGroupManager::GroupPtr;
using Groups = QBIMGroupManager::Groups;

const QString kDan = QStringLiteral("dan@example.com");
// The changed-groups call. It differs by one letter from "chat/group", which fetches a single
// group, and the two are counted and delayed separately, so a mix-up makes a request count or a
// behaviour miss its target.
const QString kGroupsPath = QStringLiteral("chat/groups");

// Change stamps above the fixed clock, so the reply's stamp is the newest of them.
constexpr qint64 kFirstStamp = 1700000003001;
// Equals the mts of g2, the larger stamp in kTwoGroups, so it is the sync time a full sync of that
// seed leaves behind. The JSON repeats the number as a literal, so both have to change together.
constexpr qint64 kSecondStamp = 1700000003002;
// The mts of the follow-up seeds that change g1. It is above kSecondStamp, so a sync asked from
// kSecondStamp brings the change to g1 and leaves out the untouched g2.
constexpr qint64 kLaterStamp = 1700000004001;

// g1 lists two members and one invited address, which the client stores as three member rows:
// owner, bob (banned) and carol (invited). g2 gives its members as plain address strings instead
// of objects. g3 and g4 appear in invitations alone, so they must not turn up among the account's
// groups.
const char* const kTwoGroups = R"({
  "server_time": 1700000000.5,
  "groups": {
    "g1": {"name": "项目组", "avatar": "av-1", "creator": "owner@example.com", "banned": -1,
           "add": false, "internal": true, "notice": "n1", "notice_email": "owner@example.com",
           "notice_ts": 17,
           "members": [{"email": "owner@example.com", "is_admin": true, "name": "甲"},
                       {"email": "bob@example.com", "name": "乙", "banned": true}],
           "invite": [{"email": "carol@example.com", "name": "丙"}], "mts": 1700000003001},
    "g2": {"name": "Team Two", "creator": "bob@example.com",
           "members": ["bob@example.com", "owner@example.com"], "mts": 1700000003002}},
  "invitations": {"owner@example.com": [
    {"gid": "g3", "by": "bob@example.com", "ts": 1700000000123},
    {"gid": "g4", "by": "carol@example.com", "ts": 1700000000456.5}]}
})";

// What one caller of a manager operation was told.
struct GroupCallOutcome {
    // Set by success and failure alike, because waitAll polls it. Whether the call worked is told
    // by succeeded, so a test has to check both.
    bool done = false;
    bool succeeded = false;
    // Counted rather than flagged, so that a caller answered twice, or told of both success and
    // failure, shows up as 2.
    int calls = 0;
    bool onMainThread = false;
    Groups groups;
    GroupPtr group;
    QBError error;
    // Place among the answers that went through the fixture's record(), counted from 0. It stays
    // -1 for outcomes whose callbacks fill the fields by hand.
    int order = -1;
};
using GroupCallOutcomePtr = std::shared_ptr<GroupCallOutcome>;

class QBIMGroupManagerTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        account = std::make_shared<QBAccount>();
        account->setEmail(kOwner);
        startAfresh(QStringLiteral("groupmanager"));
    }

    void TearDown() override {
        // Nothing may still be out when the manager goes.
        if (manager) {
            // The manager can be null here: when the queue cannot be opened, startAfresh returns
            // before it makes one. The wait matters because callbacks capture the fixture, so a
            // sync answered after the fixture is gone would write into freed memory.
            EXPECT_TRUE(
                QBTest::waitUntil([this] { return !manager->updatingGroup(); }, kCallDeadline));
        }
    }

    // Each call gives a separate manager over the same account and the same rows. With a fresh
    // manager, what a test then reads comes from storage and not from objects the earlier manager
    // still held.
    std::shared_ptr<QBIMGroupManager> makeManager() {
        return QBIMGroupManager::initWithAccount(account, queue, *api);
    }

    // A new manager on a new, empty database (for each case of a table).
    void startAfresh(const QString& name) {
        // The queue is replaced first because makeManager reads the member. Groups kept by the
        // former manager belong to the former database, so a test that loops over cases has to
        // fetch its groups again after this call.
        queue = QBStorageTest::openAccountQueue(name);
        ASSERT_TRUE(queue);
        manager = makeManager();
    }

    void seed(const char* text) { seed(json(text)); }
    // Adds to what the service holds rather than replacing it: after kTwoGroups, a seed that names
    // g1 alone leaves g2 in place, and g1 keeps the fields the new seed does not name. Use
    // resetStack for a clean start.
    void seed(const QJsonObject& object) {
        const QJsonObject answer = stack->control(QStringLiteral("seed"), object);
        ASSERT_TRUE(answer[QStringLiteral("ok")].toBool())
            << answer[QStringLiteral("error")].toString().toStdString();
    }

    // Starts a sync whose outcome lands in the returned record; order counts answers.
    GroupCallOutcomePtr startSync(QBIMGroupManager& target) {
        // The record is shared by both callbacks and the test, so it stays valid whichever of them
        // lets go last. The call returns before any answer is in; callers that want the result
        // wait with waitAll.
        auto outcome = std::make_shared<GroupCallOutcome>();
        target.updateUserGroupsSuccess(
            [this, outcome](const Groups& changed) {
                record(*outcome, true);
                outcome->groups = changed;
            },
            [this, outcome](const QBError& error) {
                record(*outcome, false);
                outcome->error = error;
            });
        return outcome;
    }
    GroupCallOutcomePtr startSync() { return startSync(*manager); }

    // Asks for one group without waiting. The details flag decides the m key of the request: "2"
    // brings the members along, "0" leaves them out and so must not touch members already known.
    GroupCallOutcomePtr fetch(const QString& groupId, bool details) {
        auto outcome = std::make_shared<GroupCallOutcome>();
        manager->updateGroupInfoWithGroupId(
            groupId, details,
            [this, outcome](const GroupPtr& group) {
                record(*outcome, true);
                outcome->group = group;
            },
            [this, outcome](const QBError& error) {
                record(*outcome, false);
                outcome->error = error;
            });
        return outcome;
    }

    GroupCallOutcomePtr refresh(const QString& groupId) {
        auto outcome = std::make_shared<GroupCallOutcome>();
        // The success callback hands over two groups. The second, the kept object, is the one
        // recorded, so that tests can treat a refresh and a fetch alike.
        manager->refreshGroupWithGroupId(
            groupId,
            [this, outcome](const GroupPtr&, const GroupPtr& kept) {
                record(*outcome, true);
                outcome->group = kept;
            },
            [this, outcome](const QBError& error) {
                record(*outcome, false);
                outcome->error = error;
            });
        return outcome;
    }

    static bool waitAll(const QList<GroupCallOutcomePtr>& outcomes) {
        // The list is copied into the predicate, but its entries are shared pointers, so the copy
        // sees what the callbacks write. An empty list counts as finished at once, and false means
        // the deadline passed with a caller still unanswered.
        return QBTest::waitUntil(
            [outcomes] {
                return std::all_of(outcomes.begin(), outcomes.end(),
                                   [](const GroupCallOutcomePtr& o) { return o->done; });
            },
            kCallDeadline);
    }

    // Syncs once and expects success.
    Groups syncOnce() {
        const GroupCallOutcomePtr outcome = startSync();
        // EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a
        // value. After a failure the test goes on with an empty list.
        EXPECT_TRUE(waitAll({outcome}));
        EXPECT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
        return outcome->groups;
    }

    GroupPtr fetchOnce(const QString& groupId, bool details) {
        // Returns null when the fetch failed or timed out, which is why tests assert the pointer
        // before they use it. With details set, the group comes back with its member list.
        const GroupCallOutcomePtr outcome = fetch(groupId, details);
        EXPECT_TRUE(waitAll({outcome}));
        EXPECT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
        return outcome->group;
    }

    int count(const QString& sql, const QVariantList& values = {}) {
        // Starts at -1 so that a query without a row cannot be mistaken for a count of 0. The
        // statement has to name its result column n, and the block has to run before inDatabase
        // returns, since it writes to this local.
        int n = -1;
        queue->inDatabase([&](QBDatabase& db) {
            QBResultSet rows = db.executeQuery(sql, values);
            if (rows.next()) {
                n = rows.intForColumn(QStringLiteral("n"));
            }
        });
        return n;
    }
    // Takes the database uid of the group, not the server's id: the groupId column of
    // IMGroupMember refers to the uid, while the column of the same name in IMGroup holds the
    // server's text, such as "g1".
    int memberRows(qint64 groupUid) {
        return count(QStringLiteral("SELECT count(*) AS n FROM IMGroupMember WHERE groupId = ?"),
                     {groupUid});
    }
    int groupRows(const QString& groupId) {
        return count(QStringLiteral("SELECT count(*) AS n FROM IMGroup WHERE groupId = ?"),
                     {groupId});
    }
    // Reads the config table directly, past the manager, to show what a restart would find. A
    // stored time is text with six decimals, 42.5 as "42.500000"; the result is a null string when
    // no time was stored.
    QString storedSyncTime() {
        return QBAccountConfigTable(queue).getConfigWithKey(QBIMGroupManager::kGroupSyncTimeKey);
    }
    // Ids are sorted but not made unique, so a comparison with a one-element list also shows that
    // the search gave the group once, although a group has several search rows.
    QStringList searchIds(const QString& text) {
        QStringList ids;
        for (const QBSearchContactItem& item : QBSearchContactTable(queue).searchWithText(text)) {
            EXPECT_EQ(item.type(), QBSearchContactItem::kGroupType);
            ids.append(item.cid());
        }
        ids.sort();
        return ids;
    }

    // Sorted, so that expectations do not depend on the order in which the manager lists its
    // groups.
    static QStringList ids(const Groups& groups) {
        QStringList list;
        for (const GroupPtr& group : groups) {
            list.append(group->groupId());
        }
        list.sort();
        return list;
    }

    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBDatabaseQueue> queue;
    std::shared_ptr<QBIMGroupManager> manager;

private:
    // The counter has no lock. That works because the callbacks using it run on the main thread,
    // the same thread the test waits on; callbacks handed over from other threads fill their
    // records themselves.
    void record(GroupCallOutcome& outcome, bool succeeded) {
        outcome.done = true;
        outcome.succeeded = succeeded;
        ++outcome.calls;
        outcome.onMainThread = QBMainThread::isMainThread();
        outcome.order = answered++;
    }
    // Counts per test, not per startAfresh. A test that compares order with fixed positions
    // therefore has to make those calls its first ones.
    int answered = 0;
};

// ---- coalesced sync ----

TEST_F(QBIMGroupManagerTest, CallersDuringASyncShareOneRequest) {
    resetStack(json(kTwoGroups));
    const GroupCallOutcomePtr first = startSync();
    // The sync has to count as running as soon as the call returns, before any reply. Otherwise
    // the callers below would each send a request of their own.
    EXPECT_TRUE(manager->updatingGroup());
    // Callers on other threads join while the reply cannot be handled yet (the main thread is
    // busy here, and it is where replies arrive).
    QList<GroupCallOutcomePtr> fromThreads = {std::make_shared<GroupCallOutcome>(),
                                              std::make_shared<GroupCallOutcome>()};
    std::vector<std::thread> threads;
    for (const GroupCallOutcomePtr& outcome : fromThreads) {
        // These callbacks fill the record by hand and leave order at -1, since nothing decides
        // which of the two threads joins first. The outcome is captured by value because the loop
        // variable is gone by the time the reply arrives.
        threads.emplace_back([this, outcome] {
            manager->updateUserGroupsSuccess(
                [outcome](const Groups& changed) {
                    outcome->done = outcome->succeeded = true;
                    ++outcome->calls;
                    outcome->onMainThread = QBMainThread::isMainThread();
                    outcome->groups = changed;
                },
                [outcome](const QBError& error) {
                    outcome->done = true;
                    ++outcome->calls;
                    outcome->error = error;
                });
        });
    }
    // Joining before the main thread goes back to its event loop guarantees that both calls were
    // made while the first request was still out. Waiting for the outcomes first would let the
    // reply in and could split the callers over two syncs.
    for (std::thread& thread : threads) {
        thread.join();
    }
    const GroupCallOutcomePtr last = startSync();
    const QList<GroupCallOutcomePtr> all = {first, fromThreads[0], fromThreads[1], last};
    ASSERT_TRUE(waitAll(all));

    const QJsonArray sent = requests(kGroupsPath);
    ASSERT_EQ(sent.size(), 1);
    // An account that has not synced asks from ts "0", which means everything. The m value "3"
    // belongs to the sync; the fetches of single groups checked further down send "2".
    EXPECT_EQ(compact(sent[0].toObject()["keys"].toObject()),
              compact(QJsonObject{{"d", kDevice},
                                  {"p", kDevicePassword},
                                  {"_LOCALE_", "zh_CN"},
                                  {"e", kOwner},
                                  {"m", "3"},
                                  {"ts", "0"}}));
    EXPECT_EQ(ids(first->groups), (QStringList{"g1", "g2"}));
    for (const GroupCallOutcomePtr& outcome : all) {
        EXPECT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMainThread);
        // The same kept objects for everyone.
        EXPECT_EQ(outcome->groups, first->groups);
    }
    // The first and last callers are the two whose order is fixed, both started from this thread.
    // The callers from the other threads fall somewhere in between and are not compared.
    EXPECT_LT(first->order, last->order);
    for (const GroupPtr& group : first->groups) {
        EXPECT_EQ(manager->getGroupWithGroupId(group->groupId()), group);
        EXPECT_GT(group->uid(), 0);
    }
    // Asked without members; each group new here is then fetched once with its members, so no
    // group stays stored without them.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return requests(QStringLiteral("chat/group")).size() == 2; }, kCallDeadline));
    // One fetch each for g1 and g2, since both are new to this database. The sync reply carried no
    // members, so without these fetches the member rows would stay missing until somebody opened
    // the group.
    for (const QJsonValue& fetch : requests(QStringLiteral("chat/group"))) {
        EXPECT_EQ(fetch.toObject()["keys"].toObject()["m"].toString(), QStringLiteral("2"));
    }
    EXPECT_FALSE(manager->updatingGroup());
    // The new time is the larger of the two change stamps, 1700000003001 and 1700000003002, and
    // not the service's clock, which stands lower at 1700000000.5 seconds.
    EXPECT_EQ(manager->groupSyncTime(), double(kSecondStamp));
    EXPECT_EQ(storedSyncTime(), QStringLiteral("1700000003002.000000"));

    // After the sync has ended, the next caller sends a new request from the new stamp.
    const Groups again = syncOnce();
    // Both groups carry stamps no newer than the stored time, so the second reply is empty. This
    // shows the time is sent back unrounded: a smaller value would bring g2 again.
    EXPECT_TRUE(again.isEmpty());
    ASSERT_EQ(requests(kGroupsPath).size(), 2);
    EXPECT_EQ(lastRequest(kGroupsPath)["keys"].toObject()["ts"].toString(),
              QString::number(kSecondStamp));
}

TEST_F(QBIMGroupManagerTest, SuccessCallbacksRunInCallOrderWithTheSameList) {
    resetStack(json(kTwoGroups));
    // All three calls are made before the event loop runs, so the second and third join the first.
    // Their answers then have to come in call order, numbered 0, 1 and 2.
    const QList<GroupCallOutcomePtr> outcomes = {startSync(), startSync(), startSync()};
    ASSERT_TRUE(waitAll(outcomes));
    EXPECT_EQ(requests(kGroupsPath).size(), 1);
    for (int i = 0; i < outcomes.size(); ++i) {
        EXPECT_TRUE(outcomes[i]->succeeded);
        EXPECT_EQ(outcomes[i]->order, i);
        EXPECT_EQ(outcomes[i]->groups, outcomes[0]->groups);
    }
}

TEST_F(QBIMGroupManagerTest, ACallbackMayStartTheNextSync) {
    resetStack(json(kTwoGroups));
    // A pointer to a pointer, because the inner record does not exist until the outer callback has
    // run. The wait below therefore checks for null before it looks at done.
    auto inner = std::make_shared<GroupCallOutcomePtr>();
    auto outer = std::make_shared<GroupCallOutcome>();
    manager->updateUserGroupsSuccess(
        [this, outer, inner](const Groups& changed) {
            outer->done = outer->succeeded = true;
            outer->groups = changed;
            *inner = startSync();
        },
        [outer](const QBError& error) {
            outer->done = true;
            outer->error = error;
        });
    ASSERT_TRUE(QBTest::waitUntil([inner] { return *inner && (*inner)->done; }, kCallDeadline));
    EXPECT_TRUE(outer->succeeded);
    EXPECT_TRUE((*inner)->succeeded);
    // Two requests prove that the sync was over before its callbacks ran. Had it still counted as
    // running, the inner call would have joined the finished sync instead of sending its own
    // request.
    EXPECT_EQ(requests(kGroupsPath).size(), 2);
}

TEST_F(QBIMGroupManagerTest, TheChangedHandlerHearsSyncsThatChangedGroups) {
    resetStack(json(kTwoGroups));
    QList<QStringList> heard;
    manager->setGroupsChangedHandler(
        [&heard](const Groups& changed) { heard.append(ids(changed)); });
    syncOnce();
    syncOnce();  // nothing changed since
    // One entry with two ids: the first sync reported both groups in a single call, and the second
    // sync, which brought nothing, did not call the handler.
    EXPECT_EQ(heard, (QList<QStringList>{{"g1", "g2"}}));
}

struct FailureCase {
    const char* name;
    // A behaviour of the changed-groups call, or a reply body.
    QJsonObject behavior;
    // Used when not empty, in place of behavior. It is needed for the refusal that carries no
    // error field at all, as opposed to one whose error text is empty.
    QByteArray reply;
    QString domain;
    // The server's own code when it refuses the call, or the HTTP status when the request itself
    // fails. The domain tells the two apart, so both are compared.
    int code;
    // Empty: any text, as long as there is one.
    QString text;
};

TEST_F(QBIMGroupManagerTest, AFailedSyncFailsEveryCallerAndChangesNothing) {
    const QList<FailureCase> cases = {
        {"refused with a reason",
         QJsonObject{{"path", kGroupsPath}, {"mode", "code"}, {"code", 1004}, {"error", "nope"}},
         {},
         QBServerTransport::kErrorDomain,
         1004,
         QStringLiteral("nope")},
        {"refused with an empty reason",
         QJsonObject{{"path", kGroupsPath}, {"mode", "code"}, {"code", 1005}, {"error", ""}},
         {},
         QBServerTransport::kErrorDomain,
         1005,
         QBIMGroupManager::kSyncFailedErrorText},
        {"refused without a reason",
         {},
         R"({"result": false, "code": 7})",
         QBServerTransport::kErrorDomain,
         7,
         {}},
        {"server error",
         QJsonObject{{"path", kGroupsPath}, {"mode", "fail"}, {"status", 500}},
         {},
         QBServerAPI::kHttpErrorDomain,
         500,
         {}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetStack(json(kTwoGroups));
        startAfresh(QStringLiteral("groupsyncfailure"));
        // A value other than 0, so that a sync time wrongly reset by the failure can be told from
        // one left alone. It also lies far below the seeded stamps, so the retry brings both
        // groups.
        manager->setGroupSyncTime(42.5);
        const GroupPtr kept = fetchOnce(QStringLiteral("g1"), true);
        ASSERT_TRUE(kept);
        if (c.reply.isEmpty()) {
            addBehavior(c.behavior);
        } else {
            replyWith(kGroupsPath, c.reply);
        }
        // Seeded after g1 was fetched under its old name, so the failing sync has a real change to
        // miss. The old name is then proof that nothing was merged, and the new one that the retry
        // worked.
        seed(R"({"groups": {"g1": {"name": "renamed", "mts": 1700000004001}}})");

        const QList<GroupCallOutcomePtr> outcomes = {startSync(), startSync(), startSync()};
        ASSERT_TRUE(waitAll(outcomes));
        EXPECT_EQ(requests(kGroupsPath).size(), 1);
        for (const GroupCallOutcomePtr& outcome : outcomes) {
            EXPECT_FALSE(outcome->succeeded);
            EXPECT_EQ(outcome->calls, 1);
            EXPECT_TRUE(outcome->onMainThread);
            // The joined callers share the failure as they would share a result: one request went
            // out, and each of them gets an equal error, once.
            EXPECT_EQ(outcome->error, outcomes[0]->error);
        }
        const QBError& error = outcomes[0]->error;
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_FALSE(error.text().isEmpty());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(error.text(), c.text);
        }
        EXPECT_EQ(manager->groupSyncTime(), 42.5);
        EXPECT_EQ(storedSyncTime(), QStringLiteral("42.500000"));
        EXPECT_EQ(kept->groupName(), QStringLiteral("项目组"));
        EXPECT_EQ(ids(manager->getAllGroups()), QStringList{"g1"});
        EXPECT_FALSE(manager->updatingGroup());

        // The next caller starts afresh.
        clearBehaviors();
        // The retry asks from 42.5 again because the failure did not move the time on. It brings
        // g1, now renamed, and g2, which this manager has not seen, hence two changed groups and a
        // second request.
        const Groups changed = syncOnce();
        EXPECT_EQ(requests(kGroupsPath).size(), 2);
        EXPECT_EQ(lastRequest(kGroupsPath)["keys"].toObject()["ts"].toString(),
                  QStringLiteral("42.5"));
        EXPECT_EQ(changed.size(), 2);
        EXPECT_EQ(kept->groupName(), QStringLiteral("renamed"));
    }
}

TEST_F(QBIMGroupManagerTest, AnEmptyReplyStillStoresItsStamp) {
    replyWith(kGroupsPath, R"({"result": true, "ts": 1234.5, "data": []})");
    const Groups changed = syncOnce();
    EXPECT_TRUE(changed.isEmpty());
    // The stamp comes from the reply's ts and is taken as it stands, fraction included. It has to
    // be stored even with no groups in the reply, or the next sync would ask from the old time
    // again.
    EXPECT_EQ(manager->groupSyncTime(), 1234.5);
    EXPECT_EQ(storedSyncTime(), QStringLiteral("1234.500000"));
}

// ---- merging server data ----

TEST_F(QBIMGroupManagerTest, ASyncCopiesOnlyTheListedFieldsOntoTheKeptGroup) {
    resetStack(json(kTwoGroups));
    const GroupPtr kept = fetchOnce(QStringLiteral("g1"), true);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->members().has_value());
    // Two members plus the invited carol. The fetch with details supplies the full starting state
    // that the sync below must leave partly alone.
    EXPECT_EQ(kept->members()->size(), 3);
    EXPECT_EQ(memberRows(kept->uid()), 3);
    EXPECT_TRUE(kept->internal());
    EXPECT_EQ(kept->notice(), QStringLiteral("n1"));
    // Moves the time past both seeded groups, so that the sync reports g1's later change and
    // nothing else. Left at 0, it would bring g2 as well and the list would hold two groups.
    manager->setGroupSyncTime(kSecondStamp);

    // Changes every kind of field at once, those a sync copies and those it must leave, so the
    // checks below draw the exact line between them.
    seed(R"({"groups": {"g1": {"name": "新名字", "avatar": "av-2", "creator": "bob@example.com",
             "banned": 1, "add": true, "internal": false, "notice": "n2",
             "members": ["owner@example.com"], "mts": 1700000004001}}})");
    const Groups changed = syncOnce();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0], kept);
    EXPECT_EQ(kept->groupName(), QStringLiteral("新名字"));
    EXPECT_EQ(kept->avatar(), QStringLiteral("av-2"));
    EXPECT_EQ(kept->creator(), kBob);
    // The seed's banned value 1 reads as AdminsOnly. The starting value -1 stood for SomeMembers,
    // so this field is seen to move.
    EXPECT_EQ(kept->banStatus(), QBIMGroupBanStatus::AdminsOnly);
    // Settings and notice keep their local values.
    EXPECT_FALSE(kept->add());
    EXPECT_TRUE(kept->internal());
    EXPECT_EQ(kept->notice(), QStringLiteral("n1"));
    // The reply carried no members: neither the kept list nor the rows change.
    ASSERT_TRUE(kept->members().has_value());
    EXPECT_EQ(kept->members()->size(), 3);
    EXPECT_EQ(memberRows(kept->uid()), 3);
    EXPECT_EQ(groupRows(QStringLiteral("g1")), 1);
    // The new name has to reach the search rows too, not just the kept object and its stored row.
    EXPECT_EQ(searchIds(QBString::qb_pinyin(QStringLiteral("新名字"))), QStringList{"g1"});
    EXPECT_EQ(manager->groupSyncTime(), double(kLaterStamp));
}

TEST_F(QBIMGroupManagerTest, AGroupTheServerRemovedKeepsWhatTheServerDidNotSend) {
    resetStack(json(kTwoGroups));
    const GroupPtr kept = fetchOnce(QStringLiteral("g1"), true);
    ASSERT_TRUE(kept);
    const qint64 uid = kept->uid();
    manager->setGroupSyncTime(kSecondStamp);
    // The gone entry takes the owner out of g1. The member and invite lists are shortened as well,
    // which shows below that a removal does not bring them over: the client still has its three
    // rows.
    seed(R"({"groups": {"g1": {"members": ["bob@example.com"], "invite": [],
             "gone": {"owner@example.com": 1700000004001}, "mts": 1700000004001}}})");
    const Groups changed = syncOnce();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0], kept);
    // The removal names the group and its state only; the rest is what the client knew.
    const auto expectKnown = [](const QBIMGroupModel& group) {
        // A merge that copied the absent fields of a removal would blank the name, avatar and
        // creator. The same checks run on the live object and again on the one read back from
        // storage.
        EXPECT_EQ(group.state(), QBIMGroupState::Removed);
        EXPECT_EQ(group.groupName(), QStringLiteral("项目组"));
        EXPECT_EQ(group.avatar(), QStringLiteral("av-1"));
        EXPECT_EQ(group.creator(), kOwner);
        EXPECT_EQ(group.banStatus(), QBIMGroupBanStatus::SomeMembers);
        EXPECT_TRUE(group.internal());
    };
    expectKnown(*kept);
    // A removed group stays reachable by its id and can still be found by search, so its chat
    // keeps a name, but it no longer counts among the saved groups.
    EXPECT_EQ(manager->getGroupWithGroupId(QStringLiteral("g1")), kept);
    EXPECT_EQ(ids(manager->getSavedGroupModels()), QStringList{});
    EXPECT_EQ(memberRows(kept->uid()), 3);
    EXPECT_EQ(searchIds(QBString::qb_pinyin(QStringLiteral("项目组"))), QStringList{"g1"});

    // The stored row says the same after a restart.
    manager.reset();
    manager = makeManager();
    const GroupPtr restored = manager->getGroupWithGroupId(QStringLiteral("g1"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->uid(), uid);
    expectKnown(*restored);
}

TEST_F(QBIMGroupManagerTest, AfterARestartASyncKeepsTheStoredMembers) {
    resetStack(json(kTwoGroups));
    const GroupPtr before = fetchOnce(QStringLiteral("g1"), true);
    ASSERT_TRUE(before);
    const qint64 uid = before->uid();
    manager.reset();

    manager = makeManager();
    const GroupPtr restored = manager->getGroupWithGroupId(QStringLiteral("g1"));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->uid(), uid);
    EXPECT_EQ(restored->groupName(), QStringLiteral("项目组"));
    // A manager that starts over stored rows knows the group but leaves its members unset, even
    // though three member rows exist. Unset means not known yet, which is different from an empty
    // list.
    EXPECT_FALSE(restored->members().has_value());

    // The earlier fetch of g1 did not store a sync time, so this sync asks from 0 and both groups
    // come back. It has to merge g1 into the restored object and leave the member rows alone.
    const Groups changed = syncOnce();
    EXPECT_EQ(ids(changed), (QStringList{"g1", "g2"}));
    EXPECT_TRUE(changed.contains(restored));
    EXPECT_EQ(memberRows(uid), 3);
    EXPECT_FALSE(restored->members().has_value());

    EXPECT_EQ(fetchOnce(QStringLiteral("g1"), true), restored);
    ASSERT_TRUE(restored->members().has_value());
    const QList<QBIMGroupMember> members = *restored->members();
    ASSERT_EQ(members.size(), 3);
    // The owner comes first, then bob, then carol from the invite list, marked as invited. The
    // rows read back below keep the same order, and their groupId is the uid of the group's row.
    EXPECT_TRUE(members[0].isOwner());
    EXPECT_EQ(members[2].userId(), kCarol);
    EXPECT_EQ(members[2].joinState(), QBIMGroupMemberJoinState::Invited);
    const QList<QBIMGroupMember> rows = manager->groupMembersWithGroupuid(uid);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].userId(), kBob);
    EXPECT_TRUE(rows[1].isBan());
    EXPECT_EQ(rows[1].groupId(), uid);
}

struct FetchCase {
    const char* name;
    QString groupId;
    // Fetched with details once before.
    bool kept;
    bool details;
    bool succeeds;
    // Members of the kept group and rows afterwards; -1: no members known.
    int members;
    // Checked apart from members: without details a new group has no member list (-1) and no rows
    // (0), while a group fetched earlier with details keeps its three of both.
    int rows;
};

TEST_F(QBIMGroupManagerTest, FetchingOneGroupMergesIntoTheKeptGroup) {
    const QList<FetchCase> cases = {
        {"new group with details", "g1", false, true, true, 3, 3},
        {"new group without details", "g1", false, false, true, -1, 0},
        {"kept group without details keeps its members", "g1", true, false, true, 3, 3},
        {"kept group with details", "g1", true, true, true, 3, 3},
        {"unknown group", "nope", false, true, false, -1, 0},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetStack(json(kTwoGroups));
        startAfresh(QStringLiteral("groupfetch"));
        GroupPtr earlier;
        if (c.kept) {
            earlier = fetchOnce(c.groupId, true);
        }
        const GroupCallOutcomePtr outcome = fetch(c.groupId, c.details);
        ASSERT_TRUE(waitAll({outcome}));
        EXPECT_EQ(outcome->succeeded, c.succeeds);
        EXPECT_TRUE(outcome->onMainThread);
        EXPECT_EQ(outcome->calls, 1);
        if (!c.succeeds) {
            // The service refuses an unknown id with 1004. Nothing may be kept for it, or a
            // mistyped id would leave an empty group in the account's list.
            EXPECT_EQ(outcome->error.code(), 1004);
            EXPECT_TRUE(manager->getAllGroups().isEmpty());
            continue;
        }
        const GroupPtr group = outcome->group;
        ASSERT_TRUE(group);
        EXPECT_EQ(manager->getGroupWithGroupId(c.groupId), group);
        if (earlier) {
            EXPECT_EQ(group, earlier);
        }
        EXPECT_EQ(group->groupName(), QStringLiteral("项目组"));
        EXPECT_EQ(group->members().has_value() ? int(group->members()->size()) : -1, c.members);
        EXPECT_EQ(memberRows(group->uid()), c.rows);
        // For a kept group the last request is the second one, so this checks the flag of the call
        // under test and not that of the earlier fetch.
        EXPECT_EQ(lastRequest()["keys"].toObject()["m"].toString(),
                  c.details ? QStringLiteral("2") : QStringLiteral("0"));
    }
}

// ---- the order of replies ----

// g1 as the server holds it now, and as it held it before: another name, everyone muted but
// the admins, bob banned.
const char* const kNewG1 = R"({"groups": {"g1": {
    "name": "new", "creator": "owner@example.com", "banned": 0,
    "members": [{"email": "owner@example.com", "is_admin": true},
                {"email": "bob@example.com", "banned": false}],
    "mts": 1700000003001}}})";
// A reply's data rather than a seed, hence the gid inside the object. Its banned value 1 would
// show as AdminsOnly and bob as banned, while kNewG1 leads to None and an unbanned bob, so an old
// reply that slipped through is visible in three places.
const char* const kOldG1 = R"({"gid": "g1", "name": "old", "creator": "owner@example.com",
    "banned": 1,
    "members": [{"email": "owner@example.com", "is_admin": true},
                {"email": "bob@example.com", "banned": true}]})";

enum class Ask { Fetch, Refresh, Sync };

// False also when bob is not listed or the members are not known, so a test that relies on it
// should know that the group has its members.
bool bobBanned(const GroupPtr& group) {
    for (const QBIMGroupMember& member : group->members().value_or(QList<QBIMGroupMember>())) {
        if (member.userId() == QStringLiteral("bob@example.com")) {
            return member.isBan();
        }
    }
    return false;
}

// Every way of asking for a group takes its place in line when asked: the reply asked first
// but landing last (with what the server held before) changes nothing.
TEST_F(QBIMGroupManagerTest, TheReplyAskedLastWinsWhicheverLandsLast) {
    struct Case {
        const char* name;
        Ask first;
        Ask second;
    };
    const Case cases[] = {
        {"fetch, then fetch", Ask::Fetch, Ask::Fetch},
        {"refresh, then fetch", Ask::Refresh, Ask::Fetch},
        {"fetch, then refresh", Ask::Fetch, Ask::Refresh},
        {"sync, then fetch", Ask::Sync, Ask::Fetch},
        {"fetch, then sync", Ask::Fetch, Ask::Sync},
    };
    // Has to be long enough for the second call to finish within it; the check on first->done
    // below fails the case if it was not.
    constexpr double kLateSeconds = 1.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStack(json(kNewG1));
        startAfresh(QStringLiteral("groupfetchorder"));
        ASSERT_TRUE(fetchOnce(QStringLiteral("g1"), true));
        const auto ask = [this](Ask kind) {
            switch (kind) {
                case Ask::Fetch:
                    return fetch(QStringLiteral("g1"), true);
                case Ask::Refresh:
                    return refresh(QStringLiteral("g1"));
                case Ask::Sync:
                    break;
            }
            return startSync();
        };
        // A sync answers with a list of groups and a single fetch with one object, so the old
        // state has to be wrapped in an array for a sync.
        const bool firstSyncs = c.first == Ask::Sync;
        const QString path = firstSyncs ? kGroupsPath : QStringLiteral("chat/group");
        const QJsonObject old = json(kOldG1);
        // The patch applies once, to the first request that reaches the path. The second request,
        // even one to the same path, then gets the group as the service holds it now.
        addBehavior(QJsonObject{
            {"path", path},
            {"mode", "patch"},
            {"once", true},
            {"seconds", kLateSeconds},
            {"set", QJsonObject{{"data", firstSyncs ? QJsonValue(QJsonArray{old})
                                                    : QJsonValue(old)}}}});
        // Taken just before the first call because the setup fetch already used the same path in
        // most cases. Waiting for one more request makes sure the one-time patch went to the first
        // call and not to the second.
        const qsizetype asked = requests(path).size();
        const GroupCallOutcomePtr first = ask(c.first);
        // The second is asked once the server holds the first.
        ASSERT_TRUE(QBTest::waitUntil([&] { return requests(path).size() > asked; },
                                      kCallDeadline));
        const GroupCallOutcomePtr second = ask(c.second);
        ASSERT_TRUE(waitAll({second}));
        ASSERT_FALSE(first->done) << "the first reply was to land last";
        ASSERT_TRUE(waitAll({first}));
        // A reply that comes too late to count is still an answer: its caller hears success,
        // although the reply's contents were dropped.
        EXPECT_TRUE(first->succeeded);
        const GroupPtr kept = manager->getGroupWithGroupId(QStringLiteral("g1"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->groupName(), QStringLiteral("new"));
        EXPECT_EQ(kept->banStatus(), QBIMGroupBanStatus::None);
        // A sync carries no members: the members come from the fetch, whenever asked.
        if (c.second != Ask::Sync) {
            EXPECT_FALSE(bobBanned(kept));
        }
        // What is stored agrees after a restart.
        const GroupPtr stored = makeManager()->getGroupWithGroupId(QStringLiteral("g1"));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->groupName(), QStringLiteral("new"));
    }
}

// A change made here (after the server took it) is newer than a reply asked before it.
TEST_F(QBIMGroupManagerTest, AReplyAskedBeforeALocalChangeDoesNotUndoIt) {
    resetStack(json(kNewG1));
    const GroupPtr kept = fetchOnce(QStringLiteral("g1"), true);
    ASSERT_TRUE(kept);
    const QJsonObject old = json(kOldG1);
    addBehavior(QJsonObject{{"path", "chat/group"},
                            {"mode", "patch"},
                            {"once", true},
                            {"seconds", 1.0},
                            {"set", QJsonObject{{"data", old}}}});
    const GroupCallOutcomePtr late = fetch(QStringLiteral("g1"), true);
    // The recorded request names the behaviour applied to it, so this waits until the service
    // holds the fetch. A change made earlier would come before the request and prove nothing.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return lastRequest()["behavior"].toString() == QStringLiteral("patch"); },
        kCallDeadline));
    // The setter alone changes the object; updateGroup is what stores the change and places it
    // after the fetch already under way.
    kept->setGroupName(QStringLiteral("renamed here"));
    manager->updateGroup(kept);
    ASSERT_TRUE(waitAll({late}));
    EXPECT_EQ(kept->groupName(), QStringLiteral("renamed here"));
    // The old reply also carried banned 1. None here shows that the whole reply was dropped, not
    // just the name that was edited.
    EXPECT_EQ(kept->banStatus(), QBIMGroupBanStatus::None);
}

// A fetch that brings nothing new writes nothing and tells nobody; one that brings a change
// tells the windows once, and is merged off the main thread.
TEST_F(QBIMGroupManagerTest, OnlyAChangedGroupIsWrittenAndToldOffTheMainThread) {
    resetStack(json(kNewG1));
    QStringList heard;
    manager->setGroupUpdatedHandler([&heard](const GroupPtr& group) {
        EXPECT_TRUE(QBMainThread::isMainThread());
        heard.append(group->groupName());
    });
    const GroupPtr kept = fetchOnce(QStringLiteral("g1"), true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(heard, QStringList{"new"});
    // SQLite counts the rows inserted, updated and deleted over the life of a connection. An equal
    // count before and after therefore means no write at all, even one that stored the same
    // values.
    const QString changes = QStringLiteral("SELECT total_changes() AS n");
    const int written = count(changes);

    EXPECT_EQ(fetchOnce(QStringLiteral("g1"), true), kept);
    EXPECT_EQ(fetchOnce(QStringLiteral("g1"), false), kept);
    EXPECT_EQ(count(changes), written);
    EXPECT_EQ(heard, QStringList{"new"});

    // Left empty until the name signal fires, so a signal that did not come is told apart from one
    // that came on the main thread.
    std::optional<bool> renamedOnMain;
    // Connected without a context object, so Qt runs the lambda in the thread that emits the
    // signal. What it records is the thread in which the merge set the name.
    QObject::connect(kept.get(), &QBIMGroupModel::groupNameChanged,
                     [&renamedOnMain] { renamedOnMain = QBMainThread::isMainThread(); });
    seed(R"({"groups": {"g1": {"name": "renamed", "notice": "n2", "mts": 1700000004001}}})");
    EXPECT_EQ(fetchOnce(QStringLiteral("g1"), true), kept);
    EXPECT_EQ(kept->groupName(), QStringLiteral("renamed"));
    EXPECT_EQ(kept->notice(), QStringLiteral("n2"));
    EXPECT_GT(count(changes), written);
    EXPECT_EQ(heard, (QStringList{"new", "renamed"}));
    ASSERT_TRUE(renamedOnMain.has_value());
    EXPECT_FALSE(*renamedOnMain);
}

// A dismissed group stays dismissed whatever a later fetch says (the server says only that it
// is gone), and lists nobody.
TEST_F(QBIMGroupManagerTest, ADismissedGroupStaysDismissedAndListsNobody) {
    resetStack(json(kNewG1));
    const GroupPtr kept = fetchOnce(QStringLiteral("g1"), true);
    ASSERT_TRUE(kept);
    kept->setState(QBIMGroupState::Dismissed);
    manager->updateGroup(kept);
    // The reply reports g1 as removed. Applied as it stands, it would turn Dismissed into Removed
    // and lose the fact that the group was ended for everybody.
    replyWith(QStringLiteral("chat/group"), R"({"result": true, "data": {"gid": "g1", "remove": 1}})");
    EXPECT_EQ(fetchOnce(QStringLiteral("g1"), true), kept);
    EXPECT_EQ(kept->state(), QBIMGroupState::Dismissed);
    // The list is known and empty, not unknown. A caller can rely on a dismissed group having
    // nobody in it and need not ask the server for the members.
    ASSERT_TRUE(manager->knownMembers(kept).has_value());
    EXPECT_TRUE(manager->knownMembers(kept)->isEmpty());
}

TEST_F(QBIMGroupManagerTest, AReplyWithoutAGroupIsAFailure) {
    replyWith(QStringLiteral("chat/group"), R"({"result": true})");
    const GroupCallOutcomePtr outcome = fetch(QStringLiteral("g1"), true);
    ASSERT_TRUE(waitAll({outcome}));
    EXPECT_FALSE(outcome->succeeded);
    // The service reports success here, so there is no server code to pass on; the manager
    // supplies its own domain and code instead of handing out a null group as a success.
    EXPECT_EQ(outcome->error.domain(), QBIMGroupManager::kErrorDomain);
    EXPECT_EQ(outcome->error.code(), QBIMGroupManager::kNoGroupErrorCode);
    EXPECT_TRUE(manager->getAllGroups().isEmpty());
}

TEST_F(QBIMGroupManagerTest, InvitationsComeStraightFromTheServer) {
    resetStack(json(kTwoGroups));
    auto outcome = std::make_shared<GroupCallOutcome>();
    QList<QBIMInvitationModel> invitations;
    manager->getInvitationsSuccess(
        [&invitations, outcome](const QList<QBIMInvitationModel>& list) {
            invitations = list;
            outcome->done = outcome->succeeded = true;
        },
        [outcome](const QBError& error) {
            outcome->done = true;
            outcome->error = error;
        });
    ASSERT_TRUE(waitAll({outcome}));
    ASSERT_TRUE(outcome->succeeded);
    ASSERT_EQ(invitations.size(), 2);
    EXPECT_EQ(invitations[0].groupId(), QStringLiteral("g3"));
    EXPECT_EQ(invitations[1].by(), kCarol);
    // The half millisecond survives, so the stamp is carried as a double and not cut to a whole
    // number.
    EXPECT_EQ(invitations[1].timeStamp(), 1700000000456.5);
    EXPECT_TRUE(manager->getAllGroups().isEmpty());
}

// ---- local changes ----

GroupPtr describedGroup(const QString& groupId, const QString& name,
                        std::optional<QList<QBIMGroupMember>> members = std::nullopt) {
    auto group = std::make_shared<QBIMGroupModel>(groupId);
    group->setGroupName(name);
    // Leaving members out means that the list is not known, while an empty list means that the
    // group has nobody. The merge tests below depend on that difference.
    group->setMembers(std::move(members));
    return group;
}

TEST_F(QBIMGroupManagerTest, InsertOrUpdateKeepsOneObjectPerGroup) {
    QBIMGroupMember bob(kBob);
    bob.setJoinState(QBIMGroupMemberJoinState::Joined);
    const GroupPtr first =
        describedGroup(QStringLiteral("k1"), QStringLiteral("First"), QList<QBIMGroupMember>{bob});
    first->setNotice(QStringLiteral("kept notice"));
    first->setNoticeEmail(kBob);
    // The first description of an id becomes the kept object itself. Storing it fills in the uid
    // of the group and of its members, which the later member queries need.
    EXPECT_EQ(manager->insertOrUpdateGroup(first), first);
    EXPECT_GT(first->uid(), 0);
    EXPECT_EQ(memberRows(first->uid()), 1);
    EXPECT_EQ(first->members()->at(0).uid() > 0, true);

    struct Case {
        const char* name;
        std::optional<QList<QBIMGroupMember>> members;
        int rows;
    };
    const QList<Case> cases = {
        {"without a member list", std::nullopt, 1},
        {"with two members", QList<QBIMGroupMember>{QBIMGroupMember(kCarol), QBIMGroupMember(kDan)},
         2},
        {"with an empty member list", QList<QBIMGroupMember>{}, 0},
    };
    // The cases build on each other: the single stored row survives a description without a list,
    // is replaced by two rows, and an empty list then clears them to 0. Reordering the cases
    // changes the expected counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupPtr second =
            describedGroup(QStringLiteral("k1"), QString::fromUtf8(c.name), c.members);
        second->setAdd(true);
        const GroupPtr kept = manager->insertOrUpdateGroup(second);
        EXPECT_EQ(kept, first);
        EXPECT_NE(kept, second);
        EXPECT_EQ(kept->groupName(), QString::fromUtf8(c.name));
        EXPECT_TRUE(kept->add());
        // The description named no notice: the kept one stays.
        EXPECT_EQ(kept->notice(), QStringLiteral("kept notice"));
        EXPECT_EQ(kept->noticeEmail(), kBob);
        EXPECT_EQ(memberRows(kept->uid()), c.rows);
        EXPECT_EQ(int(kept->members()->size()), c.rows);
        EXPECT_EQ(groupRows(QStringLiteral("k1")), 1);
    }

    // A group without an id cannot be told from another, so it is refused with null and the list
    // still holds k1 alone.
    EXPECT_EQ(manager->insertOrUpdateGroup(describedGroup(QString(), QStringLiteral("x"))),
              nullptr);
    EXPECT_EQ(manager->getAllGroups().size(), 1);
}

TEST_F(QBIMGroupManagerTest, AGroupFetchedOnItsOwnBringsTheOwnersNewNotice) {
    // A member keeps the group with its first notice; the owner then changes or clears it.
    const GroupPtr kept = describedGroup(QStringLiteral("n1"), QStringLiteral("Team"));
    kept->setNotice(QStringLiteral("old notice"));
    ASSERT_EQ(manager->insertOrUpdateGroup(kept), kept);
    struct Case {
        const char* name;
        QString notice;
        QString expected;
    };
    const QList<Case> cases = {
        {"a new notice", QStringLiteral("新公告 🙂"), QStringLiteral("新公告 🙂")},
        {"no notice named", QString(), QStringLiteral("新公告 🙂")},
        {"a cleared notice", QStringLiteral(""), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupPtr described = describedGroup(QStringLiteral("n1"), QStringLiteral("Team"));
        // The merge tells a null string from an empty one: null means the description says nothing
        // about the notice, and "" means the owner cleared it. Qt's == treats the two as equal, so
        // the cases differ in isNull and not in comparison.
        described->setNotice(c.notice);
        described->setNoticeEmail(c.notice.isNull() ? QString() : kBob);
        EXPECT_EQ(manager->insertOrUpdateGroup(described), kept);
        EXPECT_EQ(kept->notice(), c.expected);
        // Stored too: a restart reads the same notice.
        QString stored = QStringLiteral("(no row)");
        // Read straight from the table, with a marker text to begin with, so a missing row does
        // not pass for a cleared notice.
        for (const GroupPtr& row : QBIMGroupTable(queue).allModels()) {
            if (row->groupId() == QStringLiteral("n1")) {
                stored = row->notice();
            }
        }
        EXPECT_EQ(stored, c.expected);
    }
}

TEST_F(QBIMGroupManagerTest, SearchRowsOfAGroup) {
    struct Case {
        const char* name;
        QString groupName;
        QStringList data;
    };
    const QList<Case> cases = {
        {"chinese name",
         QStringLiteral("项目组"),
         {QStringLiteral("项目组"), QStringLiteral("xmz"), QStringLiteral("xiangmuzu")}},
        {"latin name",
         QStringLiteral("Team A"),
         {QStringLiteral("Team A"), QBString::qb_pinyinShort(QStringLiteral("Team A")),
          QBString::qb_pinyin(QStringLiteral("Team A"))}},
        {"empty name", QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A named group gives three rows in fixed order: the name itself, the initials and the
        // full transliteration, so 项目组 is found by "xmz" as well as "xiangmuzu". An empty name
        // gives none.
        const QList<QBSearchContactItem> items = QBIMGroupManager::searchItemsForGroup(
            *describedGroup(QStringLiteral("s1"), c.groupName));
        QStringList data;
        for (const QBSearchContactItem& item : items) {
            EXPECT_EQ(item.cid(), QStringLiteral("s1"));
            EXPECT_EQ(item.type(), QBSearchContactItem::kGroupType);
            data.append(item.data());
        }
        EXPECT_EQ(data, c.data);
    }
}

TEST_F(QBIMGroupManagerTest, UpdateAndDeleteKeepTheIndexInStep) {
    const GroupPtr group = manager->insertOrUpdateGroup(
        describedGroup(QStringLiteral("u1"), QStringLiteral("项目组")));
    EXPECT_EQ(searchIds(QStringLiteral("xmz")), QStringList{"u1"});

    group->setGroupName(QStringLiteral("Rocket"));
    manager->updateGroup(group);
    // Renaming has to take the old rows away as well as add new ones, or the group would still be
    // found under a name it no longer has.
    EXPECT_EQ(searchIds(QStringLiteral("xmz")), QStringList{});
    EXPECT_EQ(searchIds(QStringLiteral("roc")), QStringList{"u1"});

    // An empty name replaces nothing.
    group->setGroupName(QString());
    manager->updateGroup(group);
    EXPECT_EQ(searchIds(QStringLiteral("roc")), QStringList{"u1"});

    manager->deleteGroup(group);
    EXPECT_EQ(searchIds(QStringLiteral("roc")), QStringList{});
    // Deleting drops the stored row and the search rows but not the object, which is marked
    // Removed, so code that still holds the group sees the change. A manager started afterwards
    // has nothing to load.
    EXPECT_EQ(manager->getGroupWithGroupId(QStringLiteral("u1")), group);
    EXPECT_EQ(group->state(), QBIMGroupState::Removed);
    EXPECT_TRUE(manager->getSavedGroupModels().isEmpty());
    EXPECT_EQ(groupRows(QStringLiteral("u1")), 0);
    // Gone for good at the next start.
    EXPECT_TRUE(makeManager()->getAllGroups().isEmpty());
}

TEST_F(QBIMGroupManagerTest, AFetchOfAnUnchangedGroupLeavesItsSearchRows) {
    // Search rows are made of the name alone: taken away behind the manager's back, they come
    // back only when a fetch brings another name.
    const auto dropSearchRows = [this](const QString& groupId) {
        // Deletes past the manager, on the same queue. If the rows reappear, the manager must have
        // written them, which makes an unneeded rewrite visible.
        queue->inDatabase([&](QBDatabase& db) {
            db.executeUpdate(QStringLiteral("DELETE FROM VCTSearch WHERE id = ?"), {groupId});
        });
    };
    resetStack(json(kTwoGroups));
    startAfresh(QStringLiteral("groupsearchrows"));
    fetchOnce(QStringLiteral("g1"), true);
    EXPECT_EQ(searchIds(QStringLiteral("xmz")), QStringList{"g1"});
    dropSearchRows(QStringLiteral("g1"));
    fetchOnce(QStringLiteral("g1"), true);
    fetchOnce(QStringLiteral("g1"), false);
    EXPECT_EQ(searchIds(QStringLiteral("xmz")), QStringList{});

    // A described group merged into the kept one, as every fetch and sync does.
    manager->insertOrUpdateGroup(describedGroup(QStringLiteral("g1"), QStringLiteral("项目组")));
    EXPECT_EQ(searchIds(QStringLiteral("xmz")), QStringList{});
    manager->insertOrUpdateGroup(describedGroup(QStringLiteral("g1"), QStringLiteral("Rocket")));
    EXPECT_EQ(searchIds(QStringLiteral("roc")), QStringList{"g1"});
}

TEST_F(QBIMGroupManagerTest, AHostileNameIsKeyedForSearchOnlyAsFarAsItIsKept) {
    // A combining mark adds to the character before it, so a long run of them is very few
    // characters but many code units. A limit on characters alone would let such a name through at
    // full length.
    const QChar acute(0x0301);
    struct Case {
        const char* name;
        QString groupName;
    };
    const Case cases[] = {
        {"30,000 combining marks (60 KB)", QString(30'000, acute)},
        {"a letter under 10,000 marks", QStringLiteral("Ops") + QString(10'000, acute)},
        {"a right-to-left override and a long tail",
         QStringLiteral("invoice\u202Egnp.exe") + QString(50'000, u'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupPtr group = describedGroup(QStringLiteral("h1"), c.groupName);
        // The setter has already shortened the name at this point, so every later user of the
        // group, search included, works on the shortened form and not on the raw input.
        const QString kept = group->groupName();
        EXPECT_EQ(kept, QBBoundedName::shown(c.groupName));
        EXPECT_LE(kept.size(), QBBoundedName::kMaxCharacters);
        const QList<QBSearchContactItem> items = QBIMGroupManager::searchItemsForGroup(*group);
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items.at(0).data(), kept);
        // What was transliterated: the kept name, a few units per character at most.
        for (const QBSearchContactItem& item : items) {
            // Limits the work as well as the size: transliterating the raw name would yield rows
            // in proportion to up to 50,000 characters.
            EXPECT_LE(item.data().size(), 4 * QBBoundedName::kMaxCharacters);
            EXPECT_FALSE(item.data().contains(QChar(0x202E)));
        }
    }
}

TEST_F(QBIMGroupManagerTest, AddingAndRemovingMembers) {
    // Rows follow every change; the kept list only when the server's list was known: a list of
    // the invited alone would read as the whole group, and unknown would become "allowed".
    QBIMGroupMember owner(kOwner);
    owner.setIsOwner(true);
    owner.setJoinState(QBIMGroupMemberJoinState::Joined);
    struct Case {
        const char* name;
        std::optional<QList<QBIMGroupMember>> described;
        QStringList afterInvite;
        QStringList afterRemoval;
    };
    const QList<Case> cases = {
        {"members known",
         QList<QBIMGroupMember>{owner},
         {kOwner, kBob, kCarol, kDan},
         {kOwner, kBob, kDan}},
        {"members unknown", std::nullopt, {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GroupPtr group = manager->insertOrUpdateGroup(
            describedGroup(QStringLiteral("m%1").arg(++n), QStringLiteral("M"), c.described));
        // One row for the owner when the list was described, none when it was not. After three
        // invitations the counts are 4 and 3, and after one real removal 3 and 2.
        const int before = memberRows(group->uid());
        manager->addContacts({QBContactModel::contactWithEmail(kBob, QString()),
                              QBContactModel::contactWithEmail(kCarol, QString()),
                              QBContactModel::contactWithEmail(kDan, QString())},
                             group);
        EXPECT_EQ(memberRows(group->uid()), before + 3);
        const QList<QBIMGroupMember> rows = manager->groupMembersWithGroupuid(group->uid());
        // The rows come back in the order they were added, so those from index before onwards are
        // the three new ones. The owner's earlier row is skipped because it is joined, not
        // invited.
        for (qsizetype i = before; i < rows.size(); ++i) {
            const QBIMGroupMember& member = rows[i];
            EXPECT_GT(member.uid(), 0);
            EXPECT_EQ(member.groupId(), group->uid());
            EXPECT_EQ(member.joinState(), QBIMGroupMemberJoinState::Invited);
            EXPECT_FALSE(member.isOwner() || member.isAdmin() || member.isBan());
        }
        // Reads the list anew at each call, as it is used once after the invitations and once
        // after the removal. An unknown list stays an empty optional instead of turning into an
        // empty list of addresses.
        const auto addressesOf = [&group]() -> std::optional<QStringList> {
            const auto members = group->members();
            if (!members) {
                return std::nullopt;
            }
            QStringList addresses;
            for (const QBIMGroupMember& member : *members) {
                addresses.append(member.userId());
            }
            return addresses;
        };
        const bool known = c.described.has_value();
        EXPECT_EQ(addressesOf(), known ? std::optional(c.afterInvite) : std::nullopt);

        // Addresses are compared exactly: BOB@ is not bob's row.
        manager->removeMembers({kCarol, QStringLiteral("BOB@example.com")}, group);
        EXPECT_EQ(addressesOf(), known ? std::optional(c.afterRemoval) : std::nullopt);
        EXPECT_EQ(memberRows(group->uid()), before + 2);
        // Invited rows in the table do not make an unknown list known: the members have to stay
        // unknown until a fetch with details brings the server's list.
        EXPECT_EQ(manager->knownMembers(group).has_value(), known);
    }
}

// ---- sync time ----

TEST_F(QBIMGroupManagerTest, TheSyncTimeLivesInTheAccountConfig) {
    // 0 means never synced, so the table is asked again until a stamp is there.
    EXPECT_EQ(manager->groupSyncTime(), 0);
    // Written behind a manager that has already read 0. The next read has to give 7.25, so the 0
    // must not have been cached.
    ASSERT_TRUE(QBAccountConfigTable(queue).updateConfig(QStringLiteral("7.250000"),
                                                         QBIMGroupManager::kGroupSyncTimeKey));
    EXPECT_EQ(manager->groupSyncTime(), 7.25);

    struct Case {
        double value;
        QString text;
    };
    for (const Case& c : {Case{2.5, QStringLiteral("2.500000")},
                          Case{1700000003002.0, QStringLiteral("1700000003002.000000")}}) {
        manager->setGroupSyncTime(c.value);
        EXPECT_EQ(storedSyncTime(), c.text);
        EXPECT_EQ(manager->groupSyncTime(), c.value);
        // A second manager reads the value back through its text form, which shows that six
        // decimals keep a millisecond stamp of thirteen digits exact.
        EXPECT_EQ(makeManager()->groupSyncTime(), c.value);
    }
}

TEST_F(QBIMGroupManagerTest, AnInstalledSyncTimeStoreIsUsed) {
    resetStack(json(kTwoGroups));
    // Below both seeded stamps, so the sync brings both groups and has a newer time to hand back.
    // The request shows "99" without decimals; the six-decimal form belongs to the config table.
    double held = 99;
    manager->setGroupSyncTimeStore([&held] { return held; },
                                   [&held](double value) { held = value; });
    syncOnce();
    EXPECT_EQ(lastRequest(kGroupsPath)["keys"].toObject()["ts"].toString(), QStringLiteral("99"));
    EXPECT_EQ(held, double(kSecondStamp));
    // Null shows that the installed store replaces the account config and is not kept alongside
    // it; a value in both places could drift apart.
    EXPECT_TRUE(storedSyncTime().isNull());
}

}  // namespace
