/*
 * Covers two tables together: QBIMGroupTable, which holds the groups, and QBIMGroupMemberTable,
 * whose rows point to a group by its numeric row uid and not by its text group id. Both halves
 * follow the same course: insert or replace rows, let the call fill in the uids, then read back
 * and compare every column. Replacing a group's members either succeeds whole or changes nothing,
 * in the database and in the passed list. Deleting a group and deleting its members are separate
 * calls. A test with a null queue closes each half.
 */
#include <gtest/gtest.h>

#include <functional>

#include "storage/QBIMGroupMemberTable.h"
#include "storage/QBIMGroupTable.h"
#include "storage/StorageTestDatabase.h"

namespace {

using QBStorageTest::openAccountQueue;

// Statements passed here must name their result column n, because the value is read by that name.
// The -1 start keeps a query without a row distinct from a count of 0.
int count(QBDatabaseQueue& queue, const QString& sql, const QVariantList& values = {}) {
    int n = -1;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(sql, values);
        if (rows.next()) {
            n = rows.intForColumn(QStringLiteral("n"));
        }
    });
    return n;
}

// Counts with its own SQL, so the delete tests do not depend on the member table's own reading
// methods.
int memberRows(QBDatabaseQueue& queue, qint64 groupId) {
    return count(queue, QStringLiteral("SELECT count(*) AS n FROM IMGroupMember WHERE groupId = ?"),
                 {groupId});
}

// ---- groups ----

struct GroupCase {
    const char* name;
    QString groupId;
    QString groupName;
    bool isSaved;
    QString avatar;
    quint64 state;
    QString notice;
    QString creator;
    bool add;
    bool internal;
    qint64 banStatus;

    // Each call builds a new object, so a test can change ids or state on its copy while the
    // shared cases stay as they are. The uid is left for insertModel to fill.
    std::shared_ptr<QBIMGroupModel> model() const {
        auto group = std::make_shared<QBIMGroupModel>();
        group->setGroupId(groupId);
        group->setGroupName(groupName);
        group->setIsSaved(isSaved);
        group->setAvatar(avatar);
        group->setState(state);
        group->setNotice(notice);
        group->setCreator(creator);
        group->setAdd(add);
        group->setInternal(internal);
        group->setBanStatus(banStatus);
        return group;
    }
};

// Null and empty strings compare equal in Qt, so the avatar and notice are also checked for
// isNull. The group name and creator are compared by value only, so for them null and empty count
// as the same.
void expectSameRow(const QBIMGroupModel& actual, const QBIMGroupModel& expected,
                   const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(actual.uid(), expected.uid());
    EXPECT_EQ(actual.groupId(), expected.groupId());
    EXPECT_EQ(actual.groupName(), expected.groupName());
    EXPECT_EQ(actual.isSaved(), expected.isSaved());
    EXPECT_EQ(actual.avatar(), expected.avatar());
    EXPECT_EQ(actual.avatar().isNull(), expected.avatar().isNull());
    EXPECT_EQ(actual.state(), expected.state());
    EXPECT_EQ(actual.notice(), expected.notice());
    EXPECT_EQ(actual.notice().isNull(), expected.notice().isNull());
    EXPECT_EQ(actual.creator(), expected.creator());
    EXPECT_EQ(actual.add(), expected.add());
    EXPECT_EQ(actual.internal(), expected.internal());
    EXPECT_EQ(actual.banStatus(), expected.banStatus());
}

// Positions matter to the tests: cases 0 and 2 are the saved ones, which the saved-list check
// expects in that order, and the Removed case must stay last because the update test ends on it.
// Case 1 has a null avatar and notice, case 2 has empty ones.
const GroupCase kGroups[] = {
    {"normal", QStringLiteral("0f3e"), QStringLiteral("Team"), true, QStringLiteral("avatar-key"),
     QBIMGroupState::Normal, QStringLiteral("notice text"), QStringLiteral("owner@example.com"),
     false, false, QBIMGroupBanStatus::None},
    {"some members banned, only admins add", QStringLiteral("ab12"), QStringLiteral("组"), false,
     QString(), QBIMGroupState::Normal, QString(), QStringLiteral("o@x"), true, true,
     QBIMGroupBanStatus::SomeMembers},
    {"admins only, dismissed", QStringLiteral("cd34"), QStringLiteral("it's 100%_"), true,
     QStringLiteral(""), QBIMGroupState::Dismissed, QStringLiteral(""), QString(), false, true,
     QBIMGroupBanStatus::AdminsOnly},
    {"removed", QStringLiteral("ef56"), QString(), false, QStringLiteral("a"),
     QBIMGroupState::Removed, QStringLiteral("n"), QStringLiteral("c"), true, false,
     QBIMGroupBanStatus::None},
};

