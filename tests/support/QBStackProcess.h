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

private:
    std::unique_ptr<QProcess> m_process;
    QString m_stateDir;
    QJsonObject m_startLine;
};
