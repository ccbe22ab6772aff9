/*
 * Checks that QBIMGroupChangeTable keeps a group change from insert until delete, with its member
 * list and answered flag intact, and that it refuses a change without a group or a database.
 * Insert fills in the uid, which is the key for marking and deleting afterwards. The last test
 * writes a row by hand to cover a members column that holds no list.
 */
#include <gtest/gtest.h>

#include "storage/QBIMGroupChangeTable.h"
#include "storage/StorageTestDatabase.h"

namespace {

using QBStorageTest::openAccountQueue;
using Change = QBIMGroupChangeTable::Change;

// uid and answered keep their defaults; the tests rely on uid being 0 until an insert succeeds.
Change removal() {
    Change change;
    change.groupId = QStringLiteral("g-1");
    change.cmd = 2;
    change.members = {QStringLiteral("bob@example.com"), QStringLiteral("卡罗尔@example.com")};
    change.tips = QStringLiteral("alice 移除了 bob");
    change.tipsId = QStringLiteral("0123456789abcdef0123456789abcdef");
    change.time = 1700000000.5;
    return change;
}

TEST(QBIMGroupChangeTableTest, AChangeIsKeptWholeUntilItIsDeleted) {
    const QBIMGroupChangeTable table(openAccountQueue(QStringLiteral("changes")));
    Change first = removal();
    ASSERT_TRUE(table.insertChange(first));
    EXPECT_GT(first.uid, 0);
    Change second;
    second.groupId = QStringLiteral("g-2");
    second.cmd = 1;
    ASSERT_TRUE(table.insertChange(second));

    // Only the first change is marked, so the second one still reading as unanswered shows that
    // the flag is set by uid and not for the whole table.
    ASSERT_TRUE(table.markAnswered(first.uid));
    const auto changes = table.allChanges();
    ASSERT_EQ(changes.size(), 2);
    const Change& read = changes.first();
    EXPECT_EQ(read.uid, first.uid);
    EXPECT_EQ(read.groupId, first.groupId);
    EXPECT_EQ(read.cmd, first.cmd);
    EXPECT_EQ(read.members, first.members);
    EXPECT_EQ(read.tips, first.tips);
    EXPECT_EQ(read.tipsId, first.tipsId);
    EXPECT_TRUE(read.answered);
    EXPECT_DOUBLE_EQ(read.time, first.time);
    EXPECT_FALSE(changes.last().answered);
    EXPECT_TRUE(changes.last().members.isEmpty());

    ASSERT_TRUE(table.deleteById(first.uid));
    EXPECT_FALSE(table.deleteById(first.uid));
    ASSERT_EQ(table.allChanges().size(), 1);
    EXPECT_EQ(table.allChanges().first().groupId, QStringLiteral("g-2"));
}

TEST(QBIMGroupChangeTableTest, AChangeWithoutAGroupOrADatabaseIsNotWritten) {
    const QBIMGroupChangeTable table(openAccountQueue(QStringLiteral("no-group")));
    Change change = removal();
    change.groupId.clear();
    EXPECT_FALSE(table.insertChange(change));
    EXPECT_EQ(change.uid, 0);
    EXPECT_TRUE(table.allChanges().isEmpty());

    const QBIMGroupChangeTable closed(nullptr);
    Change other = removal();
    EXPECT_FALSE(closed.insertChange(other));
    EXPECT_FALSE(closed.markAnswered(1));
    EXPECT_FALSE(closed.deleteById(1));
    EXPECT_TRUE(closed.allChanges().isEmpty());
}

// Members written by something else than this table read as none, not as a failure.
TEST(QBIMGroupChangeTableTest, MembersThatAreNotAListReadAsNone) {
    const auto queue = openAccountQueue(QStringLiteral("odd-members"));
    // Goes round the table class with plain SQL, since insertChange takes its members from a list
    // and is no way to get this text in. The value is a JSON object and not a list; the change
    // must still be returned, only with no members.
    queue->inDatabase([](QBDatabase& db) {
        db.executeUpdate(
            QStringLiteral("INSERT INTO IMGroupChange (groupId, cmd, members) VALUES (?, ?, ?)"),
            {QStringLiteral("g"), 2, QStringLiteral("{\"not\": \"a list\"}")});
    });
    const auto changes = QBIMGroupChangeTable(queue).allChanges();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes.first().members.isEmpty());
}

}  // namespace
