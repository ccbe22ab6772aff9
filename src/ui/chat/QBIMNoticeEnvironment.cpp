/*
 * Gathers what the notice list runs on in two steps: the current account gives its address and, if
 * it has IM data, its own notification center, then each pointer still null is filled with a
 * process-wide instance. With no current account the address stays empty and the three pointers
 * are the shared ones.
 */
#include "ui/chat/QBIMNoticeEnvironment.h"

#include "accounts/QBUserManager.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMAccountData.h"
#include "im/QuillboxIMSDK.h"
#include "model/accounts/QBAccount.h"
#include "server/QBServerAPI.h"

QBIMNoticeEnvironment QBIMNoticeEnvironment::forCurrentAccount() {
    QBIMNoticeEnvironment environment;
    if (const std::shared_ptr<QBAccount> account =
            QBUserManager::sharedManager().currentAccount()) {
        environment.email = account->email();
        // New notices are announced where the account's conversations hear of them.
        if (const auto data = QuillboxIMSDK::shared().dataForAccount(account)) {
            environment.notifications = &data->notifications();
        }
    }
    return environment.withDefaults();
}

// Fills a copy, so pointers already set are kept. The address has no default.
QBIMNoticeEnvironment QBIMNoticeEnvironment::withDefaults() const {
    QBIMNoticeEnvironment filled = *this;
    if (filled.api == nullptr) {
        filled.api = &QBServerAPI::shared();
    }
    if (filled.notifications == nullptr) {
        filled.notifications = &QBNotificationCenter::shared();
    }
    if (filled.reachability == nullptr) {
        filled.reachability = &QBReachabilityManager::sharedManager();
    }
    return filled;
}
