#pragma once

#include <functional>
#include <memory>

#include "contacts/QBContactManager.h"

class QBAccount;
class QBIMConversationManager;
class QBIMGroupManager;
class QBNotificationCenter;
class QBSearchContact;

// What the search bar and its result list work with: one account, its full-text index, its
// contacts, groups and conversations, and where conversations are announced. Panes take the
// account that is current when they load; tests and benchmarks give their own.
struct QBSearchEnvironment {
    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBSearchContact> search;
    // A new contact manager for the account on every call (managers are light handles).
    std::function<QBContactManager()> contactManager;
    // Null when the account has no IM data.
    std::function<std::shared_ptr<QBIMGroupManager>()> groupManager;
    std::function<std::shared_ptr<QBIMConversationManager>()> conversationManager;
    // Null: the shared center.
    QBNotificationCenter* notifications = nullptr;

    // The current account of the process, its IM data and database.
    static QBSearchEnvironment forCurrentAccount();
    // Fills what is missing from the process, for this environment's account.
    QBSearchEnvironment withDefaults() const;

    QBNotificationCenter& notificationCenter() const;
};
