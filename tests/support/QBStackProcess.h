#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrlQuery>

#include <memory>

// Starts the local server stand-ins (tests/stack/run_stack.py) on free loopback ports and
// stops them when destroyed. The stack prints one JSON line with its ports and CA file.
class QBStackProcess {
public:
    QBStackProcess();
    ~QBStackProcess();

    // Starts and waits (with a deadline) for the stack's start line.
    bool start(QString* error = nullptr);

    const QJsonObject& startLine() const { return m_startLine; }
    QString appServerBaseUrl() const;
    QString caFile() const;

    // Control calls of the stand-in ("/__control/..."); returns the JSON reply (empty on failure).
    QJsonObject control(const QString& path, const QJsonObject& body = {}, bool post = true);

    // A client call: POSTs form to the app server's path (e.g. "oauth2/token") and returns the
    // JSON reply, error answers included (empty when there is none); httpStatus gets the status
    // (0 without an answer).
    QJsonObject postForm(const QString& path, const QUrlQuery& form, int* httpStatus = nullptr);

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

    std::unique_ptr<QProcess> m_process;
    QString m_stateDir;
    QJsonObject m_startLine;
};
