/*
 * Holds the mail providers in a list guarded by one mutex and finds them by comparing accounts.
 * Look-ups and changes take the lock and then call indexOfAccountLocked, which relies on the
 * caller holding it. Creating a provider takes no lock, so providerForAccount searches a second
 * time before it adds the new one.
 */
#include "mail/QBMailProviderPool.h"

#include "model/accounts/QBAccount.h"
#include "mail/QBGmailProvider.h"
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
    AccountChanged accountChanged;
    {
        std::lock_guard lock(m_mutex);
        const qsizetype index = indexOfAccountLocked(*account);
        if (index >= 0) {
            return m_providers.at(index);
        }
        // Copied under the lock, since setAccountChangedHandler may replace the handler from
        // another thread while the provider is being made.
        accountChanged = m_accountChanged;
    }
    // Made outside the lock: an OAuth provider may store its account while it is made. When
    // another thread added one meanwhile, that one wins and this one is dropped.
    Provider provider = createProviderWithAccount(account, std::move(accountChanged));
    // Declared after the provider, so it is released first on return: a provider that lost the
    // race is destroyed with the mutex already free.
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOfAccountLocked(*account);
    if (index >= 0) {
        return m_providers.at(index);
    }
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
    const std::shared_ptr<QBAccount>& account, AccountChanged accountChanged) {
    if (!account) {
        return nullptr;
    }
    if (account->type() == QBAccount::kTypeGoogle && account->authType() == QBAccount::kAuthOAuth) {
        // The handler goes to the OAuth provider alone; for an IMAP account it is dropped.
        return std::make_shared<QBGmailProvider>(account, std::move(accountChanged));
    }
    return std::make_shared<QBIMAPProvider>(account);
}

void QBMailProviderPool::setAccountChangedHandler(AccountChanged handler) {
    std::lock_guard lock(m_mutex);
    m_accountChanged = std::move(handler);
}

void QBMailProviderPool::updateProvider(const Provider& provider, const QBAccount& account) {
    if (!provider) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const qsizetype index = indexOfAccountLocked(account);
    if (index >= 0) {
        // Replacing in place keeps one entry per account, so later look-ups return the new
        // provider.
        m_providers[index] = provider;
    } else {
        m_providers.append(provider);
    }
}

QList<QBMailProviderPool::Provider> QBMailProviderPool::proviers() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can iterate without the lock while the pool changes.
    return m_providers;
}

// The caller must hold m_mutex; locking it again here would deadlock, as std::mutex is not
// recursive. Providers without an account never match.
qsizetype QBMailProviderPool::indexOfAccountLocked(const QBAccount& account) const {
    for (qsizetype i = 0; i < m_providers.size(); ++i) {
        const auto& providerAccount = m_providers.at(i)->account();
        if (providerAccount && providerAccount->isEqual(account)) {
            return i;
        }
    }
    return -1;
}
