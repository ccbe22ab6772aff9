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

#include <mutex>

#include "foundation/QBLog.h"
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
};

SharedClient& sharedClient() {
    static SharedClient* instance = new SharedClient();  // lives for the process
    return *instance;
}

const char* methodName(QBServerTransport::Method method) {
    return method == QBServerTransport::Method::Get ? "GET" : "POST";
}

// The transport-level outcome of a reply: an error, or the body and its content type.
struct Outcome {
    bool ok = false;
    QBError error;
    QByteArray body;
    QString contentType;
};

Outcome readReply(QNetworkReply* reply) {
    Outcome outcome;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        outcome.error = QBError(QBServerAPI::kHttpErrorDomain, static_cast<int>(reply->error()),
                                reply->errorString());
        return outcome;
    }
    if (status < 200 || status > 299) {
        outcome.error =
            QBError(QBServerAPI::kHttpErrorDomain, status,
                    QStringLiteral("The server answered with HTTP status %1").arg(status));
        return outcome;
    }
    outcome.contentType = reply->header(QNetworkRequest::ContentTypeHeader)
                              .toString()
                              .section(u';', 0, 0)
                              .trimmed()
                              .toLower();
    outcome.body = reply->readAll();
    outcome.ok = true;
    return outcome;
}

}  // namespace

QBServerAPI& QBServerAPI::shared() {
    SharedClient& shared = sharedClient();
    std::lock_guard lock(shared.mutex);
    if (!shared.client) {
        shared.client = shared.factory ? shared.factory() : std::make_unique<QBServerAPI>(QUrl());
        if (QCoreApplication::instance() &&
            shared.client->thread() != QCoreApplication::instance()->thread()) {
            shared.client->moveToThread(QCoreApplication::instance()->thread());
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
        [path, test, success = std::move(success), failure](const QByteArray& body,
                                                            const QString& contentType) {
            QBError error;
            QJsonObject json;
            if (!acceptedContentTypes().contains(contentType)) {
                error = QBError(kHttpErrorDomain, -1,
                                QStringLiteral("Unacceptable content type %1").arg(contentType));
            } else {
                QJsonParseError parseError;
                const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
                if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
                    error = QBError(kHttpErrorDomain, -2,
                                    QStringLiteral("The server's reply is not a JSON object"));
                } else {
                    json = document.object();
                }
            }
            if (!error.isNull()) {
                QB_LOG_WARN("net", "{} failed: {}", path, error.text());
                fail(failure, error);
            } else if (!passes(test, json)) {
                fail(failure, errorWithResponse(json));
            } else if (success) {
                success(json);
            }
        },
        failure);
}

void QBServerAPI::requestRaw(Method method, const QString& path, const QVariantMap& parameters,
                             RawSuccess success, Failure failure) {
    runOnOwnThread([this, method, path, parameters, success = std::move(success),
                    failure = std::move(failure)]() mutable {
        QNetworkReply* reply = send(method, path, parameters);
        connect(reply, &QNetworkReply::finished, this,
                [reply, path, success = std::move(success), failure = std::move(failure)] {
                    reply->deleteLater();
                    const Outcome outcome = readReply(reply);
                    if (!outcome.ok) {
                        QB_LOG_WARN("net", "{} failed: {}", path, outcome.error.text());
                        fail(failure, outcome.error);
                    } else if (success) {
                        success(outcome.body, outcome.contentType);
                    }
                });
    });
}
