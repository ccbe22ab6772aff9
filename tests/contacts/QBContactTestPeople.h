#pragma once

// The address of the account whose directory the contact tests build.

#include <QString>

inline const QString kMe = QStringLiteral("me@corp.example");
