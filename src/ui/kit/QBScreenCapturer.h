#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include "ui/kit/QBScreenRegionSelector.h"

class QDBusMessage;
class QDBusPendingCallWatcher;

// Takes a screenshot of an area the person picks and puts it on the clipboard. The desktop
// portal's interactive Screenshot does the picking (its own tool, also under Wayland and in a
// sandbox); where no portal answers on the session bus, an X11 session gets a region grab of
// our own. A finished capture puts the picture on the clipboard, then emits
// screenCapturerDidFinishWithImage and capturerPasteboardNeedUpdate, once each. A cancel, a
// failed tool or a result that is not a readable local PNG reports nothing.
//
// startCapture returns at once: the portal is asked asynchronously, and its picture is decoded
// off the main thread, with an allocation limit. Each start is a capture of its own. Main thread
// only.
class QBScreenCapturer : public QObject {
    Q_OBJECT

public:
    static inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kScreenshotInterface =
        QStringLiteral("org.freedesktop.portal.Screenshot");
    static inline const QString kRequestInterface =
        QStringLiteral("org.freedesktop.portal.Request");
    // A portal answer: 0 done, 1 cancelled by the person, 2 ended otherwise.
    static constexpr uint kResponseSuccess = 0;

    // Asks the portal over the named bus connection (tests); the session bus unless one is
    // named.
    explicit QBScreenCapturer(QObject* parent = nullptr);
    explicit QBScreenCapturer(QString connectionName, QObject* parent = nullptr);
    ~QBScreenCapturer() override;

    // Starts one capture and returns at once.
    void startCapture();

    // Whether a missing portal falls back to the region grab; by default only under X11,
    // where a window of ours can see and grab the whole screen.
    bool isRegionGrabAvailable() const { return m_regionGrabAvailable; }
    void setRegionGrabAvailable(bool available) { m_regionGrabAvailable = available; }
    // The region grab's overlay while it is shown; null otherwise.
    QBScreenRegionSelector* regionSelector() const { return m_regionSelector; }
    // Portal requests waiting for their answer.
    int pendingRequestCount() const { return static_cast<int>(m_pendingRequests.size()); }
    bool isWaitingOn(const QString& requestPath) const {
        return m_pendingRequests.contains(requestPath);
    }

    // The request object the portal will answer on for that token, from the connection's
    // unique name (":1.42" gives "1_42").
    static QString requestPathFor(const QString& uniqueName, const QString& token);
    // The picture of a portal result: a local PNG file only, decoded within the limit; null
    // otherwise. Any thread.
    static QImage readCapturedImage(const QString& uri);

Q_SIGNALS:
    void screenCapturerDidFinishWithImage(QBScreenCapturer* capturer, const QImage& image);
    // The clipboard now holds the capture.
    void capturerPasteboardNeedUpdate(QBScreenCapturer* capturer);

private Q_SLOTS:
    void portalResponse(uint response, const QVariantMap& results, const QDBusMessage& message);

private:
    void screenshotCallFinished(QDBusPendingCallWatcher* watcher, const QString& expectedPath);
    bool listenOn(const QString& requestPath);
    void stopListening(const QString& requestPath);
    void startRegionGrab();
    void decodeAndFinish(const QString& uri);
    void captureFinished(const QImage& image);

    QString m_connectionName;
    bool m_regionGrabAvailable = false;
    QSet<QString> m_pendingRequests;
    QPointer<QBScreenRegionSelector> m_regionSelector;
    quint64 m_nextToken = 0;
};
