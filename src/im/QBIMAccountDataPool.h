#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

#include "im/QBIMAccountData.h"

class QBAccount;

// The accounts added to the IM engine, by address, and the IM data built for them.
//
// Data is built only for an added account, on the first dataForAccount, and then kept for the
// life of the pool: removing an account forgets the account, not its data, so adding the same
// address again gives the same managers.
//
// Threads: accounts are added and removed on the main thread while the message processor looks
// them up. One lock guards both maps; it is never held while an account's members are built
// (they are built on first use, under guards of their own) and no other lock is taken under it.
class QBIMAccountDataPool {
public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using DataPtr = std::shared_ptr<QBIMAccountData>;

    // The pool of this process, on the accounts' own databases and the shared app server.
    static QBIMAccountDataPool& shared();

    explicit QBIMAccountDataPool(QBIMAccountData::Services services = {});

    QBIMAccountDataPool(const QBIMAccountDataPool&) = delete;
    QBIMAccountDataPool& operator=(const QBIMAccountDataPool&) = delete;

    // The added account with that address, or null. Addresses are kept and compared in normal
    // form (lower-cased, trimmed): what a peer writes into a payload may differ in case.
    AccountPtr accountWithEmail(const QString& email) const;
    // Records each account under its address in normal form; a new object for an address replaces
    // the old. Null accounts and accounts without an address are skipped.
    void addAccounts(const QList<AccountPtr>& accounts);
    // Forgets each account's address; data already built stays.
    void removeAccounts(const QList<AccountPtr>& accounts);
    // The added accounts, in no fixed order.
    QList<AccountPtr> getAllAccounts() const;

    // The account's data: what was built for its address before (also after a removal), else
    // new data when the address is an added account, else null.
    DataPtr dataForAccount(const AccountPtr& account);

    // Copies of the two maps.
    QHash<QString, DataPtr> dict() const;
    QHash<QString, AccountPtr> accountDict() const;

private:
    const QBIMAccountData::Services m_services;
    mutable std::mutex m_mutex;
    QHash<QString, DataPtr> m_dict;
    QHash<QString, AccountPtr> m_accountDict;
};