TEST(QBIMGroupTableTest, EveryColumnRoundTripsThroughInsertAndLookups) {
    auto queue = openAccountQueue(QStringLiteral("roundtrip"));
    ASSERT_TRUE(queue);
    QBIMGroupTable table(queue);
    QList<std::shared_ptr<QBIMGroupModel>> stored;
    for (const GroupCase& c : kGroups) {
        auto group = c.model();
        ASSERT_TRUE(table.insertModel(*group)) << c.name;
        EXPECT_GT(group->uid(), 0) << c.name;
        auto byId = table.getModelById(group->uid());
        ASSERT_TRUE(byId) << c.name;
        expectSameRow(*byId, *group, std::string(c.name) + " by id");
        auto byGroupId = table.groupWithGroupId(c.groupId);
        ASSERT_TRUE(byGroupId) << c.name;
        expectSameRow(*byGroupId, *group, std::string(c.name) + " by group id");
        stored.append(group);
    }
    const auto all = table.allModels();
    ASSERT_EQ(all.size(), stored.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        expectSameRow(*all[i], *stored[i], "allModels in table order");
    }
    // Only the saved flag decides here: cd34 is dismissed and still belongs to the list.
    const auto saved = table.getSavedGroupModels();
    QStringList savedIds;
    for (const auto& group : saved) {
        savedIds.append(group->groupId());
    }
    EXPECT_EQ(savedIds, (QStringList{QStringLiteral("0f3e"), QStringLiteral("cd34")}));
}

TEST(QBIMGroupTableTest, RowsWithoutAGroupIdAreLeftOutOfTheLists) {
    auto queue = openAccountQueue(QStringLiteral("nullid"));
    ASSERT_TRUE(queue);
    QBIMGroupTable table(queue);
    // Both rows are copies of case 0, which is saved, so the missing group id is the only reason
    // why one of them can be absent from the two lists.
    auto anonymous = kGroups[0].model();
    anonymous->setGroupId(QString());
    ASSERT_TRUE(table.insertModel(*anonymous));
    auto named = kGroups[0].model();
    ASSERT_TRUE(table.insertModel(*named));

    ASSERT_EQ(table.allModels().size(), 1);
    EXPECT_EQ(table.allModels().first()->uid(), named->uid());
    ASSERT_EQ(table.getSavedGroupModels().size(), 1);
    EXPECT_EQ(table.getSavedGroupModels().first()->uid(), named->uid());
    // A look-up by row id still finds it.
    auto byId = table.getModelById(anonymous->uid());
    ASSERT_TRUE(byId);
    EXPECT_TRUE(byId->groupId().isNull());
}

TEST(QBIMGroupTableTest, LookupsByGroupIdKeepTheLastRowAndCompareExactly) {
    auto queue = openAccountQueue(QStringLiteral("lookup"));
    ASSERT_TRUE(queue);
    QBIMGroupTable table(queue);
    // Two rows share "g_1%", which the table allows, and the later one must win. Taken as a LIKE
    // pattern the id would also match "gx1yz", with x for the underscore and yz for the percent
    // sign; that row is inserted last, so a pattern search keeping the last match would return it
    // instead.
    auto first = kGroups[0].model();
    first->setGroupId(QStringLiteral("g_1%"));
    auto second = kGroups[1].model();
    second->setGroupId(QStringLiteral("g_1%"));
    auto other = kGroups[2].model();
    other->setGroupId(QStringLiteral("gx1yz"));
    for (const auto& group : {first, second, other}) {
        ASSERT_TRUE(table.insertModel(*group));
    }
    const struct {
        QString asked;
        qint64 expectedUid;
    } lookups[] = {
        {QStringLiteral("g_1%"), second->uid()},
        {QStringLiteral("gx1yz"), other->uid()},
        {QStringLiteral("g%"), 0},
        {QStringLiteral("G_1%"), 0},
        {QString(), 0},
    };
    for (const auto& lookup : lookups) {
        auto found = table.groupWithGroupId(lookup.asked);
        EXPECT_EQ(found ? found->uid() : 0, lookup.expectedUid) << lookup.asked.toStdString();
    }
    EXPECT_FALSE(table.getModelById(999));
}

