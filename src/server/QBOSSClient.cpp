/*
 * Sends signed HTTP calls to an object store and hands back their outcomes as tasks. QBOSSClient
 * describes a call in a QBOSSCall, and send() posts it, wrapped in a QBOSSOperation, to the
 * client's QBOSSWorker on a network thread shared by the process. There start() sets up cancelling
 * and the overall time limit, attempt() issues the request, consume() takes in the body,
 * onFinished() judges the outcome and may schedule another attempt, and finish() completes the
 * task once. A posted operation is worked on by that thread alone and has no lock; locks guard
 * what other threads reach too: the request object, the certificates, the set of workers and the
 * stopping of the thread.
 */
#include "server/QBOSSClient.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <openssl/crypto.h>

#include <set>
#include <shared_mutex>

#include "foundation/QBClock.h"
#include "foundation/QBData.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "server/QBFAliyunSign.h"

namespace {

// Bytes of a failed answer kept for serverError(), 65536 at most; the rest is read and dropped.
constexpr qint64 kMaxErrorBody = 64 * 1024;
constexpr qint64 kMd5ChunkSize = 1024 * 1024;
const QByteArray kUserAgent = QByteArrayLiteral("Quillbox");

void stopNetworkThread();

// One thread for the network calls of every storage client of the process. It stops with the
// application object, or else when the process ends; every call still running then ends with
// the cancellation error, and later calls end at once, so nothing waits forever.
struct NetworkThread {
    QThread thread;
    // Lives on the network thread, so work queued to it runs there. The QThread object itself
    // belongs to the thread that created it and could not serve for this.
    QObject* context = new QObject();
    // Both the application's post routine and the destructor call stop(); the flag lets its body
    // run once.
    std::once_flag stopped;
    std::shared_mutex gate;  // shared while posting work, exclusive while stopping
    bool running = true;
    std::mutex workersMutex;
    // Not owned. Workers enter in their constructor and leave in their destructor, so that stop()
    // can reach each one's open calls.
    std::set<QBOSSWorker*> workers;

    NetworkThread() {
        // The crypto library's exit cleanup must run after this thread has ended, so that the
        // thread's own crypto state is released when it stops: initialise it first.
        OPENSSL_init_crypto(0, nullptr);
        // The context object is moved before the thread starts, and the constructor finishes
        // before networkThread() returns, so no work can be posted to a half-built thread.
        thread.setObjectName(QStringLiteral("oss-network"));
        context->moveToThread(&thread);
        thread.start();
        // Without an application object there is no post routine to hook into, and the destructor
        // of the static instance does the stopping.
        if (QCoreApplication::instance()) {
            qAddPostRoutine(stopNetworkThread);
        }
    }
    ~NetworkThread() { stop(); }

    void stop();
};

NetworkThread& networkThread() {
    static NetworkThread instance;
    return instance;
}

void stopNetworkThread() {
    networkThread().stop();
}

// Runs work on the network thread; false once the thread has stopped.
bool postToNetwork(std::function<void()> work) {
    NetworkThread& network = networkThread();
    // Held across both the test and the posting: stop() needs the gate exclusively, so work is
    // either queued ahead of its final clean-up or refused. Callers on several threads can still
    // post side by side.
    std::shared_lock lock(network.gate);
    if (!network.running) {
        return false;
    }
    // Queued even when the caller is already on the network thread, so the work never runs inside
    // the caller's own stack frame.
    QMetaObject::invokeMethod(network.context, std::move(work), Qt::QueuedConnection);
    return true;
}

bool isNetworkThread() {
    return QThread::currentThread() == &networkThread().thread;
}

QBError clientError(QBOSSClient::ClientErrorCode code, const QString& text) {
    return QBError(QBOSSClient::kClientErrorDomain, code, text, {{QBError::kTextKey, text}});
}

// Gives the text of the first element of that name at any depth: for "Code", an answer of
// <Error><Code>NoSuchKey</Code></Error> gives "NoSuchKey". A missing element or broken XML before
// it gives a null string, which callers test with isEmpty().
QString firstElementText(const QByteArray& xml, const QString& name) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name) {
            return reader.readElementText();
        }
    }
    return QString();
}

// The HTTP status becomes the error code, which serverStatus() reads back. The store's own code
// and request id are added only when the body has them; the answer to a HEAD call has no body, so
// it gets the general text.
QBError serverError(int status, const QByteArray& body) {
    const QString code = firstElementText(body, QStringLiteral("Code"));
    QString text = firstElementText(body, QStringLiteral("Message"));
    if (text.isEmpty()) {
        text = QStringLiteral("The object store answered with HTTP status %1").arg(status);
    }
    QVariantMap info{{QBError::kTextKey, text}};
    if (!code.isEmpty()) {
        info.insert(QBOSSClient::kServerCodeKey, code);
    }
    const QString requestId = firstElementText(body, QStringLiteral("RequestId"));
    if (!requestId.isEmpty()) {
        info.insert(QBOSSClient::kRequestIdKey, requestId);
    }
    return QBError(QBOSSClient::kServerErrorDomain, status, text, info);
}

// A read-only window on a file: one part of a multipart upload. Random access, so the network
// layer streams it with its length instead of buffering it.
class FileSliceDevice : public QIODevice {
public:
    FileSliceDevice(const QString& path, qint64 offset, qint64 length)
        : m_file(path), m_offset(offset), m_length(length) {}

