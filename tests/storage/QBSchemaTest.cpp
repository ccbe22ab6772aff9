/*
 * Checks the tables that the database helper creates or upgrades when it opens the global file and
 * an account's file. Fresh databases are dumped from sqlite_master and compared with stored golden
 * text, while hand-built old files are opened through the helper and compared, column by column,
 * with a fresh pair. A log sink registered before an open shows which migration steps ran in it.
 * The remaining tests cover the default signature, two threads asking for one account, and an open
 * that fails.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <sstream>

#include "foundation/QBLog.h"
#include "storage/QBDatabaseHelper.h"
#include "support/QBTestSupport.h"

namespace {

// The schema as SQLite keeps it: one line per object, sorted by name.
QString dumpSchema(QBDatabaseQueue& queue) {
    QStringList lines;
    // The closure fills lines by reference and the dump is joined right after the call, so the
    // closure has to be finished when inDatabase returns.
    queue.inDatabase([&](QBDatabase& db) {
        // Names starting with sqlite_ belong to SQLite itself, such as sqlite_sequence, which
        // appears once a table uses AUTOINCREMENT. Sorting by name keeps the dump stable when
        // tables are created in a different order.
        QBResultSet rows = db.executeQuery(QStringLiteral(
            "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"));
        while (rows.next()) {
            // The four-argument arg() fills every place in one pass, so a percent sign and digit
            // inside the stored SQL is not taken for a placeholder.
            lines << QStringLiteral("%1|%2|%3|%4").arg(rows.stringForColumn(QStringLiteral("type")),
                                                      rows.stringForColumn(QStringLiteral("name")),
                                                      rows.stringForColumn(QStringLiteral("tbl_name")),
                                                      rows.stringForColumn(QStringLiteral("sql")));
        }
    });
    return lines.join(u'\n') + u'\n';
}

// Column name -> declared type, per table, ignoring column order (added columns come last).
QMap<QString, QString> columns(QBDatabaseQueue& queue, const QString& table) {
    QMap<QString, QString> result;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table});
        while (rows.next()) {
            // SQLite compares column names without regard to case, so both sides are lowered:
            // enterpriseCompany is stored under the key enterprisecompany, and lookups must use
            // that form.
            result.insert(rows.stringForColumn(QStringLiteral("name")).toLower(),
                          rows.stringForColumn(QStringLiteral("type")).toLower());
        }
    });
    return result;
}

// An ASSERT in here leaves this helper but not the test that called it, so a missing golden file
// is reported and the test goes on to its next check.
void expectGolden(const QString& schema, const QString& goldenName) {
    const QString path = QStringLiteral(QB_FIXTURES_DIR "/storage/") + goldenName;
    if (qEnvironmentVariableIsSet("QB_UPDATE_GOLDEN")) {
        // WriteOnly truncates the old golden file. The stream must be closed at the end of this
        // block, because the same path is read back below; in update mode the comparison then sees
        // the text just written.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(schema.toUtf8());
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(schema.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

// Captures the migration's log lines ("creating table", "adding column").
class MigrationLog {
public:
    MigrationLog() {
        m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
        m_sink->set_formatter(QBLog::makeFormatter());
        // From here on the sink receives what the application logs, in the application's own
        // format, so create this object before the open whose messages are wanted.
        QBLog::addSink(m_sink);
    }
    // The sink writes into m_stream, so it has to leave the logger before the members are
    // destroyed.
    ~MigrationLog() { QBLog::removeSink(m_sink); }
    // Reads the stream without taking the sink's lock, so call it after the logging work is done.
    std::string text() const { return m_stream.str(); }

private:
    // Declared before the sink that refers to it: members are destroyed in reverse order, so the
    // stream outlives the sink.
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
};

TEST(QBSchemaTest, FreshFilesHaveExactlyTheSchema) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("schema"));
    QBDatabaseHelper helper(folder);
    ASSERT_TRUE(helper.dbQueue());
    expectGolden(dumpSchema(*helper.dbQueue()), QStringLiteral("quillbox.schema"));

    auto account = helper.databaseWithAccount(QStringLiteral("li.lei@example.com"),
                                              QDir(folder).filePath(QStringLiteral("li_lei_example_com")));
    ASSERT_TRUE(account->dbQueue());
    EXPECT_TRUE(QFile::exists(QDir(account->dataFolder()).filePath(QStringLiteral("qbaccount.db"))));
    expectGolden(dumpSchema(*account->dbQueue()), QStringLiteral("qbaccount.schema"));
}

// Writes old files with plain SQL, opens them through the helper, and takes a fresh pair of
// databases as the expected result, so a column added to the schema later needs no change in the
// table comparisons.
TEST(QBSchemaTest, OldestFilesGainEveryLaterColumnInOneOpenAndASecondOpenChangesNothing) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("oldest"));
    const QString accountFolder = QDir(folder).filePath(QStringLiteral("acct"));
    // SQLite can create a database file but not the folder above it, so the account folder must
    // exist before the old file is opened.
    QDir().mkpath(accountFolder);
    {
        // The oldest shapes: tables from before the later columns were added.
        auto global = QBDatabaseQueue::open(QDir(folder).filePath(QStringLiteral("quillbox.db")));
        global->inDatabase([](QBDatabase& db) {
            // The row names no signature, so it takes the column default of the old table; the
            // check after the migration reads that value back.
            db.executeStatements(QStringLiteral(
                "CREATE TABLE Account (accountId INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0,email TEXT NOT NULL,"
                "password TEXT,type INTEGER,isEIS INTEGER,authType INTEGER NOT NULL DEFAULT 0,authData BLOB,"
                "displayName TEXT,color INTEGER DEFAULT 0,avatar TEXT,company TEXT,dept TEXT,title TEXT,deleted "
                "INTEGER DEFAULT 0,signature TEXT default 发自羽函,status INTEGER DEFAULT 0,mailConfig text);"
                "INSERT INTO Account (email) VALUES ('old@example.com');"));
        });
        auto perAccount = QBDatabaseQueue::open(QDir(accountFolder).filePath(QStringLiteral("qbaccount.db")));
        perAccount->inDatabase([](QBDatabase& db) {
            db.executeStatements(QStringLiteral(
                "CREATE TABLE Contact ( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, email TEXT , displayName "
                "TEXT);"
                "CREATE TABLE IMMessage( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, messageId varchar(64) "
                "UNIQUE, conversationId INTEGER NOT NULL DEFAULT 0, conversationType INTEGER NOT NULL DEFAULT 0, "
                "type INTEGER NOT NULL DEFAULT 0, fromUserId varchar(64), toId varchar(64), content text, time "
                "REAL, state INTEGER NOT NULL DEFAULT 0, syncId INTEGER NOT NULL DEFAULT 0, isRead INTEGER "
                "DEFAULT 0, isSender INTEGER DEFAULT 0, recall BOOLEAN NOT NULL DEFAULT 0, sendMsgId INTEGER "
                "DEFAULT 0 );"
                "CREATE TABLE IMGroup( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, groupId varchar(64), name "
                "varchar(128), isSaved tinyint(1), state INTEGER NOT NULL DEFAULT 0, avatar text);"
                "CREATE TABLE IMGroupMember( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, groupId INTEGER NOT "
                "NULL, userId varchar(64), nickName varchar(64), isOwner tinyint(1) DEFAULT 0, joinState int NOT "
                "NULL DEFAULT 0);"
                "CREATE TABLE IMConversation( id INTEGER PRIMARY KEY AUTOINCREMENT DEFAULT 0, peerId varchar(128) "
                "NOT NULL, content text, draft TEXT, lastMsgTime REAL, type INTEGER DEFAULT 0, unreadCount INTEGER "
                "DEFAULT 0, isShield INTEGER DEFAULT 0, onTopTime REAL DEFAULT 0, hasUnreadNotice INTEGER DEFAULT "
                "0, state INTEGER DEFAULT 0);"
                "INSERT INTO IMMessage (messageId, content) VALUES ('m1', 'kept');"));
        });
    }

    const QString freshFolder = QBTest::makeTempDir(QStringLiteral("fresh"));
    QBDatabaseHelper fresh(freshFolder);
    // Opened before firstLog exists. Otherwise the "creating table" lines of these fresh databases
    // would land in the log that is meant to describe the migrated files.
    auto freshAccount = fresh.databaseWithAccount(QStringLiteral("a"), QDir(freshFolder).filePath(QStringLiteral("a")));

    MigrationLog firstLog;
    {
        QBDatabaseHelper migrated(folder);
        auto account = migrated.databaseWithAccount(QStringLiteral("old@example.com"), accountFolder);
        // The old global file had just Account, so the other three tables are not in it before
        // this open. The maps compare names and types; defaults and column order play no part.
        for (const char* table : {"Account", "AppConfig", "MailContent", "FileBase"}) {
            EXPECT_EQ(columns(*migrated.dbQueue(), QString::fromLatin1(table)),
                      columns(*fresh.dbQueue(), QString::fromLatin1(table)))
                << table;
        }
        for (const char* table : {"IMMessage", "IMGroup", "IMGroupMember", "IMGroupChange", "IMConversation",
                                  "AccountConfig", "EnterpriseBranch", "EnterpriseBranchEmployeesInfo",
                                  "VCTSearch"}) {
            EXPECT_EQ(columns(*account->dbQueue(), QString::fromLatin1(table)),
                      columns(*freshAccount->dbQueue(), QString::fromLatin1(table)))
                << table;
        }
        // The old Contact table only gains the two company columns; nothing is rewritten.
        const auto contact = columns(*account->dbQueue(), QStringLiteral("Contact"));
        // The keys are lower case because columns() lowers them. Contact is not compared with the
        // fresh table, since its old shape keeps fewer columns.
        EXPECT_TRUE(contact.contains(QStringLiteral("enterprisecompany")));
        EXPECT_TRUE(contact.contains(QStringLiteral("enterprisedepartment")));
        account->dbQueue()->inDatabase([](QBDatabase& db) {
            QBResultSet rows = db.executeQuery(QStringLiteral("SELECT content FROM IMMessage WHERE messageId = 'm1'"));
            ASSERT_TRUE(rows.next());
            EXPECT_EQ(rows.stringForColumn(QStringLiteral("content")), QStringLiteral("kept"));
        });
        migrated.dbQueue()->inDatabase([](QBDatabase& db) {
            QBResultSet rows = db.executeQuery(QStringLiteral("SELECT signature FROM Account"));
            ASSERT_TRUE(rows.next());
            EXPECT_EQ(rows.stringForColumn(QStringLiteral("signature")), QStringLiteral("发自羽函"));
        });
    }
    // Copied before the second open, because firstLog stays registered until the test ends and
    // would collect those lines too.
    const std::string first = firstLog.text();
    // A sample of the steps, matched with case as logged: new columns on tables that existed, and
    // two tables the old account file lacked.
    for (const char* added : {"adding column Account.service", "adding column Account.permission",
                              "adding column IMMessage.chat_key", "adding column IMMessage.quoteMessage",
                              "adding column IMGroup.banStatus", "adding column IMGroupMember.isBan",
                              "adding column Contact.enterpriseCompany", "creating table VCTSearch",
                              "creating table IMGroupChange"}) {
        EXPECT_NE(first.find(added), std::string::npos) << added;
    }

    MigrationLog secondLog;
    {
        QBDatabaseHelper reopened(folder);
        // The returned database is dropped at once; the open itself is what should log no further
        // step.
        reopened.databaseWithAccount(QStringLiteral("old@example.com"), accountFolder);
    }
    EXPECT_EQ(secondLog.text().find("adding column"), std::string::npos) << secondLog.text();
    EXPECT_EQ(secondLog.text().find("creating table"), std::string::npos) << secondLog.text();
}

TEST(QBSchemaTest, DefaultSignatureAppliesToRowsWrittenWithoutOne) {
    QBDatabaseHelper helper(QBTest::makeTempDir(QStringLiteral("signature")));
    helper.dbQueue()->inDatabase([](QBDatabase& db) {
        // Naming just email leaves the signature to the default in the freshly created table, the
        // counterpart of the migrated row above.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO Account (email) VALUES (?)"), {QStringLiteral("x@y.com")}));
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT signature FROM Account"));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.stringForColumn(QStringLiteral("signature")), QStringLiteral("发自羽函"));
    });
}

TEST(QBSchemaTest, TwoThreadsAskingForOneAccountShareOneDatabase) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("registry"));
    QBDatabaseHelper helper(folder);
    // Each thread writes its own pointer, and both are read after the two wait() calls, so no lock
    // is needed here. A QThread must also have finished before its unique_ptr deletes it.
    std::shared_ptr<QBAccountDatabase> first;
    std::shared_ptr<QBAccountDatabase> second;
    const QString accountFolder = QDir(folder).filePath(QStringLiteral("shared"));
    std::unique_ptr<QThread> a(QThread::create([&] { first = helper.databaseWithAccount(QStringLiteral("s@x.com"), accountFolder); }));
    std::unique_ptr<QThread> b(QThread::create([&] { second = helper.databaseWithAccount(QStringLiteral("s@x.com"), accountFolder); }));
    a->start();
    b->start();
    a->wait();
    b->wait();
    // Rules out two null pointers, which would also compare equal below. Equal shared pointers
    // mean one object, not two with the same content.
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_NE(helper.databaseWithAccount(QStringLiteral("other@x.com"), QDir(folder).filePath(QStringLiteral("o"))), first);
}

TEST(QBSchemaTest, AnUnopenableAccountDatabaseReportsWhy) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("unopenable-account"));
    QBDatabaseHelper helper(folder);
    // A folder where the database file should be makes the open fail.
    const QString accountFolder = QDir(folder).filePath(QStringLiteral("blocked"));
    QDir().mkpath(QDir(accountFolder).filePath(QStringLiteral("qbaccount.db")));
    auto account = helper.databaseWithAccount(QStringLiteral("b@x.com"), accountFolder);
    // A failed open still gives an account object. The failure shows as a null queue plus an open
    // error, and backup() then returns false and fills the caller's error.
    EXPECT_EQ(account->dbQueue(), nullptr);
    EXPECT_FALSE(account->openError().isNull());
    QBError error;
    EXPECT_FALSE(account->backup(&error));
    EXPECT_FALSE(error.isNull());
}

}  // namespace
