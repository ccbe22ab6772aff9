#pragma once

// The addresses the IM tests chat between, the login of the raw MQTT peer on a test broker and
// the topics tests publish to as markers.

#include <QString>

inline const QString kAlice = QStringLiteral("alice@example.com");
inline const QString kBob = QStringLiteral("bob@example.com");
inline const QString kCarol = QStringLiteral("carol@example.com");
inline const QString kOwner = QStringLiteral("owner@example.com");

inline const QString kPeerUser = QStringLiteral("peer");
inline const QString kPeerPassword = QStringLiteral("peer-secret");

inline const QString kBarrierTopic = QStringLiteral("quillbox/test/barrier");
inline const QString kSentinelTopic = QStringLiteral("quillbox/test/sentinel");
