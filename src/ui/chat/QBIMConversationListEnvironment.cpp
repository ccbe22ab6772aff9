/*
 * Builds the set of objects the conversation list works with, keeping what the caller supplied and
 * filling the gaps from the signed-in account. forCurrentAccount() starts from the current
 * account's search and passes through withDefaults(), which returns a filled copy and leaves the
 * original as it was. The two accessors choose between a given object and the shared one at the
 * time of the call.
 */
#include "ui/chat/QBIMConversationListEnvironment.h"

#include "foundation/QBReachabilityManager.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBOnlineStatusManager.h"
#include "im/QuillboxIMSDK.h"
#include "ui/shell/QBNotificationManager.h"

QBIMConversationListEnvironment QBIMConversationListEnvironment::forCurrentAccount() {
    QBIMConversationListEnvironment environment;
    environment.search = QBSearchEnvironment::forCurrentAccount();
    return environment.withDefaults();
}

QBIMConversationListEnvironment QBIMConversationListEnvironment::withDefaults() const {
    QBIMConversationListEnvironment filled = *this;
    const std::shared_ptr<QBAccount> account = filled.search.account;
    // Without an account the data stays null, and the search then gets no managers from here.
    if (!filled.data && account) {
        filled.data = QuillboxIMSDK::shared().dataForAccount(account);
    }
    // The search opens conversations in the same IM data the list shows.
    if (const auto data = filled.data) {
        if (!filled.search.conversationManager) {
            filled.search.conversationManager = [data] { return data->conversationMgr(); };
        }
        if (!filled.search.groupManager) {
            filled.search.groupManager = [data] { return data->groupMgr(); };
        }
        if (filled.search.notifications == nullptr) {
            filled.search.notifications = &data->notifications();
        }
    }
    // Comes after the block above, so the managers of the IM data are already in place.
    filled.search = filled.search.withDefaults();
    if (!filled.groupOperations) {
        // One object for every copy of the environment.
        const auto made = std::make_shared<std::shared_ptr<QBIMGroupOperations>>();
        // A null result is not kept as final: the next call tries again. Without an account the
        // function returns null.
        filled.groupOperations = [account, made] {
            if (!*made && account) {
                *made = QBIMGroupOperations::initWithAccount(account);
            }
            return *made;
        };
    }
    if (!filled.sendOnline) {
        filled.sendOnline = [](const QString& email) {
            QBOnlineStatusManager::sharedManager().sendOnlineWithAccount(email);
        };
    }
    return filled;
}

QBNotificationManager& QBIMConversationListEnvironment::notifications() const {
    return notificationManager != nullptr ? *notificationManager
                                          : QBNotificationManager::sharedManager();
}

QBReachabilityManager& QBIMConversationListEnvironment::network() const {
    return reachability != nullptr ? *reachability : QBReachabilityManager::sharedManager();
}
