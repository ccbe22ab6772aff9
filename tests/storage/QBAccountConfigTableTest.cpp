/*
 * Checks a table of text settings in which each key holds one value and a write replaces what was
 * there. Each test opens its own account queue, or passes none, and drives the table through
 * updateConfig(value, key) and getConfigWithKey(key). A null QString is the answer for a key with
 * no row, so the tests keep null apart from an empty value. rowsForKey goes round the table and
 * counts rows with plain SQL on the same queue.
 */
#include <gtest/gtest.h>

#include "storage/QBAccountConfigTable.h"
#include "storage/StorageTestDatabase.h"

namespace {

using QBStorageTest::openAccountQueue;

// A count query yields a row even when nothing matches, so a result of -1 means the query itself
// failed and cannot pass for 0 or 1 rows.
int rowsForKey(QBDatabaseQueue& queue, const QString& key) {
    int count = -1;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(
            QStringLiteral("SELECT count(*) AS n FROM AccountConfig WHERE configKey = ?"), {key});
        if (rows.next()) {
            count = rows.intForColumn(QStringLiteral("n"));
        }
    });
    return count;
}

struct ConfigCase {
    const char* name;
    QString key;
    QString first;
    QString second;
};

TEST(QBAccountConfigTableTest, ValuesRoundTripAndASecondWriteReplacesTheFirst) {
    auto queue = openAccountQueue(QStringLiteral("roundtrip"));
    ASSERT_TRUE(queue);
    QBAccountConfigTable table(queue);
    const ConfigCase cases[] = {
        {"group sync stamp", QStringLiteral("groupSyncTime"), QStringLiteral("2.500000"),
         QStringLiteral("1700000000.125000")},
        {"conversation sync stamp never synced", QStringLiteral("conversationSyncTime"),
         QStringLiteral("0.000000"), QStringLiteral("0.000000")},
        {"empty value", QStringLiteral("empty"), QStringLiteral(""), QStringLiteral("now set")},
        {"hostile key and value", QStringLiteral("k'%_\"; DROP TABLE AccountConfig;--"),
         QStringLiteral("v'%_\\"), QStringLiteral("张三 😀")},
        {"long value", QStringLiteral("long"), QString(10000, QLatin1Char('x')),
         QString(3, QLatin1Char('y'))},
    };
    for (const ConfigCase& c : cases) {
        EXPECT_TRUE(table.getConfigWithKey(c.key).isNull()) << c.name << ": never written";
        ASSERT_TRUE(table.updateConfig(c.first, c.key)) << c.name;
        EXPECT_EQ(table.getConfigWithKey(c.key), c.first) << c.name;
        // QString treats null and empty as equal, so the comparison above would also pass for a
        // lost empty value. This check tells the two apart.
        EXPECT_FALSE(table.getConfigWithKey(c.key).isNull()) << c.name;
        ASSERT_TRUE(table.updateConfig(c.second, c.key)) << c.name;
        EXPECT_EQ(table.getConfigWithKey(c.key), c.second) << c.name;
        // Two writes must leave one row. A table that appended and read the newest row would pass
        // the reads but fail here.
        EXPECT_EQ(rowsForKey(*queue, c.key), 1) << c.name;
    }
    // Keys stay apart: every case still reads its own last value.
    for (const ConfigCase& c : cases) {
        EXPECT_EQ(table.getConfigWithKey(c.key), c.second) << c.name;
    }
}

TEST(QBAccountConfigTableTest, KeysAreComparedExactly) {
    auto queue = openAccountQueue(QStringLiteral("exact"));
    ASSERT_TRUE(queue);
    QBAccountConfigTable table(queue);
    ASSERT_TRUE(table.updateConfig(QStringLiteral("1"), QStringLiteral("a_c")));
    // With "a_c" stored, "abc" and "a%" would match if either side were taken as a LIKE pattern,
    // "A_C" if case were ignored, and the trailing space if keys were trimmed.
    for (const QString& other : {QStringLiteral("abc"), QStringLiteral("A_C"), QStringLiteral("a%"),
                                 QStringLiteral("a_c "), QString()}) {
        EXPECT_TRUE(table.getConfigWithKey(other).isNull()) << other.toStdString();
    }
}

TEST(QBAccountConfigTableTest, NullTextsAreNotWritten) {
    auto queue = openAccountQueue(QStringLiteral("nulls"));
    ASSERT_TRUE(queue);
    QBAccountConfigTable table(queue);
    EXPECT_FALSE(table.updateConfig(QString(), QStringLiteral("key")));
    EXPECT_FALSE(table.updateConfig(QStringLiteral("value"), QString()));
    EXPECT_TRUE(table.getConfigWithKey(QStringLiteral("key")).isNull());
}

TEST(QBAccountConfigTableTest, WithoutADatabaseWritesFailAndReadsAreNull) {
    QBAccountConfigTable table(nullptr);
    EXPECT_FALSE(table.updateConfig(QStringLiteral("1.000000"), QStringLiteral("groupSyncTime")));
    EXPECT_TRUE(table.getConfigWithKey(QStringLiteral("groupSyncTime")).isNull());
}

}  // namespace
