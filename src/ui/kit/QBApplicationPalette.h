#pragma once

#include <QPalette>

// The one palette of the whole application. The themes are light, so every window, menu and
// dialog takes one fixed light palette, whatever the desktop's: a dark desktop would otherwise
// darken the menus and the file dialog over light windows. Every colour role of every group is
// set, so a later change of the desktop's palette does not show through.
class QBApplicationPalette {
public:
    QBApplicationPalette() = delete;

    static QPalette palette();
    // Makes it the application's palette; before the first window.
    static void install();
};
