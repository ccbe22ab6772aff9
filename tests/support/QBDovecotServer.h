#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// A real IMAP server (Debian's dovecot) for one test, with a private configuration in its own
// temporary folder: passwd-file users, Maildir mailboxes owned by one system user, folders with
// special-use flags and folders known only by their names, and two loopback listeners on free
// ports: clear text with STARTTLS, and TLS from the first byte. The CA and the `localhost`
// certificate are made for it. It stops when destroyed.
class QBDovecotServer {
public:
    struct Options {
        // Without TLS the server offers no STARTTLS and has no TLS listener.
        bool tls = true;
        // With an introspection URL (QBStackProcess::oauthIntrospectionUrl()), users may also log
        // in with an OAuth 2.0 access token (XOAUTH2, OAUTHBEARER) that the URL finds active and
        // issued to them (RFC 7662, POST); PLAIN and LOGIN keep checking the password file.
        // Like every refused login, a refused token delays the next logins from the same address
        // (dovecot's auth penalty, 2 s and growing).
        QString oauthIntrospectionUrl = {};
        // The CA of the introspection server (QBStackProcess::caFile()); the server reads a copy.
        QString oauthCaFile = {};
    };

    QBDovecotServer();
    explicit QBDovecotServer(Options options);
    ~QBDovecotServer();
    QBDovecotServer(const QBDovecotServer&) = delete;
    QBDovecotServer& operator=(const QBDovecotServer&) = delete;

    // A mailbox account; add before start.
    void addUser(const QString& userName, const QString& password);

    // Makes the folder, certificates and configuration, and waits (with a deadline) until
    // both listeners accept connections.
    bool start(QString* error = nullptr);
    void stop();

    // Puts a message straight into a user's folder ("INBOX", "Sent", ...), as delivered mail.
    // The server sees it at its next look at the folder. seen marks it read.
    bool addMessage(const QString& userName, const QString& folder, const QByteArray& message,
                    bool seen = false);

    QString host() const { return QStringLiteral("localhost"); }
    // Clear text with STARTTLS offered (when TLS is on).
    int imapPort() const { return m_imapPort; }
    // TLS from the first byte (0 without TLS).
    int imapsPort() const { return m_imapsPort; }
    // The test CA the server's certificate is signed by; the certificate names localhost and
    // 127.0.0.1, but not 127.0.0.2, where the server also listens.
    QString caFile() const;
    // The app-server stand-in's seed that points a mail domain's IMAP and SMTP settings at
    // this server over implicit TLS.
    QJsonObject mailSettingsSeed(const QString& domain) const;
    QString certificateFile() const;
    QString keyFile() const;
    QString folder() const;

    QString log() const;
    bool waitForLog(const QString& text,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

private:
    bool prepare(QString* error);
    bool launch(QString* error);
    QString configText() const;
    bool prepareOAuth(QString* error);
    QString mailFolder(const QString& userName, const QString& folder) const;
    bool handToMailUser(const QString& path) const;

    Options m_options;
    QList<QPair<QString, QString>> m_users;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_imapPort = 0;
    int m_imapsPort = 0;
    int m_messageCounter = 0;
    unsigned m_mailUid = 0;
    unsigned m_mailGid = 0;
};
