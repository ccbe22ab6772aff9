#pragma once

#include <QString>

class QBChatEndpoints;
class QBNotificationCenter;
class QBReachabilityManager;

// What the public-notice list works with: the app server, the account whose notices it lists,
// where new notices are announced and the network watch. The list takes the current account's
// when it is made; tests give their own.
struct QBIMNoticeEnvironment {
    // Null: the shared server client.
    QBChatEndpoints* api = nullptr;
    // The account's own address, sent as given.
    QString email;
    // Null: the account's IM center when it is signed in to the IM engine, else the shared one.
    QBNotificationCenter* notifications = nullptr;
    // Null: the shared one.
    QBReachabilityManager* reachability = nullptr;

    static QBIMNoticeEnvironment forCurrentAccount();
    // Fills what is missing from the process.
    QBIMNoticeEnvironment withDefaults() const;
};
