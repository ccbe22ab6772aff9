#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

#include <memory>

// A session bus of a test's own that activates no services, so a portal or daemon installed on
// the machine never answers in place of the test's fake. Two named connections are opened on it:
// one for the code under test and one for the fake service it talks to.
class QBPrivateSessionBus {
public:
    QBPrivateSessionBus(QString clientConnectionName, QString serviceConnectionName);
    ~QBPrivateSessionBus();

    QBPrivateSessionBus(const QBPrivateSessionBus&) = delete;
    QBPrivateSessionBus& operator=(const QBPrivateSessionBus&) = delete;

    // Starts the bus and connects both; false (with the reason) when any step fails.
    bool start(QString* error = nullptr);

    QDBusConnection client() const;
    QDBusConnection service() const;

private:
    QString m_clientName;
    QString m_serviceName;
    std::unique_ptr<QProcess> m_daemon = std::make_unique<QProcess>();
    bool m_connected = false;
};
