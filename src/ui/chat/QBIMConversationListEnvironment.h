#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "ui/shell/QBSearchEnvironment.h"

class QBIMAccountData;
class QBIMGroupOperations;
class QBNotificationManager;
class QBReachabilityManager;

// What the conversation list and its model work with: one account's search and IM data (its
// conversations, groups, sender and the center where its messages are announced), the desktop
// notifications, the network watch and the online report. The list takes the current account's
// when it loads; tests and benchmarks give their own.
struct QBIMConversationListEnvironment {
    QBSearchEnvironment search;
    // Null: the account is not signed in to the IM engine; the list stays empty.
    std::shared_ptr<QBIMAccountData> data;
    // The account's group operations (joining invitations); made on first use.
    std::function<std::shared_ptr<QBIMGroupOperations>()> groupOperations;
    // Null: the shared ones.
    QBNotificationManager* notificationManager = nullptr;
    QBReachabilityManager* reachability = nullptr;
    // Tells the account's other clients this one is online.
    std::function<void(const QString& email)> sendOnline;

    static QBIMConversationListEnvironment forCurrentAccount();
    // Fills what is missing for this environment's account.
    QBIMConversationListEnvironment withDefaults() const;

    QBNotificationManager& notifications() const;
    QBReachabilityManager& network() const;
};
