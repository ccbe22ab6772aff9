#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/QBError.h"
#include "storage/QBDatabase.h"

struct sqlite3;

// The one way to a SQLite file: every block runs serially and synchronously on the caller's
// thread while the queue is held, so statements on one file never interleave. The file runs
// in WAL mode with synchronous=NORMAL. A block must not call back into the same queue.
//
// Copying the write-ahead log into the file (a checkpoint, with the only disk sync of a WAL
// database) never runs in a block: once the log holds about 1,000 pages after a commit, a
// thread of the queue's own copies it on a connection of its own, while writers go on. So a
// commit on the main thread never waits for the disk.
class QBDatabaseQueue {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.database");

    // Opens (creating when missing) the file; nullptr and an error when it cannot be opened.
    static std::shared_ptr<QBDatabaseQueue> open(const QString& path, QBError* error = nullptr);
    ~QBDatabaseQueue();
    QBDatabaseQueue(const QBDatabaseQueue&) = delete;
    QBDatabaseQueue& operator=(const QBDatabaseQueue&) = delete;

    const QString& path() const { return m_path; }

    void inDatabase(const std::function<void(QBDatabase&)>& block);
    // Runs the block inside "begin exclusive transaction"; commits unless the block sets
    // rollback. Returns whether the transaction committed.
    bool inTransaction(const std::function<void(QBDatabase&, bool& rollback)>& block);

    // Between these, commits leave their pages in the write-ahead log instead of copying them
    // into the file every few megabytes (for writes of a whole directory, where the repeated
    // copies cost a fifth of the time). Calls nest. After the last end the log is copied in the
    // background when it has grown, unless checkpoint() did so first.
    void beginBulkWrites();
    void endBulkWrites();
    // Copies the write-ahead log into the file now, as far as no reader needs it (or lets the
    // background copy that runs already do it).
    bool checkpoint();

    // Holds bulk-write mode for its lifetime.
    class BulkWrites {
    public:
        explicit BulkWrites(std::shared_ptr<QBDatabaseQueue> queue) : m_queue(std::move(queue)) {
            if (m_queue) {
                m_queue->beginBulkWrites();
            }
        }
        ~BulkWrites() {
            if (m_queue) {
                m_queue->endBulkWrites();
            }
        }
        BulkWrites(const BulkWrites&) = delete;
        BulkWrites& operator=(const BulkWrites&) = delete;

    private:
        std::shared_ptr<QBDatabaseQueue> m_queue;
    };

    // Between these, the blocks run on this queue (from any thread) share one transaction, and
    // inTransaction becomes a savepoint inside it: for bursts of small writes, where a commit
    // per statement costs more than the statement. Keep a group short; nothing in it is
    // durable before the end. Calls nest; the last end commits and returns whether everything
    // since the first begin was committed (false when the commit failed, or SQLite rolled the
    // transaction back after an error in between).
    void beginGroupedWrites();
    bool endGroupedWrites();

    // Copies the whole committed state (WAL included) into a new file at destination; fails
    // when that file exists already.
    bool backupTo(const QString& destination, QBError* error = nullptr);

    // FTS3 with the enhanced query syntax, which the search index needs.
    static bool hasFullTextSearch();

private:
    QBDatabaseQueue(QString path, sqlite3* handle);
    void enter();
    // Called by SQLite after each commit with the pages in the log.
    static int walCommitted(void* queue, sqlite3* handle, const char* database, int pages);
    void requestCheckpoint();
    void runCheckpoints();

    QString m_path;
    sqlite3* m_handle;
    std::unique_ptr<QBDatabase> m_database;
    std::mutex m_mutex;
    // The thread inside a block; read without the lock to catch a block calling back in.
    std::atomic<std::thread::id> m_owner;
    int m_bulkWriters = 0;
    int m_groupedWriters = 0;
    // The open group's transaction was begun (false when its begin failed).
    bool m_groupOpen = false;
    // Read by the commit hook, which runs inside a block.
    std::atomic<int> m_bulkWritersNow{0};
    std::atomic<int> m_walPages{0};

    // The background checkpoints.
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWanted;
    bool m_checkpointPending = false;
    bool m_stopping = false;
    std::thread m_checkpointThread;
};
