#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "ui/kit/QBWindowButton.h"

// Which of a window's own buttons sit on which side of its title area, in order from left to
// right, as the desktop lays out title bars. Written as GTK writes its decoration layout:
// "appmenu:minimize,maximize,close" (names left of the colon go on the left). Names other than
// minimize, maximize and close (menu, icon, spacer, anything unknown) are skipped. The layout of
// the running desktop: QBDesktopButtonLayout.
class QBWindowButtonLayout {
public:
    using Kind = QBWindowButton::Kind;

    // GTK's setting, in settings.ini and in GNOME's window manager preferences.
    static inline const QString kGtkSettingKey = QStringLiteral("gtk-decoration-layout");
    static inline const QString kGnomeSchema = QStringLiteral("org.gnome.desktop.wm.preferences");
    static inline const QString kGnomeKey = QStringLiteral("button-layout");
    // Where nothing says otherwise: all three, close in the right corner.
    static inline const QString kFallbackLayout = QStringLiteral(":minimize,maximize,close");

    QList<Kind> left;
    QList<Kind> right;

    // Nothing for a blank text (the setting is not really set); otherwise the layout, which may
    // hold no button at all ("menu:").
    static std::optional<QBWindowButtonLayout> parse(const QString& text);

    // The value of the decoration layout in the [Settings] group of one settings.ini file.
    static std::optional<QString> readSettingsFile(const QString& path);
    // The first layout set in "<dir>/gtk-3.0/settings.ini" or "<dir>/gtk-4.0/settings.ini" of
    // the folders given, the user's own first.
    static std::optional<QBWindowButtonLayout> fromSettingsFiles(const QStringList& configDirs);
    // $XDG_CONFIG_HOME (or ~/.config), then $XDG_CONFIG_DIRS (or /etc/xdg), then /etc.
    static QStringList settingsDirectories();

    bool contains(Kind kind) const { return left.contains(kind) || right.contains(kind); }
    bool operator==(const QBWindowButtonLayout& other) const = default;
};
