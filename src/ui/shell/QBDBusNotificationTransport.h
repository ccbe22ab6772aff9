#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariant>

#include "ui/shell/QBNotificationTransport.h"

// The freedesktop notification service (org.freedesktop.Notifications) over D-Bus, with the
// inline reply that KDE Plasma offers (capability "inline-reply", signal NotificationReplied).
// Calls wait for the server's answer at most kCallTimeoutMs.
class QBDBusNotificationTransport : public QObject, public QBNotificationTransport {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    static constexpr int kCallTimeoutMs = 3000;
    // Pictures go to the server at most this wide and high.
    static constexpr int kMaxImageSide = 128;

    explicit QBDBusNotificationTransport(QDBusConnection connection = QDBusConnection::sessionBus(),
                                         QObject* parent = nullptr);
    ~QBDBusNotificationTransport() override;

    std::optional<QStringList> capabilities() override;
    uint notify(const Request& request) override;
    void closeNotification(uint id) override;
    void setHandlers(Handlers handlers) override { m_handlers = std::move(handlers); }

    // The "image-data" hint: (iiibiiay) width, height, row stride, alpha, bits per sample,
    // channels, RGBA bytes.
    static QVariant imageData(const QImage& image);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onNotificationReplied(uint id, const QString& text);

private:
    bool connectSignal(const QString& name, const char* slot);
    void disconnectSignal(const QString& name, const char* slot);

    QDBusConnection m_connection;
    Handlers m_handlers;
};
