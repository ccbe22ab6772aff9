/*
 * Writes branches and branch-to-employee links through QBDepartmentTable and reads them back,
 * comparing whole lists so that row order counts as well as content. Each test but the last opens
 * a queue under its own name, and its expectations build on the writes made earlier in the same
 * test. A good batch must be stored in full, while one with a refused item must leave the earlier
 * rows as they were. The last test passes a null queue and expects failed writes and empty reads.
 */
#include <gtest/gtest.h>

#include "storage/QBDepartmentTable.h"
#include "storage/StorageTestDatabase.h"

namespace {

using QBStorageTest::openAccountQueue;

// The last three values default to 0, so tests that only care about id, name or parent can leave
// them out. The update time and delete flag are not set here, and the round-trip test relies on
// that when it expects 0.0 and false.
QBBranchInfo branch(const QString& id, const QString& name, const QString& parent, qint64 sort = 0,
                    qint64 employees = 0, qint64 subBranches = 0) {
    QBBranchInfo info;
    info.setBranchId(id);
    info.setName(name);
    info.setParentId(parent);
    info.setSortId(sort);
    info.setEmplyoeesCnt(employees);
    info.setSubBranchCnt(subBranches);
    return info;
}

QBBranchEmplyoeeInfo link(const QString& branchId, const QString& email, bool leader = false) {
    QBBranchEmplyoeeInfo info;
    info.setBranch_id(branchId);
    info.setEmail(email);
    info.setIsLeader(leader);
    return info;
}

TEST(QBEnterpriseDepartmentTableTest, BranchesRoundTripInTableOrder) {
    auto queue = openAccountQueue(QStringLiteral("branches"));
    ASSERT_TRUE(queue);
    QBDepartmentTable table(queue);
    // Quotes and "--" in the second name would break a statement built by pasting text into SQL.
    // The third branch pairs an empty name with a null parent, and its sort id 3000000000 is above
    // the signed 32-bit limit of 2147483647, as is 5000000000, so a column read as a 32-bit int
    // would lose them.
    const QList<QBBranchInfo> branches = {
        branch(QStringLiteral("b1"), QStringLiteral("总部"), QBBranchInfo::kTopLevelParentId, 1,
               120, 3),
        branch(QStringLiteral("b2"), QStringLiteral("R&D \"Core\"'; --"), QStringLiteral("b1"), -4,
               0, 0),
        branch(QStringLiteral("b3"), QStringLiteral(""), QString(), 3000000000, 5000000000, 7),
    };
    ASSERT_TRUE(table.updateBranchWithBranchList(branches));
    // The sort ids are 1, -4 and 3000000000, so ordering by them would put b2 first. The list
    // matches only when rows come back in the order they were written.
    EXPECT_EQ(table.getAllEnterpriseBranch(), branches);
    for (const QBBranchInfo& expected : branches) {
        SCOPED_TRACE(expected.branchId().toStdString());
        const auto stored = table.getEnterpriseBranchInfoWithBranchId(expected.branchId());
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, expected);
        // Qt treats a null and an empty QString as equal, so operator== alone would not notice
        // b3's null parent coming back as "".
        EXPECT_EQ(stored->parentId().isNull(), expected.parentId().isNull());
        // Neither filled nor stored.
        EXPECT_EQ(stored->lastUpdateTime(), 0.0);
        EXPECT_FALSE(stored->deleteFlag());
    }
    EXPECT_FALSE(table.getEnterpriseBranchInfoWithBranchId(QStringLiteral("missing")));

    // The same id again replaces the branch.
    const QBBranchInfo renamed =
        branch(QStringLiteral("b2"), QStringLiteral("Research"), QStringLiteral("b1"), 2);
    ASSERT_TRUE(table.updateBranchWithBranchList({renamed}));
    EXPECT_EQ(*table.getEnterpriseBranchInfoWithBranchId(QStringLiteral("b2")), renamed);
    EXPECT_EQ(table.getAllEnterpriseBranch().size(), 3);
}

