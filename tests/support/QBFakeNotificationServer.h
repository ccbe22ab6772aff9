#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>
#include <mutex>

// A desktop notification service for tests: registers as org.freedesktop.Notifications on the
// session bus (run the tests under dbus-run-session) over a connection and a thread of its own,
// so the client's blocking calls are answered. Records what it is asked and sends the signals a
// user's click or reply would.
class QBFakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QStringList hintKeys;
        // Of the "image-data" hint; empty without one.
        QSize imageSize;
        qsizetype imageBytes = 0;
    };

    // Gives up the name and the object path; the server itself is kept to the end of the
    // process (the bus still refers to it from its thread).
    struct Retire {
        void operator()(QBFakeNotificationServer* server) const;
    };
    using Ptr = std::unique_ptr<QBFakeNotificationServer, Retire>;
    static Ptr make(const QStringList& capabilities) {
        return Ptr(new QBFakeNotificationServer(capabilities));
    }

    // False when the name could not be taken; true once the process's own session-bus
    // connection knows this server as its owner.
    bool start();

    QList<Shown> shown() const;
    QList<uint> closed() const;
    // What the server sends when the user clicks an action or answers inline.
    void invokeAction(uint id, const QString& actionKey);
    void reply(uint id, const QString& text);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
    void NotificationReplied(uint id, const QString& text);

private:
    explicit QBFakeNotificationServer(QStringList capabilities);

    QStringList m_capabilities;
    QString m_connectionName;
    QDBusConnection m_connection;
    QThread m_thread;
    mutable std::mutex m_mutex;
    QList<Shown> m_shown;
    QList<uint> m_closed;
    uint m_nextId = 1;
    bool m_registered = false;
};
