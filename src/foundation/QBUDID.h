#pragma once

#include <QString>

// New identifiers: a random (version 4) UUID as 32 lower-case hex digits without dashes.
// Used for message ids, group ids, client ids and the device user's generated credentials.
class QBUDID {
public:
    static QString newUUID();
    // True for exactly 32 characters from 0-9 and a-f: the form every generated id has.
    static bool isUUID(const QString& text);
};
