/*
 * Bundles what a chat view works with and resolves each optional part at the moment it is asked
 * for. A pointer left null falls back to the shared object on that call, so an environment may be
 * filled in partly; the raw pointers are not owned here. The avatar card and the file actions are
 * given the same account data as the chat.
 */
#include "ui/chat/QBIMChatEnvironment.h"

#include "contacts/QBContactManager.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMAccountData.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBImagePreviewPanel.h"

QBIMChatEnvironment QBIMChatEnvironment::forCurrentAccount() {
    QBIMChatEnvironment environment;
    // Just the account data is taken over: the transfer and the path handlers stay null, which
    // means the defaults.
    environment.data = QBIMChatFileActions::Environment::forCurrentAccount().data;
    return environment;
}

QBReachabilityManager& QBIMChatEnvironment::network() const {
    return reachability != nullptr ? *reachability : QBReachabilityManager::sharedManager();
}

bool QBIMChatEnvironment::isNetworkReachable() const {
    return network().currentReachabilityStatus() != QBReachabilityManager::kNotReachable;
}

QBImageLoader& QBIMChatEnvironment::images() const {
    return imageLoader != nullptr ? *imageLoader : QBImageLoader::shared();
}

QBImagePreviewPanel& QBIMChatEnvironment::preview() const {
    return previewPanel != nullptr ? *previewPanel : QBImagePreviewPanel::shared();
}

QBSearchEnvironment QBIMChatEnvironment::cardEnvironment() const {
    QBSearchEnvironment card;
    if (!data) {
        return card.withDefaults();
    }
    // The lambdas each hold a copy of this pointer, so the account data lives as long as they do;
    // the notifications pointer set below keeps nothing alive by itself.
    const std::shared_ptr<QBIMAccountData> imData = data;
    card.account = imData->account();
    card.contactManager = [imData] {
        return QBContactManager(imData->account(), imData->contactContext());
    };
    card.groupManager = [imData] { return imData->groupMgr(); };
    card.conversationManager = [imData] { return imData->conversationMgr(); };
    card.notifications = &imData->notifications();
    return card.withDefaults();
}

QBIMChatFileActions::Environment QBIMChatEnvironment::fileActions() const {
    QBIMChatFileActions::Environment files;
    files.data = data;
    files.fileTransfer = fileTransfer;
    files.openFile = openFile;
    files.revealFile = revealFile;
    return files;
}
