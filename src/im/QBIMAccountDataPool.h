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
// Data is built only for an added account, on the first dataForAccount. Removing an account
// (signing out) forgets the account, not yet its data, which the sign-out still publishes
// through; adding the address again (signing in) drops that data, so the new sign-in reads its
// rights, members and settings afresh instead of keeping the last sign-in's.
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
    // the old. Data kept from an earlier sign-in of an address that was not added is dropped.
    // Null accounts and accounts without an address are skipped.
    void addAccounts(const QList<AccountPtr>& accounts);
    // Forgets each account's address; data already built stays until the address is added
    // again.
    void removeAccounts(const QList<AccountPtr>& accounts);
    // The added accounts, in no fixed order.
    QList<AccountPtr> getAllAccounts() const;

    // The account's data: what was built for its address since it was added (also after a
    // removal), else new data when the address is an added account, else null.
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
