#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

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

    // The object store: its entry of the start line ("port", "endpoint", "bucket",
    // "public_base_url", "access_key_id", "access_key_secret") and its own control calls.
    QJsonObject objectStore() const;
    QJsonObject objectStoreControl(const QString& path, const QJsonObject& body = {}, bool post = true);

private:
    QJsonObject controlAt(const QString& url, const QJsonObject& body, bool post);

    std::unique_ptr<QProcess> m_process;
    QString m_stateDir;
    QJsonObject m_startLine;
};
