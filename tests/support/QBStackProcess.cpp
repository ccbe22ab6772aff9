/*
 * Runs a local service stack as a Python child process and gives tests its addresses, secrets and
 * control calls. start() has to succeed first: it reads one JSON line from the script and the
 * deployment file which that line names, and the accessors answer from these two objects. Requests
 * go down through control(), objectStoreControl() or postForm() to send() and finally sendRaw(),
 * which turns Qt's asynchronous network call into a blocking one with a deadline.
 */
#include "support/QBStackProcess.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

#include "contacts/QBContactDataManager.h"
#include "support/QBTestSupport.h"

namespace {
constexpr int kStartDeadlineMs = 30000;
constexpr int kControlDeadlineMs = 15000;
}  // namespace

QBStackProcess::QBStackProcess(QBStackProcessOptions options) : m_options(options) {}

QBStackProcess::~QBStackProcess() {
    QBTest::endProcess(m_process);
}

bool QBStackProcess::start(QString* error) {
    m_stateDir = QBTest::makeTempDir(QStringLiteral("stack"));
    m_process = std::make_unique<QProcess>();
    // Keeps the script's error output out of the JSON line read from standard output, and leaves
    // it to be quoted if the start fails.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList arguments{QStringLiteral(QB_TEST_SOURCE_DIR "/stack/run_local_service.py"),
                          QStringLiteral("--dir"), m_stateDir};
    // The script runs every part unless told otherwise, so an option that is off adds a flag and
    // one that is on adds nothing.
    if (!m_options.broker) {
        arguments << QStringLiteral("--no-broker");
    }
    if (!m_options.mail) {
        arguments << QStringLiteral("--no-mail");
    }
    if (!m_options.acl) {
        arguments << QStringLiteral("--no-acl");
    }
    if (!m_options.recorder) {
        arguments << QStringLiteral("--no-recorder");
    }
    m_process->start(QStringLiteral("/usr/bin/python3"), arguments);
    QByteArray line;
    const bool started = QBTest::waitUntil(
        [&] {
            // The line may come in pieces, so it is collected until its newline arrives. The wait
            // also ends if the script exits, rather than using up the 30 seconds.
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
    // Only the text before the first newline is parsed. Unreadable JSON gives an empty object,
    // which the check below catches.
    m_startLine = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
    // deploymentFile() looks in m_startLine, so that has to be filled first.
    QFile deployment(deploymentFile());
    if (m_startLine.isEmpty() || !deployment.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = QStringLiteral("the service's start line or deployment file is unreadable");
        }
        return false;
    }
    m_deployment = QJsonDocument::fromJson(deployment.readAll()).object();
    return !m_deployment.isEmpty();
}

QString QBStackProcess::deploymentFile() const {
    return m_startLine.value(QStringLiteral("deployment_file")).toString();
}

// An entry missing from the start line gives an empty host and port 0 rather than an error.
QBMqttEndpoint QBStackProcess::mqttEndpoint() const {
    const QJsonObject mqtt = m_startLine.value(QStringLiteral("mqtt")).toObject();
    return {mqtt.value(QStringLiteral("host")).toString(),
            static_cast<quint16>(mqtt.value(QStringLiteral("port")).toInt()), caFile()};
}

