/*
 * Runs a capture from the request to the clipboard along one of two routes. Normally startCapture
 * subscribes to a portal request path and sends the call, screenshotCallFinished checks the reply
 * to that call, portalResponse receives the outcome, and decodeAndFinish reads the file on a pool
 * thread. With no bus or no portal, startRegionGrab shows an overlay instead, if that is allowed.
 * Both routes end in captureFinished. On the portal route m_pendingRequests holds a path just
 * while its answer is awaited, and an answer on a path outside the set is dropped.
 */
#include "ui/kit/QBScreenCapturer.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QRandomGenerator>
#include <QUrl>

#include <memory>

#include "foundation/QBBackground.h"
#include "foundation/QBImageDecoder.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "ui/kit/QBScreenRegionSelector.h"

namespace {

const QString kScreenshotMethod = QStringLiteral("Screenshot");
const QString kResponseSignal = QStringLiteral("Response");
const QString kRequestPathPrefix = QStringLiteral("/org/freedesktop/portal/desktop/request/");
const char* const kResponseSlot = SLOT(portalResponse(uint, QVariantMap, QDBusMessage));

// The errors that say nobody on the bus offers the screenshot portal.
bool isNoPortal(QDBusError::ErrorType type) {
    // A lost connection counts as no portal too. Errors outside this list, such as a timeout or a
    // denied call, go to the log and start no region grab.
    switch (type) {
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
        case QDBusError::Disconnected:
            return true;
        default:
            return false;
    }
}

}  // namespace

QBScreenCapturer::QBScreenCapturer(QObject* parent) : QBScreenCapturer(QString(), parent) {}

QBScreenCapturer::QBScreenCapturer(QString connectionName, QObject* parent)
    : QObject(parent),
      m_connectionName(std::move(connectionName)),
      m_regionGrabAvailable(QGuiApplication::platformName() == QStringLiteral("xcb")) {}

QBScreenCapturer::~QBScreenCapturer() {
    // Works on a copy, because stopListening removes entries from m_pendingRequests during the
    // loop.
    for (const QString& path : QSet<QString>(m_pendingRequests)) {
        stopListening(path);
    }
    if (m_regionSelector) {
        // The selector has no parent, so without this the overlay would stay on screen after its
        // capturer is gone.
        m_regionSelector->disconnect(this);
        m_regionSelector->close();
        m_regionSelector->deleteLater();
    }
}

// The result has to equal the path the portal builds itself, or the answer goes unheard: ":1.42"
// with token "quillbox_1_7" ends in "/request/1_42/quillbox_1_7".
QString QBScreenCapturer::requestPathFor(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) {
        sender.remove(0, 1);
    }
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kRequestPathPrefix + sender + QLatin1Char('/') + token;
}

void QBScreenCapturer::startCapture() {
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    if (!bus.isConnected()) {
        if (m_regionGrabAvailable) {
            startRegionGrab();
        } else {
            QB_LOG_WARN("ui", "screen capture: no session bus and no region grab here");
        }
        return;
    }
    // The answer comes as a signal on a request object whose path the token decides: listen
    // before asking, so an answer that comes before the call's reply is not lost.
    const QString token = QStringLiteral("quillbox_%1_%2")
                              .arg(++m_nextToken)
                              .arg(QRandomGenerator::global()->generate());
    // The counter in the token tells this object's captures apart; the random number does so for
    // other capturers on the same connection, which also count from 1.
    const QString expected = requestPathFor(bus.baseService(), token);
    listenOn(expected);

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kScreenshotInterface, kScreenshotMethod);
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), true);
    call << QString() << options;
    // As a child of the capturer the watcher dies with it, so the lambda never runs on a destroyed
    // object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* finished) {
                screenshotCallFinished(finished, expected);
            });
}

