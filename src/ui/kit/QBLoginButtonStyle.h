#pragma once

#include <QColor>

// The login button's colours in each state, from the theme's "Login" file.
struct QBLoginButtonStyle {
    QColor backgroundHighlightColor;
    QColor backgroundNormalColor;
    QColor backgroundDisableColor;
    QColor titleNormalColor;
    QColor titleHighlightColor;
};
