#include "ui/contacts/QBContactListEnvironment.h"

#include "contacts/QBContactDataManager.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "model/accounts/QBAccount.h"
#include "server/QBServerAPI.h"

QBContactListEnvironment QBContactListEnvironment::forCurrentAccount() {
    QBContactListEnvironment environment;
    environment.search = QBSearchEnvironment::forCurrentAccount();
    return environment.withDefaults();
}

QBContactListEnvironment QBContactListEnvironment::withDefaults() const {
    QBContactListEnvironment filled = *this;
    filled.search = filled.search.withDefaults();
    if (!filled.synchronizeDirectory) {
        filled.synchronizeDirectory = [](Done success, Failure failure) {
            QBContactDataManager::sharedManager().asyncSynchronizeEnterpriseContacts(
                [success](const auto&) {
                    if (success) {
                        success();
                    }
                },
                std::move(failure));
        };
    }
    if (!filled.fetchContactInfo) {
        const std::shared_ptr<QBAccount> account = filled.search.account;
        const auto contactManager = filled.search.contactManager;
        filled.fetchContactInfo = [account, contactManager](const QString& email, Done success,
                                                            Failure failure) {
            QBServerAPI::shared().getNewContactInfoWithEmail(
                email, account ? account->email() : QString(),
                [contactManager](const QString& address) {
                    return contactManager().getContactWithEmail(address);
                },
                [success](const auto&) {
                    if (success) {
                        success();
                    }
                },
                std::move(failure));
        };
    }
    return filled;
}

QBEnterpriseAddressManager& QBContactListEnvironment::directory() const {
    return addressManager != nullptr ? *addressManager
                                     : QBEnterpriseAddressManager::sharedManager();
}
