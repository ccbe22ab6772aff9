#pragma once

#include <QList>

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

    static QBMailProviderPool& shared();

    QBMailProviderPool() = default;
    QBMailProviderPool(const QBMailProviderPool&) = delete;
    QBMailProviderPool& operator=(const QBMailProviderPool&) = delete;

    // The pool's provider for the account, made and added when there is none yet.
    Provider providerForAccount(const std::shared_ptr<QBAccount>& account);
    // The provider of an equal account; none when the pool has no such provider.
    Provider findProvierWithAccount(const QBAccount& account) const;
    // A new provider for the account, not added to the pool.
    static Provider createProviderWithAccount(const std::shared_ptr<QBAccount>& account);
    // Puts the provider in the place of the provider of an equal account, or appends it when
    // the account has none. A null provider changes nothing.
    void updateProvider(const Provider& provider, const QBAccount& account);

    QList<Provider> proviers() const;

private:
    qsizetype indexOfAccountLocked(const QBAccount& account) const;

    mutable std::mutex m_mutex;
    QList<Provider> m_providers;
};
