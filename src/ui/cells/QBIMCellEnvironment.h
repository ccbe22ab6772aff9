#pragma once

#include <QString>

#include <memory>

class QBContactModel;

// What message rows read of the signed-in user: the account's address (whose notices are one's
// own) and the contacts of senders (names and avatars). The application uses the current account
// of the user manager; tests and benchmarks install their own.
class QBIMCellEnvironment {
public:
    using Contact = std::shared_ptr<QBContactModel>;

    virtual ~QBIMCellEnvironment() = default;

    // The signed-in account's address; empty before the first sign-in.
    virtual QString currentAccountEmail() const;
    // The sender's contact, never null: a sender not yet known is stored as a new contact of
    // the account (without an account, a transient contact of that address).
    virtual Contact senderContact(const QString& email);
    // The contact the account already keeps for the address, or null; nothing is made or
    // stored (names in records of other chats, whoever they are).
    virtual Contact knownContact(const QString& email);

    static QBIMCellEnvironment& shared();
    // Replaces the shared environment; null restores the application's. Main thread only.
    static void setShared(std::shared_ptr<QBIMCellEnvironment> environment);
};
