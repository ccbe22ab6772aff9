#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/QBError.h"
#include "server/QBFTask.h"

class QBOSSWorker;

// Retries and time-outs of the storage client.
struct QBOSSClientConfiguration {
    static constexpr int kDefaultMaxRetryCount = 3;
    static constexpr int kDefaultRequestTimeoutMs = 20'000;          // no progress for this long
    static constexpr qint64 kDefaultResourceTimeoutMs = 86'400'000;  // one whole transfer
    static constexpr int kDefaultRetryDelayMs = 200;                 // doubled at each retry
    static constexpr qint64 kDefaultMaxMemoryBody = 64 * 1024 * 1024;

    int maxRetryCount = kDefaultMaxRetryCount;
    int requestTimeoutMs = kDefaultRequestTimeoutMs;
    qint64 resourceTimeoutMs = kDefaultResourceTimeoutMs;
    int retryDelayMs = kDefaultRetryDelayMs;
    qint64 maxMemoryBody = kDefaultMaxMemoryBody;
};

// A cancellable request object: one per transfer, shared by all the calls the transfer makes.
// Once cancelled it stays cancelled; calls made with it later end at once with the
// cancellation error. cancel() may be called on any thread.
class QBOSSRequest {
public:
    void cancel();
    bool isCancelled() const;

private:
    friend class QBOSSWorker;
    // Registers how to stop a running call; runs it at once when already cancelled.
    quint64 addAbort(std::function<void()> abort);
    void removeAbort(quint64 id);

    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    quint64 m_nextId = 1;
    std::map<quint64, std::function<void()>> m_aborts;
};

// Bytes this time, bytes so far, bytes expected (0 when unknown).
using QBOSSProgress = std::function<void(qint64, qint64, qint64)>;

// One HTTP call on an object of the bucket.
struct QBOSSCall {
    QByteArray verb = "GET";
    QString bucket;
    QString objectKey;
    // Query parameters that are part of the signed resource ("uploads", "uploadId", ...).
    QList<QPair<QString, QString>> subResources;
    // Query parameters outside the signature ("max-parts", ...).
    QList<QPair<QString, QString>> query;
    QByteArray contentType;
    QByteArray contentMd5;                              // Base64 of the body's MD5
    QList<QPair<QByteArray, QByteArray>> extraHeaders;  // "x-oss-..." and Content-Disposition
    // The body: bytes, or a range of a file (length -1: to its end).
    QByteArray body;
    QString bodyFile;
    qint64 bodyOffset = 0;
    qint64 bodyLength = -1;
    // Where a successful answer's body goes: a file (truncated first) or memory.
    QString sinkFile;
    QBOSSProgress uploadProgress;
    QBOSSProgress downloadProgress;
};

struct QBOSSResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;  // empty when the body went to a file
    QString bodyMd5;  // lower-case hex MD5 of the received body
    qint64 bodySize = 0;

    QByteArray header(const QByteArray& name) const;
};

// A part of a multipart upload as the store lists it.
struct QBOSSPartInfo {
    qint32 partNumber = 0;
    QString eTag;
    qint64 partSize = 0;
    bool operator==(const QBOSSPartInfo&) const = default;
};

// The storage client: our own small client of the OSS-style object store on
// QNetworkAccessManager. Requests are signed (version 1, HMAC-SHA1) and run on one network
// thread shared by every client of the process; completions and progress reports arrive on
// that thread. Failed calls (no answer, time-out, HTTP 5xx) are retried up to maxRetryCount
// times. Keys, signatures and signed addresses are never logged.
class QBOSSClient {
public:
    static inline const QString kClientErrorDomain = QStringLiteral("com.quillbox.oss.client");
    static inline const QString kServerErrorDomain = QStringLiteral("com.quillbox.oss.server");
    // The store's own error code ("NoSuchKey", ...) and request id in a server error's user info.
    static inline const QString kServerCodeKey = QStringLiteral("Code");
    static inline const QString kRequestIdKey = QStringLiteral("RequestId");
    enum ClientErrorCode {
        NetworkError = 1,
        TimedOut = 2,
        Cancelled = 3,
        FileError = 4,
        InvalidArgument = 5,
        InvalidResponse = 6,
    };

    QBOSSClient(QUrl endpoint, QString accessKeyId, QString accessKeySecret,
                QBOSSClientConfiguration configuration = {});
    ~QBOSSClient();
    QBOSSClient(const QBOSSClient&) = delete;
    QBOSSClient& operator=(const QBOSSClient&) = delete;

    // Certificates trusted in addition to the system's (test stacks).
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
    const QBOSSClientConfiguration& configuration() const { return m_configuration; }
    const QUrl& endpoint() const { return m_endpoint; }

    // Runs one call; any thread. Without a request object the call cannot be cancelled.
    QBFTask<QBOSSResponse> send(QBOSSCall call, std::shared_ptr<QBOSSRequest> request = {});

    // Asks whether the bucket holds the key and waits for the answer. Blocks the calling thread,
    // which must be neither the main thread nor the network thread.
    QBFTask<bool> doesObjectExist(const QString& bucket, const QString& objectKey,
                                  std::shared_ptr<QBOSSRequest> request = {});

    // Multipart calls. initiate's result is the upload id; uploadPart's the part's entity tag.
    QBFTask<QString> initiateMultipartUpload(const QString& bucket, const QString& objectKey,
                                             const QByteArray& contentDisposition,
                                             std::shared_ptr<QBOSSRequest> request);
    QBFTask<QString> uploadPart(const QString& bucket, const QString& objectKey,
                                const QString& uploadId, qint32 partNumber, const QString& file,
                                qint64 offset, qint64 length, const QByteArray& contentMd5,
                                QBOSSProgress progress, std::shared_ptr<QBOSSRequest> request);
    // Every stored part (all pages), by ascending number.
    QBFTask<QList<QBOSSPartInfo>> listParts(const QString& bucket, const QString& objectKey,
                                            const QString& uploadId,
                                            std::shared_ptr<QBOSSRequest> request);
    QBFTask<QBOSSResponse> completeMultipartUpload(const QString& bucket, const QString& objectKey,
                                                   const QString& uploadId,
                                                   const QList<QBOSSPartInfo>& parts,
                                                   std::shared_ptr<QBOSSRequest> request);

    // The address of an object: path-style (endpoint/bucket/key) for an IP or localhost
    // endpoint, else the bucket's own host (bucket.host/key).
    QUrl objectUrl(const QString& bucket, const QString& objectKey,
                   const QList<QPair<QString, QString>>& queryItems = {}) const;

    // MD5 helpers: lower-case hex of bytes or of a file (null when unreadable), and the
    // Base64 form of Content-MD5 from the hex.
    static QString md5HexOfData(const QByteArray& data);
    static QString md5HexOfFile(const QString& path, qint64 offset = 0, qint64 length = -1);
    static QByteArray contentMd5FromHex(const QString& md5Hex);

    static QBError cancellationError();
    static bool isCancellation(const QBError& error);
    // The HTTP status of a server error, else 0.
    static int serverStatus(const QBError& error);

private:
    QUrl m_endpoint;
    QBOSSClientConfiguration m_configuration;
    QBOSSWorker* m_worker;  // lives on the network thread; deleted there
};
