#pragma once

#include <QString>

#include <memory>
#include <mutex>

#include "storage/QBAccountConfigTable.h"

class QBAccount;
class QBDatabaseQueue;

// An account's two last-sync time stamps (seconds), kept in its AccountConfig table as "%f"
// text and cached in memory. 0 means "never synced": a 0 is looked up in the table again on
// every read, so a stamp written by someone else is still found.
//
// Threads: called from the main thread and from background sync work; the cache and the table
// accessor are guarded by one lock, held across the table statement so a read never caches a
// value older than a concurrent write.
class QBIMAccountConfig {
public:
    static inline const QString kGroupSyncTimeKey = QStringLiteral("groupSyncTime");
    static inline const QString kConversationSyncTimeKey = QStringLiteral("conversationSyncTime");

    // The configuration on the account's own database (opened on first use).
    static std::shared_ptr<QBIMAccountConfig> initWithAccount(std::shared_ptr<QBAccount> account);
    // The same on a given database queue; a null queue reads 0 and writes nothing.
    QBIMAccountConfig(std::shared_ptr<QBAccount> account, std::shared_ptr<QBDatabaseQueue> queue);

    QBIMAccountConfig(const QBIMAccountConfig&) = delete;
    QBIMAccountConfig& operator=(const QBIMAccountConfig&) = delete;

    const std::shared_ptr<QBAccount>& account() const { return m_account; }
    std::shared_ptr<QBAccountConfigTable> db() const;
    void setDb(std::shared_ptr<QBAccountConfigTable> db);

    double groupSyncTime() const;
    void setGroupSyncTime(double groupSyncTime);
    double conversationSyncTime() const;
    void setConversationSyncTime(double conversationSyncTime);

private:
    double read(double& cache, const QString& key) const;
    void write(double& cache, const QString& key, double value);

    const std::shared_ptr<QBAccount> m_account;
    mutable std::mutex m_mutex;
    std::shared_ptr<QBAccountConfigTable> m_db;
    mutable double m_groupSyncTime = 0;
    mutable double m_conversationSyncTime = 0;
};