TEST(QBIMGroupTableTest, UpdateWritesEveryColumnAndARemovedGroupCanReturn) {
    auto queue = openAccountQueue(QStringLiteral("update"));
    ASSERT_TRUE(queue);
    QBIMGroupTable table(queue);
    auto bystander = kGroups[0].model();
    ASSERT_TRUE(table.insertModel(*bystander));
    auto target = kGroups[1].model();
    ASSERT_TRUE(table.insertModel(*target));

    // Every case in turn is written over the same row, ending with the removed state.
    for (const GroupCase& c : kGroups) {
        auto changed = c.model();
        // The row is chosen by uid, so the text group id changes with each case as well, ending as
        // "ef56".
        changed->setUid(target->uid());
        EXPECT_TRUE(table.updateModel(*changed)) << c.name;
        expectSameRow(*table.getModelById(target->uid()), *changed, c.name);
        expectSameRow(*table.getModelById(bystander->uid()), *bystander,
                      std::string(c.name) + " (bystander)");
    }
    // The removed group is kept (listed, state 2) and the server can make it normal again.
    auto removed = table.getModelById(target->uid());
    ASSERT_EQ(removed->state(), QBIMGroupState::Removed);
    // Removal is a state and not a delete: both rows are still listed, so a caller that wants only
    // live groups has to look at the state.
    EXPECT_EQ(table.allModels().size(), 2);
    removed->setState(QBIMGroupState::Normal);
    ASSERT_TRUE(table.updateModel(*removed));
    EXPECT_EQ(table.groupWithGroupId(removed->groupId())->state(), QBIMGroupState::Normal);

    auto missing = kGroups[0].model();
    missing->setUid(target->uid() + 100);
    EXPECT_FALSE(table.updateModel(*missing));
}

TEST(QBIMGroupTableTest, DeletingAGroupLeavesItsMemberRows) {
    auto queue = openAccountQueue(QStringLiteral("delete"));
    ASSERT_TRUE(queue);
    QBIMGroupTable groups(queue);
    QBIMGroupMemberTable members(queue);
    auto group = kGroups[0].model();
    ASSERT_TRUE(groups.insertModel(*group));
    QList<QBIMGroupMember> list{QBIMGroupMember(QStringLiteral("a@x")),
                                QBIMGroupMember(QStringLiteral("b@x"))};
    // The group must be inserted first: its uid, assigned by that insert, is the key under which
    // the members are stored.
    ASSERT_TRUE(members.updateGroupMembers(list, group->uid()));

    EXPECT_TRUE(groups.deleteById(group->uid()));
    EXPECT_FALSE(groups.deleteById(group->uid())) << "already gone";
    EXPECT_FALSE(groups.getModelById(group->uid()));
    // Nothing cascades from the group to its members, so these two rows stay until they are
    // deleted through the member table by the same uid.
    EXPECT_EQ(memberRows(*queue, group->uid()), 2);
}

TEST(QBIMGroupTableTest, WithoutADatabaseGroupWritesFailAndReadsAreEmpty) {
    QBIMGroupTable table(nullptr);
    auto group = kGroups[0].model();
    // The uid is set by hand so that the check after the failed insert can tell an untouched model
    // from one that was reset.
    group->setUid(3);
    EXPECT_FALSE(table.insertModel(*group));
    EXPECT_EQ(group->uid(), 3);
    EXPECT_FALSE(table.updateModel(*group));
    EXPECT_FALSE(table.deleteById(3));
    EXPECT_TRUE(table.allModels().isEmpty());
    EXPECT_TRUE(table.getSavedGroupModels().isEmpty());
    EXPECT_FALSE(table.getModelById(3));
    EXPECT_FALSE(table.groupWithGroupId(group->groupId()));
}

// ---- members ----

struct MemberCase {
    const char* name;
    qint64 groupId;
    QString userId;
    QString nickName;
    bool isOwner;
    quint64 joinState;
    bool isBan;
    bool isAdmin;

    QBIMGroupMember model() const {
        QBIMGroupMember member;
        member.setGroupId(groupId);
        member.setUserId(userId);
        member.setNickName(nickName);
        member.setIsOwner(isOwner);
        member.setJoinState(joinState);
        member.setIsBan(isBan);
        member.setIsAdmin(isAdmin);
        return member;
    }
};

