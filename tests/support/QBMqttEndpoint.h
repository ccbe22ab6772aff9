#pragma once

#include <QString>

// Where a test broker listens and the CA its TLS certificate chains to: a broker of the test's
// own (QBMosquittoBroker) or the local service's (QBStackProcess).
struct QBMqttEndpoint {
    QString host;
    quint16 port = 0;
    QString caFile;
};
