#include "ui/chat/QBIMChatEnvironment.h"

#include "foundation/QBReachabilityManager.h"

QBIMChatEnvironment QBIMChatEnvironment::forCurrentAccount() {
    QBIMChatEnvironment environment;
    environment.data = QBIMChatFileActions::Environment::forCurrentAccount().data;
    return environment;
}

QBReachabilityManager& QBIMChatEnvironment::network() const {
    return reachability != nullptr ? *reachability : QBReachabilityManager::sharedManager();
}

QBIMChatFileActions::Environment QBIMChatEnvironment::fileActions() const {
    QBIMChatFileActions::Environment files;
    files.data = data;
    files.fileTransfer = fileTransfer;
    return files;
}
