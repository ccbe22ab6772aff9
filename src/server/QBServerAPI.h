#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "server/QBChatEndpoints.h"
#include "server/QBContactEndpoints.h"
#include "server/QBGroupEndpoints.h"
#include "server/QBServerTransport.h"
#include "server/QBUserEndpoints.h"

class QNetworkAccessManager;
class QNetworkReply;

// The device user's credentials that authenticate every call ("d" and "p").
struct QBDeviceCredentials {
    QString userId;
    QString password;
};

// The one HTTPS client of the app server. Its endpoint calls come from the endpoint groups.
// Requests are form-encoded POSTs (a few GETs) on the API base URL; replies are JSON objects. TLS
// is verified against the system's trust store (plus the deployment's extra CA for test stacks).
// Callbacks run on the main thread.
class QBServerAPI : public QObject,
                    public QBUserEndpoints,
                    public QBContactEndpoints,
                    public QBChatEndpoints,
                    public QBGroupEndpoints {
    Q_OBJECT

public:
    static inline const QString kHttpErrorDomain = QStringLiteral("com.quillbox.error.http");
    // Codes of the errors this client finds itself (the others are HTTP statuses and
    // QNetworkReply::NetworkError values).
    static constexpr int kContentTypeErrorCode = -1;
    static constexpr int kNotJsonErrorCode = -2;
    static constexpr int kReplyTooLargeErrorCode = -3;
    static constexpr int kDeadlineErrorCode = -4;
    // What the user reads of a transport error (the exact cause is the error's detail).
    static inline const QString kUnreachableTextKey = QStringLiteral("PM_ServerError_Unreachable");
    static inline const QString kBadReplyTextKey = QStringLiteral("PM_ServerError_BadReply");
    // With the HTTP status.
    static inline const QString kStatusTextKey = QStringLiteral("PM_ServerError_Status");

    // A call fails when no byte arrives for this long...
    static constexpr int kTimeoutMs = 15000;
    // ...and when the whole call, reply included, takes longer than this.
    static constexpr int kDeadlineMs = 60000;
    // The largest reply body a call accepts; a bigger one is refused while it arrives, before
    // it can exhaust memory. Generous for every JSON reply; the directory download asks for
    // more.
    static constexpr qint64 kMaxReplyBytes = qint64(64) << 20;
    // A JSON reply of at least this many bytes is parsed on the global thread pool: parsing it
    // on the main thread would cost the windows more than a frame. The callbacks still run on
    // the main thread.
    static constexpr qint64 kParseOnPoolBytes = qint64(256) << 10;

    // The client of this process, on the base URL the settings give at first use.
    static QBServerAPI& shared();
    // Installs the factory that shared() uses (the settings layer does this at start-up).
    static void setSharedFactory(std::function<std::unique_ptr<QBServerAPI>()> factory);

    explicit QBServerAPI(QUrl baseUrl, QObject* parent = nullptr);
    ~QBServerAPI() override;

    const QUrl& baseUrl() const { return m_baseUrl; }
    // Tests shorten the request time-out, the deadline and the reply size limit.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    void setDeadlineMs(int deadlineMs) { m_deadlineMs = deadlineMs; }
    // The size limit of calls that do not give their own.
    void setMaxReplyBytes(qint64 maxReplyBytes) { m_maxReplyBytes = maxReplyBytes; }
    // Told, on the thread that parsed it, the size of every JSON reply parsed (tests see where
    // large replies are read). Set before the calls it should see.
    using ParseObserver = std::function<void(qint64 bytes)>;
    void setParseObserver(ParseObserver observer) { m_parseObserver = std::move(observer); }
    void setCredentialsProvider(std::function<QBDeviceCredentials()> provider);
    // Certificates trusted in addition to the system's.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
    const QList<QSslCertificate>& extraCaCertificates() const { return m_extraCertificates; }
    static QList<QSslCertificate> certificatesFromFile(const QString& path);

    void request(Method method, const QString& path, const QVariantMap& parameters, ResultTest test,
                 JsonSuccess success, Failure failure) override;
    QVariantMap authParameters() const override;
    static QVariantMap sessionHeaders() { return {}; }

    // The raw reply body, without JSON decoding (the directory download may be compressed).
    // maxReplyBytes replaces the client's limit for this call.
    using RawSuccess = std::function<void(const QByteArray& body, const QString& contentType)>;
    void requestRaw(Method method, const QString& path, const QVariantMap& parameters,
                    RawSuccess success, Failure failure,
                    std::optional<qint64> maxReplyBytes = std::nullopt);

private:
    // A JSON reply as read: the object, or why it could not be read.
    struct ParsedReply {
        QJsonObject json;
        QBError error;
    };
    static ParsedReply parseReply(const QByteArray& body, const QString& contentType,
                                  const ParseObserver& observer);
    // Hands a read reply to the caller's callbacks (on the main thread).
    static void answer(const QString& path, ResultTest test, const ParsedReply& parsed,
                       const JsonSuccess& success, const Failure& failure);
    QNetworkReply* send(Method method, const QString& path, const QVariantMap& parameters);
    void runOnOwnThread(std::function<void()> work);

    QUrl m_baseUrl;
    QNetworkAccessManager* m_manager;
    std::function<QBDeviceCredentials()> m_credentials;
    QList<QSslCertificate> m_extraCertificates;
    int m_timeoutMs = kTimeoutMs;
    int m_deadlineMs = kDeadlineMs;
    qint64 m_maxReplyBytes = kMaxReplyBytes;
    ParseObserver m_parseObserver;
};
