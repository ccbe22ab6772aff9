#pragma once

#include <QColor>

// Colours shared by many panes, from the theme's "Common" file.
struct QBCommomStyle {
    QColor searchBarBackgroundColor;
    QColor lineColor;
};
