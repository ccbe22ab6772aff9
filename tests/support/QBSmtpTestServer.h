#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// A real SMTP server for one test (aiosmtpd, tests/support/qb_smtp_server.py) on a free loopback
// port. It keeps every message it accepts in its folder, where the test reads them back.
class QBSmtpTestServer {
public:
    enum class Mode {
        StartTls,  // STARTTLS offered and required before AUTH and mail
        Tls,       // TLS from the first byte
        Plain,     // no TLS offered
    };
    struct Options {
        Mode mode = Mode::StartTls;
        // With a user name, AUTH LOGIN or PLAIN with these credentials is required.
        QString userName;
        QString password;
        // The server's certificate and key (not needed in Plain mode).
        QString certificateFile;
        QString keyFile;
        // With an introspection URL (QBStackProcess::oauthIntrospectionUrl()), AUTH XOAUTH2 is
        // offered too: the access token must be active there and issued to the user who logs in.
        // A refused token gets Gmail's answer (a 334 JSON error, then 535), a failed
        // introspection 454.
        QString oauthIntrospectionUrl = {};
        // The CA of the introspection server (QBStackProcess::caFile()).
        QString oauthCaFile = {};
    };
    struct Message {
        QString from;
        QStringList to;
        QByteArray data;
    };

    explicit QBSmtpTestServer(Options options);
    ~QBSmtpTestServer();
    QBSmtpTestServer(const QBSmtpTestServer&) = delete;
    QBSmtpTestServer& operator=(const QBSmtpTestServer&) = delete;

    // Waits (with a deadline) until the server accepts connections.
    bool start(QString* error = nullptr);
    void stop();

    QString host() const { return QStringLiteral("localhost"); }
    int port() const { return m_port; }

    // The messages accepted so far, oldest first.
    QList<Message> messages() const;
    bool waitForMessages(int count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

private:
    bool launch(QString* error);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
