#pragma once

#include "server/QBServerTransport.h"

// App-server calls for conversations, chat logs, merged histories and notices.
class QBChatEndpoints : public virtual QBServerTransport {
public:
    ~QBChatEndpoints() override = default;
};