// Unlike the group version, this one checks both text columns for null, since a member may lack an
// address as well as a nick name.
void expectSameRow(const QBIMGroupMember& actual, const QBIMGroupMember& expected,
                   const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(actual.uid(), expected.uid());
    EXPECT_EQ(actual.groupId(), expected.groupId());
    EXPECT_EQ(actual.userId(), expected.userId());
    EXPECT_EQ(actual.userId().isNull(), expected.userId().isNull());
    EXPECT_EQ(actual.nickName(), expected.nickName());
    EXPECT_EQ(actual.nickName().isNull(), expected.nickName().isNull());
    EXPECT_EQ(actual.isOwner(), expected.isOwner());
    EXPECT_EQ(actual.joinState(), expected.joinState());
    EXPECT_EQ(actual.isBan(), expected.isBan());
    EXPECT_EQ(actual.isAdmin(), expected.isAdmin());
}

// qint64(1) << 35 is 34359738368, which needs more than 32 bits; the cast comes first because
// shifting a plain 32-bit int by 35 is undefined. The last case pairs a null address with an empty
// nick name, so the two kinds of missing text meet in one row.
const MemberCase kMembers[] = {
    {"owner", 1, QStringLiteral("owner@example.com"), QStringLiteral("Owner"), true,
     QBIMGroupMemberJoinState::Joined, false, true},
    {"invited, absent nick name", 1, QStringLiteral("new@example.com"), QString(), false,
     QBIMGroupMemberJoinState::Invited, false, false},
    {"banned admin of another group", qint64(1) << 35, QStringLiteral("a_b%@x.com"),
     QStringLiteral("张三 'x'"), false, QBIMGroupMemberJoinState::Joined, true, true},
    {"absent address", 2, QString(), QStringLiteral(""), false, QBIMGroupMemberJoinState::Joined,
     true, false},
};

TEST(QBIMGroupMemberTableTest, EveryColumnRoundTrips) {
    auto queue = openAccountQueue(QStringLiteral("members"));
    ASSERT_TRUE(queue);
    QBIMGroupMemberTable table(queue);
    QList<QBIMGroupMember> stored;
    for (const MemberCase& c : kMembers) {
        QBIMGroupMember member = c.model();
        ASSERT_TRUE(table.insertModel(member)) << c.name;
        EXPECT_GT(member.uid(), 0) << c.name;
        // Rows come back in insertion order, so the one just added is last even for group 1, which
        // has two.
        const auto ofGroup = table.getGroupMembersWithGroupId(c.groupId);
        ASSERT_FALSE(ofGroup.isEmpty()) << c.name;
        expectSameRow(ofGroup.last(), member, c.name);
        stored.append(member);
    }
    const auto all = table.allModels();
    ASSERT_EQ(all.size(), stored.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        expectSameRow(all[i], stored[i], "allModels in table order");
    }
}

TEST(QBIMGroupMemberTableTest, UpdateWritesEveryColumnOfOneRowOnly) {
    auto queue = openAccountQueue(QStringLiteral("memberupdate"));
    ASSERT_TRUE(queue);
    QBIMGroupMemberTable table(queue);
    QBIMGroupMember bystander = kMembers[0].model();
    ASSERT_TRUE(table.insertModel(bystander));
    QBIMGroupMember target = kMembers[1].model();
    ASSERT_TRUE(table.insertModel(target));
    for (const MemberCase& c : kMembers) {
        QBIMGroupMember changed = c.model();
        changed.setUid(target.uid());
        EXPECT_TRUE(table.updateModel(changed)) << c.name;
        // The whole table is read because its order puts the bystander at 0 and the target at 1.
        // The group id changes with the case, so a lookup by group would have to follow the row
        // around.
        QList<QBIMGroupMember> all = table.allModels();
        ASSERT_EQ(all.size(), 2) << c.name;
        expectSameRow(all[0], bystander, std::string(c.name) + " (bystander)");
        expectSameRow(all[1], changed, c.name);
    }
    QBIMGroupMember missing = kMembers[0].model();
    missing.setUid(target.uid() + 100);
    EXPECT_FALSE(table.updateModel(missing));
}

// The nick name is the address in upper case, which gives each row a second text that can be told
// apart. uid and group id are left out because updateGroupMembers fills in both.
QList<QBIMGroupMember> membersNamed(const QStringList& userIds) {
    QList<QBIMGroupMember> members;
    for (const QString& userId : userIds) {
        QBIMGroupMember member(userId);
        member.setNickName(userId.toUpper());
        member.setJoinState(QBIMGroupMemberJoinState::Joined);
        members.append(member);
    }
    return members;
}

