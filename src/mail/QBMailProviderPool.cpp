#include "mail/QBMailProviderPool.h"

#include "accounts/model/QBAccount.h"
#include "mail/QBIMAPProvider.h"

QBMailProviderPool& QBMailProviderPool::shared() {
    static QBMailProviderPool pool;
    return pool;
}

QBMailProviderPool::Provider QBMailProviderPool::providerForAccount(
    const std::shared_ptr<QBAccount>& account) {
    if (!account) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOfAccountLocked(*account);
    if (index >= 0) {
        return m_providers.at(index);
    }
    Provider provider = createProviderWithAccount(account);
    m_providers.append(provider);
    return provider;
}

QBMailProviderPool::Provider QBMailProviderPool::findProvierWithAccount(
    const QBAccount& account) const {
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOfAccountLocked(account);
    return index >= 0 ? m_providers.at(index) : nullptr;
}

QBMailProviderPool::Provider QBMailProviderPool::createProviderWithAccount(
    const std::shared_ptr<QBAccount>& account) {
    if (!account) {
        return nullptr;
    }
    // OAuth accounts (type 11, auth type 1) log in with the access token they carry; the
    // provider that refreshes that token before each operation is not built yet.
    return std::make_shared<QBIMAPProvider>(account);
}

void QBMailProviderPool::updateProvider(const Provider& provider, const QBAccount& account) {
    if (!provider) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOfAccountLocked(account);
    if (index >= 0) {
        m_providers[index] = provider;
    } else {
        m_providers.append(provider);
    }
}

QList<QBMailProviderPool::Provider> QBMailProviderPool::proviers() const {
    std::lock_guard lock(m_mutex);
    return m_providers;
}

qsizetype QBMailProviderPool::indexOfAccountLocked(const QBAccount& account) const {
    for (qsizetype i = 0; i < m_providers.size(); ++i) {
        const auto& providerAccount = m_providers.at(i)->account();
        if (providerAccount && providerAccount->isEqual(account)) {
            return i;
        }
    }
    return -1;
}
