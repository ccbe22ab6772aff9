/*
 * Keeps an account's two sync stamps in memory in front of its configuration table. The getters
 * and setters all go through read and write, which hold the lock across both the cached value and
 * the table. A write changes memory first, so the new stamp counts for this object even when
 * storing it fails.
 */
#include "im/QBIMAccountConfig.h"

#include "foundation/QBLog.h"
#include "model/accounts/QBAccount.h"
#include "storage/QBDatabaseHelper.h"

std::shared_ptr<QBIMAccountConfig> QBIMAccountConfig::initWithAccount(
    std::shared_ptr<QBAccount> account) {
    std::shared_ptr<QBDatabaseQueue> queue;
    if (account) {
        queue =
            QBDatabaseHelper::shared().queueWithAccount(account->email(), account->dataFolder());
    }
    return std::make_shared<QBIMAccountConfig>(std::move(account), std::move(queue));
}

QBIMAccountConfig::QBIMAccountConfig(std::shared_ptr<QBAccount> account,
                                     std::shared_ptr<QBDatabaseQueue> queue)
    : m_account(std::move(account)),
      m_db(std::make_shared<QBAccountConfigTable>(std::move(queue))) {}

std::shared_ptr<QBAccountConfigTable> QBIMAccountConfig::db() const {
    std::lock_guard lock(m_mutex);
    return m_db;
}

// The cached stamps stay: one that is not 0 is still returned without asking the new table.
void QBIMAccountConfig::setDb(std::shared_ptr<QBAccountConfigTable> db) {
    std::lock_guard lock(m_mutex);
    m_db = std::move(db);
}

double QBIMAccountConfig::groupSyncTime() const {
    return read(m_groupSyncTime, kGroupSyncTimeKey);
}

void QBIMAccountConfig::setGroupSyncTime(double groupSyncTime) {
    write(m_groupSyncTime, kGroupSyncTimeKey, groupSyncTime);
}

double QBIMAccountConfig::conversationSyncTime() const {
    return read(m_conversationSyncTime, kConversationSyncTimeKey);
}

void QBIMAccountConfig::setConversationSyncTime(double conversationSyncTime) {
    write(m_conversationSyncTime, kConversationSyncTimeKey, conversationSyncTime);
}

double QBIMAccountConfig::read(double& cache, const QString& key) const {
    std::lock_guard lock(m_mutex);
    if (cache == 0 && m_db) {
        const QString text = m_db->getConfigWithKey(key);
        if (!text.isNull()) {
            // Text that is no number gives 0, so it counts as never synced.
            cache = text.toDouble();
        }
    }
    return cache;
}

void QBIMAccountConfig::write(double& cache, const QString& key, double value) {
    std::lock_guard lock(m_mutex);
    // Memory keeps the full value while the table gets six decimals: 12.3456789 is stored as
    // "12.345679".
    cache = value;
    // QString::asprintf ignores the locale, so the text always reads back with toDouble.
    if (!m_db || !m_db->updateConfig(QString::asprintf("%f", value), key)) {
        QB_LOG_WARN("im", "the sync time {} was not stored", key);
    }
}
