/*
 * Loads the deployment settings from one JSON object and answers lookups by key, with built-in
 * fallbacks for the hosts and the MQTT port. shared() finds the path and loads the file on first
 * use, and setShared() fills the same mutex-guarded slot. Loading always yields a usable object: a
 * file that is absent, unreadable or malformed gives an empty one, so the lookups fall back to
 * their defaults.
 */
#include "foundation/QBDeployment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>

#include "foundation/QBJson.h"
#include "foundation/QBLog.h"
#include "foundation/QBPathHelper.h"

namespace {

const QString kSystemFolder = QStringLiteral("/etc/quillbox");
constexpr int kDefaultMqttPort = 80;

struct SharedDeployment {
    std::mutex mutex;
    std::optional<QBDeployment> deployment;
};

// Built on the first call, which C++ makes thread-safe, so the mutex exists before anyone locks
// it.
SharedDeployment& sharedDeployment() {
    static SharedDeployment instance;
    return instance;
}

}  // namespace

QString QBDeployment::defaultPath() {
    const QString chosen = qEnvironmentVariable(kEnvironmentVariable.toLatin1().constData());
    // A path from the environment wins even when no such file exists; the result is then the
    // defaults, not the user's or the system's file.
    if (!chosen.isEmpty()) {
        return chosen;
    }
    const QString user = QDir(QBPathHelper::configDir()).filePath(kFileName);
    if (QFileInfo::exists(user)) {
        return user;
    }
    return QDir(kSystemFolder).filePath(kFileName);
}

const QBDeployment& QBDeployment::shared() {
    SharedDeployment& shared = sharedDeployment();
    std::lock_guard lock(shared.mutex);
    // The slot is filled even when loading fails, so a bad file is reported once and not read
    // again.
    if (!shared.deployment) {
        QString error;
        shared.deployment = fromFile(defaultPath(), &error);
        if (!error.isEmpty()) {
            QB_LOG_ERROR("app", "deployment settings: {}", error);
        }
    }
    return *shared.deployment;
}

void QBDeployment::setShared(const QBDeployment& deployment) {
    SharedDeployment& shared = sharedDeployment();
    std::lock_guard lock(shared.mutex);
    // The lock does not cover reads through references that shared() has already returned, so call
    // this before other threads use the deployment.
    shared.deployment = deployment;
}

QBDeployment QBDeployment::fromFile(const QString& path, QString* error) {
    QFile file(path);
    // An absent file is a normal setup, so the error text stays untouched and shared() logs
    // nothing.
    if (!file.exists()) {
        return QBDeployment();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        }
        return QBDeployment();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A top-level array parses without error but is refused as well, since settings are looked up
    // by key.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) {
            *error = QStringLiteral("%1 is not a JSON object (%2 at offset %3)")
                         .arg(path, parseError.errorString())
                         .arg(parseError.offset);
        }
        return QBDeployment();
    }
    return QBDeployment(document.object());
}

QString QBDeployment::host(const QString& key, bool testServer, const QString& production,
                           const QString& test) const {
    // Each host setting is an object with "production" and "test" entries. They fall back
    // separately: a file that sets only the test host keeps the built-in production host.
    const QJsonObject hosts = QBJson::object(m_values.value(key));
    const QString configured = QBJson::string(hosts.value(testServer ? QStringLiteral("test")
                                                                     : QStringLiteral("production")));
    if (!configured.isEmpty()) {
        return configured;
    }
    return testServer ? test : production;
}

QString QBDeployment::apiHost(bool testServer) const {
    return host(QStringLiteral("apiHost"), testServer, QStringLiteral("api.quillbox.com"),
                QStringLiteral("api-test.quillbox.com"));
}

QString QBDeployment::pushHost(bool testServer) const {
    return host(QStringLiteral("pushHost"), testServer, QStringLiteral("push.quillbox.com"),
                QStringLiteral("push-test.quillbox.com"));
}

QString QBDeployment::mqttHost(bool testServer) const {
    return host(QStringLiteral("mqttHost"), testServer, QStringLiteral("mqtt.quillbox.com"),
                QStringLiteral("mqtt-test.quillbox.com"));
}

int QBDeployment::mqttPort() const {
    const qint64 port = QBJson::integer(m_values.value(QStringLiteral("mqttPort")));
    // Compared as 64-bit before narrowing, so 65536 gives the default port instead of wrapping to
    // 0.
    return port > 0 && port < 65536 ? static_cast<int>(port) : kDefaultMqttPort;
}

QString QBDeployment::caFile() const { return string(QStringLiteral("caFile")); }

QString QBDeployment::string(const QString& key) const { return QBJson::string(m_values.value(key)); }

QJsonObject QBDeployment::object(const QString& key) const { return QBJson::object(m_values.value(key)); }

QStringList QBDeployment::stringList(const QString& key) const {
    return QBJson::stringList(m_values.value(key));
}
