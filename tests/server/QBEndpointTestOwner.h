#pragma once

// The owner's address as a caller hands it to the chat and group endpoints (kOwnerGiven), and as
// the endpoints send it on (kOwner).

#include <QString>

inline const QString kOwnerGiven = QStringLiteral("  A+B&C D@例子.中国\n");
inline const QString kOwner = QStringLiteral("a+b&c d@例子.中国");
