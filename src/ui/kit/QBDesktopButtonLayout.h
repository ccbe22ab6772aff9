#pragma once

#include <QObject>
#include <QString>

#include "ui/kit/QBWindowButtonLayout.h"

class QDBusPendingCallWatcher;

// The desktop's window-button layout as far as it is known: the GTK settings files (else the
// fallback) at once, then, on GNOME sessions, GNOME's own preference once the desktop's
// settings portal answers. The portal is asked without waiting, so no window waits for it;
// windows that follow the desktop take the answer when it comes (changed()). Main thread only.
class QBDesktopButtonLayout : public QObject {
    Q_OBJECT

public:
    static inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kSettingsInterface =
        QStringLiteral("org.freedesktop.portal.Settings");
    // A portal that has not answered by then is given up on: the files' layout stays.
    static constexpr int kPortalTimeoutMs = 2000;

    // The process's layout; the first use starts reading GNOME's preference.
    static QBDesktopButtonLayout& shared();

    // Starts from the files' layout; the named bus connection (tests) or the session bus is the
    // one asked later.
    explicit QBDesktopButtonLayout(QString busConnectionName = QString(),
                                   QObject* parent = nullptr);

    const QBWindowButtonLayout& layout() const { return m_layout; }
    // What the desktop says now; changed() when it differs.
    void setLayout(const QBWindowButtonLayout& layout);

    // Whether GNOME's preference applies here: GNOME and Unity sessions.
    static bool isGnomeSession(const QString& currentDesktop);
    // Asks the portal for GNOME's preference, once, without waiting; nothing outside GNOME.
    void readGnomePreference();
    // Whether the portal's answer is still awaited.
    bool isReading() const { return m_pending != nullptr; }
    // The layout in a portal's reply to Settings.Read: the value may come wrapped in one
    // variant more (older portals); nothing when it is no layout.
    static std::optional<QBWindowButtonLayout> fromPortalReply(const QVariant& value);

Q_SIGNALS:
    // The layout differs from what was known (GNOME's preference arrived).
    void changed(const QBWindowButtonLayout& layout);

private:
    void takeReply(QDBusPendingCallWatcher* watcher);

    QString m_busConnectionName;
    QBWindowButtonLayout m_layout;
    QDBusPendingCallWatcher* m_pending = nullptr;  // a child, while the answer is awaited
    bool m_asked = false;
};
