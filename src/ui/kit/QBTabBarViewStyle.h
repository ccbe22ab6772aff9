#pragma once

#include <QColor>

// The tab bar's look, from the theme's "TabBar" file.
struct QBTabBarViewStyle {
    QColor backgroundColor;
};
