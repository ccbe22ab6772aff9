#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class QBAccount;
class QBContactCache;

// The contact cache of every account, keyed by the account's address: all contact managers of
// an account share one cache. Caches live as long as the registry (also past a logout).
//
// Safe from any thread: one lock guards the map. It is never held while a cache's own lock is.
class QBContactCacheManager {
public:
    // The registry of the process.
    static QBContactCacheManager& shared();

    QBContactCacheManager() = default;
    QBContactCacheManager(const QBContactCacheManager&) = delete;
    QBContactCacheManager& operator=(const QBContactCacheManager&) = delete;

    // The cache of the account's address (the empty text for no address), made on first use.
    std::shared_ptr<QBContactCache> cacheWithAccount(const std::shared_ptr<QBAccount>& account);

    QHash<QString, std::shared_ptr<QBContactCache>> caches() const;
    void setCaches(const QHash<QString, std::shared_ptr<QBContactCache>>& caches);

private:
    mutable std::mutex m_mutex;
    QHash<QString, std::shared_ptr<QBContactCache>> m_caches;
};
