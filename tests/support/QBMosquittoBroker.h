#pragma once

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "support/QBMqttEndpoint.h"

// A real MQTT broker (Debian's mosquitto) for one test: TLS on a free loopback port with a CA
// and a localhost certificate made for it, no anonymous clients, and a password file made with
// mosquitto_passwd. It can be stopped and started again on the same port, and it stops when
// destroyed. Started as root, mosquitto drops to the user "mosquitto", so everything it reads
// or writes is handed to that user.
class QBMosquittoBroker {
public:
    struct Options {
        // Keep sessions, subscriptions and queued QoS 1 messages across a restart.
        bool persistence = false;
        // Log every packet (tests read the log); benchmarks turn it off.
        bool verboseLog = true;
        // Further lines for the configuration file.
        QStringList extraConfig;
    };

    QBMosquittoBroker();
    explicit QBMosquittoBroker(Options options);
    ~QBMosquittoBroker();
    QBMosquittoBroker(const QBMosquittoBroker&) = delete;
    QBMosquittoBroker& operator=(const QBMosquittoBroker&) = delete;

    // A broker account; add before the first start.
    void addUser(const QString& userName, const QString& password);

    // The first start makes the folder, certificates, password file, configuration and port;
    // later starts reuse them (the same port). Waits (with a deadline) until the broker accepts
    // connections.
    bool start(QString* error = nullptr);
    // Ends the broker gracefully (it saves its sessions when persistent) and waits for it.
    bool stop();
    bool restart(QString* error = nullptr);
    bool isRunning() const;

    QString host() const { return QStringLiteral("localhost"); }
    int port() const { return m_port; }
    // The test CA the broker's certificate is signed by.
    QString caFile() const;
    QBMqttEndpoint endpoint() const {
        return {host(), static_cast<quint16>(port()), caFile()};
    }
    QString folder() const;

    // The broker's log so far.
    QString log() const;
    int countInLog(const QString& text) const;
    // Waits until text appears in the log at least count times.
    bool waitForLog(const QString& text, int count = 1,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

private:
    bool prepare(QString* error);
    bool choosePort(QString* error);
    bool launch(QString* error);
    bool handToBroker(const QString& path) const;
    QString configText() const;

    Options m_options;
    QList<QPair<QString, QString>> m_users;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    bool m_prepared = false;
};
