#pragma once

#include <QColor>

// The contact list's and contact pages' colours and font sizes (points), from the theme's
// "ContactList" file.
struct QBContactListStyle {
    QColor titleColor;
    QColor subtitleColor;
    double titleSize = 0;
    double titleBigSize = 0;
    double subtitleSize = 0;
    QColor highlightColor;
    QColor backgroundColor;
    QColor contactDetailBackgroundColor;
    QColor refreshTextColor;
    QColor sectionColor;
};
