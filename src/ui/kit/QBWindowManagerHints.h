#pragma once

#include <QFlags>

#include <array>
#include <cstdint>

class QBBaseWindow;
class QWidget;

// What an X11 window manager may do with one of our frameless windows. Qt tells the window
// manager nothing about a frameless window's functions, so it offers them all: a login window
// of one size could be maximized from the window menu or a key. These hints (the Motif hints
// every X11 window manager reads) name the functions it may offer; no decorations are asked for,
// the window draws its own.
class QBWindowManagerHints {
public:
    enum class Function : std::uint32_t {
        Resize = 1U << 1,
        Move = 1U << 2,
        Minimize = 1U << 3,
        Maximize = 1U << 4,
        Close = 1U << 5,
    };
    Q_DECLARE_FLAGS(Functions, Function)

    // The "_MOTIF_WM_HINTS" value for a frameless window offering those functions: flags,
    // functions, decorations, input mode, status.
    static std::array<std::uint32_t, 5> motifHints(Functions functions);
    // What the window manager may offer for one of our windows (its menu, keys, title-bar
    // clicks): the same as the window's own buttons and edges.
    static Functions functionsOf(const QBBaseWindow& window);
    // Sets the hints on the window's native window; false where there is none to set them on
    // (another platform than X11, such as the offscreen one of the tests).
    static bool setFunctions(QWidget* window, Functions functions);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QBWindowManagerHints::Functions)
