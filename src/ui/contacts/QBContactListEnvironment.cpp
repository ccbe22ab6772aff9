/*
 * Assembles what the contacts pages work with for one account. withDefaults() works on a copy and
 * fills only the callbacks and operator domains that are missing, so whatever a caller supplied
 * stays in place. The address manager is the exception: it stays null and directory() falls back
 * to the shared one at each call.
 */
#include "ui/contacts/QBContactListEnvironment.h"

#include "accounts/QBAccountDeployment.h"
#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "im/QBIMGroupOperations.h"
#include "model/accounts/QBAccount.h"

QBContactListEnvironment QBContactListEnvironment::forCurrentAccount() {
    QBContactListEnvironment environment;
    environment.search = QBSearchEnvironment::forCurrentAccount();
    return environment.withDefaults();
}

QBContactListEnvironment QBContactListEnvironment::withDefaults() const {
    QBContactListEnvironment filled = *this;
    // The search part is completed first because the defaults below copy its contactManager and
    // account; filled later, they would capture the incomplete values.
    filled.search = filled.search.withDefaults();
    if (!filled.synchronizeDirectory) {
        filled.synchronizeDirectory = [](Done success, Failure failure) {
            QBContactDataManager::sharedManager().asyncSynchronizeEnterpriseContacts(
                [success](const auto&) {
                    // Calling an empty std::function throws, so a caller that passes no success
                    // handler is allowed for here.
                    if (success) {
                        success();
                    }
                },
                std::move(failure));
        };
    }
    if (!filled.fetchContactInfo) {
        const auto contactManager = filled.search.contactManager;
        filled.fetchContactInfo = [contactManager](const QString& email, Done success,
                                                   Failure failure) {
            contactManager().synNewPersonalContactWithEmail(
                email,
                [success](const auto&) {
                    if (success) {
                        success();
                    }
                },
                std::move(failure));
        };
    }
    if (!filled.groupOperations) {
        // The callback holds its own shared_ptr, so the account lives as long as a copy of the
        // callback does.
        const std::shared_ptr<QBAccount> account = filled.search.account;
        filled.groupOperations = [account]() -> std::shared_ptr<QBIMGroupOperations> {
            return account ? QBIMGroupOperations::initWithAccount(account) : nullptr;
        };
    }
    if (filled.operatorDomains.isEmpty()) {
        filled.operatorDomains = QBAccountDeployment::installed().operatorDomains();
    }
    return filled;
}

QBEnterpriseAddressManager& QBContactListEnvironment::directory() const {
    return addressManager != nullptr ? *addressManager
                                     : QBEnterpriseAddressManager::sharedManager();
}
