#pragma once

#include "server/QBChatEndpoints.h"

class QBAccount;

// Asks the app server which clients of an account's user are online.
class QBIMClientManager {
public:
    // The client state of the account's address; success and failure go through unchanged and
    // run on the main thread. Uses the shared app-server client unless api is given.
    static void checkOnlineClientWithAccount(const QBAccount& account,
                                             QBChatEndpoints::ClientStateSuccess success,
                                             QBServerTransport::Failure failure);
    static void checkOnlineClientWithAccount(const QBAccount& account,
                                             QBChatEndpoints::ClientStateSuccess success,
                                             QBServerTransport::Failure failure,
                                             QBChatEndpoints& api);
};
