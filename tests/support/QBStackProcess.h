#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrlQuery>

#include <memory>

#include "support/QBMqttEndpoint.h"

// What the local service runs besides the app server and the object store.
struct QBStackProcessOptions {
    // mosquitto (TLS, one account per device user) and, with it:
    bool broker = false;
    bool acl = true;       // device users write only as their own addresses and groups
    bool recorder = true;  // chat messages are kept in the chat log
    // dovecot (IMAPS) with the service's mailboxes:
    bool mail = false;
};

// Starts the local service (tests/stack/run_local_service.py) in a fresh folder on free
// loopback ports and stops it (and its broker) when destroyed. The service prints one JSON
// line with its ports and files; its keys are in the deployment file it writes.
class QBStackProcess {
public:
    explicit QBStackProcess(QBStackProcessOptions options = {});
    ~QBStackProcess();

    // Starts and waits (with a deadline) for the stack's start line.
    bool start(QString* error = nullptr);

    const QJsonObject& startLine() const { return m_startLine; }
    QString appServerBaseUrl() const;
    QString caFile() const;
    // The deployment file the service wrote for clients (QBDeployment's keys).
    const QJsonObject& deployment() const { return m_deployment; }
    QString deploymentFile() const;

    // The broker (with options.broker): where it listens, and the password of a device user's
    // broker account (named by its server id, "_id" in a seed), derived as a client does.
    QBMqttEndpoint mqttEndpoint() const;
    QString brokerPassword(const QString& userName) const;
    // Adds a device user with this server id (its broker user name) signed in with the
    // addresses, so that the broker lets it write as them; the broker has the account when this
    // returns true.
    bool addDeviceUser(const QString& serverId, const QStringList& emails);

    // Control calls of the stand-in ("/__control/..."); returns the JSON reply (empty on failure).
    QJsonObject control(const QString& path, const QJsonObject& body = {}, bool post = true);

    // A client call: POSTs form to the app server's path (e.g. "oauth2/token") and returns the
    // JSON reply, error answers included (empty when there is none); httpStatus gets the status
    // (0 without an answer).
    QJsonObject postForm(const QString& path, const QUrlQuery& form, int* httpStatus = nullptr);

    // A GET of any address trusting the stack's CA (the sign-on pages): the body, error answers
    // included (empty when there is none); httpStatus gets the status (0 without an answer).
    QByteArray getPage(const QString& url, int* httpStatus = nullptr);

    // The OAuth 2.0 token service ("oauth2/token") and its introspection ("oauth2/introspect"),
    // for the mail servers' configuration. Grants are seeded with control("seed",
    // {{"oauth_grants", ...}}) (tests/stack/README.md).
    QString oauthTokenUrl() const;
    QString oauthIntrospectionUrl() const;

    // The object store: its entry of the start line ("port", "endpoint", "bucket",
    // "public_base_url", "access_key_id", "access_key_secret") and its own control calls.
    QJsonObject objectStore() const;
    QJsonObject objectStoreControl(const QString& path, const QJsonObject& body = {},
                                   bool post = true);

private:
    QJsonObject controlAt(const QString& url, const QJsonObject& body, bool post);
    // One HTTPS request trusting the stack's CA; waits (with a deadline) for the answer.
    QJsonObject send(const QString& url, const QString& contentType, const QByteArray* postBody,
                     int* httpStatus);
    QByteArray sendRaw(const QString& url, const QString& contentType, const QByteArray* postBody,
                       int* httpStatus);

    QBStackProcessOptions m_options;
    std::unique_ptr<QProcess> m_process;
    QString m_stateDir;
    QJsonObject m_startLine;
    QJsonObject m_deployment;
};
