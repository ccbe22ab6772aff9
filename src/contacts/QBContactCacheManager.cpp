/*
 * Finds or makes the contact cache of an account by its address, checking and creating under one
 * lock so that two threads asking at once get the same cache.
 */
#include "contacts/QBContactCacheManager.h"

#include "model/accounts/QBAccount.h"
#include "contacts/QBContactCache.h"
#include "foundation/QBString.h"

QBContactCacheManager& QBContactCacheManager::shared() {
    static QBContactCacheManager instance;
    return instance;
}

std::shared_ptr<QBContactCache> QBContactCacheManager::cacheWithAccount(
    const std::shared_ptr<QBAccount>& account) {
    const QString address = QBString::orEmpty(account ? account->email() : QString());
    std::lock_guard lock(m_mutex);
    std::shared_ptr<QBContactCache>& cache = m_caches[address];
    if (!cache) {
        // The cache keeps the account object of this first call; another object with the same
        // address gets this cache later.
        cache = std::make_shared<QBContactCache>(account);
    }
    return cache;
}

QHash<QString, std::shared_ptr<QBContactCache>> QBContactCacheManager::caches() const {
    std::lock_guard lock(m_mutex);
    return m_caches;
}

void QBContactCacheManager::setCaches(
    const QHash<QString, std::shared_ptr<QBContactCache>>& caches) {
    std::lock_guard lock(m_mutex);
    m_caches = caches;
}
