#include "server/QBServerAPI.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <mutex>

#include "foundation/QBBackground.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "server/QBFormEncoding.h"

namespace {

const QString kLocale = QStringLiteral("zh_CN");

const QStringList& acceptedContentTypes() {
    static const QStringList types{
        QStringLiteral("application/json"), QStringLiteral("text/json"),
        QStringLiteral("text/javascript"),  QStringLiteral("application/octet-stream"),
        QStringLiteral("text/html"),        QStringLiteral("text/plain")};
    return types;
}

struct SharedClient {
    std::mutex mutex;
    std::function<std::unique_ptr<QBServerAPI>()> factory;
    std::unique_ptr<QBServerAPI> client;
    // Where the shared client reads its replies: a 10 MB reply is copied in and freed there, not
    // on the thread the windows run on. Its answers are still given on the main thread.
    QThread* thread = nullptr;
};

// The shared client's thread, started once; it ends with the application's event loop.
QThread* networkThread(SharedClient& shared) {
    if (!shared.thread) {
        shared.thread = new QThread();  // lives for the process
        shared.thread->setObjectName(QStringLiteral("net"));
        shared.thread->start();
        QThread* thread = shared.thread;
        QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, thread,
            [thread] {
                thread->quit();
                thread->wait();
            },
            Qt::DirectConnection);
    }
    return shared.thread;
}

// Gives a call's answer on the main thread, where every caller expects it.
void answerOnMain(std::function<void()> answer) {
    if (QBMainThread::isMainThread()) {
        answer();
    } else {
        QBMainThread::runOnMain(std::move(answer));
    }
}

SharedClient& sharedClient() {
    static SharedClient* instance = new SharedClient();  // lives for the process
    return *instance;
}

const char* methodName(QBServerTransport::Method method) {
    return method == QBServerTransport::Method::Get ? "GET" : "POST";
}

// The text is the user's, in the language in use; what went wrong exactly is the detail.
QBError httpError(int code, const QString& text, const QString& detail) {
    return QBError(QBServerAPI::kHttpErrorDomain, code, text, {{QBError::kDetailKey, detail}});
}

QBError unreachableError(int code, const QString& detail) {
    return httpError(code, QBLocalized(QBServerAPI::kUnreachableTextKey), detail);
}

QBError badReplyError(int code, const QString& detail) {
    return httpError(code, QBLocalized(QBServerAPI::kBadReplyTextKey), detail);
}

// One call's reply as it arrives: the body so far, within the call's size limit, and the error
// of a call this client stopped itself.
struct ReplyReader {
    qint64 maxBytes = 0;
    QByteArray body;
    QBError stopped;
};

// Ends the reply with the client's own error; its finished signal then reports that error.
void stop(QNetworkReply* reply, ReplyReader& reader, const QBError& error) {
    if (reader.stopped.isNull()) {
        reader.stopped = error;
    }
    reply->abort();
}

bool isSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

// Takes in what has arrived. A reply that says or shows that it is larger than the limit is
// stopped at once.
void consume(QNetworkReply* reply, ReplyReader& reader) {
    if (!reader.stopped.isNull()) {
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && !isSuccessStatus(status)) {
        reply->readAll();  // the status is the error; its page is not kept
        return;
    }
    bool declared = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    if ((declared && length > reader.maxBytes) ||
        reply->bytesAvailable() > reader.maxBytes - reader.body.size()) {
        stop(
            reply, reader,
            badReplyError(
                QBServerAPI::kReplyTooLargeErrorCode,
                QStringLiteral("The server's reply is larger than %1 bytes").arg(reader.maxBytes)));
        return;
    }
    if (declared && reader.body.capacity() < length) {
        // Read into one buffer of the declared size, not one regrown and copied as it fills.
        reader.body.reserve(length);
    }
    reader.body += reply->readAll();
}

// The transport-level outcome of a finished reply: an error, or the body and its content type.
struct Outcome {
    bool ok = false;
    QBError error;
    QByteArray body;
    QString contentType;
};

Outcome readReply(QNetworkReply* reply, ReplyReader& reader) {
    consume(reply, reader);
    Outcome outcome;
    if (!reader.stopped.isNull()) {
        outcome.error = reader.stopped;
        return outcome;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Also under a success status: a reply cut short is that network error, not a bad body.
    if (reply->error() != QNetworkReply::NoError && (status == 0 || isSuccessStatus(status))) {
        outcome.error = unreachableError(static_cast<int>(reply->error()), reply->errorString());
        return outcome;
    }
    if (!isSuccessStatus(status)) {
        outcome.error =
            httpError(status, QBLocalized(QBServerAPI::kStatusTextKey).arg(status),
                      QStringLiteral("The server answered with HTTP status %1").arg(status));
        return outcome;
    }
    outcome.contentType = reply->header(QNetworkRequest::ContentTypeHeader)
                              .toString()
                              .section(u';', 0, 0)
                              .trimmed()
                              .toLower();
    outcome.body = std::move(reader.body);
    outcome.ok = true;
    return outcome;
}

}  // namespace

QBServerAPI& QBServerAPI::shared() {
    SharedClient& shared = sharedClient();
    std::lock_guard lock(shared.mutex);
    if (!shared.client) {
        shared.client = shared.factory ? shared.factory() : std::make_unique<QBServerAPI>(QUrl());
        if (QCoreApplication::instance()) {
            shared.client->moveToThread(networkThread(shared));
        }
    }
    return *shared.client;
}

void QBServerAPI::setSharedFactory(std::function<std::unique_ptr<QBServerAPI>()> factory) {
    SharedClient& shared = sharedClient();
    std::lock_guard lock(shared.mutex);
    shared.factory = std::move(factory);
}