TEST(QBEnterpriseDepartmentTableTest, EmployeeLinksRoundTripAndAnswerLeaderQuestions) {
    auto queue = openAccountQueue(QStringLiteral("links"));
    QBDepartmentTable table(queue);
    // Two addresses appear twice on purpose: amy is a plain member of both b1 and b2, while
    // twohats leads b4 and is a plain member of b5. The people table below depends on these rows
    // and on their order.
    const QList<QBBranchEmplyoeeInfo> links = {
        link(QStringLiteral("b1"), QStringLiteral("boss@x.com"), true),
        link(QStringLiteral("b1"), QStringLiteral("amy@x.com")),
        link(QStringLiteral("b2"), QStringLiteral("amy@x.com")),
        link(QStringLiteral("b2"), QStringLiteral("lead2@x.com"), true),
        link(QStringLiteral("b3"), QStringLiteral("solo@x.com")),
        link(QStringLiteral("b4"), QStringLiteral("twohats@x.com"), true),
        link(QStringLiteral("b5"), QStringLiteral("twohats@x.com")),
    };
    ASSERT_TRUE(table.updateBranchEmployeeWithBranchEmplyoeeList(links));
    EXPECT_EQ(table.getAllEnterpriseBranchEmplyoeeInfo(), links);

    // Expected members refer to links by index, so the order inside a branch is checked too. The
    // id "none" has no links and must give an empty list and a count of 0.
    const struct {
        QString branchId;
        QList<QBBranchEmplyoeeInfo> members;
    } branches[] = {
        {QStringLiteral("b1"), {links[0], links[1]}},
        {QStringLiteral("b2"), {links[2], links[3]}},
        {QStringLiteral("b3"), {links[4]}},
        {QStringLiteral("none"), {}},
    };
    for (const auto& c : branches) {
        SCOPED_TRACE(c.branchId.toStdString());
        EXPECT_EQ(table.getEnterpriseBranchEmployeeInfosByBranchId(c.branchId), c.members);
        EXPECT_EQ(table.getBranchEmplyoeesCountWithBranchId(c.branchId), c.members.size());
    }

    // For amy, the last link is the plain one in b2, so the flag is false; the branches b1 and b2
    // are led by boss and then lead2, and the later one is returned. For twohats the last link, in
    // b5, gives false, yet the lead in b4 is still found, so the address is its own leader.
    const struct {
        QString email;
        bool isLeader;                  // of the address's last link
        std::optional<QString> leader;  // last leader among all its branches
    } people[] = {
        {QStringLiteral("boss@x.com"), true, QStringLiteral("boss@x.com")},
        {QStringLiteral("amy@x.com"), false, QStringLiteral("lead2@x.com")},
        {QStringLiteral("solo@x.com"), false, std::nullopt},
        {QStringLiteral("twohats@x.com"), false, QStringLiteral("twohats@x.com")},
        {QStringLiteral("stranger@x.com"), false, std::nullopt},
    };
    for (const auto& c : people) {
        SCOPED_TRACE(c.email.toStdString());
        EXPECT_EQ(table.getEnterpriseEmplyoeeIsLeaderWithEmail(c.email), c.isLeader);
        const auto leader = table.getLeaderWithEmail(c.email);
        // Stops the test on a mismatch, because the block below dereferences c.leader whenever a
        // leader was found.
        ASSERT_EQ(leader.has_value(), c.leader.has_value());
        if (leader) {
            EXPECT_EQ(leader->email(), *c.leader);
            EXPECT_TRUE(leader->isLeader());
        }
    }

    // The same branch and address again replaces the link.
    ASSERT_TRUE(table.updateBranchEmployeeWithBranchEmplyoeeList(
        {link(QStringLiteral("b3"), QStringLiteral("solo@x.com"), true)}));
    EXPECT_TRUE(table.getEnterpriseEmplyoeeIsLeaderWithEmail(QStringLiteral("solo@x.com")));
    EXPECT_EQ(table.getAllEnterpriseBranchEmplyoeeInfo().size(), links.size());
}