    bool open(OpenMode mode) override {
        if (mode != ReadOnly || !m_file.open(QIODevice::ReadOnly)) {
            return false;
        }
        const qint64 total = m_file.size();
        // A negative length means "to the end of the file" and is settled here: with a file of
        // 1000 bytes and an offset of 600 it becomes 400. Until then size() is not usable.
        if (m_length < 0) {
            m_length = total - m_offset;
        }
        // The whole window must lie within the file as it is now. A file that has become shorter
        // since the part was planned fails here instead of sending fewer bytes than announced.
        if (m_offset < 0 || m_length < 0 || m_offset + m_length > total || !m_file.seek(m_offset)) {
            m_file.close();
            return false;
        }
        // Unbuffered stops QIODevice from reading ahead. Its position and that of m_file must move
        // together, because readData() works out what is left from m_file.pos().
        return QIODevice::open(ReadOnly | Unbuffered);
    }
    void close() override {
        m_file.close();
        QIODevice::close();
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 position) override {
        // Positions count from the start of the window, and m_length itself (the end) is allowed.
        // With an offset of 600, position 100 is byte 700 of the file.
        if (position < 0 || position > m_length || !QIODevice::seek(position)) {
            return false;
        }
        return m_file.seek(m_offset + position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Stops at the end of the window although the file may go on. For a window from 600 to
        // 1000 with the file at 950, a read of 4096 bytes is cut to 50.
        const qint64 left = m_offset + m_length - m_file.pos();
        if (left <= 0) {
            return 0;
        }
        return m_file.read(data, std::min(maxSize, left));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
};

}  // namespace

// ---------------------------------------------------------------------------- request object

void QBOSSRequest::cancel() {
    // The callbacks are moved out under the lock and run after it is released, so that an abort
    // may itself use this request. A second cancel() finds the flag set and does nothing.
    std::map<quint64, std::function<void()>> aborts;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            return;
        }
        m_cancelled = true;
        aborts.swap(m_aborts);
    }
    for (auto& [id, abort] : aborts) {
        abort();
    }
}

bool QBOSSRequest::isCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

// Registers what cancel() is to run. If the request is already cancelled, the abort runs at once
// on the calling thread and 0 comes back, which finish() takes as nothing to remove. Testing and
// adding under one lock means that a cancel in between cannot be missed.
quint64 QBOSSRequest::addAbort(std::function<void()> abort) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled) {
            const quint64 id = m_nextId++;
            m_aborts.emplace(id, std::move(abort));
            return id;
        }
    }
    abort();
    return 0;
}

void QBOSSRequest::removeAbort(quint64 id) {
    std::lock_guard lock(m_mutex);
    // After cancel() the map is empty, and erasing an unknown id has no effect, so the order of
    // the two does not matter.
    m_aborts.erase(id);
}

QByteArray QBOSSResponse::header(const QByteArray& name) const {
    // HTTP header names ignore case, so "ETag" also finds "etag". The first match wins; a missing
    // header gives a null array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

// ---------------------------------------------------------------------------------- worker

struct QBOSSOperation {
    QBOSSCall call;
    // May be null, in which case the caller has no handle for cancelling the call.
    std::shared_ptr<QBOSSRequest> request;
    QBFTaskCompletionSource<QBOSSResponse> source;
    // Cleared by Qt when the worker is deleted; a late cancel checks it before use.
    QPointer<QBOSSWorker> worker;
    quint64 abortId = 0;
    // Retries made so far, 0 during the first attempt.
    int attempt = 0;
    bool finished = false;
    // Null before the first request and while waiting between attempts. Handlers compare it with
    // their own reply to ignore signals from an earlier attempt.
    QPointer<QNetworkReply> reply;
    // Runs across all attempts and the pauses between them, unlike the transfer timeout, which
    // belongs to a single request.
    QTimer* resourceTimer = nullptr;
    bool resourceTimedOut = false;
    std::unique_ptr<QFile> sink;
    // This flag and the next record why the worker itself aborted the reply, since Qt reports each
    // such abort with the same cancellation code.
    bool sinkFailed = false;
    bool tooLarge = false;
    QByteArray memory;
    QByteArray errorBody;
    // Covers the body bytes of a 2xx answer in the present attempt, whether they go to a file or
    // to memory.
    QCryptographicHash hash{QCryptographicHash::Md5};
    qint64 received = 0;
    // Highest upload count already reported in this attempt.
    qint64 lastSent = 0;
};

// Owns the network access manager of one client; every member runs on the network thread.
class QBOSSWorker : public QObject {
public:
    QBOSSWorker(QUrl endpoint, QString accessKeyId, QString accessKeySecret,
                QBOSSClientConfiguration configuration)
        : m_endpoint(std::move(endpoint)),
          m_accessKeyId(std::move(accessKeyId)),
          m_accessKeySecret(std::move(accessKeySecret)),
          m_configuration(configuration) {
        // Runs on the thread that creates the client, before the worker is moved to the network
        // thread, hence the lock around the shared set.
        NetworkThread& network = networkThread();
        std::lock_guard lock(network.workersMutex);
        network.workers.insert(this);
    }
    ~QBOSSWorker() override {
        NetworkThread& network = networkThread();
        std::lock_guard lock(network.workersMutex);
        network.workers.erase(this);
    }

    void setExtraCaCertificates(const QList<QSslCertificate>& certificates) {
        // Called from the client's thread while buildRequest() may be reading the list on the
        // network thread. A change counts from the next request built, retries included.
        std::lock_guard lock(m_mutex);
        m_extraCertificates = certificates;
    }

    void start(const std::shared_ptr<QBOSSOperation>& op);
    void cancel(const std::shared_ptr<QBOSSOperation>& op);
    void shutdown();

    QUrl objectUrl(const QString& bucket, const QString& key,
                   const QList<QPair<QString, QString>>& queryItems) const;

private:
    QNetworkAccessManager* manager();
    QNetworkRequest buildRequest(const QBOSSCall& call);
    void attempt(const std::shared_ptr<QBOSSOperation>& op);
    void consume(const std::shared_ptr<QBOSSOperation>& op, QNetworkReply* reply);
    void onFinished(const std::shared_ptr<QBOSSOperation>& op, QNetworkReply* reply);
    void finish(const std::shared_ptr<QBOSSOperation>& op, std::optional<QBOSSResponse> response,
                QBError error);

    QUrl m_endpoint;
    QString m_accessKeyId;
    QString m_accessKeySecret;
    QBOSSClientConfiguration m_configuration;
    std::mutex m_mutex;
    QList<QSslCertificate> m_extraCertificates;
    QNetworkAccessManager* m_manager = nullptr;
    // Keeps each operation alive from start() to finish(), also during the pause before a retry,
    // and tells shutdown() what is still open.
    std::set<std::shared_ptr<QBOSSOperation>> m_active;
    bool m_shuttingDown = false;
};

// Made on first use, which is on the network thread: the manager must belong to the thread that
// uses it, and the worker's constructor runs on another.
QNetworkAccessManager* QBOSSWorker::manager() {
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
    }
    return m_manager;
}

