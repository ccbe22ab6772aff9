#pragma once

#include <QString>

// The unread count on the application's launcher icon (docks, task bars, KDE and Ubuntu
// launchers), sent as the Unity launcher-entry signal on the session bus, which those shells
// read. No session bus: nothing is shown.
class QBLauncherBadge {
public:
    static inline const QString kAppUri = QStringLiteral("application://quillbox.desktop");
    static inline const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString kPath = QStringLiteral("/com/canonical/unity/launcherentry/quillbox");

    // Sends on the named bus connection (tests); the session bus unless one is named.
    explicit QBLauncherBadge(QString connectionName = {}) : m_connectionName(std::move(connectionName)) {}

    // The label as the badge shows it: its number, or "" for no badge. Returns whether the
    // signal went out.
    bool setBadgeLabel(const QString& label);
    const QString& badgeLabel() const { return m_label; }

private:
    QString m_connectionName;
    QString m_label;
};
