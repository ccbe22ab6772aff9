#pragma once

#include "server/QBServerTransport.h"

// App-server calls for device user, accounts, mail settings and the application.
class QBUserEndpoints : public virtual QBServerTransport {
public:
    ~QBUserEndpoints() override = default;
};
