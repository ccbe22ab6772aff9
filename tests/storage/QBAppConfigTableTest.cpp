/*
 * Exercises a table of key and value pairs through inserts, value updates and full reads. The
 * tests open a named test database and pass its queue to the table, except the last, which passes
 * no queue at all. Writes are judged twice: by the returned flag and by reading the rows back,
 * since a flag alone would not show a lost or half-made change. Failures have to fill the caller's
 * error object as well. Checks by index expect rows in the order they were inserted.
 */
#include <gtest/gtest.h>

#include "accounts/AccountTestDatabase.h"
#include "storage/QBAppConfigTable.h"

namespace {

TEST(QBAppConfigTableTest, FreshDatabaseIsEmptyThenHoldsWhatWasInserted) {
    const auto database = QBAccountTestDatabase::open(QStringLiteral("appconfig-insert"));
    ASSERT_TRUE(database.queue);
    QBAppConfigTable table(database.queue);
    QBError error;
    EXPECT_TRUE(table.allModels(&error).isEmpty());
    EXPECT_TRUE(error.isNull());
    ASSERT_TRUE(
        table.insertModel(QBAppConfigModel(QStringLiteral("client-id"), QStringLiteral("c-1"))));
    // An empty value is legal and must come back empty but not null. QString keeps the two apart,
    // and a null value is refused on insert, so reading "" back as null would blur that
    // difference.
    ASSERT_TRUE(table.insertModel(QBAppConfigModel(QStringLiteral("empty"), QStringLiteral(""))));
    const auto models = table.allModels();
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models.at(0), QBAppConfigModel(QStringLiteral("client-id"), QStringLiteral("c-1")));
    EXPECT_EQ(models.at(1).configKey(), QStringLiteral("empty"));
    EXPECT_TRUE(models.at(1).configValue().isEmpty());
    EXPECT_FALSE(models.at(1).configValue().isNull());
}

TEST(QBAppConfigTableTest, UpdatesChangeExistingKeysOnly) {
    const auto database = QBAccountTestDatabase::open(QStringLiteral("appconfig-update"));
    QBAppConfigTable table(database.queue);
    QBError error;
    // Updating a key with no row is a failure with an error, not a silent success, and it must not
    // create the key.
    EXPECT_FALSE(table.updateValue(QStringLiteral("v"), QStringLiteral("never-inserted"), &error));
    EXPECT_EQ(error.domain(), QBDatabaseQueue::kErrorDomain);
    EXPECT_TRUE(table.allModels().isEmpty());

    ASSERT_TRUE(table.insertModel(QBAppConfigModel(QStringLiteral("a"), QStringLiteral("1"))));
    ASSERT_TRUE(table.insertModel(QBAppConfigModel(QStringLiteral("b"), QStringLiteral("2"))));
    struct Case {
        const char* name;
        std::function<bool()> write;
        QString a;
        QString b;
    };
    // The cases run in order on the same two rows, so each expectation includes the earlier
    // writes: a goes from 1 to 10 to the JSON text, while b goes from 2 to 20 and stays there.
    // updateValue takes the value first and the key second.
    const Case cases[] = {
        {"updateValue",
         [&] { return table.updateValue(QStringLiteral("10"), QStringLiteral("a")); },
         QStringLiteral("10"), QStringLiteral("2")},
        {"updateModel",
         [&] {
             return table.updateModel(QBAppConfigModel(QStringLiteral("b"), QStringLiteral("20")));
         },
         QStringLiteral("10"), QStringLiteral("20")},
        {"JSON text value",
         [&] {
             // Quotes and SQL inside a value must be stored as plain text.
             return table.updateValue(QStringLiteral(R"({"x":[1,"'; DROP TABLE AppConfig;--"]})"),
                                      QStringLiteral("a"));
         },
         QStringLiteral(R"({"x":[1,"'; DROP TABLE AppConfig;--"]})"), QStringLiteral("20")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.write());
        const auto models = table.allModels();
        ASSERT_EQ(models.size(), 2);
        EXPECT_EQ(models.at(0).configValue(), c.a);
        EXPECT_EQ(models.at(1).configValue(), c.b);
    }
}

TEST(QBAppConfigTableTest, RefusedWritesLeaveTheStoredValueAndSaySo) {
    const auto database = QBAccountTestDatabase::open(QStringLiteral("appconfig-refused"));
    QBAppConfigTable table(database.queue);
    ASSERT_TRUE(table.insertModel(QBAppConfigModel(QStringLiteral("k"), QStringLiteral("kept"))));
    struct Case {
        const char* name;
        std::function<bool(QBError*)> write;
    };
    const Case cases[] = {
        {"duplicate key",
         [&](QBError* e) {
             return table.insertModel(QBAppConfigModel(QStringLiteral("k"), QStringLiteral("new")),
                                      e);
         }},
        {"null value on insert",
         [&](QBError* e) {
             return table.insertModel(QBAppConfigModel(QStringLiteral("n"), QString()), e);
         }},
        {"null key on insert",
         [&](QBError* e) {
             return table.insertModel(QBAppConfigModel(QString(), QStringLiteral("v")), e);
         }},
        {"null value on update",
         [&](QBError* e) { return table.updateValue(QString(), QStringLiteral("k"), e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new error for each case, so that a domain left by the previous case cannot satisfy the
        // check.
        QBError error;
        EXPECT_FALSE(c.write(&error));
        EXPECT_EQ(error.domain(), QBDatabaseQueue::kErrorDomain);
        const auto models = table.allModels();
        // One row means that neither "n" nor the null key slipped in beside "k".
        ASSERT_EQ(models.size(), 1);
        EXPECT_EQ(models.first(), QBAppConfigModel(QStringLiteral("k"), QStringLiteral("kept")));
    }
}

TEST(QBAppConfigTableTest, AClosedDatabaseReadsNothingAndRefusesWrites) {
    QBAppConfigTable table(nullptr);
    QBError error;
    EXPECT_TRUE(table.allModels(&error).isEmpty());
    EXPECT_EQ(error.domain(), QBDatabaseQueue::kErrorDomain);
    // Reset first, because the failed read has already filled the error and the next check would
    // pass on that old content.
    error = {};
    EXPECT_FALSE(
        table.insertModel(QBAppConfigModel(QStringLiteral("k"), QStringLiteral("v")), &error));
    EXPECT_FALSE(error.isNull());
    error = {};
    EXPECT_FALSE(table.updateValue(QStringLiteral("v"), QStringLiteral("k"), &error));
    EXPECT_FALSE(error.isNull());
}

}  // namespace
