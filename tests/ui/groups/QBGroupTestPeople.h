#pragma once

// The group members the group tests add beyond the chat world's alice, bob and carol.

#include <QString>

inline const QString kDave = QStringLiteral("dave@example.com");
inline const QString kErin = QStringLiteral("erin@example.com");