QBServerAPI::QBServerAPI(QUrl baseUrl, QObject* parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_manager(new QNetworkAccessManager(this)) {}

QBServerAPI::~QBServerAPI() = default;

void QBServerAPI::setCredentialsProvider(std::function<QBDeviceCredentials()> provider) {
    m_credentials = std::move(provider);
}

void QBServerAPI::setExtraCaCertificates(const QList<QSslCertificate>& certificates) {
    m_extraCertificates = certificates;
}

QList<QSslCertificate> QBServerAPI::certificatesFromFile(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty()) {
        QB_LOG_ERROR("net", "no CA certificate could be read from {}", path);
    }
    return certificates;
}

QVariantMap QBServerAPI::authParameters() const {
    const QBDeviceCredentials credentials = m_credentials ? m_credentials() : QBDeviceCredentials{};
    QVariantMap parameters;
    parameters.insert(kDeviceKey, credentials.userId);
    parameters.insert(kPasswordKey, credentials.password);
    parameters.insert(kLocaleKey, kLocale);
    return parameters;
}

void QBServerAPI::runOnOwnThread(std::function<void()> work) {
    if (QThread::currentThread() == thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    }
}

QNetworkReply* QBServerAPI::send(Method method, const QString& path,
                                 const QVariantMap& parameters) {
    QString relative = path;
    while (relative.startsWith(u'/')) {
        relative.remove(0, 1);
    }
    QUrl url = m_baseUrl.resolved(QUrl(relative));
    const QByteArray form = QBFormEncoding::encode(parameters);
    if (method == Method::Get && !form.isEmpty()) {
        url.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!m_extraCertificates.isEmpty()) {
        ssl.addCaCertificates(m_extraCertificates);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    // Only the method and the path: queries and bodies carry credentials.
    QB_LOG_DEBUG("net", "{} /{}", methodName(method), relative);
    if (method == Method::Get) {
        return m_manager->get(request);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    return m_manager->post(request, form);
}

void QBServerAPI::request(Method method, const QString& path, const QVariantMap& parameters,
                          ResultTest test, JsonSuccess success, Failure failure) {
    requestRaw(
        method, path, parameters,
        [path, test, success = std::move(success), failure, observer = m_parseObserver](
            const QByteArray& body, const QString& contentType) {
            if (body.size() < kParseOnPoolBytes) {
                answer(path, test, parseReply(body, contentType, observer), success, failure);
                return;
            }
            // A large reply is read where it cannot hold up the windows; the body goes as soon
            // as it is read, so only the parsed reply stays.
            QBBackground::startOnPool([path, test, success, failure, observer,
                                       body = QByteArray(body), contentType]() mutable {
                ParsedReply parsed = parseReply(body, contentType, observer);
                body = QByteArray();
                QBMainThread::runOnMain([path, test, success, failure, parsed = std::move(parsed)] {
                    answer(path, test, parsed, success, failure);
                });
            });
        },
        failure);
}

QBServerAPI::ParsedReply QBServerAPI::parseReply(const QByteArray& body, const QString& contentType,
                                                 const ParseObserver& observer) {
    ParsedReply parsed;
    if (!acceptedContentTypes().contains(contentType)) {
        parsed.error = badReplyError(
            kContentTypeErrorCode, QStringLiteral("Unacceptable content type %1").arg(contentType));
        return parsed;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (observer) {
        observer(body.size());
    }
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        parsed.error = badReplyError(kNotJsonErrorCode,
                                     QStringLiteral("The server's reply is not a JSON object"));
    } else {
        parsed.json = document.object();
    }
    return parsed;
}

void QBServerAPI::answer(const QString& path, ResultTest test, const ParsedReply& parsed,
                         const JsonSuccess& success, const Failure& failure) {
    if (!parsed.error.isNull()) {
        QB_LOG_WARN("net", "{} failed: {}", path, parsed.error.description());
        fail(failure, parsed.error);
    } else if (!passes(test, parsed.json)) {
        fail(failure, errorWithResponse(parsed.json));
    } else if (success) {
        success(parsed.json);
    }
}

void QBServerAPI::requestRaw(Method method, const QString& path, const QVariantMap& parameters,
                             RawSuccess success, Failure failure,
                             std::optional<qint64> maxReplyBytes) {
    runOnOwnThread([this, method, path, parameters, success = std::move(success),
                    failure = std::move(failure), maxReplyBytes]() mutable {
        QNetworkReply* reply = send(method, path, parameters);
        auto reader = std::make_shared<ReplyReader>();
        reader->maxBytes = maxReplyBytes.value_or(m_maxReplyBytes);
        // The time-out only sees a silent server; a slow trickle meets this deadline.
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, reply, [reply, reader, ms = m_deadlineMs] {
            stop(reply, *reader,
                 unreachableError(
                     kDeadlineErrorCode,
                     QStringLiteral("The server did not complete its reply within %1 ms").arg(ms)));
        });
        deadline->start(m_deadlineMs);
        const auto take = [reply, reader] { consume(reply, *reader); };
        connect(reply, &QNetworkReply::metaDataChanged, this, take);
        connect(reply, &QNetworkReply::readyRead, this, take);
        connect(reply, &QNetworkReply::finished, this,
                [reply, reader, deadline, path, success = std::move(success),
                 failure = std::move(failure)] {
                    deadline->stop();
                    reply->deleteLater();
                    Outcome outcome = readReply(reply, *reader);
                    if (!outcome.ok) {
                        QB_LOG_WARN("net", "{} failed: {}", path, outcome.error.description());
                    }
                    answerOnMain([outcome = std::move(outcome), success, failure] {
                        if (!outcome.ok) {
                            fail(failure, outcome.error);
                        } else if (success) {
                            success(outcome.body, outcome.contentType);
                        }
                    });
                });
    });
}
