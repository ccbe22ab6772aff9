#pragma once

#include <QColor>

// Message bubbles' colours, font sizes (points) and width shares (fractions of the chat view's
// width), from the theme's "Bubble" file.
struct QBIMBubbleStyle {
    QColor incomingBackgroundColorStart;
    QColor incomingBackgroundColorEnd;
    QColor outgoingBackgroundColorStart;
    QColor outgoingBackgroundColorEnd;
    QColor timeTextColor;
    QColor outgoingTextColor;
    QColor incomingTextColor;
    QColor outgoingLinkColor;
    QColor incomingLinkColor;
    QColor voiceTextColor;
    double textSize = 0;
    double tipSize = 0;
    double bubbleViewMaxWidthMultiple = 0;
    double tipMaxWidthMultiple = 0;
};