TEST(QBEnterpriseDepartmentTableTest, AFailingItemRollsTheWholeBatchBack) {
    auto queue = openAccountQueue(QStringLiteral("rollback"));
    QBDepartmentTable table(queue);
    const QList<QBBranchInfo> before = {
        branch(QStringLiteral("b1"), QStringLiteral("Old"), QStringLiteral("0"))};
    const QList<QBBranchEmplyoeeInfo> linksBefore = {
        link(QStringLiteral("b1"), QStringLiteral("a@x.com"))};
    ASSERT_TRUE(table.updateBranchWithBranchList(before));
    ASSERT_TRUE(table.updateBranchEmployeeWithBranchEmplyoeeList(linksBefore));

    // A branch without a name and a link without an address break NOT NULL constraints.
    const QList<QBBranchInfo> branches = {
        branch(QStringLiteral("b1"), QStringLiteral("Renamed"), QStringLiteral("0")),
        branch(QStringLiteral("b2"), QStringLiteral("New"), QStringLiteral("b1")),
        branch(QStringLiteral("b3"), QString(), QStringLiteral("b1")),
        branch(QStringLiteral("b4"), QStringLiteral("Never"), QStringLiteral("b1")),
    };
    // Only a null name is refused: the round-trip test stores an empty one. The two items ahead of
    // the bad one are valid, so finding the old list again proves that neither the rename of b1
    // nor the new b2 survives the failure.
    EXPECT_FALSE(table.updateBranchWithBranchList(branches));
    EXPECT_EQ(table.getAllEnterpriseBranch(), before);

    const QList<QBBranchEmplyoeeInfo> links = {
        link(QStringLiteral("b1"), QStringLiteral("a@x.com"), true),
        link(QStringLiteral("b2"), QStringLiteral("b@x.com")),
        link(QStringLiteral("b2"), QString()),
    };
    EXPECT_FALSE(table.updateBranchEmployeeWithBranchEmplyoeeList(links));
    EXPECT_EQ(table.getAllEnterpriseBranchEmplyoeeInfo(), linksBefore);

    // Empty lists write nothing and succeed.
    EXPECT_TRUE(table.updateBranchWithBranchList({}));
    EXPECT_TRUE(table.updateBranchEmployeeWithBranchEmplyoeeList({}));
    EXPECT_EQ(table.getAllEnterpriseBranch(), before);
}

TEST(QBEnterpriseDepartmentTableTest, ReplacingTheDirectoryIsAllOrNothing) {
    auto queue = openAccountQueue(QStringLiteral("replace-directory"));
    QBDepartmentTable table(queue);
    const QList<QBBranchInfo> before = {
        branch(QStringLiteral("b1"), QStringLiteral("Old"), QStringLiteral("0")),
        branch(QStringLiteral("b9"), QStringLiteral("Gone"), QStringLiteral("b1"))};
    const QList<QBBranchEmplyoeeInfo> linksBefore = {
        link(QStringLiteral("b1"), QStringLiteral("a@x.com")),
        link(QStringLiteral("b9"), QStringLiteral("z@x.com"), true)};
    ASSERT_TRUE(table.replaceEnterpriseData(before, linksBefore));
    EXPECT_EQ(table.getAllEnterpriseBranch(), before);
    EXPECT_EQ(table.getAllEnterpriseBranchEmplyoeeInfo(), linksBefore);

    // A link without an address breaks a NOT NULL constraint after the branches were written:
    // the old directory stays whole.
    const QList<QBBranchInfo> after = {
        branch(QStringLiteral("b1"), QStringLiteral("Renamed"), QStringLiteral("0")),
        branch(QStringLiteral("b2"), QStringLiteral("New"), QStringLiteral("b1"))};
    // The branches passed here are valid. If branches and links were committed separately, the new
    // branches would already be in place when the link fails, and the next check would not find
    // b9.
    EXPECT_FALSE(
        table.replaceEnterpriseData(after, {link(QStringLiteral("b2"), QStringLiteral("b@x.com")),
                                            link(QStringLiteral("b2"), QString())}));
    EXPECT_EQ(table.getAllEnterpriseBranch(), before);
    EXPECT_EQ(table.getAllEnterpriseBranchEmplyoeeInfo(), linksBefore);

    // A good reply replaces everything: nothing of the old directory is left.
    const QList<QBBranchEmplyoeeInfo> linksAfter = {
        link(QStringLiteral("b2"), QStringLiteral("b@x.com"), true)};
    ASSERT_TRUE(table.replaceEnterpriseData(after, linksAfter));
    EXPECT_EQ(table.getAllEnterpriseBranch(), after);
    EXPECT_EQ(table.getAllEnterpriseBranchEmplyoeeInfo(), linksAfter);

    // Empty lists mean an empty directory here and clear both tables, unlike the two update
    // methods, where an empty list leaves the rows alone.
    ASSERT_TRUE(table.replaceEnterpriseData({}, {}));
    EXPECT_TRUE(table.getAllEnterpriseBranch().isEmpty());
    EXPECT_TRUE(table.getAllEnterpriseBranchEmplyoeeInfo().isEmpty());
}

