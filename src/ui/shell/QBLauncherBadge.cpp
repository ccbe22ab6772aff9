/*
 * Broadcasts the unread count as a D-Bus signal and keeps the label for later reading, even when
 * no bus is connected.
 */
#include "ui/shell/QBLauncherBadge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

bool QBLauncherBadge::setBadgeLabel(const QString& label) {
    m_label = label;
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    if (!bus.isConnected()) {
        return false;
    }
    bool isNumber = false;
    // "12" gives a visible 12; "", "0" or text such as "99+" gives count 0 and a hidden badge.
    const qint64 count = label.toLongLong(&isNumber);
    QDBusMessage update = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Update"));
    update << kAppUri
           << QVariantMap{{QStringLiteral("count"), isNumber ? count : qint64(0)},
                          {QStringLiteral("count-visible"), isNumber && count != 0}};
    return bus.send(update);
}
