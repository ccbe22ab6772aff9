#include "support/QBFakeNotificationServer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QMetaObject>

#include <atomic>

#include "support/QBTestSupport.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Reason "closed by a call to CloseNotification".
constexpr uint kClosedByCall = 3;

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("qb-fake-notifications-%1").arg(++counter);
}
}  // namespace

QBFakeNotificationServer::QBFakeNotificationServer(QStringList capabilities)
    : m_capabilities(std::move(capabilities)),
      m_connectionName(nextConnectionName()),
      m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)) {}

void QBFakeNotificationServer::Retire::operator()(QBFakeNotificationServer* server) const {
    static QList<QBFakeNotificationServer*> retired;
    if (server->m_registered) {
        server->m_connection.unregisterService(kService);
        server->m_connection.unregisterObject(kPath);
    }
    retired.append(server);
}

bool QBFakeNotificationServer::start() {
    if (!m_connection.isConnected()) {
        return false;
    }
    // The process's own session-bus connection takes a signal only from the sender it knows as
    // the name's owner, and it delivers nothing before the main thread's first turn of events;
    // a backlog of earlier owner changes can then come after this server's first signals. So
    // the server counts as started once that connection has seen it take the name, and has
    // handled every change before.
    QDBusServiceWatcher taken(kService, QDBusConnection::sessionBus(),
                              QDBusServiceWatcher::WatchForRegistration);
    bool seen = false;
    QObject::connect(&taken, &QDBusServiceWatcher::serviceRegistered, &taken,
                     [&seen] { seen = true; });
    // A call on that side: the bus has its watch before the name is taken.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(kService);
    // Registered first: the bus makes a helper child of the object, which moves with it.
    m_registered = m_connection.registerObject(
        kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    m_thread.start();
    moveToThread(&m_thread);
    m_registered = m_registered && m_connection.registerService(kService);
    return m_registered && QBTest::waitUntil([&seen] { return seen; });
}

QList<QBFakeNotificationServer::Shown> QBFakeNotificationServer::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

QList<uint> QBFakeNotificationServer::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void QBFakeNotificationServer::invokeAction(uint id, const QString& actionKey) {
    QMetaObject::invokeMethod(this, [this, id, actionKey] { Q_EMIT ActionInvoked(id, actionKey); });
}

void QBFakeNotificationServer::reply(uint id, const QString& text) {
    QMetaObject::invokeMethod(this, [this, id, text] { Q_EMIT NotificationReplied(id, text); });
}

QStringList QBFakeNotificationServer::GetCapabilities() {
    return m_capabilities;
}

uint QBFakeNotificationServer::Notify(const QString& appName, uint replacesId,
                                      const QString& appIcon, const QString& summary,
                                      const QString& body, const QStringList& actions,
                                      const QVariantMap& hints, int expireTimeout) {
    Q_UNUSED(replacesId)
    Q_UNUSED(appIcon)
    Q_UNUSED(expireTimeout)
    Shown shown;
    shown.appName = appName;
    shown.summary = summary;
    shown.body = body;
    shown.actions = actions;
    shown.hintKeys = hints.keys();
    if (hints.contains(QStringLiteral("image-data"))) {
        const auto argument = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
        int width = 0, height = 0, stride = 0, bitsPerSample = 0, channels = 0;
        bool alpha = false;
        QByteArray data;
        argument.beginStructure();
        argument >> width >> height >> stride >> alpha >> bitsPerSample >> channels >> data;
        argument.endStructure();
        if (bitsPerSample == 8 && channels == 4 && alpha && stride >= width * 4) {
            shown.imageSize = QSize(width, height);
            shown.imageBytes = data.size();
        }
    }
    std::lock_guard lock(m_mutex);
    shown.id = m_nextId++;
    m_shown.append(shown);
    return shown.id;
}

void QBFakeNotificationServer::CloseNotification(uint id) {
    {
        std::lock_guard lock(m_mutex);
        m_closed.append(id);
    }
    Q_EMIT NotificationClosed(id, kClosedByCall);
}

QString QBFakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                       QString& specVersion) {
    vendor = QStringLiteral("Quillbox tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("qb-fake-notifications");
}
