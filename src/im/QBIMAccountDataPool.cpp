#include "im/QBIMAccountDataPool.h"

#include "model/accounts/QBAccount.h"
#include "foundation/QBString.h"

QBIMAccountDataPool& QBIMAccountDataPool::shared() {
    static QBIMAccountDataPool pool;
    return pool;
}

QBIMAccountDataPool::QBIMAccountDataPool(QBIMAccountData::Services services)
    : m_services(std::move(services)) {}

QBIMAccountDataPool::AccountPtr QBIMAccountDataPool::accountWithEmail(const QString& email) const {
    std::lock_guard lock(m_mutex);
    // Accounts hold their address in normal form; a payload's address may differ in case.
    return m_accountDict.value(QBString::qb_lowercaseStringAndTrim(email));
}

void QBIMAccountDataPool::addAccounts(const QList<AccountPtr>& accounts) {
    // Released outside the lock: a manager going away may still reach the pool.
    QList<DataPtr> dropped;
    std::lock_guard lock(m_mutex);
    for (const AccountPtr& account : accounts) {
        if (!account) {
            continue;
        }
        const QString email = QBString::qb_lowercaseStringAndTrim(account->email());
        if (email.isEmpty()) {
            continue;
        }
        if (!m_accountDict.contains(email)) {
            // A new sign-in: nothing of the last one's rights, members or settings is kept.
            if (DataPtr old = m_dict.take(email)) {
                dropped.append(std::move(old));
            }
        }
        m_accountDict.insert(email, account);
    }
}

void QBIMAccountDataPool::removeAccounts(const QList<AccountPtr>& accounts) {
    std::lock_guard lock(m_mutex);
    for (const AccountPtr& account : accounts) {
        if (account) {
            m_accountDict.remove(QBString::qb_lowercaseStringAndTrim(account->email()));
        }
    }
}

QList<QBIMAccountDataPool::AccountPtr> QBIMAccountDataPool::getAllAccounts() const {
    std::lock_guard lock(m_mutex);
    return m_accountDict.values();
}

QBIMAccountDataPool::DataPtr QBIMAccountDataPool::dataForAccount(const AccountPtr& account) {
    if (!account) {
        return nullptr;
    }
    const QString email = account->email();
    if (email.isEmpty()) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    if (const DataPtr existing = m_dict.value(email)) {
        return existing;
    }
    if (!m_accountDict.contains(email)) {
        return nullptr;
    }
    // Cheap: the members are built later, on first use, outside this lock.
    DataPtr data = QBIMAccountData::initWithAccount(account, m_services);
    m_dict.insert(email, data);
    return data;
}

QHash<QString, QBIMAccountDataPool::DataPtr> QBIMAccountDataPool::dict() const {
    std::lock_guard lock(m_mutex);
    return m_dict;
}

QHash<QString, QBIMAccountDataPool::AccountPtr> QBIMAccountDataPool::accountDict() const {
    std::lock_guard lock(m_mutex);
    return m_accountDict;
}
