#pragma once

#include "server/QBServerTransport.h"

// App-server calls for personal contacts and the enterprise directory.
class QBContactEndpoints : public virtual QBServerTransport {
public:
    ~QBContactEndpoints() override = default;
};
