/*
 * Writes one row through an account database, closes everything through the helper, then opens the
 * same file on a fresh queue to show that the row survived. A weak pointer watches the database
 * object without keeping it alive, so the test can tell a real close from a mere change in the
 * helper's count.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>

#include "storage/QBDatabaseHelper.h"
#include "storage/QBResultSet.h"
#include "support/QBTestSupport.h"

// Closing for an orderly end: the account databases are let go (their files closed, the
// write-ahead log folded into the file) and what was written is there when opened again.
TEST(QBDatabaseHelperCloseTest, CloseAllLetsGoOfAccountDatabasesWithTheirDataKept) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("close-all"));
    const QString accountFolder = QDir(folder).filePath(QStringLiteral("account"));
    const QString email = QStringLiteral("li.lei@example.com");
    QBDatabaseHelper helper(folder);
    std::weak_ptr<QBAccountDatabase> opened;
    {
        // This strong pointer must die with the block: held any longer, it would keep the database
        // alive and expired() below would be false.
        const auto database = helper.databaseWithAccount(email, accountFolder);
        ASSERT_TRUE(database && database->dbQueue());
        database->dbQueue()->inDatabase([](QBDatabase& db) {
            ASSERT_TRUE(db.executeStatements(QStringLiteral("CREATE TABLE Kept (v TEXT)")));
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO Kept VALUES (?)"),
                                         {QStringLiteral("written before the end")}));
        });
        opened = database;
    }
    // Still one after the block, so the helper itself holds the database open between uses.
    EXPECT_EQ(helper.openAccountDatabaseCount(), 1);

    helper.closeAllDatabases();

    EXPECT_EQ(helper.openAccountDatabaseCount(), 0);
    EXPECT_TRUE(opened.expired()) << "the account database is closed";
    const QString file = QDir(accountFolder).filePath(QBAccountDatabase::kFileName);
    // Has to be checked before the file is opened again, as a new connection may create the log
    // anew.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
    auto queue = QBDatabaseQueue::open(file);
    ASSERT_TRUE(queue);
    QStringList values;
    queue->inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT v FROM Kept"));
        while (rows.next()) {
            values << rows.stringForColumn("v");
        }
    });
    EXPECT_EQ(values, QStringList{QStringLiteral("written before the end")});
}
