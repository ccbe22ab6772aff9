#include "ui/kit/QBApplicationPalette.h"

#include <QApplication>
#include <QStyle>

QPalette QBApplicationPalette::palette() {
    const QPalette light = QApplication::style()->standardPalette();
    QPalette palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = static_cast<QPalette::ColorRole>(role);
            if (colorRole != QPalette::NoRole) {
                palette.setBrush(group, colorRole, light.brush(group, colorRole));
            }
        }
    }
    return palette;
}

void QBApplicationPalette::install() {
    QApplication::setPalette(palette());
}
