#include "support/QBStackProcess.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include "support/QBTestSupport.h"

namespace {
constexpr int kStartDeadlineMs = 30000;
constexpr int kControlDeadlineMs = 15000;
}  // namespace

QBStackProcess::QBStackProcess() = default;

QBStackProcess::~QBStackProcess() {
    QBTest::endProcess(m_process);
}

bool QBStackProcess::start(QString* error) {
    m_stateDir = QBTest::makeTempDir(QStringLiteral("stack"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QB_TEST_SOURCE_DIR "/stack/run_stack.py"),
                      QStringLiteral("--state-dir"), m_stateDir});
    QByteArray line;
    const bool started = QBTest::waitUntil(
        [&] {
            line += m_process->readAllStandardOutput();
            return line.contains('\n') || m_process->state() == QProcess::NotRunning;
        },
        std::chrono::milliseconds(kStartDeadlineMs));
    if (!started || !line.contains('\n')) {
        if (error) {
            *error = QStringLiteral("the stack did not start: %1")
                         .arg(QString::fromUtf8(m_process->readAllStandardError()));
        }
        return false;
    }
    m_startLine = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
    return !m_startLine.isEmpty();
}

QString QBStackProcess::appServerBaseUrl() const {
    return m_startLine.value(QStringLiteral("appserver"))
        .toObject()
        .value(QStringLiteral("base_url"))
        .toString();
}

QString QBStackProcess::caFile() const {
    return m_startLine.value(QStringLiteral("ca_file")).toString();
}

QJsonObject QBStackProcess::control(const QString& path, const QJsonObject& body, bool post) {
    return controlAt(appServerBaseUrl() + QStringLiteral("__control/") + path, body, post);
}

QJsonObject QBStackProcess::objectStore() const {
    return m_startLine.value(QStringLiteral("objectstore")).toObject();
}

QJsonObject QBStackProcess::objectStoreControl(const QString& path, const QJsonObject& body,
                                               bool post) {
    const QString endpoint = objectStore().value(QStringLiteral("endpoint")).toString();
    return controlAt(endpoint + QStringLiteral("/__control/") + path, body, post);
}

QJsonObject QBStackProcess::controlAt(const QString& url, const QJsonObject& body, bool post) {
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    int status = 0;
    QJsonObject result =
        send(url, QStringLiteral("application/json"), post ? &json : nullptr, &status);
    return status == 200 ? result : QJsonObject();
}

QJsonObject QBStackProcess::postForm(const QString& path, const QUrlQuery& form, int* httpStatus) {
    // Every reserved character percent-encoded: QUrlQuery would leave a "+" that reads as a space.
    QByteArrayList pairs;
    for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
        pairs << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    const QByteArray body = pairs.join('&');
    return send(appServerBaseUrl() + path, QStringLiteral("application/x-www-form-urlencoded"),
                &body, httpStatus);
}

QString QBStackProcess::oauthTokenUrl() const {
    return appServerBaseUrl() + QStringLiteral("oauth2/token");
}

QString QBStackProcess::oauthIntrospectionUrl() const {
    return appServerBaseUrl() + QStringLiteral("oauth2/introspect");
}

QJsonObject QBStackProcess::send(const QString& url, const QString& contentType,
                                 const QByteArray* postBody, int* httpStatus) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(caFile()));
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = postBody ? manager.post(request, *postBody) : manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kControlDeadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
    QJsonObject result;
    int status = 0;
    if (reply->isFinished()) {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result = QJsonDocument::fromJson(reply->readAll()).object();
    }
    if (httpStatus) {
        *httpStatus = status;
    }
    reply->deleteLater();
    return result;
}
