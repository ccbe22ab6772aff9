#pragma once

#include <QList>

#include <functional>
#include <memory>
#include <mutex>

class QBAccount;
class QBMailProviderProtocol;

// One mail provider per account for the life of the process. Providers are matched by their
// account (the same row id or the same address). Safe from any thread: two threads that ask
// for one account at once get the same provider.
class QBMailProviderPool {
public:
    using Provider = std::shared_ptr<QBMailProviderProtocol>;
    // Told when a provider changed its account (new OAuth tokens), on the provider's threads,
    // so that the account's owner stores it.
    using AccountChanged = std::function<void(const std::shared_ptr<QBAccount>&)>;

    static QBMailProviderPool& shared();

    QBMailProviderPool() = default;
    QBMailProviderPool(const QBMailProviderPool&) = delete;
    QBMailProviderPool& operator=(const QBMailProviderPool&) = delete;

    // The pool's provider for the account, made and added when there is none yet.
    Provider providerForAccount(const std::shared_ptr<QBAccount>& account);
    // The provider of an equal account; none when the pool has no such provider.
    Provider findProvierWithAccount(const QBAccount& account) const;
    // A new provider for the account, not added to the pool: the OAuth provider for OAuth
    // accounts of type 11, else the IMAP provider.
    static Provider createProviderWithAccount(const std::shared_ptr<QBAccount>& account,
                                              AccountChanged accountChanged = {});
    // Puts the provider in the place of the provider of an equal account, or appends it when
    // the account has none. A null provider changes nothing.
    void updateProvider(const Provider& provider, const QBAccount& account);

    QList<Provider> proviers() const;

    // Given to the providers the pool makes from now on.
    void setAccountChangedHandler(AccountChanged handler);

private:
    qsizetype indexOfAccountLocked(const QBAccount& account) const;

    mutable std::mutex m_mutex;
    QList<Provider> m_providers;
    AccountChanged m_accountChanged;
};
