/*
 * Completes a search environment so that its user finds the index and all three factories set.
 * forCurrentAccount supplies only the account and leaves the rest to withDefaults, which keeps
 * whatever the caller already set. The index is made at once, while the factories ask the IM
 * engine again on every call.
 */
#include "ui/shell/QBSearchEnvironment.h"

#include "accounts/QBUserManager.h"
#include "model/accounts/QBAccount.h"
#include "contacts/QBSearchContact.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountData.h"
#include "im/QuillboxIMSDK.h"

QBSearchEnvironment QBSearchEnvironment::forCurrentAccount() {
    QBSearchEnvironment environment;
    environment.account = QBUserManager::sharedManager().currentAccount();
    return environment.withDefaults();
}

QBSearchEnvironment QBSearchEnvironment::withDefaults() const {
    // The original stays untouched. The factories capture the account pointer, not the
    // environment, so they outlive both copies and keep the account alive.
    QBSearchEnvironment filled = *this;
    const std::shared_ptr<QBAccount> account = filled.account;
    // The IM data is looked up on use: the engine may add the account after the pane loads.
    const auto data = [account]() -> std::shared_ptr<QBIMAccountData> {
        // With a null account the engine is not asked: the group and conversation factories then
        // return null, and the contact manager is made without a contact context.
        return account ? QuillboxIMSDK::shared().dataForAccount(account) : nullptr;
    };
    if (!filled.search) {
        filled.search = std::make_shared<QBSearchContact>(account);
    }
    if (!filled.contactManager) {
        filled.contactManager = [account, data] {
            if (const auto imData = data()) {
                return QBContactManager(account, imData->contactContext());
            }
            return QBContactManager(account);
        };
    }
    if (!filled.groupManager) {
        filled.groupManager = [data]() -> std::shared_ptr<QBIMGroupManager> {
            const auto imData = data();
            return imData ? imData->groupMgr() : nullptr;
        };
    }
    if (!filled.conversationManager) {
        filled.conversationManager = [data]() -> std::shared_ptr<QBIMConversationManager> {
            const auto imData = data();
            return imData ? imData->conversationMgr() : nullptr;
        };
    }
    return filled;
}

QBNotificationCenter& QBSearchEnvironment::notificationCenter() const {
    return notifications != nullptr ? *notifications : QBNotificationCenter::shared();
}
