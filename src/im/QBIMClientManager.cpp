#include "im/QBIMClientManager.h"

#include "model/accounts/QBAccount.h"
#include "server/QBServerAPI.h"

void QBIMClientManager::checkOnlineClientWithAccount(const QBAccount& account,
                                                     QBChatEndpoints::ClientStateSuccess success,
                                                     QBServerTransport::Failure failure) {
    checkOnlineClientWithAccount(account, std::move(success), std::move(failure),
                                 QBServerAPI::shared());
}

void QBIMClientManager::checkOnlineClientWithAccount(const QBAccount& account,
                                                     QBChatEndpoints::ClientStateSuccess success,
                                                     QBServerTransport::Failure failure,
                                                     QBChatEndpoints& api) {
    api.getClientStateWithEmail(account.email(), std::move(success), std::move(failure));
}