// Registers the user under one id in both id fields, with a random password that the caller does
// not get to see. A failed request comes back from control() as an empty object, whose missing
// "ok" reads as false.
bool QBStackProcess::addDeviceUser(const QString& serverId, const QStringList& emails) {
    const QJsonObject user{{"device_id", serverId},
                           {"_id", serverId},
                           {"password", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {"emails", QJsonArray::fromStringList(emails)}};
    return control(QStringLiteral("seed"), {{"device_users", QJsonArray{user}}})
        .value(QStringLiteral("ok"))
        .toBool();
}

// Works the password out from the user name and the deployment's secret with the function from
// contacts/, so the rule is not repeated here. It needs the deployment file, hence a successful
// start().
QString QBStackProcess::brokerPassword(const QString& userName) const {
    return QBContactDataManager::fetchPasswordWithUserName(
        userName, m_deployment.value(QStringLiteral("brokerPasswordSecret")).toString());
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

// No slash is put between the parts, so the base URL must end in one: "B/" and "seed" give
// "B/__control/seed".
QJsonObject QBStackProcess::control(const QString& path, const QJsonObject& body, bool post) {
    return controlAt(appServerBaseUrl() + QStringLiteral("__control/") + path, body, post);
}

// Joins the start line's entry with the keys from the deployment file. The entry is a copy, so the
// secret is not written into m_startLine.
QJsonObject QBStackProcess::objectStore() const {
    QJsonObject entry = m_startLine.value(QStringLiteral("objectstore")).toObject();
    const QJsonObject keys = m_deployment.value(QStringLiteral("objectStore")).toObject();
    entry.insert(QStringLiteral("access_key_id"), keys.value(QStringLiteral("accessKeyId")));
    entry.insert(QStringLiteral("access_key_secret"), keys.value(QStringLiteral("accessKeySecret")));
    return entry;
}

QJsonObject QBStackProcess::objectStoreControl(const QString& path, const QJsonObject& body,
                                               bool post) {
    // Unlike the app server's base URL, the endpoint is taken to have no slash at its end, so one
    // is added below.
    const QString endpoint = objectStore().value(QStringLiteral("endpoint")).toString();
    return controlAt(endpoint + QStringLiteral("/__control/") + path, body, post);
}

// With post false the body is not sent and the request is a GET. Any status but 200 gives an empty
// object, even 201 or a reply with a readable body; a timeout counts as status 0.
QJsonObject QBStackProcess::controlAt(const QString& url, const QJsonObject& body, bool post) {
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    int status = 0;
    QJsonObject result =
        send(url, QStringLiteral("application/json"), post ? &json : nullptr, &status);
    return status == 200 ? result : QJsonObject();
}

// Hands back the parsed reply whatever the status, so a test can look at the JSON of a refusal
// too.
QJsonObject QBStackProcess::postForm(const QString& path, const QUrlQuery& form, int* httpStatus) {
    // Every reserved character percent-encoded: QUrlQuery would leave a "+" that reads as a space.
    QByteArrayList pairs;
    for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
        // Keys and values arrive fully decoded and are encoded once here, so the value "a+b&c" is
        // sent as "a%2Bb%26c".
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

// A reply that is not a JSON object gives an empty one; the status still tells how the request
// went.
QJsonObject QBStackProcess::send(const QString& url, const QString& contentType,
                                 const QByteArray* postBody, int* httpStatus) {
    return QJsonDocument::fromJson(sendRaw(url, contentType, postBody, httpStatus)).object();
}

QByteArray QBStackProcess::getPage(const QString& url, int* httpStatus) {
    return sendRaw(url, QString(), nullptr, httpStatus);
}

// The nested event loop keeps handling the thread's other events, so slots and timers of the test
// can run during the call. The manager lives for one request, so no cookies or open connections
// carry over to the next.
QByteArray QBStackProcess::sendRaw(const QString& url, const QString& contentType,
                                   const QByteArray* postBody, int* httpStatus) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Adds the stack's own CA to the default ones for this request alone; certificate checking
    // stays on.
    ssl.addCaCertificates(QSslCertificate::fromPath(caFile()));
    request.setSslConfiguration(ssl);
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    // The pointer decides the method: null means GET, while an empty but non-null body is still a
    // POST.
    QNetworkReply* reply = postBody ? manager.post(request, *postBody) : manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait at 15 seconds. The loop is the timer's context object, so a timer still
    // pending when the loop is destroyed does nothing.
    QTimer::singleShot(kControlDeadlineMs, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray result;
    int status = 0;
    // After a timeout the reply is unfinished, and the caller gets status 0 and an empty body. A
    // failed connection does finish, but without an HTTP status, which also reads as 0.
    if (reply->isFinished()) {
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result = reply->readAll();
    }
    if (httpStatus) {
        *httpStatus = status;
    }
    reply->deleteLater();
    return result;
}
