#pragma once

#include "server/QBServerTransport.h"

// App-server calls for groups.
class QBGroupEndpoints : public virtual QBServerTransport {
public:
    ~QBGroupEndpoints() override = default;
};
