#pragma once

#include <QtGlobal>

// Conversation types: the "tt" of a message body and the type of a conversation.
namespace QBIMConversationType {
constexpr quint64 Single = 0;
constexpr quint64 Group = 1;
constexpr quint64 App = 2;
constexpr quint64 PublicNotice = 10;
}  // namespace QBIMConversationType