TEST(QBEnterpriseDepartmentTableTest, DeletingTheDirectoryEmptiesBothTables) {
    auto queue = openAccountQueue(QStringLiteral("delete"));
    QBDepartmentTable table(queue);
    ASSERT_TRUE(table.updateBranchWithBranchList(
        {branch(QStringLiteral("b1"), QStringLiteral("A"), QStringLiteral("0")),
         branch(QStringLiteral("b2"), QStringLiteral("B"), QStringLiteral("b1"))}));
    ASSERT_TRUE(table.updateBranchEmployeeWithBranchEmplyoeeList(
        {link(QStringLiteral("b1"), QStringLiteral("a@x.com"))}));
    ASSERT_TRUE(table.deleteEnterpriseData());
    EXPECT_TRUE(table.getAllEnterpriseBranch().isEmpty());
    EXPECT_TRUE(table.getAllEnterpriseBranchEmplyoeeInfo().isEmpty());
    EXPECT_EQ(table.getBranchEmplyoeesCountWithBranchId(QStringLiteral("b1")), 0);
    EXPECT_TRUE(table.deleteEnterpriseData());  // nothing left to delete is no failure
}

TEST(QBEnterpriseDepartmentTableTest, WithoutADatabaseWritesFailAndReadsAreEmpty) {
    QBDepartmentTable table(nullptr);
    EXPECT_FALSE(table.updateBranchWithBranchList(
        {branch(QStringLiteral("b1"), QStringLiteral("A"), QStringLiteral("0"))}));
    // With an open database the same empty batch succeeds, so a missing queue is reported even
    // when there is nothing to write.
    EXPECT_FALSE(table.updateBranchWithBranchList({}));
    EXPECT_FALSE(table.updateBranchEmployeeWithBranchEmplyoeeList(
        {link(QStringLiteral("b1"), QStringLiteral("a@x.com"))}));
    EXPECT_FALSE(table.deleteEnterpriseData());
    // False, 0 and an empty list are also the answers for unknown addresses and branches, so a
    // caller cannot tell a missing database from missing data by reading.
    EXPECT_FALSE(table.getEnterpriseEmplyoeeIsLeaderWithEmail(QStringLiteral("a@x.com")));
    EXPECT_FALSE(table.getEnterpriseBranchInfoWithBranchId(QStringLiteral("b1")));
    EXPECT_TRUE(table.getAllEnterpriseBranchEmplyoeeInfo().isEmpty());
    EXPECT_TRUE(table.getEnterpriseBranchEmployeeInfosByBranchId(QStringLiteral("b1")).isEmpty());
    EXPECT_FALSE(table.getLeaderWithEmail(QStringLiteral("a@x.com")));
    EXPECT_TRUE(table.getAllEnterpriseBranch().isEmpty());
    EXPECT_EQ(table.getBranchEmplyoeesCountWithBranchId(QStringLiteral("b1")), 0);
}

}  // namespace
