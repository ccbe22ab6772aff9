#pragma once

#include <memory>

#include "ui/chat/QBIMChatFileActions.h"

class QBIMAccountData;
class QBIMFileTransfer;
class QBReachabilityManager;

// What a chat view works with: the IM objects of the conversation's account (its messages,
// contacts and conversations, and the center where its messages are announced), the network
// watch and the file transfer of its file rows. The chat takes the current account's; tests
// and benchmarks give their own.
struct QBIMChatEnvironment {
    // Null: no account is signed in to the IM engine; the chat stays empty.
    std::shared_ptr<QBIMAccountData> data;
    // Null: the shared ones.
    QBReachabilityManager* reachability = nullptr;
    QBIMFileTransfer* fileTransfer = nullptr;

    static QBIMChatEnvironment forCurrentAccount();

    QBReachabilityManager& network() const;
    // What the file rows' buttons (and the merged-record window's) work with.
    QBIMChatFileActions::Environment fileActions() const;
};