// Reads only m_endpoint, which does not change after construction, so the client may call it from
// its own thread. For bucket "photos" and key "a b/c.png" the path is "/a%20b/c.png" with the
// bucket in front of the host name, or "/photos/a%20b/c.png" in path style.
QUrl QBOSSWorker::objectUrl(const QString& bucket, const QString& key,
                            const QList<QPair<QString, QString>>& queryItems) const {
    const QString host = m_endpoint.host();
    // Loopback stand-ins and IP endpoints have no per-bucket host names.
    const bool pathStyle = !QHostAddress(host).isNull() ||
                           host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
    QUrl url;
    url.setScheme(m_endpoint.scheme());
    url.setHost(pathStyle ? host : bucket + u'.' + host);
    url.setPort(m_endpoint.port());
    // Slashes in the key stay as they are and so divide the path; other reserved characters are
    // encoded.
    const QByteArray encodedKey = QUrl::toPercentEncoding(key, "/");
    QByteArray path = "/";
    if (pathStyle) {
        path += QUrl::toPercentEncoding(bucket) + "/";
    }
    path += encodedKey;
    // The path is already encoded, and StrictMode takes it that way: a key "100%" arrives as
    // "100%25" and stays so.
    url.setPath(QString::fromLatin1(path), QUrl::StrictMode);
    if (!queryItems.isEmpty()) {
        QStringList parts;
        for (const auto& [name, value] : queryItems) {
            const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(name));
            // An item without a value is written as its bare name, as in "uploads", with no "="
            // after it.
            parts.append(value.isEmpty() ? encodedName
                                         : encodedName + u'=' +
                                               QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    }
    return url;
}

// Called anew for each attempt, so that a retry carries a fresh date and signature. Both
// subResources and query end up in the URL, but only subResources enter the signed text.
QNetworkRequest QBOSSWorker::buildRequest(const QBOSSCall& call) {
    QNetworkRequest request(objectUrl(call.bucket, call.objectKey, call.subResources + call.query));
    // Redirects are not followed; a 3xx answer reaches onFinished() and ends as a server error
    // with that status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Aborts the request when no data moves for this long; onFinished() sees that as
    // OperationCanceledError. A slow but steady transfer is limited by the resource timer instead.
    request.setTransferTimeout(m_configuration.requestTimeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    {
        std::lock_guard lock(m_mutex);
        if (!m_extraCertificates.isEmpty()) {
            // Added to the system's certificates, not put in their place.
            ssl.addCaCertificates(m_extraCertificates);
        }
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    // The same text goes into the Date header and into the signed text; taking the time twice
    // could make them differ and break the signature.
    const QString date = QBFAliyunSign::httpDate(QBClock::now());
    request.setRawHeader("Date", date.toLatin1());
    // The body is stored as sent; a transparently decompressed answer would not match its MD5.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("User-Agent", kUserAgent);
    if (!call.contentType.isEmpty()) {
        request.setRawHeader("Content-Type", call.contentType);
    }
    if (!call.contentMd5.isEmpty()) {
        request.setRawHeader("Content-MD5", call.contentMd5);
    }
    for (const auto& [name, value] : call.extraHeaders) {
        request.setRawHeader(name, value);
    }
    // Verb, MD5 and content type are signed exactly as sent. Changing one of these headers after
    // this point would invalidate the signature.
    const QString text = QBFAliyunSign::stringToSign(
        QString::fromLatin1(call.verb), QString::fromLatin1(call.contentMd5),
        QString::fromLatin1(call.contentType), date,
        QBFAliyunSign::canonicalizedOSSHeaders(call.extraHeaders),
        QBFAliyunSign::canonicalizedResource(call.bucket, call.objectKey, call.subResources));
    request.setRawHeader(
        "Authorization",
        QBFAliyunSign::authorization(m_accessKeyId, m_accessKeySecret, text).toUtf8());
    return request;
}

void QBOSSWorker::start(const std::shared_ptr<QBOSSOperation>& op) {
    op->worker = this;
    // Entered before the shutdown test because finish() is the one place that ends an operation,
    // and it expects to take it out of this set.
    m_active.insert(op);
    if (m_shuttingDown) {
        finish(op, std::nullopt, QBOSSClient::cancellationError());
        return;
    }
    if (op->request) {
        // The operation holds the request, and the request holds this callback; a strong reference
        // here would close the circle and keep both alive.
        std::weak_ptr<QBOSSOperation> weak = op;
        op->abortId = op->request->addAbort([weak] {
            // cancel() may be called on any thread, so the callback only posts. For a request
            // cancelled earlier it fires right away, and attempt() below notices the flag before
            // anything is sent.
            postToNetwork([weak] {
                if (auto strong = weak.lock(); strong && strong->worker) {
                    strong->worker->cancel(strong);
                }
            });
        });
    }
    op->resourceTimer = new QTimer(this);
    op->resourceTimer->setSingleShot(true);
    connect(op->resourceTimer, &QTimer::timeout, this, [this, op] {
        op->resourceTimedOut = true;
        // With a reply running, the abort leads to onFinished(), which reads the flag just set.
        // Between attempts there is no reply to abort, so the call is ended here.
        if (op->reply) {
            op->reply->abort();
        } else {
            finish(
                op, std::nullopt,
                clientError(QBOSSClient::TimedOut, QStringLiteral("The transfer took too long")));
        }
    });
    op->resourceTimer->start(std::chrono::milliseconds(m_configuration.resourceTimeoutMs));
    attempt(op);
}

void QBOSSWorker::cancel(const std::shared_ptr<QBOSSOperation>& op) {
    if (op->finished) {
        return;
    }
    if (op->reply) {
        op->reply->abort();  // finishes through onFinished, which sees the cancel
    } else {
        // Waiting for a retry: the call ends now, and the pending timer later finds it finished.
        finish(op, std::nullopt, QBOSSClient::cancellationError());
    }
}

void QBOSSWorker::shutdown() {
    // Set first, so that start() ends calls arriving later and onFinished() schedules no more
    // retries.
    m_shuttingDown = true;
    // A copy, because finish() erases from m_active while the loop runs.
    const auto active = m_active;
    for (const auto& op : active) {
        finish(op, std::nullopt, QBOSSClient::cancellationError());
    }
}

void QBOSSWorker::attempt(const std::shared_ptr<QBOSSOperation>& op) {
    // A retry timer can fire after the call was cancelled, timed out or shut down.
    if (op->finished) {
        return;
    }
    if (op->request && op->request->isCancelled()) {
        finish(op, std::nullopt, QBOSSClient::cancellationError());
        return;
    }
    // Each attempt starts from nothing. If the first broke off after 300 of 1000 bytes, the second
    // must not add to those bytes, their MD5 or their count. The retry count and the resource
    // timer are left alone.
    op->lastSent = 0;
    op->received = 0;
    op->hash.reset();
    op->memory.clear();
    op->errorBody.clear();
    op->sinkFailed = false;
    op->tooLarge = false;
    const QBOSSCall& call = op->call;
    if (!call.sinkFile.isEmpty()) {
        op->sink = std::make_unique<QFile>(call.sinkFile);
        // Truncate drops what an earlier attempt wrote. A file that cannot be opened ends the call
        // at once, as a retry is meant for network and server failures.
        if (!op->sink->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            finish(op, std::nullopt,
                   clientError(QBOSSClient::FileError,
                               QStringLiteral("Cannot write the downloaded file")));
            return;
        }
    }
    QIODevice* device = nullptr;
    if (!call.bodyFile.isEmpty()) {
        // A new device for each attempt, so that a resent part begins at its first byte again. A
        // body file takes precedence over the body bytes.
        device = new FileSliceDevice(call.bodyFile, call.bodyOffset, call.bodyLength);
    } else if (call.verb == "PUT" || call.verb == "POST") {
        // Made even for an empty body, as when a multipart upload is begun, so that put() and
        // post() have a device to read.
        auto* buffer = new QBuffer();
        buffer->setData(call.body);
        device = buffer;
    }
    if (device && !device->open(QIODevice::ReadOnly)) {
        delete device;
        finish(
            op, std::nullopt,
            clientError(QBOSSClient::FileError, QStringLiteral("Cannot read the file to upload")));
        return;
    }

    const QNetworkRequest request = buildRequest(call);
    QNetworkAccessManager* nam = manager();
    QNetworkReply* reply = nullptr;
    if (call.verb == "HEAD") {
        reply = nam->head(request);
    } else if (call.verb == "GET") {
        reply = nam->get(request);
    } else if (call.verb == "DELETE") {
        reply = nam->deleteResource(request);
    } else if (call.verb == "PUT") {
        reply = nam->put(request, device);
    } else if (call.verb == "POST") {
        reply = nam->post(request, device);
    } else {
        reply = nam->sendCustomRequest(request, call.verb, device);
    }
    if (device) {
        device->setParent(reply);  // the reply reads it until it is gone
    }
    op->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, op, reply] { consume(op, reply); });
    connect(reply, &QNetworkReply::uploadProgress, this, [op](qint64 sent, qint64 total) {
        // Skips reports without a known total and those that bring nothing new. Counts of 100, 100
        // and 250 give two calls, with 100 and then 150 new bytes. After a retry the counts begin
        // again, so a caller adding up the new bytes counts resent ones twice.
        if (total <= 0 || sent <= op->lastSent) {
            return;
        }
        const qint64 now = sent - op->lastSent;
        op->lastSent = sent;
        if (op->call.uploadProgress) {
            op->call.uploadProgress(now, sent, total);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, op, reply] { onFinished(op, reply); });
}

void QBOSSWorker::consume(const std::shared_ptr<QBOSSOperation>& op, QNetworkReply* reply) {
    // Ignores a reply that is no longer the current one, so bytes of an abandoned attempt cannot
    // mix with those of the next.
    if (op->finished || op->reply != reply) {
        return;
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The body of an error answer is kept apart for serverError() and reaches neither the file,
    // the hash nor the progress callback.
    if (status < 200 || status > 299) {
        if (op->errorBody.size() < kMaxErrorBody) {
            op->errorBody += chunk.left(kMaxErrorBody - op->errorBody.size());
        }
        return;
    }
    op->hash.addData(chunk);
    op->received += chunk.size();
    if (op->sink) {
        // A short write counts as failure. The flag is set before the abort because onFinished()
        // may run inside it.
        if (op->sink->write(chunk) != chunk.size()) {
            op->sinkFailed = true;
            reply->abort();
            return;
        }
    } else {
        // Tested before appending, so the limit is never passed: with a limit of 1000 and 900
        // bytes held, 100 more fit and 101 abort the call. Downloads to a file have no such limit.
        if (op->memory.size() + chunk.size() > m_configuration.maxMemoryBody) {
            op->tooLarge = true;
            reply->abort();
            return;
        }
        op->memory += chunk;
    }
    if (op->call.downloadProgress) {
        // The expected size is 0 when the answer has no Content-Length.
        const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        op->call.downloadProgress(chunk.size(), op->received, expected);
    }
}

void QBOSSWorker::onFinished(const std::shared_ptr<QBOSSOperation>& op, QNetworkReply* reply) {
    if (op->finished || op->reply != reply) {
        return;
    }
    // Fetches bytes that no readyRead has delivered yet. It must come before op->reply is cleared,
    // because consume() accepts the current reply only.
    consume(op, reply);
    op->reply = nullptr;
    // Deleted later, as this runs inside one of the reply's own signals.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError networkError = reply->error();
    // The worker's own reasons for aborting are tested before the network error. Otherwise a
    // cancelled, overdue or oversized call would look like a transfer timeout below and be
    // retried.
    if (op->request && op->request->isCancelled()) {
        finish(op, std::nullopt, QBOSSClient::cancellationError());
        return;
    }
    if (op->resourceTimedOut) {
        finish(op, std::nullopt,
               clientError(QBOSSClient::TimedOut, QStringLiteral("The transfer took too long")));
        return;
    }
    if (op->sinkFailed) {
        finish(op, std::nullopt,
               clientError(QBOSSClient::FileError,
                           QStringLiteral("Cannot write the downloaded file")));
        return;
    }
    if (op->tooLarge) {
        finish(
            op, std::nullopt,
            clientError(QBOSSClient::InvalidResponse, QStringLiteral("The answer is too large")));
        return;
    }
    const bool success = status >= 200 && status <= 299;
    QBError error;
    bool retryable = false;
    // Qt also reports 4xx and 5xx answers as network errors; those go to the last branch for their
    // status and text. This branch is for no answer at all (status 0) or a 2xx answer that broke
    // off before its end.
    if (networkError != QNetworkReply::NoError && (status == 0 || success)) {
        // Aborts made by the worker have returned above, so a cancelled operation here comes from
        // the transfer timeout.
        const bool timedOut = networkError == QNetworkReply::OperationCanceledError ||
                              networkError == QNetworkReply::TimeoutError;
        error = timedOut ? clientError(QBOSSClient::TimedOut,
                                       QStringLiteral("The object store did not answer in time"))
                         : clientError(QBOSSClient::NetworkError, reply->errorString());
        retryable = true;
    } else if (success) {
        QBOSSResponse response;
        response.status = status;
        response.headers = reply->rawHeaderPairs();
        // Empty when the body went to a file; bodyMd5 and bodySize cover the bytes either way.
        response.body = op->memory;
        response.bodyMd5 = QString::fromLatin1(op->hash.result().toHex());
        response.bodySize = op->received;
        // QFile buffers its writes, so a full disk may show only now; without the flush the call
        // would report success for an incomplete file.
        if (op->sink && (!op->sink->flush() || op->sink->error() != QFileDevice::NoError)) {
            finish(op, std::nullopt,
                   clientError(QBOSSClient::FileError,
                               QStringLiteral("Cannot write the downloaded file")));
            return;
        }
        finish(op, std::move(response), QBError());
        return;
    } else {
        error = serverError(status, op->errorBody);
        // A 5xx answer may pass with time. A 4xx or 3xx answer would most likely be the same again
        // and ends the call.
        retryable = status >= 500;
    }
    // A maxRetryCount of 3 allows four attempts in all.
    if (retryable && op->attempt < m_configuration.maxRetryCount && !m_shuttingDown) {
        ++op->attempt;
        // The pause doubles each time: a retryDelayMs of 500 gives 500, 1000 and then 2000 ms. The
        // shift stops at 10, which is 1024 times the base.
        const int delay = m_configuration.retryDelayMs << std::min(op->attempt - 1, 10);
        QB_LOG_DEBUG("net", "object store call failed ({}), retry {} of {}", error.code(),
                     op->attempt, m_configuration.maxRetryCount);
        // The worker is the timer's context, so a retry is dropped if the worker has been deleted
        // by then.
        QTimer::singleShot(delay, this, [this, op] { attempt(op); });
        return;
    }
    finish(op, std::nullopt, error);
}

// Every started operation ends here, and the first outcome wins. The flag is set before any
// clean-up, so whatever that triggers returns early.
void QBOSSWorker::finish(const std::shared_ptr<QBOSSOperation>& op,
                         std::optional<QBOSSResponse> response, QBError error) {
    if (op->finished) {
        return;
    }
    op->finished = true;
    if (op->request && op->abortId) {
        // One request may serve many calls, such as the pages of listParts(), and would otherwise
        // collect the callbacks of finished ones.
        op->request->removeAbort(op->abortId);
    }
    if (op->resourceTimer) {
        op->resourceTimer->stop();
        op->resourceTimer->deleteLater();
        op->resourceTimer = nullptr;
    }
    // Still set only when the call ends from outside, as in shutdown(). It is cleared and
    // disconnected before the abort, so that onFinished() is not entered for it.
    if (QNetworkReply* reply = op->reply) {
        op->reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (op->sink) {
        op->sink->close();
        // The file is closed before the task completes, so whoever waits for the task can open it.
        op->sink.reset();
    }
    op->memory.clear();
    const auto keep = op;  // the set may hold the last reference
    m_active.erase(op);
    if (response) {
        keep->source.trySetResult(std::move(*response));
    } else {
        keep->source.trySetError(std::move(error));
    }
}

void NetworkThread::stop() {
    std::call_once(stopped, [this] {
        {
            // Waits for posts in progress; after this postToNetwork() refuses work, so nothing can
            // be queued behind endAll.
            std::unique_lock lock(gate);
            running = false;
        }
        // Work posted before this runs first; then every call still open ends.
        auto endAll = [this] {
            std::set<QBOSSWorker*> all;
            {
                std::lock_guard lock(workersMutex);
                // Copied so that the lock is free while calls end, as creating or destroying a
                // worker takes it too. The pointers stay valid, since workers are deleted by this
                // same thread's event loop.
                all = workers;
            }
            for (QBOSSWorker* worker : all) {
                worker->shutdown();
            }
        };
        // A blocking call to the thread one is already on would wait for itself, so the work is
        // done directly.
        if (QThread::currentThread() == &thread) {
            endAll();
        } else if (thread.isRunning()) {
            QMetaObject::invokeMethod(context, endAll, Qt::BlockingQueuedConnection);
        }
        // Deletions still pending when the event loop ends are carried out as the thread finishes.
        context->deleteLater();
        thread.quit();
        thread.wait();
    });
}

// ---------------------------------------------------------------------------------- client

QBOSSClient::QBOSSClient(QUrl endpoint, QString accessKeyId, QString accessKeySecret,
                         QBOSSClientConfiguration configuration)
    : m_endpoint(endpoint), m_configuration(configuration) {
    // Created without a parent, because Qt does not move an object with a parent to another
    // thread.
    m_worker = new QBOSSWorker(std::move(endpoint), std::move(accessKeyId),
                               std::move(accessKeySecret), configuration);
    m_worker->moveToThread(&networkThread().thread);
}

QBOSSClient::~QBOSSClient() {
    // Posted even on the network thread: this may run inside one of the worker's own handlers.
    QBOSSWorker* worker = m_worker;
    // Only posted, not waited for: open calls end with the cancellation error shortly after the
    // client is gone. The worker pointer is captured rather than this, which is no longer valid by
    // then.
    postToNetwork([worker] {
        worker->shutdown();
        worker->deleteLater();
    });
}

void QBOSSClient::setExtraCaCertificates(const QList<QSslCertificate>& certificates) {
    m_worker->setExtraCaCertificates(certificates);
}

QUrl QBOSSClient::objectUrl(const QString& bucket, const QString& objectKey,
                            const QList<QPair<QString, QString>>& queryItems) const {
    return m_worker->objectUrl(bucket, objectKey, queryItems);
}

// Returns at once; the task is completed from the network thread, or here if that thread has
// stopped. Both refusals give the cancellation error, so a caller needs no separate case for them.
QBFTask<QBOSSResponse> QBOSSClient::send(QBOSSCall call, std::shared_ptr<QBOSSRequest> request) {
    auto op = std::make_shared<QBOSSOperation>();
    op->call = std::move(call);
    op->request = std::move(request);
    QBFTask<QBOSSResponse> task = op->source.task();
    QPointer<QBOSSWorker> worker = m_worker;
    const bool posted = postToNetwork([worker, op] {
        // Tested on the network thread, the one that deletes the worker, so it cannot vanish
        // between the test and start().
        if (worker) {
            worker->start(op);
        } else {
            op->source.trySetError(cancellationError());
        }
    });
    if (!posted) {
        op->source.trySetError(cancellationError());
    }
    return task;
}

QBFTask<bool> QBOSSClient::doesObjectExist(const QString& bucket, const QString& objectKey,
                                           std::shared_ptr<QBOSSRequest> request) {
    // The wait below would hold up the very thread that must deliver the answer, or freeze the
    // main thread.
    if (isNetworkThread() || QBMainThread::isMainThread()) {
        QB_LOG_ERROR("net", "the existence check blocks; it may not run on this thread");
        return QBFTask<bool>::withError(clientError(
            InvalidArgument, QStringLiteral("The existence check may not block this thread")));
    }
    QBOSSCall call;
    call.verb = "HEAD";
    call.bucket = bucket;
    call.objectKey = objectKey;
    const QBFTask<QBOSSResponse> head = send(std::move(call), std::move(request));
    head.wait();
    if (!head.isFaulted()) {
        return QBFTask<bool>::withResult(true);
    }
    // Only a 404 means "not there". Other failures, such as a 403 or a lost connection, leave the
    // question open and are passed on as errors.
    if (serverStatus(head.error()) == 404) {
        return QBFTask<bool>::withResult(false);
    }
    return QBFTask<bool>::withError(head.error());
}

QBFTask<QString> QBOSSClient::initiateMultipartUpload(const QString& bucket,
                                                      const QString& objectKey,
                                                      const QByteArray& contentDisposition,
                                                      std::shared_ptr<QBOSSRequest> request) {
    QBOSSCall call;
    call.verb = "POST";
    call.bucket = bucket;
    call.objectKey = objectKey;
    // The empty value gives the bare "uploads" in the URL. As a subresource it is signed as well.
    call.subResources = {{QStringLiteral("uploads"), QString()}};
    call.contentType = "application/octet-stream";
    if (!contentDisposition.isEmpty()) {
        call.extraHeaders.append({"Content-Disposition", contentDisposition});
    }
    QBFTaskCompletionSource<QString> source;
    send(std::move(call), std::move(request))
        .continueWith([source](const QBFTask<QBOSSResponse>& task) {
            if (task.isFaulted()) {
                source.trySetError(task.error());
                return;
            }
            const QString uploadId =
                firstElementText(task.result().body, QStringLiteral("UploadId"));
            // A 2xx answer without an id is of no use: uploadPart(), listParts() and
            // completeMultipartUpload() all need it to name the upload.
            if (uploadId.isEmpty()) {
                source.trySetError(
                    clientError(InvalidResponse, QStringLiteral("The store gave no upload id")));
            } else {
                source.trySetResult(uploadId);
            }
        });
    return source.task();
}

QBFTask<QString> QBOSSClient::uploadPart(const QString& bucket, const QString& objectKey,
                                         const QString& uploadId, qint32 partNumber,
                                         const QString& file, qint64 offset, qint64 length,
                                         const QByteArray& contentMd5, QBOSSProgress progress,
                                         std::shared_ptr<QBOSSRequest> request) {
    QBOSSCall call;
    call.verb = "PUT";
    call.bucket = bucket;
    call.objectKey = objectKey;
    call.subResources = {{QStringLiteral("partNumber"), QString::number(partNumber)},
                         {QStringLiteral("uploadId"), uploadId}};
    call.contentType = "application/octet-stream";
    // Expected as base64 of the raw digest, the form contentMd5FromHex() gives.
    call.contentMd5 = contentMd5;
    call.bodyFile = file;
    call.bodyOffset = offset;
    // A negative length sends everything from the offset to the end of the file.
    call.bodyLength = length;
    call.uploadProgress = std::move(progress);
    QBFTaskCompletionSource<QString> source;
    send(std::move(call), std::move(request))
        .continueWith([source](const QBFTask<QBOSSResponse>& task) {
            if (task.isFaulted()) {
                source.trySetError(task.error());
                return;
            }
            const QByteArray eTag = task.result().header("ETag");
            if (eTag.isEmpty()) {
                source.trySetError(
                    clientError(InvalidResponse, QStringLiteral("The store gave no entity tag")));
            } else {
                // Kept exactly as the store wrote it, since completeMultipartUpload() has to send
                // the same tag back for this part.
                source.trySetResult(QString::fromLatin1(eTag));
            }
        });
    return source.task();
}

QBFTask<QList<QBOSSPartInfo>> QBOSSClient::listParts(const QString& bucket,
                                                     const QString& objectKey,
                                                     const QString& uploadId,
                                                     std::shared_ptr<QBOSSRequest> request) {
    QBFTaskCompletionSource<QList<QBOSSPartInfo>> source;
    // Shared by all pages; each answer appends to it, and the last one hands the whole list on.
    auto parts = std::make_shared<QList<QBOSSPartInfo>>();
    auto page = std::make_shared<std::function<void(qint32)>>();
    // The page function refers to itself weakly; the running call keeps it alive.
    std::weak_ptr<std::function<void(qint32)>> weakPage = page;
    *page = [this, bucket, objectKey, uploadId, request, source, parts, weakPage](qint32 marker) {
        QBOSSCall call;
        call.verb = "GET";
        call.bucket = bucket;
        call.objectKey = objectKey;
        call.subResources = {{QStringLiteral("uploadId"), uploadId}};
        // Marker 0 stands for the first page and is not sent. The marker goes into query, so it is
        // part of the URL but not of the signed text.
        if (marker > 0) {
            call.query = {{QStringLiteral("part-number-marker"), QString::number(marker)}};
        }
        // The strong reference goes into the continuation and keeps the function alive until the
        // answer has come, after listParts() itself has returned.
        auto self = weakPage.lock();
        send(std::move(call), request)
            .continueWith([source, parts, self](const QBFTask<QBOSSResponse>& task) {
                if (task.isFaulted()) {
                    source.trySetError(task.error());
                    return;
                }
                QXmlStreamReader reader(task.result().body);
                bool truncated = false;
                qint32 next = 0;
                QBOSSPartInfo part;
                while (!reader.atEnd()) {
                    const auto token = reader.readNext();
                    if (token == QXmlStreamReader::StartElement) {
                        const auto name = reader.name();
                        if (name == QStringLiteral("Part")) {
                            // Cleared for each part, so that a missing field cannot take over the
                            // value of the part before it.
                            part = QBOSSPartInfo();
                        } else if (name == QStringLiteral("PartNumber")) {
                            part.partNumber = reader.readElementText().toInt();
                        } else if (name == QStringLiteral("ETag")) {
                            part.eTag = reader.readElementText();
                        } else if (name == QStringLiteral("Size")) {
                            part.partSize = reader.readElementText().toLongLong();
                        } else if (name == QStringLiteral("IsTruncated")) {
                            truncated = reader.readElementText() == QStringLiteral("true");
                        } else if (name == QStringLiteral("NextPartNumberMarker")) {
                            next = reader.readElementText().toInt();
                        }
                    } else if (token == QXmlStreamReader::EndElement &&
                               reader.name() == QStringLiteral("Part")) {
                        // Added at the closing tag, when all fields have been read, in whatever
                        // order they came.
                        parts->append(part);
                    }
                }
                // Broken XML fails the whole listing; handing on the parts read so far could pass
                // for a complete list.
                if (reader.hasError()) {
                    source.trySetError(clientError(InvalidResponse,
                                                   QStringLiteral("The part listing is not XML")));
                    return;
                }
                const qint32 last = parts->isEmpty() ? 0 : parts->last().partNumber;
                // Goes on only with a usable marker that is not behind the last part read. If
                // parts 1 to 1000 came with a marker of 1000, the next call asks from there; a
                // marker of 0 or 900 ends the listing with what has been gathered.
                if (truncated && next > 0 && next >= last && self) {
                    (*self)(next);
                } else {
                    source.trySetResult(*parts);
                }
            });
    };
    const auto start = page;
    (*start)(0);
    return source.task();
}

// Parts are written in the order given, without sorting or checking, so the caller must supply
// them in ascending part number as the store requires. Each needs the number and tag from
// uploadPart() or listParts().
QBFTask<QBOSSResponse> QBOSSClient::completeMultipartUpload(const QString& bucket,
                                                            const QString& objectKey,
                                                            const QString& uploadId,
                                                            const QList<QBOSSPartInfo>& parts,
                                                            std::shared_ptr<QBOSSRequest> request) {
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("CompleteMultipartUpload"));
    for (const QBOSSPartInfo& part : parts) {
        writer.writeStartElement(QStringLiteral("Part"));
        writer.writeTextElement(QStringLiteral("PartNumber"), QString::number(part.partNumber));
        writer.writeTextElement(QStringLiteral("ETag"), part.eTag);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    QBOSSCall call;
    call.verb = "POST";
    call.bucket = bucket;
    call.objectKey = objectKey;
    call.subResources = {{QStringLiteral("uploadId"), uploadId}};
    call.contentType = "application/xml";
    // Taken over the very bytes sent as the body; any later change to the XML would make the
    // store's check fail.
    call.contentMd5 = QCryptographicHash::hash(xml, QCryptographicHash::Md5).toBase64();
    call.body = xml;
    return send(std::move(call), std::move(request));
}

QString QBOSSClient::md5HexOfData(const QByteArray& data) {
    return QBData::md5(data);
}

// Uses the same meaning of offset and length as an uploaded part, so a negative length runs to the
// end of the file. A null string means that the file could not be opened, positioned or read in
// full.
QString QBOSSClient::md5HexOfFile(const QString& path, qint64 offset, qint64 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 left = length < 0 ? file.size() - offset : length;
    while (left > 0) {
        // Reads at most 1 MiB at a time, so memory use does not grow with the file: 2.5 MiB is
        // read in at least three steps.
        const QByteArray chunk = file.read(std::min(left, kMd5ChunkSize));
        if (chunk.isEmpty()) {
            return QString();  // shorter than expected, or unreadable
        }
        hash.addData(chunk);
        left -= chunk.size();
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The header wants base64 of the raw digest bytes, not of the hex text. As a short example, "ff00"
// becomes the two bytes FF 00 and then "/wA=".
QByteArray QBOSSClient::contentMd5FromHex(const QString& md5Hex) {
    return QByteArray::fromHex(md5Hex.toLatin1()).toBase64();
}

QBError QBOSSClient::cancellationError() {
    return clientError(Cancelled, QStringLiteral("The transfer was cancelled"));
}

bool QBOSSClient::isCancellation(const QBError& error) {
    // The domain is compared too, because codes in the server domain are HTTP statuses and could
    // have the same number.
    return error.domain() == kClientErrorDomain && error.code() == Cancelled;
}

int QBOSSClient::serverStatus(const QBError& error) {
    // 0 means that the error did not come from an answer of the store, as with a timeout or a
    // cancelled call.
    return error.domain() == kServerErrorDomain ? error.code() : 0;
}
