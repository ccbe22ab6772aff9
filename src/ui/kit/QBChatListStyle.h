#pragma once

#include <QColor>

// The conversation list's colours and font sizes (points), from the theme's "ChatList" file.
struct QBChatListStyle {
    QColor titleColor;
    QColor subtitleColor;
    QColor timeColor;
    double titleSize = 0;
    double subtitleSize = 0;
    double timeSize = 0;
    QColor highlightColor;
    QColor backgroundColor;
};
