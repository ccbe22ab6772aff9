#pragma once

#include <QString>

// What the IM engine connects with: the MQTT client identifier (new on every launch), the
// broker user name (the device user's server id) and the broker password derived from it.
struct QBIMSDKConfig {
    QString clientId;
    QString userName;
    QString password;
};
