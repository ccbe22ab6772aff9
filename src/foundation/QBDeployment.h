#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Values a deployment decides and the code must not: server hosts, the extra CA of a test
// stack, object-storage settings and secrets. They come from a JSON file, read once at
// start-up: the file named by $QUILLBOX_DEPLOYMENT, else the profile's configuration folder
// ("$XDG_CONFIG_HOME/quillbox/deployment.json"), else "/etc/quillbox/deployment.json".
// Hosts have built-in defaults; secrets never do. Secrets are never logged.
class QBDeployment {
public:
    static inline const QString kFileName = QStringLiteral("deployment.json");
    static inline const QString kEnvironmentVariable = QStringLiteral("QUILLBOX_DEPLOYMENT");

    // The deployment of this process (loaded on first use).
    static const QBDeployment& shared();
    // Replaces the process's deployment (tests, and the app when it loads a file itself).
    static void setShared(const QBDeployment& deployment);
    // Reads a file; a missing file gives the defaults, a malformed one an error and defaults.
    static QBDeployment fromFile(const QString& path, QString* error = nullptr);
    // The file named by the environment, else the user's file when it exists, else the system's.
    static QString defaultPath();

    QBDeployment() = default;
    explicit QBDeployment(QJsonObject values) : m_values(std::move(values)) {}

    QString apiHost(bool testServer) const;
    QString pushHost(bool testServer) const;
    QString mqttHost(bool testServer) const;
    int mqttPort() const;
    // A CA certificate file trusted in addition to the system's (test stacks only).
    QString caFile() const;

    // Any other setting, by key ("objectStore", "storedPasswordKey", ...). Null when absent.
    QString string(const QString& key) const;
    QJsonObject object(const QString& key) const;
    QStringList stringList(const QString& key) const;
    const QJsonObject& values() const { return m_values; }

private:
    QString host(const QString& key, bool testServer, const QString& production,
                 const QString& test) const;
    QJsonObject m_values;
};
