#pragma once

#include <memory>

#include "ui/chat/QBIMChatFileActions.h"
#include "ui/shell/QBSearchEnvironment.h"

class QBIMAccountData;
class QBIMFileTransfer;
class QBImageLoader;
class QBImagePreviewPanel;
class QBReachabilityManager;

// What a chat view works with: the IM objects of the conversation's account (its messages,
// contacts and conversations, and the center where its messages are announced), the network
// watch, the file transfer of its file rows and where quoted pictures load and show. The chat takes
// the current account's; tests and benchmarks give their own.
struct QBIMChatEnvironment {
    // Null: no account is signed in to the IM engine; the chat stays empty.
    std::shared_ptr<QBIMAccountData> data;
    // Null: the shared ones.
    QBReachabilityManager* reachability = nullptr;
    QBIMFileTransfer* fileTransfer = nullptr;
    QBImageLoader* imageLoader = nullptr;
    QBImagePreviewPanel* previewPanel = nullptr;
    // Null: the file manager's (a program is revealed rather than run).
    QBIMChatFileActions::PathAction openFile;
    QBIMChatFileActions::PathAction revealFile;

    static QBIMChatEnvironment forCurrentAccount();

    QBReachabilityManager& network() const;
    bool isNetworkReachable() const;
    QBImageLoader& images() const;
    QBImagePreviewPanel& preview() const;
    // What the card of a clicked avatar works with: this account's contacts and conversations.
    QBSearchEnvironment cardEnvironment() const;
    // What the file rows' buttons (and the merged-record window's) work with.
    QBIMChatFileActions::Environment fileActions() const;
};