void QBScreenCapturer::screenshotCallFinished(QDBusPendingCallWatcher* watcher,
                                              const QString& expectedPath) {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        stopListening(expectedPath);
        const QDBusError error = reply.error();
        if (isNoPortal(error.type()) && m_regionGrabAvailable) {
            startRegionGrab();
        } else {
            QB_LOG_WARN("ui", "screen capture: the portal refused: {}",
                        error.message().toStdString());
        }
        return;
    }
    const QString path = reply.value().path();
    // If the expected path has already answered, it is out of the set and there is nothing left to
    // wait for on another path.
    if (path != expectedPath && m_pendingRequests.contains(expectedPath)) {
        // A portal older than handle tokens answers on a path of its own choosing.
        stopListening(expectedPath);
        listenOn(path);
    }
}

bool QBScreenCapturer::listenOn(const QString& requestPath) {
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    if (!bus.connect(kPortalService, requestPath, kRequestInterface, kResponseSignal, this,
                     kResponseSlot)) {
        return false;
    }
    m_pendingRequests.insert(requestPath);
    return true;
}

void QBScreenCapturer::stopListening(const QString& requestPath) {
    // A second call for the same path ends here, so callers need not know whether the answer has
    // already come.
    if (!m_pendingRequests.remove(requestPath)) {
        return;
    }
    QDBusConnection bus = m_connectionName.isEmpty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(m_connectionName);
    bus.disconnect(kPortalService, requestPath, kRequestInterface, kResponseSignal, this,
                   kResponseSlot);
}

void QBScreenCapturer::portalResponse(uint response, const QVariantMap& results,
                                      const QDBusMessage& message) {
    const QString path = message.path();
    if (!m_pendingRequests.contains(path)) {
        return;
    }
    // A request answers once, so the subscription goes before the response code is looked at, on a
    // cancel as well.
    stopListening(path);
    if (response != kResponseSuccess) {
        // Cancelled by the person, or the tool failed: nothing to tell.
        return;
    }
    decodeAndFinish(results.value(QStringLiteral("uri")).toString());
}

QImage QBScreenCapturer::readCapturedImage(const QString& uri) {
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() ||
        !(url.host().isEmpty() || url.host() == QStringLiteral("localhost"))) {
        return {};
    }
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    QImageReader reader(path);
    // With the format taken from the content, the check below judges the bytes: a JPEG named .png
    // is refused.
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(QBImageDecoder::kAllocationLimitMiB);
    if (!reader.canRead() || reader.format() != QByteArrayLiteral("png")) {
        return {};
    }
    return reader.read();
}

void QBScreenCapturer::decodeAndFinish(const QString& uri) {
    // The pool thread just carries the pointer along; it is tested and used on the main thread,
    // where the capturer lives, so the object cannot vanish between the two.
    const QPointer<QBScreenCapturer> self(this);
    QBBackground::startOnPool([self, uri] {
        QImage image = readCapturedImage(uri);
        QBMainThread::runOnMain([self, image = std::move(image)] {
            // Dropped unheard should the capturer go first.
            if (!self) {
                return;
            }
            if (image.isNull()) {
                QB_LOG_WARN("ui", "screen capture: no PNG picture at the portal's address");
                return;
            }
            self->captureFinished(image);
        });
    });
}

void QBScreenCapturer::startRegionGrab() {
    // One overlay at a time; the QPointer becomes null once the selector has deleted itself, which
    // allows the next grab.
    if (m_regionSelector) {
        return;
    }
    QRect geometry;
    const QPixmap desktop = QBScreenRegionSelector::grabScreens(&geometry);
    if (desktop.isNull()) {
        QB_LOG_WARN("ui", "screen capture: the screens could not be grabbed");
        return;
    }
    m_regionSelector = new QBScreenRegionSelector(desktop, geometry);
    connect(m_regionSelector, &QBScreenRegionSelector::selected, this,
            &QBScreenCapturer::captureFinished);
    m_regionSelector->start();
}

void QBScreenCapturer::captureFinished(const QImage& image) {
    QGuiApplication::clipboard()->setImage(image);
    Q_EMIT screenCapturerDidFinishWithImage(this, image);
    Q_EMIT capturerPasteboardNeedUpdate(this);
}
