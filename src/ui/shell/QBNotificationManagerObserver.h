#pragma once

#include <QString>
#include <QVariantMap>

// What the notification manager tells its observers (QObjects that also derive from this);
// both callbacks are optional. Main thread.
class QBNotificationManagerObserver {
public:
    virtual ~QBNotificationManagerObserver() = default;

    // The user clicked the notification of this identifier.
    virtual void didActivateNotificationWithIdentifier(const QString& identifier) {
        Q_UNUSED(identifier)
    }
    // The user answered in the notification: "content" (plain text) and "identifier".
    virtual void didActivateNotificationActivationTypeReplied(const QVariantMap& reply) {
        Q_UNUSED(reply)
    }
};