struct ReplaceCase {
    const char* name;
    QStringList before;  // rows of group 1 first
    QStringList after;   // the replacement
};

TEST(QBIMGroupMemberTableTest, ReplacingMembersLeavesExactlyTheGivenRowsInOrder) {
    // The last case shows that addresses need not be unique within a group: "a@x" given twice is
    // stored as two rows. In the first, the old order a, b, c, d, e gives way to e, a, z, so kept
    // addresses do not hold their former places.
    const ReplaceCase cases[] = {
        {"three replace five", {"a@x", "b@x", "c@x", "d@x", "e@x"}, {"e@x", "a@x", "z@x"}},
        {"empty list clears the group", {"a@x", "b@x"}, {}},
        {"group without rows gets members", {}, {"a@x"}},
        {"same address twice", {"a@x"}, {"a@x", "a@x"}},
    };
    int index = 0;
    for (const ReplaceCase& c : cases) {
        // The running index gives each case a queue name of its own, so the cases do not share
        // one.
        auto queue = openAccountQueue(QStringLiteral("replace%1").arg(index++));
        ASSERT_TRUE(queue);
        QBIMGroupMemberTable table(queue);
        constexpr qint64 kGroup = 1;
        constexpr qint64 kOtherGroup = 2;
        QList<QBIMGroupMember> before = membersNamed(c.before);
        ASSERT_TRUE(table.updateGroupMembers(before, kGroup)) << c.name;
        QList<QBIMGroupMember> neighbours =
            membersNamed({QStringLiteral("n1@x"), QStringLiteral("n2@x")});
        ASSERT_TRUE(table.updateGroupMembers(neighbours, kOtherGroup)) << c.name;

        QList<QBIMGroupMember> after = membersNamed(c.after);
        for (QBIMGroupMember& member : after) {
            member.setGroupId(99);  // overwritten with the group's row id
        }
        ASSERT_TRUE(table.updateGroupMembers(after, kGroup)) << c.name;

        const QList<QBIMGroupMember> rows = table.getGroupMembersWithGroupId(kGroup);
        // Checked with ASSERT because the loop below indexes the replacement list by row number.
        ASSERT_EQ(rows.size(), c.after.size()) << c.name;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(after[i].groupId(), kGroup) << c.name;
            EXPECT_GT(after[i].uid(), 0) << c.name;
            expectSameRow(rows[i], after[i], std::string(c.name) + " row " + std::to_string(i));
        }
        EXPECT_EQ(table.getGroupMembersWithGroupId(kOtherGroup).size(), 2) << c.name;
    }
}

