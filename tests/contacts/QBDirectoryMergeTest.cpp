/*
 * Runs a company directory sync from the server's reply down to the stored contacts, search rows,
 * branches, links and sync time, and checks what is left behind. The fixture tests put a directory
 * on the test server, sync a world (an account with its database) through the data manager, wait
 * for the callback on the main thread, and then read the tables back. The stored sync time ties
 * one sync to the next: it goes out as cache_ts, and a failed sync must leave it where it was. The
 * tests after the fixture ones call the enterprise and data managers directly, without a server.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include "contacts/QBContactCache.h"
#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBContactTestPeople.h"
#include "contacts/QBContactTestWorld.h"
#include "contacts/QBEnterpriseManager.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBNotificationCenter.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBEnterpriseSyncResponse.h"
#include "server/QBStackFixture.h"
#include "storage/QBAccountConfigTable.h"
#include "storage/QBDepartmentTable.h"

namespace {

using Contact = std::shared_ptr<QBContactModel>;
using World = QBContactTestWorld;
using Response = std::shared_ptr<const QBEnterpriseSyncResponse>;

// In sorted order these run boss, dev, gone, me, new. The expected address lists below are written
// in that order because liveAddresses sorts its result.
const QString kBoss = QStringLiteral("boss@corp.example");
const QString kDev = QStringLiteral("dev@corp.example");
const QString kGone = QStringLiteral("gone@corp.example");
const QString kNew = QStringLiteral("new@corp.example");
const QString kCompany = QStringLiteral("羽函科技");

QJsonObject json(const char* text) {
    return QBStackFixture::json(text);
}

// Branch 3 has no employees; dev leads branch 2, where I am.
QJsonObject firstDirectory() {
    // Four people share five links, because dev leads branch 2 and is also a plain member of
    // branch 1. That makes link order and the choice of leader visible in the tests. The account's
    // one link is to branch 2, so its leader is dev and not boss. Only dev carries "k" and "wp",
    // which the second directory leaves out again.
    return json(R"({"name": "羽函科技", "ts": 1000,
        "deps": [{"i": "1", "n": "总部", "p": "0", "s": 2, "cnt": 2, "sub": 2},
                 {"i": "2", "n": "研发", "p": "1", "s": 1, "cnt": 2, "sub": 0},
                 {"i": "3", "n": "空部门", "p": "1", "s": 3, "cnt": 0, "sub": 0}],
        "users": [{"e": "boss@corp.example", "n": "老板", "s": true, "ss": 1, "tt": 1, "mp": ["138"]},
                  {"e": "me@corp.example", "n": "我", "s": true, "ss": 2},
                  {"e": "dev@corp.example", "n": "开发", "k": "devnick", "s": false, "ss": 3,
                   "wp": ["010-1"]},
                  {"e": "gone@corp.example", "n": "离职", "s": false, "ss": 4}],
        "rels": [{"b": "1", "u": "boss@corp.example", "l": true},
                 {"b": "2", "u": "me@corp.example", "l": false},
                 {"b": "2", "u": "dev@corp.example", "l": true},
                 {"b": "1", "u": "dev@corp.example", "l": false},
                 {"b": "1", "u": "gone@corp.example", "l": false}]})");
}

// gone has left, dev has a new name, new has joined.
QJsonObject secondDirectory() {
    // Compared with the first directory this drops branch 3, dev's link to branch 1, and dev's "k"
    // and "wp", and it turns dev's "s" to true. That leaves 2 branches and 4 links. The tests
    // count on these differences, so a change here changes their expected values.
    return json(R"({"name": "羽函科技", "ts": 2000,
        "deps": [{"i": "1", "n": "总部", "p": "0", "s": 2, "cnt": 2, "sub": 1},
                 {"i": "2", "n": "研发", "p": "1", "s": 1, "cnt": 3, "sub": 0}],
        "users": [{"e": "boss@corp.example", "n": "老板", "s": true, "ss": 1, "tt": 1, "mp": ["138"]},
                  {"e": "me@corp.example", "n": "我", "s": true, "ss": 2},
                  {"e": "dev@corp.example", "n": "开发二", "s": true, "ss": 3},
                  {"e": "new@corp.example", "n": "新人", "s": false, "ss": 5}],
        "rels": [{"b": "1", "u": "boss@corp.example", "l": true},
                 {"b": "2", "u": "me@corp.example", "l": false},
                 {"b": "2", "u": "dev@corp.example", "l": true},
                 {"b": "2", "u": "new@corp.example", "l": false}]})");
}

// What the callbacks of one sync report. It is held by shared_ptr and captured by value, so a
// callback that comes after a timed-out wait still writes to live memory. Both callbacks set done,
// but only the success callback sets succeeded, so done without succeeded means a failure whose
// error is filled in.
struct SyncOutcome {
    bool done = false;
    bool succeeded = false;
    bool onMainThread = false;
    int calls = 0;
    Response response;
    QBError error;
};

// The helpers take the world to look at as an argument, so a test can check a second account or a
// fresh profile with the same code as the default world.
class QBDirectoryMergeTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        // The base class is set up first because the world is given the raw api pointer that the
        // fixture holds.
        world = std::make_unique<World>(kMe, api.get());
    }

    // One sync of the world's account through the data manager.
    std::shared_ptr<SyncOutcome> sync(World& in) {
        auto outcome = std::make_shared<SyncOutcome>();
        // The two lambdas hold the world by reference and the manager is a local, so both have to
        // stay alive until a callback has run. The wait below sees to that before this function
        // returns.
        QBContactDataManager manager([&in] { return in.account; },
                                     [&in](const QBAccount&) { return in.context; });
        manager.asyncSynchronizeEnterpriseContacts(
            [outcome](Response response) {
                outcome->done = outcome->succeeded = true;
                ++outcome->calls;
                outcome->onMainThread = QBMainThread::isMainThread();
                outcome->response = std::move(response);
            },
            [outcome](const QBError& error) {
                outcome->done = true;
                ++outcome->calls;
                outcome->onMainThread = QBMainThread::isMainThread();
                outcome->error = error;
            });
        // Tests the ending common to success and failure: one callback, on the main thread. These
        // are EXPECTs, so after a timeout the outcome is still returned, with done and succeeded
        // both false.
        EXPECT_TRUE(QBTest::waitUntil([outcome] { return outcome->done; }, kCallDeadline));
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMainThread);
        return outcome;
    }

    // For syncs that must work. A failure is recorded together with the error's description, but
    // the test goes on, so a later check may fail as a consequence of the first one.
    std::shared_ptr<SyncOutcome> syncOk(World& in) {
        auto outcome = sync(in);
        EXPECT_TRUE(outcome->succeeded) << outcome->error.description().toStdString();
        return outcome;
    }

    // The sync time as the client sent it in the latest directory request. A key that is absent or
    // not a string gives a null QString, which does not equal "0", so a first sync that sent no
    // time would not pass for one that sent zero.
    QString sentCacheTs() {
        return lastRequest(QBContactEndpoints::kDirectoryPath)["keys"]
            .toObject()["cache_ts"]
            .toString();
    }

    // Asks the manager for its contacts, which leaves out soft-deleted ones. Sorting makes the
    // comparison independent of the order in which the contacts come back.
    static QStringList liveAddresses(World& in) {
        QStringList live;
        for (const Contact& c : in.manager().getContacts()) {
            live.append(c->account());
        }
        live.sort();
        return live;
    }

    // Reads the table and not the contacts in use, so it shows what was really written. It also
    // returns a soft-deleted contact, which is how the tests can inspect someone who has left the
    // directory.
    static Contact row(World& in, const QString& email) {
        return in.table().getContactModelWithEmail(email);
    }

    static QString storedSyncTime(World& in) {
        return QBAccountConfigTable(in.context.database)
            .getConfigWithKey(QBEnterpriseManager::kSyncTimestampKey);
    }

    static QStringList linkTexts(World& in) {
        QStringList texts;
        for (const QBBranchEmplyoeeInfo& link :
             QBDepartmentTable(in.context.database).getAllEnterpriseBranchEmplyoeeInfo()) {
            texts.append(link.branch_id() + QLatin1Char(':') + link.email() +
                         (link.isLeader() ? QStringLiteral("*") : QString()));
        }
        return texts;
    }

    // Kept in the order the table returns. For the first directory that is 1, 2, 3, although the
    // "s" values of those branches are 2, 1, 3.
    static QStringList branchIds(World& in) {
        QStringList ids;
        for (const QBBranchInfo& branch :
             QBDepartmentTable(in.context.database).getAllEnterpriseBranch()) {
            ids.append(branch.branchId());
        }
        return ids;
    }

    // The default account, kMe, made anew for each test. Tests that need an untouched profile in a
    // loop build their own world instead.
    std::unique_ptr<World> world;
};

// Windows made before the first sync (the own avatar of a new profile) hear when it is stored,
// and find the account's own row by then; a failed sync announces nothing.
TEST_F(QBDirectoryMergeTest, AStoredSyncIsAnnouncedWithTheAccountsAddress) {
    resetStack(QJsonObject{{"directory", firstDirectory()}});
    World fresh(kMe, api.get());
    QObject listener;
    QStringList announced;
    QString ownNameThen;
    // The observer is in place before the sync starts, or an early announcement would be lost. It
    // reads the account's row at the moment it is told, which shows that the row was stored before
    // the announcement and not merely by the end of the test.
    QBNotificationCenter::shared().addObserver(
        QBContactDataManager::kEnterpriseContactsDidSyncNotification, &listener,
        [&](const QBNotification& notification) {
            announced.append(notification.object.toString());
            if (const Contact own = row(fresh, kMe)) {
                ownNameThen = own->displayName();
            }
        });
    syncOk(fresh);
    // The success callback alone does not prove that the announcement has been delivered, so the
    // test waits for it separately.
    ASSERT_TRUE(QBTest::waitUntil([&] { return !announced.isEmpty(); }, kCallDeadline));
    EXPECT_EQ(announced, QStringList{kMe});
    EXPECT_EQ(ownNameThen, QStringLiteral("我"));

    clearBehaviors();
    addBehavior(QJsonObject{
        {"path", "user/eis_async"}, {"mode", "code"}, {"code", 1003}, {"error", "bad"}});
    EXPECT_FALSE(sync(fresh)->succeeded);
    // Lets anything still queued on the main thread run first. Otherwise an announcement wrongly
    // posted by the failed sync could arrive after the count was read.
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.size(), 1);
}

TEST_F(QBDirectoryMergeTest, FirstSyncStoresTheWholeDirectoryFromJsonOrZlib) {
    struct Case {
        const char* label;
        bool zlib;
    };
    // A new world for both passes, so that the zlib pass also starts with no directory and sends
    // cache_ts "0". Reusing one world would make the second pass a re-sync and leave the
    // first-sync path tested for plain JSON only.
    for (const Case test : {Case{"json", false}, Case{"zlib", true}}) {
        SCOPED_TRACE(test.label);
        resetStack(QJsonObject{{"directory", firstDirectory()},
                               {"directory_options", QJsonObject{{"zlib", test.zlib}}}});
        World fresh(kMe, api.get());
        const auto outcome = syncOk(fresh);
        ASSERT_TRUE(outcome->response);
        EXPECT_TRUE(outcome->response->hasNewValue());
        EXPECT_EQ(sentCacheTs(), QStringLiteral("0"));

        EXPECT_EQ(liveAddresses(fresh), (QStringList{kBoss, kDev, kGone, kMe}));
        const Contact dev = row(fresh, kDev);
        ASSERT_NE(dev, nullptr);
        EXPECT_TRUE(dev->isCompanyUser());
        EXPECT_EQ(dev->enterpriseCompany(), kCompany);
        EXPECT_EQ(dev->enterpriseUserName(), QStringLiteral("开发"));
        EXPECT_EQ(dev->quillaNickName(), QStringLiteral("devnick"));
        EXPECT_EQ(dev->enterpriseWork_phone(), QStringLiteral("010-1"));
        EXPECT_EQ(dev->enterpriseSortId(), 3);
        EXPECT_EQ(dev->pinyin(), QBContactModel::getPinyin(QStringLiteral("开发")));
        EXPECT_EQ(dev->pinyinFirstChar(), QStringLiteral("K"));
        EXPECT_TRUE(fresh.searchTexts(kDev).contains(QStringLiteral("开发")));
        EXPECT_TRUE(fresh.searchTexts(kDev).contains(kCompany));
        // Finds dev by the pinyin of 开发, typed as one word. The result has to be exactly one
        // contact, so a match in several of dev's search rows must not list dev several times.
        EXPECT_EQ(
            fresh.manager().searchTable().searchContactsWithText(QStringLiteral("kaifa")).size(),
            1);

        EXPECT_EQ(branchIds(fresh), (QStringList{"1", "2", "3"}));
        // The order is that of "rels" in the reply, with dev's two links kept apart: leader in
        // branch 2, plain member in branch 1.
        EXPECT_EQ(linkTexts(fresh),
                  (QStringList{"1:boss@corp.example*", "2:me@corp.example", "2:dev@corp.example*",
                               "1:dev@corp.example", "1:gone@corp.example"}));
        EXPECT_EQ(storedSyncTime(fresh), QStringLiteral("1000"));

        // A manager created after the sync has to find its state in the database: the leader from
        // the stored links, and the time as the number 1000 where the table holds the text "1000".
        auto enterprise = QBEnterpriseManager::create(fresh.account, fresh.context);
        ASSERT_NE(enterprise->leader(), nullptr);
        EXPECT_EQ(enterprise->leader()->account(), kDev);
        EXPECT_EQ(enterprise->lastSyncTimestamp(), 1000);
        EXPECT_EQ(enterprise->getContacts().size(), 4);
    }
}

TEST_F(QBDirectoryMergeTest, SecondSyncMergesChangesAndKeepsTheUsersOwnFields) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    QBContactManager manager = world->manager();
    // A contact outside the directory. Its absence from a reply must not count as having left the
    // company, so it has to be live after the second sync, while gone is not.
    Contact personal = manager.getOrCreateContactWithEmail(QStringLiteral("p@peer.example"), {});

    // What the user made of dev and gone.
    Contact dev = row(*world, kDev);
    // These values belong to the user or to the person's own profile, not to the directory. They
    // are written straight to the row so that the next merge meets them there and has to carry
    // them over.
    dev->setNoteDisplayName(QStringLiteral("小开"));
    dev->setImportantFlag(true);
    dev->setNote(QStringLiteral("my note"));
    dev->setPhoneNumbers(QStringLiteral("555"));
    dev->setNotePhoneNumbers(QStringLiteral("666"));
    dev->setWeights(70);
    dev->setEmailNickName(QStringLiteral("devmail"));
    dev->setPersonalCompany(QStringLiteral("Side Co"));
    dev->setAddress(QStringLiteral("Road 9"));
    dev->setPosition(QStringLiteral("Lead"));
    // Deliberately not the pinyin of the remark 小开. If the merge computed it again, the stored
    // value would change and the check further down would notice.
    dev->setPinyin(QStringLiteral("XK"));
    dev->setPinyinFirstChar(QStringLiteral("X"));
    ASSERT_TRUE(world->table().insertOrReplaceContact(*dev));
    Contact gone = row(*world, kGone);
    gone->setNoteDisplayName(QStringLiteral("前同事"));
    gone->setNotePhoneNumbers(QStringLiteral("777"));
    gone->setImportantFlag(true);
    gone->setWeights(80);
    ASSERT_TRUE(world->table().insertOrReplaceContact(*gone));
    // Taken before the second sync and held throughout, the way an open window would hold it. The
    // merge has to update this very object, not just the row or a new object beside it.
    const Contact cachedDev = manager.getContactWithEmail(kDev);

    resetStack(QJsonObject{{"directory", secondDirectory()}});
    const auto outcome = syncOk(*world);
    // The time stored by the first sync goes out with this request, and the reply's own time,
    // 2000, replaces it once the merge is stored.
    EXPECT_EQ(sentCacheTs(), QStringLiteral("1000"));
    EXPECT_EQ(storedSyncTime(*world), QStringLiteral("2000"));

    EXPECT_EQ(liveAddresses(*world), (QStringList{kBoss, kDev, kMe, kNew, personal->account()}));
    const Contact merged = row(*world, kDev);
    EXPECT_EQ(merged->enterpriseUserName(), QStringLiteral("开发二"));
    EXPECT_TRUE(merged->quillaFlag());
    // No "k" this time: the product nickname falls back to the local part, as the reply's does.
    EXPECT_EQ(merged->quillaNickName(), QStringLiteral("dev"));
    // The work phone belongs to the directory, so leaving out "wp" clears the earlier 010-1,
    // unlike the user's own phone numbers below. QString compares null and empty as equal, so this
    // check accepts either.
    EXPECT_EQ(merged->enterpriseWork_phone(), QString(""));
    EXPECT_EQ(merged->noteDisplayName(), QStringLiteral("小开"));
    EXPECT_TRUE(merged->importantFlag());
    EXPECT_EQ(merged->note(), QStringLiteral("my note"));
    EXPECT_EQ(merged->phoneNumbers(), QStringLiteral("555"));
    EXPECT_EQ(merged->notePhoneNumbers(), QStringLiteral("666"));
    EXPECT_EQ(merged->weights(), 70);
    EXPECT_EQ(merged->emailNickName(), QStringLiteral("devmail"));
    EXPECT_EQ(merged->personalCompany(), QStringLiteral("Side Co"));
    EXPECT_EQ(merged->address(), QStringLiteral("Road 9"));
    EXPECT_EQ(merged->position(), QStringLiteral("Lead"));
    // The display name (the remark) did not change, so neither did its pinyin.
    EXPECT_EQ(merged->pinyin(), QStringLiteral("XK"));
    // The contact in use takes the directory's fields in place and keeps the user's own.
    EXPECT_EQ(cachedDev->enterpriseUserName(), QStringLiteral("开发二"));
    EXPECT_EQ(cachedDev->noteDisplayName(), QStringLiteral("小开"));
    // Values copied in from the directory are already in the row, so the contact in use must not
    // be marked as having changes to save.
    EXPECT_FALSE(cachedDev->isDirty());
    const QStringList devTexts = world->searchTexts(kDev);
    EXPECT_TRUE(devTexts.contains(QStringLiteral("开发二")));
    // QStringList::contains compares whole entries. The new text 开发二 begins with the old one, yet
    // it does not count as 开发, so this really checks that the old row has gone.
    EXPECT_FALSE(devTexts.contains(QStringLiteral("开发")));
    EXPECT_TRUE(devTexts.contains(QStringLiteral("my note")));

    const Contact left = row(*world, kGone);
    // Leaving is a soft delete: the row stays, with the remark, the noted phone number, importance
    // and weight reset. The last two checks use isNull because an empty text would pass a
    // comparison with QString() as well.
    EXPECT_TRUE(left->deleteFlag());
    EXPECT_FALSE(left->importantFlag());
    EXPECT_EQ(left->weights(), 0);
    EXPECT_TRUE(left->noteDisplayName().isNull());
    EXPECT_TRUE(left->notePhoneNumbers().isNull());

    const Contact joined = row(*world, kNew);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->enterpriseCompany(), kCompany);
    // Someone who joins in a re-sync has to be indexed too, not just written to the contact table.
    EXPECT_GT(world->searchRowCount(kNew), 0);
    EXPECT_FALSE(row(*world, personal->account())->deleteFlag());

    EXPECT_EQ(branchIds(*world), (QStringList{"1", "2"}));
    // The reply's links replace the stored ones. Adding them to the five from the first sync would
    // leave more than four, among them dev's old link to branch 1.
    EXPECT_EQ(linkTexts(*world).size(), 4);

    // The same directory again changes nothing and leaves every search row in place.
    const QStringList before = world->searchTexts(kDev);
    // The same content under a newer time, 3000, so the server has a directory to send and the
    // merge has to discover by comparing that nobody changed.
    resetStack(QJsonObject{{"directory", [] {
                                QJsonObject d = secondDirectory();
                                d["ts"] = 3000;
                                return d;
                            }()}});
    syncOk(*world);
    EXPECT_EQ(world->searchTexts(kDev), before);
    EXPECT_EQ(row(*world, kDev)->noteDisplayName(), QStringLiteral("小开"));
    EXPECT_EQ(liveAddresses(*world), (QStringList{kBoss, kDev, kMe, kNew, personal->account()}));
}

// A directory big enough that a re-sync re-indexes its people in bulk.
QJsonObject bigDirectory(const QString& company, const QString& firstName, double ts) {
    // Makes p0 to p299, all in branch 1 with p0 as leader. Only p0 takes the given name; the
    // others are called 员工1 to 员工299. A new company name therefore touches 300 people, and a new
    // first name touches one.
    QJsonArray users;
    QJsonArray rels;
    for (int i = 0; i < 300; ++i) {
        const QString email = QStringLiteral("p%1@corp.example").arg(i);
        users.append(QJsonObject{{"e", email},
                                 {"n", i == 0 ? firstName : QStringLiteral("员工%1").arg(i)},
                                 {"s", false},
                                 {"ss", i}});
        rels.append(QJsonObject{{"b", "1"}, {"u", email}, {"l", i == 0}});
    }
    return QJsonObject{
        {"name", company},
        {"ts", ts},
        {"deps", QJsonArray{QJsonObject{{"i", "1"}, {"n", "总部"}, {"p", "0"}, {"s", 1}}}},
        {"users", users},
        {"rels", rels}};
}

TEST_F(QBDirectoryMergeTest, ABulkReSyncRewritesExactlyTheChangedSearchRows) {
    seedStack(QJsonObject{
        {"directory", bigDirectory(QStringLiteral("旧公司"), QStringLiteral("张三"), 1000)}});
    syncOk(*world);
    const QString first = QStringLiteral("p0@corp.example");
    const QString other = QStringLiteral("p7@corp.example");
    // p7 stands for the people whose own name does not change. The ASSERT on the old company name
    // matters later: indexOf would give -1 without it, and replace needs a valid index.
    const QStringList otherBefore = world->searchTexts(other);
    ASSERT_TRUE(otherBefore.contains(QStringLiteral("旧公司")));
    ASSERT_EQ(
        world->manager().searchTable().searchContactsWithText(QStringLiteral("旧公司")).size(),
        300);

    // The company is renamed and one person too: every person's company row changes.
    seedStack(QJsonObject{
        {"directory", bigDirectory(QStringLiteral("新公司"), QStringLiteral("李四"), 2000)}});
    syncOk(*world);
    // Builds the expected rows from the old ones by exchanging a single text, the company. The
    // sort comes after the exchange because the new name may belong at another place in the list.
    // Comparing the full list shows that p7's other rows were neither lost nor doubled.
    QStringList otherExpected = otherBefore;
    otherExpected.replace(otherExpected.indexOf(QStringLiteral("旧公司")),
                          QStringLiteral("新公司"));
    otherExpected.sort();
    EXPECT_EQ(world->searchTexts(other), otherExpected);
    const QStringList firstTexts = world->searchTexts(first);
    EXPECT_TRUE(firstTexts.contains(QStringLiteral("李四")));
    EXPECT_TRUE(firstTexts.contains(QStringLiteral("lisi")));
    EXPECT_FALSE(firstTexts.contains(QStringLiteral("张三")));
    EXPECT_FALSE(firstTexts.contains(QStringLiteral("zhangsan")));
    // p0 and p7 have the same kinds of text, so they should have equally many rows. A surplus for
    // p0 would mean that rows of the old name were left beside those of the new one.
    EXPECT_EQ(firstTexts.size(), otherExpected.size());
    QBContactManager manager = world->manager();
    const QBSearchContactTable& search = manager.searchTable();
    // Looks from the index side as well. The old company and the old pinyin must lead to nobody,
    // and the new company to all 300, so no person was passed over by the bulk rewrite.
    EXPECT_TRUE(search.searchContactsWithText(QStringLiteral("旧公司")).isEmpty());
    EXPECT_EQ(search.searchContactsWithText(QStringLiteral("新公司")).size(), 300);
    EXPECT_TRUE(search.searchContactsWithText(QStringLiteral("zhangsan")).isEmpty());
    EXPECT_EQ(search.searchContactsWithText(QStringLiteral("lisi")).size(), 1);
}

// More people than one slice of the merge: an address listed again later in the reply (in a
// later slice, or in the same one) keeps its first entry, and a contact the user had before
// the first sync is updated in place.
TEST_F(QBDirectoryMergeTest, RepeatedAddressesKeepTheirFirstEntryAcrossSlices) {
    const QString known = QStringLiteral("p1005@corp.example");
    // Made before any directory is known, with a note of the user's. p1005 sits far down the list,
    // so this also shows that known contacts are recognised beyond the first slice.
    Contact before = world->manager().getOrCreateContactWithEmail(known, {});
    before->setNote(QStringLiteral("met at the fair"));
    ASSERT_TRUE(world->table().insertOrReplaceContact(*before));

    QJsonObject directory = bigDirectory(QStringLiteral("公司"), QStringLiteral("张三"), 1000);
    QJsonArray users = directory["users"].toArray();
    // Extends the employees from 300 to 1200 but adds no links for them. An employee without a
    // branch is still a contact.
    for (int i = 300; i < 1200; ++i) {
        users.append(QJsonObject{{"e", QStringLiteral("p%1@corp.example").arg(i)},
                                 {"n", QStringLiteral("员工%1").arg(i)},
                                 {"s", false},
                                 {"ss", i}});
    }
    // The repeated entries differ from the first ones in name, flag and sort value. If a later
    // entry won, the name and flag checks below would show it.
    const auto again = [](const char* email, const char* name) {
        return QJsonObject{{"e", email}, {"n", name}, {"s", true}, {"ss", 9999}};
    };
    users.append(again("p0@corp.example", "重复"));       // first listed in the first slice
    users.append(again("p1100@corp.example", "又一个"));  // and in this same slice
    directory["users"] = users;
    seedStack(QJsonObject{{"directory", directory}});
    syncOk(*world);

    // The reply lists 1202 entries for 1200 addresses. The two repeats add nobody, and p1005, who
    // was there before, is updated and not added.
    EXPECT_EQ(liveAddresses(*world).size(), 1200);
    const Contact first = row(*world, QStringLiteral("p0@corp.example"));
    EXPECT_EQ(first->enterpriseUserName(), QStringLiteral("张三"));
    EXPECT_FALSE(first->quillaFlag());
    EXPECT_EQ(row(*world, QStringLiteral("p1100@corp.example"))->enterpriseUserName(),
              QStringLiteral("员工1100"));
    EXPECT_FALSE(
        world->searchTexts(QStringLiteral("p0@corp.example")).contains(QStringLiteral("重复")));
    // Six rows a person (name, its pinyin and initials, nickname, company): none twice.
    EXPECT_EQ(world->searchRowCount(QStringLiteral("p0@corp.example")),
              world->searchRowCount(QStringLiteral("p7@corp.example")));

    const Contact kept = row(*world, known);
    // The same uid shows that the existing contact was kept. A new contact under the same address
    // would have another identity, and the note would be gone with the old one.
    EXPECT_EQ(kept->uid(), before->uid());
    EXPECT_EQ(kept->note(), QStringLiteral("met at the fair"));
    EXPECT_EQ(kept->enterpriseUserName(), QStringLiteral("员工1005"));
    EXPECT_TRUE(kept->isCompanyUser());
    // Re-indexed as a known contact: the note stays searchable and no text is there twice.
    const QStringList texts = world->searchTexts(known);
    EXPECT_TRUE(texts.contains(QStringLiteral("met at the fair")));
    EXPECT_TRUE(texts.contains(QStringLiteral("员工1005")));
    // A set drops repeated texts, so equal sizes mean that no text is indexed twice for this
    // person. On failure the joined texts are printed to show which one is.
    EXPECT_EQ(QSet<QString>(texts.cbegin(), texts.cend()).size(), texts.size())
        << texts.join(',').toStdString();
}

TEST_F(QBDirectoryMergeTest, AReturningEmployeeIsRevivedWithTheirPersonalDetail) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    Contact gone = row(*world, kGone);
    // The address is personal detail that a removal leaves in the soft-deleted row. It is set
    // before gone leaves, so finding it at the end shows that the old row was revived and not
    // replaced by a blank one.
    gone->setAddress(QStringLiteral("Road 3"));
    ASSERT_TRUE(world->table().insertOrReplaceContact(*gone));
    resetStack(QJsonObject{{"directory", secondDirectory()}});
    syncOk(*world);
    // An ASSERT, because without a real removal the rest would only test an ordinary re-sync of a
    // live contact.
    ASSERT_TRUE(row(*world, kGone)->deleteFlag());

    // The first directory again, but stamped 5000. That is later than the 2000 of the sync that
    // removed gone, so it counts as news for this account.
    resetStack(QJsonObject{{"directory", [] {
                                QJsonObject d = firstDirectory();
                                d["ts"] = 5000;
                                return d;
                            }()}});
    syncOk(*world);
    const Contact back = row(*world, kGone);
    EXPECT_FALSE(back->deleteFlag());
    EXPECT_EQ(back->address(), QStringLiteral("Road 3"));
    EXPECT_TRUE(world->searchTexts(kGone).contains(QStringLiteral("离职")));
}

TEST_F(QBDirectoryMergeTest, RepliesThatLeaveOutAPartLeaveThatPartAlone) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    const QStringList links = linkTexts(*world);
    const QStringList live = liveAddresses(*world);

    // The cases run in order on one world, and each starts from what the one before left. The
    // branches go from 1, 2, 3 to 1, then to 1, 2, and stay there in the last case because its
    // reply has no "deps". Reordering the cases or adding one in between changes these
    // expectations. Links and contacts are compared with the state after the first sync.
    struct Case {
        const char* label;
        const char* reply;
        QStringList branches;
        bool linksKept;
        bool contactsKept;
        QString time;
    };
    const Case cases[] = {
        {"no new data: only the sync time moves",
         R"({"result": 1, "name": "X", "ts": 1500})",
         {"1", "2", "3"},
         true,
         true,
         "1500"},
        {"no users: contacts stay, branches are replaced",
         R"({"result": 1, "name": "X", "ts": 1600,
             "deps": [{"i": "1", "n": "总部", "p": "0", "s": 1, "cnt": 5}],
             "rels": [{"b": "1", "u": "boss@corp.example", "l": true},
                      {"b": "2", "u": "me@corp.example", "l": false},
                      {"b": "2", "u": "dev@corp.example", "l": true},
                      {"b": "1", "u": "dev@corp.example", "l": false},
                      {"b": "1", "u": "gone@corp.example", "l": false}]})",
         {"1"},
         true,
         true,
         "1600"},
        {"no links: the stored links stay",
         R"({"result": 1, "name": "羽函科技", "ts": 1700,
             "deps": [{"i": "1", "n": "总部", "p": "0", "s": 2, "cnt": 2},
                      {"i": "2", "n": "研发", "p": "1", "s": 1, "cnt": 2}],
             "users": [{"e": "boss@corp.example", "n": "老板"}, {"e": "me@corp.example", "n": "我"},
                       {"e": "dev@corp.example", "n": "开发"}, {"e": "gone@corp.example", "n": "离职"}]})",
         {"1", "2"},
         true,
         true,
         "1700"},
        {"a waiting server: no data, sync time back to 0",
         R"({"result": 0.5, "message": "waiting"})",
         {"1", "2"},
         true,
         true,
         "0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        clearBehaviors();
        replyWith(QBContactEndpoints::kDirectoryPath, QByteArray(test.reply));
        syncOk(*world);
        EXPECT_EQ(branchIds(*world), test.branches);
        if (test.linksKept) {
            EXPECT_EQ(linkTexts(*world), links);
        }
        if (test.contactsKept) {
            EXPECT_EQ(liveAddresses(*world), live);
        }
        EXPECT_EQ(storedSyncTime(*world), test.time);
        // The leader is worked out from links, not from branch rows. After the second case branch
        // 2 has no row any more, yet its links are still stored, so the account's leader is still
        // dev.
        auto enterprise = QBEnterpriseManager::create(world->account, world->context);
        ASSERT_NE(enterprise->leader(), nullptr);
        EXPECT_EQ(enterprise->leader()->account(), kDev);
    }
}

TEST_F(QBDirectoryMergeTest, FailuresStoreNothingAndKeepTheSyncTime) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    // The first case is a well-formed reply saying that the directory is disabled. The client must
    // turn it into an error with its own code instead of reading it as a directory without people.
    // In the second case the server's code, 1003, has to reach the caller unchanged.
    struct Case {
        const char* label;
        QJsonObject behavior;
        int code;
    };
    const Case cases[] = {
        {"directory switched off",
         QJsonObject{{"path", "user/eis_async"},
                     {"mode", "nonjson"},
                     {"body", R"({"result": true, "disabled": true})"},
                     {"content_type", "application/json"}},
         QBContactEndpoints::kDirectoryDisabledCode},
        {"server error",
         QJsonObject{
             {"path", "user/eis_async"}, {"mode", "code"}, {"code", 1003}, {"error", "bad"}},
         1003},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        clearBehaviors();
        addBehavior(test.behavior);
        const auto outcome = sync(*world);
        EXPECT_FALSE(outcome->succeeded);
        EXPECT_EQ(outcome->error.code(), test.code);
        // Contacts and branches are checked together with the time. An error treated as an empty
        // directory would remove everyone, and a moved time would hide the changes from the next
        // request.
        EXPECT_EQ(storedSyncTime(*world), QStringLiteral("1000"));
        EXPECT_EQ(liveAddresses(*world), (QStringList{kBoss, kDev, kGone, kMe}));
        EXPECT_EQ(branchIds(*world).size(), 3);
    }
    // No account signed in.
    bool failed = false;
    // With no account there is nothing to sync, and the caller still has to be told through the
    // failure callback. The success callback is null because it is not expected to run.
    QBContactDataManager nobody([] { return std::shared_ptr<QBAccount>(); },
                                [this](const QBAccount&) { return world->context; });
    nobody.asyncSynchronizeEnterpriseContacts(nullptr, [&](const QBError& error) {
        failed = error.code() == QBContactDataManager::kNoAccountCode;
    });
    EXPECT_TRUE(QBTest::waitUntil([&] { return failed; }, kCallDeadline));
}

// A removal that cannot be written keeps the sync time, so the next sync asks again from the
// old time and the employee who left is removed then.
TEST_F(QBDirectoryMergeTest, ARemovalThatFailsKeepsTheSyncTime) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    // Makes SQLite refuse one kind of write: an update that sets deleteFlag to 1. Other updates
    // fail the WHEN condition and go through, so the merge gets as far as the removal before it
    // fails. The inner lambda returns nothing, which ASSERT_TRUE requires of the function it
    // stands in.
    const auto refuseRemovals = [this](bool refuse) {
        world->context.database->inDatabase([refuse](QBDatabase& db) {
            ASSERT_TRUE(db.executeStatements(
                refuse ? QStringLiteral("CREATE TRIGGER refuse_removal BEFORE UPDATE OF "
                                        "deleteFlag ON Contact WHEN NEW.deleteFlag = 1 "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                       : QStringLiteral("DROP TRIGGER refuse_removal")));
        });
    };
    refuseRemovals(true);
    resetStack(QJsonObject{{"directory", secondDirectory()}});
    // Uses sync and not syncOk, as the failure is the expected result. The error has to say that
    // the data could not be stored, which sets it apart from a server or network error.
    const auto refused = sync(*world);
    EXPECT_FALSE(refused->succeeded);
    EXPECT_EQ(refused->error.domain(), QBContactManager::kErrorDomain);
    EXPECT_EQ(refused->error.code(), QBEnterpriseManager::kNotStoredCode);
    EXPECT_FALSE(refused->error.text().isEmpty());
    EXPECT_EQ(storedSyncTime(*world), QStringLiteral("1000"));
    EXPECT_FALSE(row(*world, kGone)->deleteFlag());

    refuseRemovals(false);
    // The server still offers the second directory, so this is a plain retry. It sends 1000 again,
    // because the refused sync did not store 2000, and that is why gone is still found and removed
    // now.
    syncOk(*world);
    EXPECT_EQ(sentCacheTs(), QStringLiteral("1000"));
    EXPECT_EQ(storedSyncTime(*world), QStringLiteral("2000"));
    EXPECT_TRUE(row(*world, kGone)->deleteFlag());
}

// A branch or link write that fails is a failed sync too, and the sync time stays.
TEST_F(QBDirectoryMergeTest, ABranchWriteThatFailsIsAFailure) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    // Refuses inserts into the branch table only. Contacts can still be written, so the failure
    // comes from the branch step alone, and it must fail the whole sync and hold back the time
    // 2000.
    world->context.database->inDatabase([](QBDatabase& db) {
        ASSERT_TRUE(db.executeStatements(
            QStringLiteral("CREATE TRIGGER refuse_branch BEFORE INSERT ON EnterpriseBranch "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    });
    resetStack(QJsonObject{{"directory", secondDirectory()}});
    const auto refused = sync(*world);
    EXPECT_FALSE(refused->succeeded);
    EXPECT_EQ(refused->error.code(), QBEnterpriseManager::kNotStoredCode);
    EXPECT_EQ(storedSyncTime(*world), QStringLiteral("1000"));
}

// A reply that cannot be used ends the sync in one failure with a clear error, before anything
// is stored: no one is removed, no branch or link changes, and the sync time stays, so the next
// sync asks for the same changes again.
TEST_F(QBDirectoryMergeTest, UnusableRepliesFailOnceAndChangeNothing) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    // The state after the good sync. Each unusable reply below is compared with it in full, so a
    // partial write in any table shows up.
    const QStringList live = liveAddresses(*world);
    const QStringList branches = branchIds(*world);
    const QStringList links = linkTexts(*world);
    const QString malformed = QBContactEndpoints::kDirectoryMalformedText;
    const QString tooLarge = QBContactEndpoints::kDirectoryTooLargeText;
    // Two employees at most, for the last case alone. Its reply is well formed but lists three
    // people, so the limit is the sole reason to refuse it.
    QBDirectoryReplyLimits twoEmployees;
    twoEmployees.employees = 2;

    // The replies have the right outer shape and go wrong in one part. One bad entry is enough to
    // refuse the whole reply: if an employee without a usable address were just skipped, that
    // person would look like someone who has left and be removed.
    struct Case {
        const char* label;
        const char* reply;
        QBDirectoryReplyLimits limits;
        QString text;  // how the error text begins
    };
    const Case cases[] = {
        {"employees keyed \"email\"",
         R"({"result": 1, "name": "羽函科技", "ts": 2000,
             "deps": [{"i": "1", "n": "总部", "p": "0"}, {"i": "2", "n": "研发", "p": "1"}],
             "users": [{"email": "boss@corp.example", "n": "老板"}, {"email": "me@corp.example"}],
             "rels": [{"b": "1", "u": "boss@corp.example", "l": true}]})",
         {},
         malformed},
        {"branches as plain texts",
         R"({"result": 1, "name": "羽函科技", "ts": 2000, "deps": ["总部", "研发"],
             "users": [{"e": "boss@corp.example"}], "rels": []})",
         {},
         malformed},
        {"links as numbers",
         R"({"result": 1, "name": "羽函科技", "ts": 2000, "deps": [{"i": "1", "p": "0"}],
             "users": [{"e": "boss@corp.example"}, {"e": "me@corp.example"}],
             "rels": [1, 2]})",
         {},
         malformed},
        {"one employee without an address",
         R"({"result": 1, "name": "羽函科技", "ts": 2000, "deps": [{"i": "1", "p": "0"}],
             "users": [{"e": "boss@corp.example"}, {"n": "无名"}, {"e": "me@corp.example"}]})",
         {},
         malformed},
        {"links that are not a list",
         R"({"result": 1, "name": "羽函科技", "ts": 2000, "deps": [],
             "users": [{"e": "boss@corp.example"}], "rels": {"b": "1"}})",
         {},
         malformed},
        {"more employees than the limit",
         R"({"result": 1, "name": "羽函科技", "ts": 2000, "deps": [{"i": "1", "p": "0"}],
             "users": [{"e": "boss@corp.example"}, {"e": "me@corp.example"},
                       {"e": "new@corp.example"}]})",
         twoEmployees, tooLarge},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        clearBehaviors();
        replyWith(QBContactEndpoints::kDirectoryPath, QByteArray(test.reply));
        // Set anew for each case because the fixture's api object is shared by them all. An empty
        // value puts the default limits back.
        api->setDirectoryLimits(test.limits);
        const auto outcome = sync(*world);  // exactly one callback, on the main thread
        EXPECT_FALSE(outcome->succeeded);
        // Over the network an unusable reply is reported in the transport's error domain. The same
        // fault met by calling the merge directly, in a later test, carries the domain of the
        // contact endpoints.
        EXPECT_EQ(outcome->error.domain(), QBServerTransport::kErrorDomain);
        EXPECT_TRUE(outcome->error.text().startsWith(test.text))
            << outcome->error.text().toStdString();
        EXPECT_EQ(storedSyncTime(*world), QStringLiteral("1000"));
        EXPECT_EQ(liveAddresses(*world), live);
        EXPECT_EQ(branchIds(*world), branches);
        EXPECT_EQ(linkTexts(*world), links);
        auto enterprise = QBEnterpriseManager::create(world->account, world->context);
        ASSERT_NE(enterprise->leader(), nullptr);
        EXPECT_EQ(enterprise->leader()->account(), kDev);
    }
    // The last case left the limit at two employees. The second directory has four, so the sync
    // below would be refused without this.
    api->setDirectoryLimits({});
    // The next sync asks from the old time, and restores what the server has.
    clearBehaviors();
    resetStack(QJsonObject{{"directory", secondDirectory()}});
    syncOk(*world);
    EXPECT_EQ(sentCacheTs(), QStringLiteral("1000"));
    EXPECT_EQ(storedSyncTime(*world), QStringLiteral("2000"));
}

TEST_F(QBDirectoryMergeTest, TheSyncTimeBelongsToOneAccount) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    syncOk(*world);
    ASSERT_EQ(storedSyncTime(*world), QStringLiteral("1000"));

    // An account with no sync time of its own may take over the installation-wide one, but only
    // when a directory is already stored locally. With 777 and no directory it sends 0, since
    // asking for changes alone would not bring a complete directory. With 777 and one stored
    // branch it sends 777.
    struct Case {
        const char* label;
        double installationTime;
        bool holdsADirectory;
        const char* expected;
    };
    const Case cases[] = {
        {"another account's first sync", 0, false, "0"},
        {"an installation-wide time without a local directory", 777, false, "0"},
        {"an installation-wide time with a local directory", 777, true, "777"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        World other(QStringLiteral("other@corp.example"), api.get());
        other.installationSyncTime = test.installationTime;
        // A single branch is enough for the profile to count as holding a directory. It is written
        // before the sync because the choice of time is made when the request is built.
        if (test.holdsADirectory) {
            QBBranchInfo branch;
            branch.setBranchId(QStringLiteral("9"));
            branch.setName(QStringLiteral("旧"));
            branch.setParentId(QStringLiteral("0"));
            ASSERT_TRUE(
                QBDepartmentTable(other.context.database).updateBranchWithBranchList({branch}));
        }
        syncOk(other);
        EXPECT_EQ(sentCacheTs(), QLatin1String(test.expected));
        EXPECT_EQ(storedSyncTime(other), QStringLiteral("1000"));
        // From then on the account's own time is sent.
        other.installationSyncTime = 555;
        // The installation-wide time has just been changed to 555, but the account now has its
        // own, 1000, and that one must win.
        syncOk(other);
        EXPECT_EQ(sentCacheTs(), QStringLiteral("1000"));
    }
    // The syncs of the other accounts must not have touched the time of the first one.
    EXPECT_EQ(storedSyncTime(*world), QStringLiteral("1000"));
}

TEST_F(QBDirectoryMergeTest, OverlappingSyncsOfOneAccountBothStoreWhole) {
    seedStack(QJsonObject{{"directory", firstDirectory()}});
    auto first = std::make_shared<SyncOutcome>();
    auto second = std::make_shared<SyncOutcome>();
    QBContactDataManager manager([this] { return world->account; },
                                 [this](const QBAccount&) { return world->context; });
    // Starts both syncs without waiting in between, so that their merges can overlap on one
    // database. Each outcome is captured by value, as the loop variable is gone by the time the
    // callbacks run.
    for (const auto& outcome : {first, second}) {
        manager.asyncSynchronizeEnterpriseContacts(
            [outcome](Response) { outcome->done = outcome->succeeded = true; },
            [outcome](const QBError& error) {
                outcome->done = true;
                outcome->error = error;
            });
    }
    ASSERT_TRUE(QBTest::waitUntil([&] { return first->done && second->done; }, kCallDeadline));
    EXPECT_TRUE(first->succeeded && second->succeeded);
    EXPECT_EQ(liveAddresses(*world), (QStringList{kBoss, kDev, kGone, kMe}));
    // Both replies hold the same five links. Two merges that mixed their deletes and inserts could
    // leave ten, or fewer than five.
    EXPECT_EQ(linkTexts(*world).size(), 5);
    // Compares the stored search rows with the number the manager derives from dev's contact, so
    // rows written by both merges would be noticed without a fixed number here.
    EXPECT_EQ(world->searchRowCount(kDev),
              QBContactManager::searchItemsWithModel(*row(*world, kDev)).size());
}

// ---------------------------------------------------------------- without the server

struct Link {
    const char* branch;
    const char* email;
    bool leader;
};

// Two rules are tested: the account's last link chooses the branch, and the first leader link of
// that branch chooses the leader. In the third case the account is in branch 1 and then 2, so b
// leads, although b's link stands before the account's own. The leader therefore cannot be sought
// only after that link. There is no falling back to another branch, and "ME@" does not match
// "me@".
TEST(QBEnterpriseManagerTest, TheLeaderIsTheFirstLeaderOfTheBranchOfTheUsersLastLink) {
    struct Case {
        const char* label;
        std::vector<Link> links;
        const char* leader;
    };
    const Case cases[] = {
        {"no link of mine", {{"1", "boss@corp.example", true}}, nullptr},
        {"I lead my own branch", {{"1", "me@corp.example", true}}, "me@corp.example"},
        {"my last link decides",
         {{"1", "me@corp.example", false},
          {"1", "a@corp.example", true},
          {"2", "b@corp.example", true},
          {"2", "me@corp.example", false}},
         "b@corp.example"},
        {"the first leader of the branch",
         {{"2", "me@corp.example", false},
          {"2", "c@corp.example", true},
          {"2", "d@corp.example", true}},
         "c@corp.example"},
        {"a branch without a leader",
         {{"2", "me@corp.example", false}, {"1", "x@corp.example", true}},
         nullptr},
        {"addresses compare exactly",
         {{"2", "ME@corp.example", false}, {"2", "c@corp.example", true}},
         nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        World world(kMe);
        auto enterprise = QBEnterpriseManager::create(world.account, world.context);
        QList<QBBranchEmplyoeeInfo> links;
        for (const Link& l : test.links) {
            QBBranchEmplyoeeInfo link;
            link.setBranch_id(QLatin1String(l.branch));
            link.setEmail(QLatin1String(l.email));
            link.setIsLeader(l.leader);
            links.append(link);
        }
        // Called directly with links that were not stored, so the result depends on this list and
        // its order alone.
        enterprise->findoutLeaderWithBranchEmployeeInfo(links);
        if (test.leader) {
            ASSERT_NE(enterprise->leader(), nullptr);
            EXPECT_EQ(enterprise->leader()->account(), QLatin1String(test.leader));
        } else {
            EXPECT_EQ(enterprise->leader(), nullptr);
        }
    }
}

// Whatever reaches the merge, exactly one callback runs, on the main thread.
TEST(QBEnterpriseManagerTest, EveryMergeEndsInExactlyOneCallback) {
    // The four ways into a merge: no reply object, a reply with an unusable part, a usable reply
    // without data, and a full directory. The third counts as a success, because having no news is
    // a normal answer.
    struct Case {
        const char* label;
        Response response;
        bool succeeds;
        QString domain;
        int code;
    };
    const Case cases[] = {
        {"no reply", nullptr, false, QBContactManager::kErrorDomain,
         QBEnterpriseManager::kNoReplyCode},
        {"a reply that cannot be used",
         std::make_shared<const QBEnterpriseSyncResponse>(
             json(R"({"result": 1, "ts": 5, "deps": [], "users": [{"email": "a@b.c"}]})")),
         false, QBContactEndpoints::kErrorDomain, 0},
        {"a reply without news",
         std::make_shared<const QBEnterpriseSyncResponse>(json(R"({"result": 1, "ts": 5})")),
         true,
         {},
         0},
        {"a whole directory",
         std::make_shared<const QBEnterpriseSyncResponse>(firstDirectory()),
         true,
         {},
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        World world(kMe);
        auto enterprise = QBEnterpriseManager::create(world.account, world.context);
        int successes = 0;
        int failures = 0;
        bool onMain = true;
        QBError error;
        // The callbacks write to locals by reference, so the test has to stay in this scope until
        // they have run. onMain is combined with its earlier value, so one call on another thread
        // leaves it false.
        enterprise->mergeSyncResponse(
            test.response,
            [&](Response) {
                ++successes;
                onMain = onMain && QBMainThread::isMainThread();
            },
            [&](const QBError& e) {
                ++failures;
                onMain = onMain && QBMainThread::isMainThread();
                error = e;
            });
        ASSERT_TRUE(QBTest::waitUntil([&] { return successes + failures > 0; }));
        // Whatever is still queued has run: no second callback.
        QThreadPool::globalInstance()->waitForDone();
        // Comes after the thread pool has finished, since a worker may still post a callback to
        // the main thread. In the other order such a callback could arrive after the count below
        // was taken.
        QCoreApplication::processEvents();
        EXPECT_EQ(successes + failures, 1);
        EXPECT_TRUE(onMain);
        EXPECT_EQ(successes == 1, test.succeeds);
        if (test.succeeds) {
            continue;
        }
        EXPECT_EQ(error.domain(), test.domain);
        EXPECT_EQ(error.code(), test.code);
        EXPECT_FALSE(error.text().isEmpty());
        // A failed merge leaves nothing behind. The unusable reply carries the time 5, yet the
        // last sync time is still 0, so a time is not taken from a reply that was refused.
        EXPECT_TRUE(enterprise->getAllEnterpriseBranchs().isEmpty());
        EXPECT_EQ(enterprise->lastSyncTimestamp(), 0);
    }
}

TEST(QBEnterpriseManagerTest, GetOrCreateFollowsTheDirectoryRules) {
    World world(kMe);
    world.account->setAvatar(QStringLiteral("avatar/me"));
    QBContactManager manager = world.manager();
    Contact li = QBContactModel::contactWithEmail(QStringLiteral("li@quillmail.example"),
                                                  QStringLiteral("Li"));
    manager.insertContact(*li);
    Contact deleted = QBContactModel::contactWithEmail(QStringLiteral("old@peer.example"), {});
    manager.insertContact(*deleted);
    // Leaves a soft-deleted row for this address, so the later lookup has to deal with an address
    // that is in the table but not live.
    manager.deleteContacts({deleted});
    auto enterprise = QBEnterpriseManager::create(world.account, world.context);

    // The address "guest$@" stands for an anonymous sender. The contact gets the localized
    // anonymous name for display and is not written to the table.
    const Contact anonymous =
        enterprise->getOrCreateContactWithEmail(QStringLiteral("guest$@"), {});
    EXPECT_EQ(anonymous->emailNickName(), QBLocalized(QBEnterpriseManager::kAnonymousNameKey));
    EXPECT_EQ(world.table().getContactModelWithEmail(QStringLiteral("guest$@")), nullptr);

    // An address at quill.example leads to the known contact at quillmail.example. The uid is the
    // same, so no second contact is made for the person. The next check compares shared pointers
    // and shows that both spellings give the very same object.
    const Contact viaCorporate =
        enterprise->getOrCreateContactWithEmail(QStringLiteral("li@quill.example"), {});
    EXPECT_EQ(viaCorporate->account(), QStringLiteral("li@quillmail.example"));
    EXPECT_EQ(viaCorporate->uid(), li->uid());
    EXPECT_EQ(enterprise->getOrCreateContactWithEmail(QStringLiteral("li@quillmail.example"), {}),
              viaCorporate);

    // A soft-deleted contact is not live: a new one is written over its row.
    const Contact revived =
        enterprise->getOrCreateContactWithEmail(QStringLiteral("old@peer.example"), {});
    EXPECT_FALSE(revived->deleteFlag());
    EXPECT_FALSE(
        world.table().getContactModelWithEmail(QStringLiteral("old@peer.example"))->deleteFlag());

    // A name passed for a known contact replaces its mail nickname, with the surrounding space and
    // line break trimmed off. The check on the table shows that the new name is stored and not
    // just set on the object in use.
    const Contact renamed = enterprise->getOrCreateContactWithEmail(
        QStringLiteral("li@quillmail.example"), QStringLiteral(" 李 \n"));
    EXPECT_EQ(renamed->emailNickName(), QStringLiteral("李"));
    EXPECT_EQ(world.table()
                  .getContactModelWithEmail(QStringLiteral("li@quillmail.example"))
                  ->emailNickName(),
              QStringLiteral("李"));

    // The account's own contact takes its avatar key from the account, since no directory has
    // supplied one, and it is stored like any other contact.
    const Contact self = enterprise->getOrCreateContactWithEmail(kMe, {});
    EXPECT_EQ(self->headChecksum(), QStringLiteral("avatar/me"));
    EXPECT_NE(world.table().getContactModelWithEmail(kMe), nullptr);

    // An empty address still gives a usable, empty contact and not null. It is not kept: the three
    // contacts counted below are li, the revived one and the account itself, without the blank and
    // the anonymous one.
    const Contact blank = enterprise->getOrCreateContactWithEmail(QString(), QString());
    EXPECT_TRUE(blank->account().isEmpty());
    EXPECT_EQ(enterprise->allContacts().size(), 3);
}

TEST(QBEnterpriseManagerTest, DirectoryDataReplacesOnlyDirectoryFields) {
    // In a case, fill prepares the contact the user already has and the one that came from the
    // directory, and check looks at the first after the merge. Whatever fill does not set stays at
    // its default, which is how a value missing from the directory is represented.
    struct Case {
        const char* label;
        std::function<void(QBContactModel& known, QBContactModel& other)> fill;
        std::function<void(const QBContactModel& merged)> check;
    };
    const Case cases[] = {
        {"missing directory texts keep the known ones",
         [](QBContactModel& k, QBContactModel&) {
             k.setEnterpriseUserName(QStringLiteral("旧名"));
             k.setEnterpriseCompany(QStringLiteral("Old"));
         },
         [](const QBContactModel& m) {
             EXPECT_EQ(m.enterpriseUserName(), QStringLiteral("旧名"));
             EXPECT_EQ(m.enterpriseCompany(), QStringLiteral("Old"));
         }},
        {"the avatar key always follows, also to none",
         [](QBContactModel& k, QBContactModel&) { k.setHeadChecksum(QStringLiteral("a/1")); },
         [](const QBContactModel& m) { EXPECT_TRUE(m.headChecksum().isNull()); }},
        {"a new display name gets new pinyin",
         [](QBContactModel& k, QBContactModel& o) {
             k.setEnterpriseUserName(QStringLiteral("旧名"));
             k.setPinyin(QStringLiteral("JM"));
             k.setPinyinFirstChar(QStringLiteral("J"));
             o.setEnterpriseUserName(QStringLiteral("新名"));
         },
         [](const QBContactModel& m) {
             // The display name went from 旧名 to 新名, so the stored JM and J no longer fit. They
             // have to be computed again, and the first letter becomes X.
             EXPECT_EQ(m.pinyin(), QBContactModel::getPinyin(QStringLiteral("新名")));
             EXPECT_EQ(m.pinyinFirstChar(), QStringLiteral("X"));
         }},
        {"an unchanged display name keeps its pinyin",
         [](QBContactModel& k, QBContactModel& o) {
             // A remark takes precedence as the display name, so the new directory name does not
             // alter what is shown. The pinyin follows the display name and is left alone, even
             // when it is a custom value.
             k.setNoteDisplayName(QStringLiteral("备注"));
             k.setPinyin(QStringLiteral("custom"));
             k.setPinyinFirstChar(QStringLiteral("C"));
             o.setEnterpriseUserName(QStringLiteral("新名"));
         },
         [](const QBContactModel& m) {
             EXPECT_EQ(m.pinyin(), QStringLiteral("custom"));
             EXPECT_EQ(m.noteDisplayName(), QStringLiteral("备注"));
         }},
        {"flags and order values follow; the contact joins the directory",
         [](QBContactModel& k, QBContactModel& o) {
             // The important flag is the user's and survives although the other contact does not
             // have it. The other flag and the order values come from the directory. isCompanyUser
             // ends up true even though the incoming contact says false, because taking part in
             // this merge is what makes someone a company user.
             k.setImportantFlag(true);
             o.setQuillaFlag(true);
             o.setEnterpriseSortId(7);
             o.setEnterpriseTopId(2);
             o.setIsCompanyUser(false);
         },
         [](const QBContactModel& m) {
             EXPECT_TRUE(m.importantFlag());
             EXPECT_TRUE(m.quillaFlag());
             EXPECT_EQ(m.enterpriseSortId(), 7);
             EXPECT_EQ(m.enterpriseTopId(), 2);
             EXPECT_TRUE(m.isCompanyUser());
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        Contact known = QBContactModel::contactWithEmail(QStringLiteral("a@corp.example"), {});
        Contact other = std::make_shared<QBContactModel>();
        // Both contacts carry the same address, as they would in a sync, where entries are matched
        // by address.
        other->setAccount(known->account());
        test.fill(*known, *other);
        QBEnterpriseManager::updateContact(*known, *other);
        test.check(*known);
    }
}

TEST(QBContactDataManagerTest, TheBrokerPasswordIsSha1OfTheNameAndTheSharedText) {
    const QString secret = QStringLiteral("0123456789abcdef");
    // The shared text must be exactly 16 characters long: 15, 17 and none give a null password.
    // The name has no such rule, and an empty one still yields a password.
    struct Case {
        const char* label;
        QString name;
        QString secret;
        bool derived;
    };
    const Case cases[] = {
        {"ascii name", "5f1a2b", secret, true},
        {"non-ascii name", "用户1", secret, true},
        {"empty name", "", secret, true},
        {"a short shared text", "5f1a2b", "0123456789abcde", false},
        {"a long shared text", "5f1a2b", "0123456789abcdef0", false},
        {"no shared text", "5f1a2b", QString(), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const QString password =
            QBContactDataManager::fetchPasswordWithUserName(test.name, test.secret);
        if (!test.derived) {
            EXPECT_TRUE(password.isNull());
            continue;
        }
        // Works out the expected value independently: name, then shared text, as UTF-8, hashed
        // with SHA-1 and written in hex. For 用户1 that is 7 bytes of name (3 + 3 + 1) and 16 of
        // shared text. The 20 bytes of the hash give the 40 characters checked below.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash((test.name + test.secret).toUtf8(), QCryptographicHash::Sha1)
                .toHex());
        EXPECT_EQ(password, expected);
        EXPECT_EQ(password.size(), 40);
    }
    // The one-argument form reads the shared text from the deployment.
    const QBDeployment saved = QBDeployment::shared();
    // The deployment is shared by the whole process, so the previous one was copied first. The
    // checks up to the end are EXPECTs, which do not leave the test early, so the copy is put back
    // even when one of them fails.
    QBDeployment::setShared(QBDeployment(QJsonObject{{"brokerPasswordSecret", secret}}));
    EXPECT_EQ(QBContactDataManager::fetchPasswordWithUserName(QStringLiteral("u")),
              QBContactDataManager::fetchPasswordWithUserName(QStringLiteral("u"), secret));
    // A deployment without the entry acts like a missing shared text: the result is null, not a
    // password derived from the name alone.
    QBDeployment::setShared(QBDeployment(QJsonObject{}));
    EXPECT_TRUE(QBContactDataManager::fetchPasswordWithUserName(QStringLiteral("u")).isNull());
    QBDeployment::setShared(saved);
}

}  // namespace
