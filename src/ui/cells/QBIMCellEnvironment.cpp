/*
 * Answers the rows' questions about the signed-in user from the user manager's current account,
 * which is asked again on every call, so a change of account shows at the next question. The one
 * shared instance is made on first use and can be swapped as a whole.
 */
#include "ui/cells/QBIMCellEnvironment.h"

#include "accounts/QBUserManager.h"
#include "contacts/QBContactManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"

namespace {

std::shared_ptr<QBIMCellEnvironment>& installed() {
    static std::shared_ptr<QBIMCellEnvironment> environment =
        std::make_shared<QBIMCellEnvironment>();
    return environment;
}

}  // namespace

QString QBIMCellEnvironment::currentAccountEmail() const {
    const auto account = QBUserManager::sharedManager().currentAccount();
    return account ? account->email() : QString();
}

QBIMCellEnvironment::Contact QBIMCellEnvironment::senderContact(const QString& email) {
    const auto account = QBUserManager::sharedManager().currentAccount();
    if (!account) {
        return QBContactModel::contactWithEmail(email, QString());
    }
    // The contact manager may still come back with nothing; the transient contact then keeps the
    // promise of a result that is never null.
    Contact contact = QBContactManager(account).getOrCreateContactWithEmail(email, QString());
    return contact ? contact : QBContactModel::contactWithEmail(email, QString());
}

QBIMCellEnvironment::Contact QBIMCellEnvironment::knownContact(const QString& email) {
    const auto account = QBUserManager::sharedManager().currentAccount();
    return account ? QBContactManager(account).getContactWithEmail(email) : nullptr;
}

QBIMCellEnvironment& QBIMCellEnvironment::shared() {
    return *installed();
}

// The previous environment is released here, so a reference taken from shared() earlier must not
// be used afterwards unless someone else owns that environment.
void QBIMCellEnvironment::setShared(std::shared_ptr<QBIMCellEnvironment> environment) {
    installed() = environment ? std::move(environment) : std::make_shared<QBIMCellEnvironment>();
}
