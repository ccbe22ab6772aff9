/*
 * Turns the abilities of a window (movable, resizable, its buttons) into five 32-bit words and
 * writes them as a property on the native X11 window. functionsOf() collects the flags,
 * motifHints() packs them and setFunctions() sends them over the connection Qt already holds. No
 * state is kept, so a window whose abilities change needs another call.
 */
#include "ui/kit/QBWindowManagerHints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "ui/kit/QBBaseWindow.h"

namespace {
// Which fields of the hints are meant.
constexpr std::uint32_t kFunctionsField = 1U << 0;
constexpr std::uint32_t kDecorationsField = 1U << 1;
const char kHintsAtom[] = "_MOTIF_WM_HINTS";
}  // namespace

// Both field bits are set, so the zero in the third word counts as "no decorations" and not as
// "not specified". Move and Close give {3, 36, 0, 0, 0}.
std::array<std::uint32_t, 5> QBWindowManagerHints::motifHints(Functions functions) {
    return {kFunctionsField | kDecorationsField, static_cast<std::uint32_t>(functions.toInt()), 0,
            0, 0};
}

QBWindowManagerHints::Functions QBWindowManagerHints::functionsOf(const QBBaseWindow& window) {
    Functions functions = Function::Move | Function::Close;
    // Equal minimum and maximum sizes mean a window of one fixed size, which gets no Resize.
    functions.setFlag(Function::Resize, window.minimumSize() != window.maximumSize());
    functions.setFlag(Function::Minimize, window.canMinimize());
    functions.setFlag(Function::Maximize, window.canMaximize());
    return functions;
}

bool QBWindowManagerHints::setFunctions(QWidget* window, Functions functions) {
    // Only the xcb platform talks to an X11 window manager (the offscreen one may offer the
    // interface without a connection).
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb") ||
        window == nullptr || !window->isWindow()) {
        return false;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return false;
    }
    // winId() creates the native window if the widget has none yet.
    const auto native = static_cast<xcb_window_t>(window->winId());
    // The length leaves out the terminating zero; the 0 before it asks the server to make the atom
    // if nobody has yet.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, sizeof(kHintsAtom) - 1, kHintsAtom);
    // xcb hands out replies from malloc, so they go back through free and not delete.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!atom) {
        return false;
    }
    const std::array<std::uint32_t, 5> hints = motifHints(functions);
    // The atom serves as both the name and the type of the property; 32 is the bit width of each
    // element.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, native, atom->atom, atom->atom, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
    // xcb only queues requests; the flush sends this one now. True means sent, not that the window
    // manager obeys.
    xcb_flush(connection);
    return true;
}
