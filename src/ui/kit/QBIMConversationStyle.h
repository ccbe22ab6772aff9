#pragma once

#include <QColor>

// The chat pane's backgrounds, from the theme's "Conversation" file.
struct QBIMConversationStyle {
    QColor topViewBackground;
    QColor conversationBackground;
};
