/*
 * Drives a SQLite queue through real files in temporary folders: work goes in as blocks that get
 * the connection, and results are read back through the same queue or through a second one on the
 * same file. The second connection matters where the question is what has been committed, and the
 * size of the main file shows when the write-ahead log has been copied into it. Later tests cover
 * the bulk path, where one prepared statement runs over many rows and must store the same as
 * ordinary bound writes. Blocks must not call back into their own queue, which the last test pins
 * down as fatal.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <atomic>

#include "storage/QBBulkRows.h"
#include "storage/QBBulkStatement.h"
#include "storage/QBDatabaseQueue.h"
#include "support/QBTestSupport.h"

namespace {

// The result is null when the file cannot be opened, so each caller asserts it before the first
// block.
std::shared_ptr<QBDatabaseQueue> openFresh(const QString& name) {
    const QString dir = QBTest::makeTempDir(name);
    return QBDatabaseQueue::open(QDir(dir).filePath(QStringLiteral("test.db")));
}

TEST(QBDatabaseQueueTest, BoundValuesOfEveryKindReadBackByColumnName) {
    auto queue = openFresh(QStringLiteral("values"));
    ASSERT_TRUE(queue);
    queue->inDatabase([](QBDatabase& db) {
        ASSERT_TRUE(
            db.executeUpdate(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                            "txt TEXT, num INTEGER, big INTEGER, "
                                            "real REAL, flag INTEGER, blob BLOB, absent TEXT)")));
        // Quotes, a statement end and text outside ASCII: spliced into the SQL this would break
        // the insert, while as a bound value it is only data.
        const QString hostile = QStringLiteral("Robert'); DROP TABLE T;-- 张三 \"x\"");
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a detour
        // through a double would bring back ...992. The byte array states its length of 3 because
        // its middle byte is zero and would otherwise end it after one.
        ASSERT_TRUE(db.executeUpdate(
            QStringLiteral(
                "INSERT INTO T (txt, num, big, real, flag, blob, absent) VALUES (?,?,?,?,?,?,?)"),
            {hostile, 42, qint64(9007199254740993), 1.25, true, QByteArray("a\0b", 3),
             QVariant()}));
        EXPECT_EQ(db.lastInsertRowId(), 1);
        // Binding the same text in the WHERE clause finds the row only if both bindings encode it
        // alike.
        QBResultSet rows =
            db.executeQuery(QStringLiteral("SELECT * FROM T WHERE txt = ?"), {hostile});
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.stringForColumn(QStringLiteral("txt")), hostile);
        EXPECT_EQ(rows.intForColumn(QStringLiteral("NUM")), 42);  // names ignore case
        EXPECT_EQ(rows.longLongForColumn(QStringLiteral("big")), qint64(9007199254740993));
        EXPECT_DOUBLE_EQ(rows.doubleForColumn(QStringLiteral("real")), 1.25);
        EXPECT_TRUE(rows.boolForColumn(QStringLiteral("flag")));
        EXPECT_EQ(rows.dataForColumn(QStringLiteral("blob")), QByteArray("a\0b", 3));
        EXPECT_TRUE(rows.columnIsNull(QStringLiteral("absent")));
        EXPECT_TRUE(rows.stringForColumn(QStringLiteral("absent")).isNull());
        // An unknown column reads as a null string, just as a stored NULL does, so the value alone
        // does not tell the two apart.
        EXPECT_TRUE(rows.stringForColumn(QStringLiteral("no_such_column")).isNull());
        EXPECT_FALSE(rows.next());
        // The table was created as "T"; looking it up as "t" shows that table names ignore case
        // too.
        EXPECT_TRUE(db.tableExists(QStringLiteral("t")));
        EXPECT_TRUE(db.columnExists(QStringLiteral("REAL"), QStringLiteral("T")));
        EXPECT_FALSE(db.columnExists(QStringLiteral("missing"), QStringLiteral("T")));
        EXPECT_FALSE(db.tableExists(QStringLiteral("nope")));
    });
}

TEST(QBDatabaseQueueTest, NullTextsAndBytesBindAsNullAndEmptyOnesStayEmpty) {
    auto queue = openFresh(QStringLiteral("nulls"));
    ASSERT_TRUE(queue);
    queue->inDatabase([](QBDatabase& db) {
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE TABLE T (txt TEXT, blob BLOB)")));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO T (txt, blob) VALUES (?,?)"),
                                     {QString(), QByteArray()}));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO T (txt, blob) VALUES (?,?)"),
                                     {QStringLiteral(""), QByteArray("")}));
        // Ordering by rowid gives the rows as inserted: the null pair first, then the empty pair.
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT * FROM T ORDER BY rowid"));
        ASSERT_TRUE(rows.next());
        EXPECT_TRUE(rows.columnIsNull(QStringLiteral("txt")));
        EXPECT_TRUE(rows.columnIsNull(QStringLiteral("blob")));
        EXPECT_TRUE(rows.stringForColumn(QStringLiteral("txt")).isNull());
        EXPECT_TRUE(rows.dataForColumn(QStringLiteral("blob")).isNull());
        ASSERT_TRUE(rows.next());
        EXPECT_FALSE(rows.columnIsNull(QStringLiteral("txt")));
        EXPECT_FALSE(rows.columnIsNull(QStringLiteral("blob")));
        const QString text = rows.stringForColumn(QStringLiteral("txt"));
        // isEmpty() is true for a null string as well, so the isNull() half is what separates an
        // empty text from NULL.
        EXPECT_TRUE(text.isEmpty() && !text.isNull());
        const QByteArray bytes = rows.dataForColumn(QStringLiteral("blob"));
        EXPECT_TRUE(bytes.isEmpty() && !bytes.isNull());
        EXPECT_FALSE(rows.next());
    });
}

TEST(QBDatabaseQueueTest, WrongValueCountAndBadSqlFailWithoutEffect) {
    auto queue = openFresh(QStringLiteral("errors"));
    ASSERT_TRUE(queue);
    queue->inDatabase([](QBDatabase& db) {
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE TABLE T (a TEXT)")));
        // One value too few, then one too many. SQLite reads a parameter left unbound as NULL, so
        // the first insert would go through if the values were not counted before it ran.
        EXPECT_FALSE(db.executeUpdate(QStringLiteral("INSERT INTO T (a) VALUES (?)"), {}));
        EXPECT_FALSE(db.executeUpdate(QStringLiteral("INSERT INTO T (a) VALUES (?)"), {1, 2}));
        EXPECT_FALSE(db.executeUpdate(QStringLiteral("INSERT INTO Nowhere VALUES (1)")));
        // A query that cannot be prepared still returns a result set, and isValid() is how a
        // caller learns of the failure.
        EXPECT_FALSE(db.executeQuery(QStringLiteral("SELECT FROM")).isValid());
        // Still no rows, so the refused inserts left nothing behind.
        QBResultSet count = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM T"));
        ASSERT_TRUE(count.next());
        EXPECT_EQ(count.intForColumn(QStringLiteral("n")), 0);
    });
}

TEST(QBDatabaseQueueTest, NestedQueriesOfTheSameTextDoNotShareAStatement) {
    auto queue = openFresh(QStringLiteral("nested"));
    ASSERT_TRUE(queue);
    queue->inDatabase([](QBDatabase& db) {
        db.executeUpdate(QStringLiteral("CREATE TABLE T (a INTEGER)"));
        for (int i = 0; i < 3; ++i) {
            db.executeUpdate(QStringLiteral("INSERT INTO T (a) VALUES (?)"), {i});
        }
        // Both loops must use this very text, as that is what could lead them to one cached
        // statement. Sharing it, the inner loop would move or reset the outer one's cursor; kept
        // apart, 3 outer rows times 3 inner rows make 9 pairs.
        const QString sql = QStringLiteral("SELECT a FROM T ORDER BY a");
        int pairs = 0;
        QBResultSet outer = db.executeQuery(sql);
        while (outer.next()) {
            QBResultSet inner = db.executeQuery(sql);
            while (inner.next()) {
                ++pairs;
            }
        }
        EXPECT_EQ(pairs, 9);
        // The cached statement is usable again afterwards.
        QBResultSet again = db.executeQuery(sql);
        // Reading 0, the lowest value, shows the statement starts from its first row and not from
        // where an earlier use stopped.
        ASSERT_TRUE(again.next());
        EXPECT_EQ(again.intForColumn(QStringLiteral("a")), 0);
    });
}

TEST(QBDatabaseQueueTest, TransactionsCommitOrRollBackWhole) {
    auto queue = openFresh(QStringLiteral("tx"));
    ASSERT_TRUE(queue);
    queue->inDatabase(
        [](QBDatabase& db) { db.executeUpdate(QStringLiteral("CREATE TABLE T (a INTEGER)")); });
    // Leaving the flag alone means commit, and the result is true once that has worked.
    EXPECT_TRUE(queue->inTransaction([](QBDatabase& db, bool&) {
        db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (1)"));
    }));
    // The insert itself succeeds here; false tells that the block asked for a rollback, so a
    // caller cannot take it for an SQL error alone.
    EXPECT_FALSE(queue->inTransaction([](QBDatabase& db, bool& rollback) {
        db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (2)"));
        rollback = true;
    }));
    int count = 0;
    queue->inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM T"));
        rows.next();
        count = rows.intForColumn(QStringLiteral("n"));
    });
    // Only the row with 1 remains; the one with 2 went with its transaction.
    EXPECT_EQ(count, 1);
}

// Counts the rows of T as this queue's connection sees them, uncommitted ones of its own included.
// The count starts at -1 so that a failed read is not mistaken for an empty table. It enters the
// queue itself, so it must be called outside that queue's blocks.
int rowsIn(QBDatabaseQueue& queue) {
    int count = -1;
    queue.inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM T"));
        if (rows.next()) {
            count = rows.intForColumn(QStringLiteral("n"));
        }
    });
    return count;
}

TEST(QBDatabaseQueueTest, GroupedWritesCommitTogetherAndNestTransactionsAsSavepoints) {
    auto queue = openFresh(QStringLiteral("grouped"));
    ASSERT_TRUE(queue);
    queue->inDatabase(
        [](QBDatabase& db) { db.executeUpdate(QStringLiteral("CREATE TABLE T (a INTEGER)")); });
    // Another connection to the file sees only what is committed.
    auto reader = QBDatabaseQueue::open(queue->path());
    ASSERT_TRUE(reader);

    // Two begins open one group at depth two, so it takes two ends before anything is committed.
    queue->beginGroupedWrites();
    queue->beginGroupedWrites();
    queue->inDatabase(
        [](QBDatabase& db) { db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (1)")); });
    // SQLite refuses a BEGIN inside an open transaction, so within the group this has to become a
    // savepoint; its true result does not yet mean the row is on disk for others.
    EXPECT_TRUE(queue->inTransaction([](QBDatabase& db, bool&) {
        db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (2)"));
    }));
    // The rollback goes back to this block's savepoint only: row 3 is lost, while rows 1 and 2
    // stay in the group.
    EXPECT_FALSE(queue->inTransaction([](QBDatabase& db, bool& rollback) {
        db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (3)"));
        rollback = true;
    }));
    // The writing connection sees its own uncommitted rows, here 1 and 2, while the reader below
    // still counts none.
    EXPECT_EQ(rowsIn(*queue), 2);
    EXPECT_TRUE(queue->endGroupedWrites());
    EXPECT_EQ(rowsIn(*reader), 0) << "an inner end commits nothing";
    EXPECT_TRUE(queue->endGroupedWrites());
    EXPECT_EQ(rowsIn(*reader), 2);

    // Outside a group, a transaction is its own again.
    EXPECT_TRUE(queue->inTransaction([](QBDatabase& db, bool&) {
        db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (4)"));
    }));
    // The two rows of the group plus this one, visible to the reader without any further end.
    EXPECT_EQ(rowsIn(*reader), 3);
}

TEST(QBDatabaseQueueTest, GroupedWritesRolledBackInBetweenReportFailure) {
    auto queue = openFresh(QStringLiteral("grouped-lost"));
    ASSERT_TRUE(queue);
    queue->inDatabase(
        [](QBDatabase& db) { db.executeUpdate(QStringLiteral("CREATE TABLE T (a INTEGER)")); });
    queue->beginGroupedWrites();
    queue->inDatabase([](QBDatabase& db) {
        db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (1)"));
        // As SQLite does by itself after some errors (a full disk, for one).
        db.executeStatements(QStringLiteral("ROLLBACK"));
    });
    // The group's transaction is already gone, so there is nothing left to commit. The end must
    // report this, or the caller would take the lost row for stored.
    EXPECT_FALSE(queue->endGroupedWrites());
    EXPECT_EQ(rowsIn(*queue), 0);
}

TEST(QBDatabaseQueueTest, BlocksFromManyThreadsNeverInterleave) {
    auto queue = openFresh(QStringLiteral("threads"));
    ASSERT_TRUE(queue);
    queue->inDatabase(
        [](QBDatabase& db) { db.executeUpdate(QStringLiteral("CREATE TABLE T (a INTEGER)")); });
    // Counts the blocks running at this moment. It is atomic so that an overlap is noticed
    // reliably even if the queue failed to keep the blocks apart.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        // The threads use the test's locals by reference, so they have to be waited for before the
        // test returns.
        threads.emplace_back(QThread::create([&] {
            for (int i = 0; i < 50; ++i) {
                queue->inDatabase([&](QBDatabase& db) {
                    // fetch_add returns the count from before the addition: 0 when this block is
                    // alone, 1 or more when another is still between here and the fetch_sub.
                    if (inside.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (?)"), {i});
                    inside.fetch_sub(1);
                });
            }
        }));
        threads.back()->start();
    }
    // Waiting also makes sure that all inserts are done before the rows are counted.
    for (auto& thread : threads) {
        thread->wait();
    }
    EXPECT_FALSE(overlapped);
    int count = 0;
    queue->inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM T"));
        rows.next();
        count = rows.intForColumn(QStringLiteral("n"));
    });
    // 4 threads times 50 inserts; fewer would mean that some writes failed or were lost.
    EXPECT_EQ(count, 200);
}

TEST(QBDatabaseQueueTest, BackupHoldsTheLastCommittedRows) {
    const QString dir = QBTest::makeTempDir(QStringLiteral("backup"));
    auto queue = QBDatabaseQueue::open(QDir(dir).filePath(QStringLiteral("qbaccount.db")));
    ASSERT_TRUE(queue);
    // The table and its 100 rows are committed together, so the backup has to find both.
    queue->inTransaction([](QBDatabase& db, bool&) {
        db.executeUpdate(QStringLiteral("CREATE TABLE T (a INTEGER)"));
        for (int i = 0; i < 100; ++i) {
            db.executeUpdate(QStringLiteral("INSERT INTO T VALUES (?)"), {i});
        }
    });
    // In WAL mode these rows are still only in the -wal file.
    EXPECT_TRUE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("qbaccount.db-wal"))));
    const QString backupPath = QDir(dir).filePath(QStringLiteral("backup.db"));
    QBError error;
    // The source stays open while it is backed up. A plain copy of the main file would miss the
    // rows still in the log, so the backup must read through the database.
    ASSERT_TRUE(queue->backupTo(backupPath, &error)) << error.text().toStdString();
    auto copy = QBDatabaseQueue::open(backupPath);
    ASSERT_TRUE(copy);
    int count = 0;
    copy->inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM T"));
        rows.next();
        count = rows.intForColumn(QStringLiteral("n"));
    });
    EXPECT_EQ(count, 100);
    // The first backup now lies at this path, and the call fails rather than replace it.
    EXPECT_FALSE(queue->backupTo(backupPath, &error));  // never overwrites
}

// Commits of rows of 16 KiB, each its own transaction: about four pages of the log each.
void writeRows(QBDatabaseQueue& queue, int rows) {
    const QByteArray blob(16 * 1024, 'x');
    for (int i = 0; i < rows; ++i) {
        // A failed assertion leaves only this helper, not the test that called it, so the caller
        // goes on with fewer rows.
        ASSERT_TRUE(queue.inTransaction([&](QBDatabase& db, bool&) {
            db.executeUpdate(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {blob});
        }));
    }
}

// Measures the main file alone, without the -wal file beside it. Commits go to the log first, so
// growth here means that pages were copied over. A new QFileInfo for each call avoids a remembered
// size.
qint64 fileSize(const QBDatabaseQueue& queue) {
    return QFileInfo(queue.path()).size();
}

TEST(QBDatabaseQueueTest, ALongLogIsCopiedIntoTheFileInTheBackground) {
    auto queue = openFresh(QStringLiteral("checkpoint"));
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->inTransaction(
        [](QBDatabase& db, bool&) { db.executeUpdate(QStringLiteral("CREATE TABLE t (v)")); }));
    // Taken after the table is created, so that later growth comes from the rows.
    const qint64 before = fileSize(*queue);
    // Well past the log's 1,000 pages (4 KiB each). The copy asked for when the log passed them
    // takes at least those pages into the file, however many rows went in while it ran; the
    // rest waits for the next long log.
    writeRows(*queue, 400);
    // The copy runs in the background, so its effect has to be polled for. The limit of 3 MiB lies
    // under the 1,000 pages of 4 KiB, about 3.9 MiB, that the copy is sure to bring in, and well
    // under the 6.25 MiB of 400 rows.
    EXPECT_TRUE(QBTest::waitUntil([&] { return fileSize(*queue) > before + 3 * 1024 * 1024; }))
        << fileSize(*queue);
    // The rows read back whole while the log is copied.
    queue->inDatabase([](QBDatabase& db) {
        // This counts log and main file together, so all 400 rows must show wherever each one's
        // pages now lie.
        QBResultSet row = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM t"));
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.longLongForColumn("n"), 400);
    });
}

TEST(QBDatabaseQueueTest, BulkWritesHoldCheckpointsUntilTheLastEnds) {
    auto queue = openFresh(QStringLiteral("bulk"));
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->inTransaction(
        [](QBDatabase& db, bool&) { db.executeUpdate(QStringLiteral("CREATE TABLE t (v)")); }));
    const qint64 before = fileSize(*queue);
    {
        // Each guard holds checkpoints back for as long as it lives, and the holds are counted, so
        // one writer's end does not cancel another's.
        const QBDatabaseQueue::BulkWrites outer(queue);
        {
            const QBDatabaseQueue::BulkWrites inner(queue);
            // The inner guard ends right after these rows; if that released the hold altogether,
            // the next 200 commits could start a copy and the size check would fail.
            writeRows(*queue, 200);
        }
        // The outer writer is still at work: nothing was asked to copy the log.
        writeRows(*queue, 200);
        // By now 400 rows are logged, some 1,600 pages at four each and so past the 1,000 that
        // start a copy outside a bulk write. The unchanged size shows the hold at work.
        EXPECT_EQ(fileSize(*queue), before);
    }
    // The last end lets the long log be copied.
    EXPECT_TRUE(QBTest::waitUntil([&] { return fileSize(*queue) > before + 4 * 1024 * 1024; }))
        << fileSize(*queue);
    queue->endBulkWrites();  // an unpaired end changes nothing
    // An explicit checkpoint still succeeds after the surplus end.
    EXPECT_TRUE(queue->checkpoint());
    const QBDatabaseQueue::BulkWrites none(nullptr);  // no database: nothing to do
}

TEST(QBDatabaseQueueTest, BulkStatementRunsManyRowsAndReportsFailures) {
    auto queue = openFresh(QStringLiteral("bulk-stmt"));
    ASSERT_TRUE(queue);
    ASSERT_TRUE(queue->inTransaction([](QBDatabase& db, bool&) {
        db.executeUpdate(QStringLiteral(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, n INTEGER)"));
    }));
    queue->inDatabase([](QBDatabase& db) {
        // The table does not exist, so preparing fails. Binding and running must then return
        // false, so that a caller who skips isValid() still learns of it.
        QBBulkStatement broken(db, QStringLiteral("INSERT INTO missing VALUES (?)"));
        EXPECT_FALSE(broken.isValid());
        EXPECT_FALSE(broken.bindText(1, QStringLiteral("x")));
        EXPECT_FALSE(broken.run());

        // RETURNING gives the id for a new row and for an updated one alike. The last insert id
        // would not do, as SQLite leaves it unchanged when the conflict turns the insert into an
        // update.
        QBBulkStatement upsert(
            db, QStringLiteral("INSERT INTO t (name, n) VALUES (?, ?) ON CONFLICT(name) "
                               "DO UPDATE SET n = excluded.n RETURNING id"));
        ASSERT_TRUE(upsert.isValid());
        const QString names[] = {QStringLiteral("张三"), QStringLiteral("b"),
                                 QStringLiteral("张三")};
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i) {
            // Set back to 0 for each row, so that a run which wrote no id cannot pass with the one
            // before.
            qint64 id = 0;
            ASSERT_TRUE(upsert.bindText(1, names[i]));
            // Parameters are numbered from 1, as in SQLite, so 2 is n.
            ASSERT_TRUE(upsert.bind(2, QVariant(i)));
            ASSERT_TRUE(upsert.run(&id));
            ids.append(id);
        }
        // The first name gets row 1 and "b" row 2; the third run meets the first name again,
        // updates its n from 0 to 2 and returns 1.
        EXPECT_EQ(ids, (QList<qint64>{1, 2, 1}));  // the known name keeps its row
        // A constraint failure is reported, and the statement is ready for the next row.
        ASSERT_TRUE(upsert.bindText(1, QString()));
        EXPECT_FALSE(upsert.run());
        // Only the name is bound anew. SQLite keeps bindings from run to run, so n is still the 2
        // of the loop's last round, which is why "c2" is expected below.
        ASSERT_TRUE(upsert.bindText(1, QStringLiteral("c")));
        EXPECT_TRUE(upsert.run());

        QBResultSet rows = db.executeQuery(QStringLiteral("SELECT name, n FROM t ORDER BY id"));
        QStringList seen;
        while (rows.next()) {
            seen.append(rows.stringForColumn("name") + QString::number(rows.intForColumn("n")));
        }
        EXPECT_EQ(seen, (QStringList{QStringLiteral("张三2"), QStringLiteral("b1"),
                                     QStringLiteral("c2")}));
    });
}

// Rows made ready ahead of a bulk write must store exactly what the ordinary bound write
// stores: the same type and the same value, NULL for null texts, for every kind of value.
TEST(QBDatabaseQueueTest, PreparedRowsStoreWhatBoundValuesStore) {
    auto queue = openFresh(QStringLiteral("prepared"));
    ASSERT_TRUE(queue);
    const QVariantList values = {
        QStringLiteral("Robert'); DROP TABLE t;-- 张三 \"x\""),
        QString(),
        QStringLiteral(""),
        QString::fromUtf8("emoji \xF0\x9F\x98\x80 and ß"),
        QString(5000, QLatin1Char('w')),  // outgrows the first buffer
        QVariant(),
        42,
        qint64(9007199254740993),
        -1.25,
        true,
        QByteArray("a\0b", 3),
        QByteArray(),
        QVariant(QStringList{QStringLiteral("converted")}),
    };
    queue->inDatabase([&](QBDatabase& db) {
        // The column v has no declared type, so SQLite stores each value as it was bound; a TEXT
        // or INTEGER column could convert values and hide a difference between the two ways.
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE TABLE t (way TEXT, v)")));
        for (const QVariant& value : values) {
            ASSERT_TRUE(
                db.executeUpdate(QStringLiteral("INSERT INTO t VALUES ('bound', ?)"), {value}));
        }
        QBBulkStatement insert(db, QStringLiteral("INSERT INTO t VALUES ('prepared', ?)"));
        // In two batches, as a bulk write makes them.
        for (int half = 0; half < 2; ++half) {
            // With one value to a row, each addValue() below makes a row of its own.
            QBBulkRows rows(1);
            for (qsizetype i = half; i < values.size(); i += 2) {
                rows.addValue(values.at(i));
            }
            for (qsizetype row = 0; row < rows.rowCount(); ++row) {
                ASSERT_TRUE(insert.runRow(rows, row));
            }
        }
        // Turns each stored value into its type and its SQL literal, such as "integer:42" or
        // "blob:X'610062'". NULL and an empty text thus stay apart, as "null:NULL" and "text:''".
        const auto stored = [&](const QString& way) {
            QStringList seen;
            QBResultSet read = db.executeQuery(
                QStringLiteral("SELECT typeof(v) || ':' || quote(v) AS s FROM t WHERE way = ?"),
                {way});
            while (read.next()) {
                seen.append(read.stringForColumn("s"));
            }
            // The batches insert in another order than the bound loop, so both lists are sorted
            // before they are compared.
            seen.sort();
            return seen;
        };
        const QStringList bound = stored(QStringLiteral("bound"));
        // Without this check, two lists that were both empty or short in the same way would pass
        // as equal.
        EXPECT_EQ(bound.size(), values.size());
        EXPECT_EQ(stored(QStringLiteral("prepared")), bound);
    });
}

TEST(QBDatabaseQueueTest, UnopenableFileReportsAnError) {
    QBError error;
    const QString dir = QBTest::makeTempDir(QStringLiteral("unopenable"));
    // The folder exists but cannot be opened as a database file, so open() returns null and fills
    // in the error it was given.
    EXPECT_EQ(QBDatabaseQueue::open(dir, &error), nullptr);  // a folder is no database
    EXPECT_EQ(error.domain(), QBDatabaseQueue::kErrorDomain);
    EXPECT_FALSE(error.text().isEmpty());
}

TEST(QBDatabaseQueueTest, FullTextSearchIsAvailable) {
    // Asked of the class without any open queue, so callers can find out before they create a
    // search table.
    EXPECT_TRUE(QBDatabaseQueue::hasFullTextSearch());
}

TEST(QBDatabaseQueueDeathTest, ABlockCallingItsOwnQueueIsFatal) {
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, which matters once threads may exist. The child therefore opens its own queue before
    // it reaches the fatal call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto queue = openFresh(QStringLiteral("reentry"));
    ASSERT_TRUE(queue);
    // The inner call would wait for the outer block, which cannot end before the inner call
    // returns, so the process is stopped instead of hanging. The empty pattern accepts any
    // message: only the death counts.
    EXPECT_DEATH(queue->inDatabase([&](QBDatabase&) { queue->inDatabase([](QBDatabase&) {}); }),
                 "");
}

}  // namespace
