/*
 * Fills the gaps in a create-chat environment and leaves whatever the caller supplied untouched.
 * The order matters: the account finds the IM data, the data supplies the search's managers, and
 * only then do the contacts pages fill their own gaps. The window finally takes from the pages
 * what it still lacks.
 */
#include "ui/contacts/QBCreateChatEnvironment.h"

#include "foundation/QBReachabilityManager.h"
#include "im/QBIMAccountData.h"
#include "im/QuillboxIMSDK.h"

QBCreateChatEnvironment QBCreateChatEnvironment::forCurrentAccount() {
    QBCreateChatEnvironment environment;
    environment.contacts = QBContactListEnvironment::forCurrentAccount();
    return environment.withDefaults();
}

QBCreateChatEnvironment QBCreateChatEnvironment::withDefaults() const {
    QBCreateChatEnvironment filled = *this;
    const std::shared_ptr<QBAccount> account = filled.contacts.search.account;
    // Without an account the data stays null, and the two manager getters are then not set here.
    if (!filled.data && account) {
        filled.data = QuillboxIMSDK::shared().dataForAccount(account);
    }
    // The picker opens and announces in the same IM data the window creates in.
    if (const auto data = filled.data) {
        if (!filled.contacts.search.conversationManager) {
            // The getter holds its own reference to the data, so the data lives at least as long
            // as the getter.
            filled.contacts.search.conversationManager = [data] { return data->conversationMgr(); };
        }
        if (!filled.contacts.search.groupManager) {
            filled.contacts.search.groupManager = [data] { return data->groupMgr(); };
        }
    }
    // The pages' group operations and the window's are the same ones.
    if (filled.groupOperations && !filled.contacts.groupOperations) {
        filled.contacts.groupOperations = filled.groupOperations;
    }
    // Must follow the hand-down above, or the pages could settle on group operations other than
    // the window's.
    filled.contacts = filled.contacts.withDefaults();
    if (!filled.groupOperations) {
        filled.groupOperations = filled.contacts.groupOperations;
    }
    if (!filled.networkReachable) {
        filled.networkReachable = [] {
            return QBReachabilityManager::sharedManager().currentReachabilityStatus() !=
                   QBReachabilityManager::kNotReachable;
        };
    }
    if (filled.operatorDomains.isEmpty()) {
        filled.operatorDomains = filled.contacts.operatorDomains;
    }
    return filled;
}
