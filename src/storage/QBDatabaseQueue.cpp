#include "storage/QBDatabaseQueue.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include "foundation/QBLog.h"

namespace {
constexpr int kBusyTimeoutMs = 5000;
// SQLite's own default.
constexpr int kAutoCheckpointPages = 1000;

// Holds the queue for one block and notes the owning thread, so a block that calls back into
// its own queue is caught instead of deadlocking.
class QueueGuard {
public:
    QueueGuard(std::mutex& mutex, std::atomic<std::thread::id>& owner)
        : m_lock(mutex), m_owner(owner) {
        m_owner = std::this_thread::get_id();
    }
    ~QueueGuard() { m_owner = std::thread::id(); }

private:
    std::unique_lock<std::mutex> m_lock;
    std::atomic<std::thread::id>& m_owner;
};
}  // namespace

std::shared_ptr<QBDatabaseQueue> QBDatabaseQueue::open(const QString& path, QBError* error) {
    // SQLite's allocation statistics take a global lock on every malloc and free, which
    // nothing here reads. The setting only takes before the library initialises, hence the
    // first open.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    Q_UNUSED(configured);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(
        path.toUtf8().constData(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("out of memory");
        QB_LOG_ERROR("db", "cannot open {}: {}", path, message);
        if (error) {
            *error =
                QBError(kErrorDomain, rc, QStringLiteral("Cannot open %1: %2").arg(path, message));
        }
        sqlite3_close(handle);
        return nullptr;
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    sqlite3_exec(handle, "pragma journal_mode=WAL; pragma synchronous=NORMAL;", nullptr, nullptr,
                 nullptr);
    return std::shared_ptr<QBDatabaseQueue>(new QBDatabaseQueue(path, handle));
}

QBDatabaseQueue::QBDatabaseQueue(QString path, sqlite3* handle)
    : m_path(std::move(path)), m_handle(handle), m_database(std::make_unique<QBDatabase>(handle)) {
    // The commit hook replaces SQLite's own checkpoints after commits.
    sqlite3_wal_hook(m_handle, &QBDatabaseQueue::walCommitted, this);
    m_checkpointThread = std::thread([this] { runCheckpoints(); });
}

QBDatabaseQueue::~QBDatabaseQueue() {
    {
        std::lock_guard lock(m_checkpointMutex);
        m_stopping = true;
    }
    m_checkpointWanted.notify_all();
    m_checkpointThread.join();
    // The last owner may be another thread than the last user: taking the lock orders the
    // teardown after every block that ran on the connection.
    std::lock_guard lock(m_mutex);
    sqlite3_wal_hook(m_handle, nullptr, nullptr);
    m_database.reset();
    sqlite3_close_v2(m_handle);
}

int QBDatabaseQueue::walCommitted(void* queue, sqlite3*, const char*, int pages) {
    auto* self = static_cast<QBDatabaseQueue*>(queue);
    self->m_walPages = pages;
    if (pages >= kAutoCheckpointPages && self->m_bulkWritersNow.load() == 0) {
        self->requestCheckpoint();
    }
    return SQLITE_OK;
}

void QBDatabaseQueue::requestCheckpoint() {
    {
        std::lock_guard lock(m_checkpointMutex);
        m_checkpointPending = true;
    }
    m_checkpointWanted.notify_one();
}

void QBDatabaseQueue::runCheckpoints() {
    sqlite3* connection = nullptr;
    while (true) {
        {
            std::unique_lock lock(m_checkpointMutex);
            m_checkpointWanted.wait(lock, [this] { return m_checkpointPending || m_stopping; });
            if (m_stopping) {
                break;
            }
            m_checkpointPending = false;
        }
        if (connection == nullptr) {
            // Opened on first use: most queues never grow a log this long.
            if (sqlite3_open_v2(m_path.toUtf8().constData(), &connection,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
                QB_LOG_WARN("db", "no checkpoint connection for {}: {}", m_path,
                            connection ? sqlite3_errmsg(connection) : "out of memory");
                sqlite3_close(connection);
                connection = nullptr;
                continue;
            }
            sqlite3_busy_timeout(connection, kBusyTimeoutMs);
            // This connection only copies the log; it never checkpoints on its own. A first
            // read opens the log (a connection that has read nothing has no log to copy).
            sqlite3_wal_autocheckpoint(connection, 0);
            sqlite3_exec(connection, "pragma journal_mode", nullptr, nullptr, nullptr);
        }
        // Passive: copies what no reader still needs and never holds up a writer.
        if (sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr) != SQLITE_OK) {
            QB_LOG_WARN("db", "background checkpoint of {} failed: {}", m_path,
                        sqlite3_errmsg(connection));
        }
    }
    sqlite3_close(connection);
}

void QBDatabaseQueue::enter() {
    if (m_owner.load() == std::this_thread::get_id()) {
        QB_LOG_ERROR("db", "a database block called back into its own queue ({})", m_path);
        std::abort();
    }
}

void QBDatabaseQueue::inDatabase(const std::function<void(QBDatabase&)>& block) {
    enter();
    QueueGuard guard(m_mutex, m_owner);
    block(*m_database);
}

bool QBDatabaseQueue::inTransaction(const std::function<void(QBDatabase&, bool& rollback)>& block) {
    enter();
    QueueGuard guard(m_mutex, m_owner);
    if (sqlite3_get_autocommit(m_handle) == 0) {
        // Inside a group of writes: all or nothing within it, committed with the group.
        if (!m_database->executeStatements(QStringLiteral("savepoint qb_nested"))) {
            return false;
        }
        bool rollback = false;
        block(*m_database, rollback);
        if (rollback) {
            m_database->executeStatements(
                QStringLiteral("rollback to qb_nested; release qb_nested"));
            return false;
        }
        return m_database->executeStatements(QStringLiteral("release qb_nested"));
    }
    if (!m_database->executeStatements(QStringLiteral("begin exclusive transaction"))) {
        return false;
    }
    bool rollback = false;
    block(*m_database, rollback);
    if (rollback) {
        m_database->executeStatements(QStringLiteral("rollback transaction"));
        return false;
    }
    if (!m_database->executeStatements(QStringLiteral("commit transaction"))) {
        m_database->executeStatements(QStringLiteral("rollback transaction"));
        return false;
    }
    return true;
}

void QBDatabaseQueue::beginBulkWrites() {
    enter();
    QueueGuard guard(m_mutex, m_owner);
    ++m_bulkWriters;
    m_bulkWritersNow = m_bulkWriters;
}

void QBDatabaseQueue::endBulkWrites() {
    enter();
    QueueGuard guard(m_mutex, m_owner);
    if (m_bulkWriters == 0 || --m_bulkWriters > 0) {
        return;
    }
    m_bulkWritersNow = 0;
    if (m_walPages.load() >= kAutoCheckpointPages) {
        requestCheckpoint();
    }
}

void QBDatabaseQueue::beginGroupedWrites() {
    enter();
    QueueGuard guard(m_mutex, m_owner);
    if (m_groupedWriters++ > 0) {
        return;
    }
    m_groupOpen = m_database->executeStatements(QStringLiteral("begin immediate transaction"));
    if (!m_groupOpen) {
        QB_LOG_WARN("db", "grouped writes on {} run one by one: {}", m_path,
                    m_database->lastErrorMessage());
    }
}

bool QBDatabaseQueue::endGroupedWrites() {
    enter();
    QueueGuard guard(m_mutex, m_owner);
    if (m_groupedWriters == 0 || --m_groupedWriters > 0) {
        return true;
    }
    if (!m_groupOpen) {
        return true;
    }
    m_groupOpen = false;
    if (sqlite3_get_autocommit(m_handle) != 0) {
        QB_LOG_ERROR("db", "grouped writes on {} were rolled back after an error", m_path);
        return false;
    }
    if (!m_database->executeStatements(QStringLiteral("commit transaction"))) {
        QB_LOG_ERROR("db", "grouped writes on {} could not be committed: {}", m_path,
                     m_database->lastErrorMessage());
        m_database->executeStatements(QStringLiteral("rollback transaction"));
        return false;
    }
    return true;
}

bool QBDatabaseQueue::checkpoint() {
    enter();
    QueueGuard guard(m_mutex, m_owner);
    const int rc =
        sqlite3_wal_checkpoint_v2(m_handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Busy: the queue's own thread is copying the log at this moment.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
        QB_LOG_WARN("db", "checkpoint of {} failed: {}", m_path, m_database->lastErrorMessage());
        return false;
    }
    return true;
}

bool QBDatabaseQueue::backupTo(const QString& destination, QBError* error) {
    auto fail = [&](const QString& text) {
        QB_LOG_ERROR("db", "backup of {} failed: {}", m_path, text);
        if (error) {
            *error = QBError(kErrorDomain, -1, text);
        }
        return false;
    };
    if (QFileInfo::exists(destination)) {
        return fail(QStringLiteral("%1 exists already").arg(destination));
    }
    sqlite3* target = nullptr;
    if (sqlite3_open_v2(destination.toUtf8().constData(), &target,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(target);
        return fail(QStringLiteral("cannot create %1").arg(destination));
    }
    enter();
    QueueGuard guard(m_mutex, m_owner);
    // The online backup reads through this connection, so the WAL's committed pages count.
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", m_handle, "main");
    int rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(target);
    if (backup) {
        sqlite3_backup_finish(backup);
    }
    const bool ok = rc == SQLITE_DONE;
    sqlite3_close(target);
    if (!ok) {
        QFile::remove(destination);
        return fail(QStringLiteral("copy failed (%1)").arg(rc));
    }
    return true;
}

bool QBDatabaseQueue::hasFullTextSearch() {
    return sqlite3_compileoption_used("ENABLE_FTS3") == 1 &&
           sqlite3_compileoption_used("ENABLE_FTS3_PARENTHESIS") == 1;
}
