/*
 * Builds a palette from a constant table and hands it to QApplication. palette() walks the table
 * and writes each row's role into the active, inactive and disabled groups, so nothing of the
 * default palette it starts from is left. A colour is therefore changed in the table alone.
 */
#include "ui/kit/QBApplicationPalette.h"

#include <QApplication>

#include <array>

namespace {

// A role with its colour in each group, written 0xAARRGGBB.
struct RoleColors {
    QPalette::ColorRole role;
    QRgb active;
    QRgb inactive;
    QRgb disabled;
};

// Qt's own light Fusion colours, written out: the style's standard palette follows the desktop's
// appearance, so on a dark desktop it would hand back dark colours.
constexpr std::array<RoleColors, 20> kLightColors = {{
    {QPalette::WindowText, 0xff000000, 0xff000000, 0xffbebebe},
    {QPalette::Button, 0xffefefef, 0xffefefef, 0xffefefef},
    {QPalette::Light, 0xffffffff, 0xffffffff, 0xffffffff},
    {QPalette::Midlight, 0xffcacaca, 0xffcacaca, 0xffcacaca},
    {QPalette::Dark, 0xff9f9f9f, 0xff9f9f9f, 0xffbebebe},
    {QPalette::Mid, 0xffb8b8b8, 0xffb8b8b8, 0xffb8b8b8},
    {QPalette::Text, 0xff000000, 0xff000000, 0xffbebebe},
    {QPalette::BrightText, 0xffffffff, 0xffffffff, 0xffffffff},
    {QPalette::ButtonText, 0xff000000, 0xff000000, 0xffbebebe},
    {QPalette::Base, 0xffffffff, 0xffffffff, 0xffefefef},
    {QPalette::Window, 0xffefefef, 0xffefefef, 0xffefefef},
    {QPalette::Shadow, 0xff767676, 0xff767676, 0xffb1b1b1},
    {QPalette::Highlight, 0xff308cc6, 0xff308cc6, 0xff919191},
    {QPalette::HighlightedText, 0xffffffff, 0xffffffff, 0xffffffff},
    {QPalette::Link, 0xff0000ff, 0xff0000ff, 0xff0000ff},
    {QPalette::LinkVisited, 0xffff00ff, 0xffff00ff, 0xffff00ff},
    {QPalette::AlternateBase, 0xfff7f7f7, 0xfff7f7f7, 0xfff7f7f7},
    {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc, 0xffffffdc},
    {QPalette::ToolTipText, 0xff000000, 0xff000000, 0xff000000},
    {QPalette::PlaceholderText, 0x80000000, 0x80000000, 0x80000000},
}};
// NColorRoles counts NoRole too, so 21 roles need 20 rows; a Qt with another role fails to build
// here until it gets a row. Only the number is checked: a role listed twice in place of another
// would pass.
static_assert(kLightColors.size() == QPalette::NColorRoles - 1, "every role but NoRole");

}  // namespace

QPalette QBApplicationPalette::palette() {
    QPalette palette;
    for (const RoleColors& colors : kLightColors) {
        // fromRgba keeps the alpha byte, which QColor's QRgb constructor ignores:
        // PlaceholderText's 0x80000000 stays black at alpha 128 of 255.
        palette.setColor(QPalette::Active, colors.role, QColor::fromRgba(colors.active));
        palette.setColor(QPalette::Inactive, colors.role, QColor::fromRgba(colors.inactive));
        palette.setColor(QPalette::Disabled, colors.role, QColor::fromRgba(colors.disabled));
    }
    return palette;
}

void QBApplicationPalette::install() {
    QApplication::setPalette(palette());
}
