/*
 * Talks to the desktop's notification service over D-Bus. Requests go out through capabilities(),
 * notify() and closeNotification(); what happens to a notification comes back as three signals,
 * subscribed in the constructor, whose slots pass it on to m_handlers. The id that notify()
 * returns ties both directions together: closeNotification() takes it and the signals carry it.
 * Without a connection the calls return a failure value or do nothing.
 */
#include "ui/shell/QBDBusNotificationTransport.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace {
const QString kAppName = QStringLiteral("Quillbox");
// The desktop's sound for a received instant message (freedesktop sound naming).
const QString kSoundName = QStringLiteral("message-new-instant");
const QString kCategory = QStringLiteral("im.received");
// The server's default time before the notification goes.
constexpr int kDefaultExpiry = -1;
}  // namespace

QBDBusNotificationTransport::QBDBusNotificationTransport(QDBusConnection connection,
                                                         QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {
    // Qt matches these slots by their text signature, so renaming a slot or changing its
    // parameters breaks the subscription at run time, not at compile time.
    connectSignal(QStringLiteral("ActionInvoked"), SLOT(onActionInvoked(uint, QString)));
    connectSignal(QStringLiteral("NotificationClosed"), SLOT(onNotificationClosed(uint, uint)));
    connectSignal(QStringLiteral("NotificationReplied"),
                  SLOT(onNotificationReplied(uint, QString)));
}

QBDBusNotificationTransport::~QBDBusNotificationTransport() {
    // Name and slot must be the same as in the constructor for the subscription to be found and
    // removed.
    disconnectSignal(QStringLiteral("ActionInvoked"), SLOT(onActionInvoked(uint, QString)));
    disconnectSignal(QStringLiteral("NotificationClosed"), SLOT(onNotificationClosed(uint, uint)));
    disconnectSignal(QStringLiteral("NotificationReplied"),
                     SLOT(onNotificationReplied(uint, QString)));
}

bool QBDBusNotificationTransport::connectSignal(const QString& name, const char* slot) {
    return m_connection.isConnected() &&
           m_connection.connect(kService, kPath, kInterface, name, this, slot);
}

void QBDBusNotificationTransport::disconnectSignal(const QString& name, const char* slot) {
    if (m_connection.isConnected()) {
        m_connection.disconnect(kService, kPath, kInterface, name, this, slot);
    }
}

// No value means that the service could not be asked or did not answer properly; an empty list is
// a real answer from a service that reports no capabilities.
std::optional<QStringList> QBDBusNotificationTransport::capabilities() {
    if (!m_connection.isConnected()) {
        return std::nullopt;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    // Blocks the calling thread until the reply arrives or kCallTimeoutMs runs out.
    const QDBusReply<QStringList> reply = m_connection.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        return std::nullopt;
    }
    return reply.value();
}

uint QBDBusNotificationTransport::notify(const Request& request) {
    if (!m_connection.isConnected()) {
        return 0;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), kCategory);
    hints.insert(QStringLiteral("sound-name"), kSoundName);
    if (!request.image.isNull()) {
        hints.insert(QStringLiteral("image-data"), imageData(request.image));
    }
    const QString appName = QCoreApplication::applicationName().isEmpty()
                                ? kAppName
                                : QCoreApplication::applicationName();
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify takes its arguments by position, and the D-Bus signature is built from their C++
    // types, so the id has to be a uint and the expiry an int. The id 0 asks for a new
    // notification, not the replacement of an old one.
    call << appName << uint(0) << QString() << request.title << request.body << request.actions
         << hints << kDefaultExpiry;
    const QDBusReply<uint> reply = m_connection.call(call, QDBus::Block, kCallTimeoutMs);
    // Zero stands for failure, as the service does not hand it out as an id.
    return reply.isValid() ? reply.value() : 0;
}

void QBDBusNotificationTransport::closeNotification(uint id) {
    // Zero is the failure result of notify(), so callers can pass on a stored result unchecked.
    if (!m_connection.isConnected() || id == 0) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // Sent without waiting for a reply, so a failed close goes unreported.
    m_connection.send(call);
}

QVariant QBDBusNotificationTransport::imageData(const QImage& image) {
    QImage rgba = image;
    // Keeps the message small. The longer side is brought down to the limit and the ratio stays:
    // an image twice as wide as high ends up kMaxImageSide wide and half that high.
    if (rgba.width() > kMaxImageSide || rgba.height() > kMaxImageSide) {
        rgba = rgba.scaled(kMaxImageSide, kMaxImageSide, Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
    }
    // This format has the byte order R, G, B, A on every platform, which the alpha flag, 8 bits
    // and 4 channels below describe.
    rgba = rgba.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray bytes(reinterpret_cast<const char*>(rgba.constBits()),
                           static_cast<qsizetype>(rgba.sizeInBytes()));
    QDBusArgument argument;
    argument.beginStructure();
    // The order is fixed by the notification specification: width, height, bytes per row, has
    // alpha, bits per sample, channels, pixels. A 100 x 50 image gives 100, 50, 400, true, 8, 4
    // and 20000 bytes.
    argument << rgba.width() << rgba.height() << static_cast<int>(rgba.bytesPerLine()) << true << 8
             << 4 << bytes;
    argument.endStructure();
    return QVariant::fromValue(argument);
}

void QBDBusNotificationTransport::onActionInvoked(uint id, const QString& actionKey) {
    if (m_handlers.actionInvoked) {
        m_handlers.actionInvoked(id, actionKey);
    }
}

void QBDBusNotificationTransport::onNotificationClosed(uint id, uint reason) {
    // The reason code is dropped, so the handler cannot tell a timeout from a dismissal by the
    // user.
    Q_UNUSED(reason)
    if (m_handlers.closed) {
        m_handlers.closed(id);
    }
}

void QBDBusNotificationTransport::onNotificationReplied(uint id, const QString& text) {
    if (m_handlers.replied) {
        m_handlers.replied(id, text);
    }
}
