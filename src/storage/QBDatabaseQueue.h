#pragma once

#include <QString>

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

    // Copies the whole committed state (WAL included) into a new file at destination; fails
    // when that file exists already.
    bool backupTo(const QString& destination, QBError* error = nullptr);

    // FTS3 with the enhanced query syntax, which the search index needs.
    static bool hasFullTextSearch();

private:
    QBDatabaseQueue(QString path, sqlite3* handle);
    void enter();

    QString m_path;
    sqlite3* m_handle;
    std::unique_ptr<QBDatabase> m_database;
    std::mutex m_mutex;
    std::thread::id m_owner;
};