TEST(QBIMGroupMemberTableTest, AFailedReplacementChangesNeitherRowsNorMembers) {
    auto queue = openAccountQueue(QStringLiteral("replacefail"));
    ASSERT_TRUE(queue);
    QBIMGroupMemberTable table(queue);
    QList<QBIMGroupMember> before = membersNamed({QStringLiteral("a@x"), QStringLiteral("b@x")});
    ASSERT_TRUE(table.updateGroupMembers(before, 1));
    // The database refuses one member in the middle of the batch.
    queue->inDatabase([](QBDatabase& db) {
        // The trigger aborts the insert of refused@x only. c@x comes before it in the batch, so a
        // replacement that wrote row by row without a rollback would have lost a@x and b@x and
        // left c@x behind.
        ASSERT_TRUE(db.executeStatements(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON IMGroupMember WHEN NEW.userId = 'refused@x' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    });
    QList<QBIMGroupMember> after =
        membersNamed({QStringLiteral("c@x"), QStringLiteral("refused@x"), QStringLiteral("d@x")});
    // Copied before the call, since updateGroupMembers writes uids and group ids into the list it
    // is given and must not do so when it fails.
    const QList<QBIMGroupMember> untouched = after;
    EXPECT_FALSE(table.updateGroupMembers(after, 1));
    for (qsizetype i = 0; i < after.size(); ++i) {
        expectSameRow(after[i], untouched[i], "member left as given");
    }
    const QList<QBIMGroupMember> rows = table.getGroupMembersWithGroupId(1);
    ASSERT_EQ(rows.size(), before.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The comparison includes uid, so the old rows must be the same ones, not copies inserted
        // again under new ids.
        expectSameRow(rows[i], before[i], "row kept");
    }
}

struct DeleteCase {
    const char* name;
    qint64 groupId;
    QString userId;
    bool deletes;
};

TEST(QBIMGroupMemberTableTest, DeletingOneMemberComparesTheAddressExactly) {
    // As a LIKE pattern "%" would match all three members, "Alice@Example_com" would match the
    // stored address through its underscore, and "a_b%@x" would also hit "axbyz@x". LIKE in SQLite
    // also ignores ASCII letter case by default, which the second case would expose.
    const DeleteCase cases[] = {
        {"exact address", 1, QStringLiteral("Alice@Example.com"), true},
        {"other letter case", 1, QStringLiteral("alice@example.com"), false},
        {"wildcard address", 1, QStringLiteral("%"), false},
        {"underscore wildcard", 1, QStringLiteral("Alice@Example_com"), false},
        {"right address, other group", 2, QStringLiteral("Alice@Example.com"), false},
        {"address with wildcards stored", 1, QStringLiteral("a_b%@x"), true},
    };
    int index = 0;
    for (const DeleteCase& c : cases) {
        auto queue = openAccountQueue(QStringLiteral("deletemember%1").arg(index++));
        ASSERT_TRUE(queue);
        QBIMGroupMemberTable table(queue);
        QList<QBIMGroupMember> members =
            membersNamed({QStringLiteral("Alice@Example.com"), QStringLiteral("a_b%@x"),
                          QStringLiteral("axbyz@x")});
        ASSERT_TRUE(table.updateGroupMembers(members, 1));
        EXPECT_EQ(table.deleteByGroupId(c.groupId, c.userId), c.deletes) << c.name;
        // Three members are stored, so an exact match leaves two; a count of 1 would mean that
        // axbyz@x went too.
        EXPECT_EQ(memberRows(*queue, 1), c.deletes ? 2 : 3) << c.name;
    }
}

TEST(QBIMGroupMemberTableTest, DeletingByRowAndByGroup) {
    auto queue = openAccountQueue(QStringLiteral("memberdelete"));
    ASSERT_TRUE(queue);
    QBIMGroupMemberTable table(queue);
    QList<QBIMGroupMember> first = membersNamed({QStringLiteral("a@x"), QStringLiteral("b@x")});
    QList<QBIMGroupMember> second = membersNamed({QStringLiteral("c@x")});
    ASSERT_TRUE(table.updateGroupMembers(first, 1));
    ASSERT_TRUE(table.updateGroupMembers(second, 2));

    EXPECT_TRUE(table.deleteById(first[0].uid()));
    EXPECT_FALSE(table.deleteById(first[0].uid()));
    EXPECT_EQ(memberRows(*queue, 1), 1);
    // Without an address the call takes all rows of the group. It returns true only when something
    // was deleted, so the repeated call gives false.
    EXPECT_TRUE(table.deleteByGroupId(1));
    EXPECT_FALSE(table.deleteByGroupId(1));
    EXPECT_EQ(memberRows(*queue, 1), 0);
    EXPECT_EQ(memberRows(*queue, 2), 1);
}

TEST(QBIMGroupMemberTableTest, WithoutADatabaseMemberWritesFailAndReadsAreEmpty) {
    QBIMGroupMemberTable table(nullptr);
    QBIMGroupMember member = kMembers[0].model();
    member.setUid(6);
    QList<QBIMGroupMember> members{member};
    const struct {
        const char* name;
        std::function<bool()> write;
    } writes[] = {
        {"insertModel", [&] { return table.insertModel(member); }},
        {"updateModel", [&] { return table.updateModel(member); }},
        {"deleteById", [&] { return table.deleteById(6); }},
        {"deleteByGroupId", [&] { return table.deleteByGroupId(1); }},
        {"deleteByGroupId with address", [&] { return table.deleteByGroupId(1, member.userId()); }},
        {"updateGroupMembers", [&] { return table.updateGroupMembers(members, 5); }},
        {"updateGroupMembers empty",
         [&] {
             // With a database the same empty replacement succeeds and clears the group; without
             // one it must still report failure. The list has a name because the method writes
             // back into the list it is passed.
             QList<QBIMGroupMember> none;
             return table.updateGroupMembers(none, 1);
         }},
    };
    for (const auto& w : writes) {
        EXPECT_FALSE(w.write()) << w.name;
    }
    EXPECT_EQ(member.uid(), 6);
    // The call asked for group 5, so the original group id 1 shows that nothing was written into
    // the list.
    EXPECT_EQ(members.first().groupId(), kMembers[0].groupId);
    EXPECT_TRUE(table.allModels().isEmpty());
    EXPECT_TRUE(table.getGroupMembersWithGroupId(1).isEmpty());
}

}  // namespace
