#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// One mail server: host, port and connection security.
class QBMailConfigItem {
public:
    static inline const QString kHostKey = QStringLiteral("host");
    static inline const QString kPortKey = QStringLiteral("port");
    static inline const QString kSslKey = QStringLiteral("ssl");

    // Connection security.
    static constexpr quint64 kSslNone = 0;
    static constexpr quint64 kSslStartTls = 1;
    static constexpr quint64 kSslTls = 2;  // TLS from the first byte

    QBMailConfigItem() = default;
    // Reads "host", then "ssl" and "port" as integers; an absent key gives a null host or 0.
    static QBMailConfigItem fromDictionary(const QVariantMap& dictionary);
    // The three keys; a null host is left out.
    QVariantMap toDictionary() const;

    const QString& hostName() const { return m_hostName; }
    void setHostName(const QString& hostName) { m_hostName = hostName; }
    // 0 means not given.
    qint64 port() const { return m_port; }
    void setPort(qint64 port) { m_port = port; }
    quint64 ssl() const { return m_ssl; }
    void setSsl(quint64 ssl) { m_ssl = ssl; }

    bool operator==(const QBMailConfigItem& other) const = default;

private:
    QString m_hostName;
    qint64 m_port = 0;
    quint64 m_ssl = kSslNone;
};

// The IMAP and SMTP settings of one mailbox or domain, with the mail type of its provider. Its
// dictionary form is how the settings are stored in the Account row, cached and received from
// the app server. A plain value: copy it to share it between threads.
class QBMailConfig {
public:
    static inline const QString kImapKey = QStringLiteral("imap");
    static inline const QString kSmtpKey = QStringLiteral("smtp");
    static inline const QString kTypeKey = QStringLiteral("type");
    static inline const QString kUpdateStateKey = QStringLiteral("updateState");

    // Mail types that other code tests for.
    static constexpr quint64 kMailTypeOther = 1;
    static constexpr quint64 kMailTypeGoogle = 11;

    // Default ports by security when a dictionary gives none.
    static constexpr qint64 kImapPort = 143;
    static constexpr qint64 kImapTlsPort = 993;
    static constexpr qint64 kSmtpPort = 25;
    static constexpr qint64 kSmtpTlsPort = 465;

    // Settings built in code: no servers, mail type 0.
    QBMailConfig() = default;
    // Missing keys give empty hosts, the default ports for their security and mail type 1. A
    // "type" that is not a string counts as absent.
    static QBMailConfig fromDictionary(const QVariantMap& dictionary);
    static QBMailConfig fromJson(const QJsonObject& json);
    // Empty (no value) when there is no IMAP server; otherwise the four keys, "type" as the empty
    // text when there is no provider key.
    std::optional<QVariantMap> toDictionary() const;
    std::optional<QJsonObject> toJson() const;

    // The mail type of a provider key (exact, case-sensitive); 1 for any other key or none.
    static quint64 mailTypeWithTypeKey(const QString& key);

    // Mail hosted by the service operator (mail type 2 or 3).
    bool is72Mail() const;

    // A copy for a new owner; the upload mark is not carried over.
    QBMailConfig copy() const;

    const std::optional<QBMailConfigItem>& imap() const { return m_imap; }
    void setImap(std::optional<QBMailConfigItem> imap) { m_imap = std::move(imap); }
    const std::optional<QBMailConfigItem>& smtp() const { return m_smtp; }
    void setSmtp(std::optional<QBMailConfigItem> smtp) { m_smtp = std::move(smtp); }
    quint64 mailType() const { return m_mailType; }
    void setMailType(quint64 mailType) { m_mailType = mailType; }
    // The app server's provider key, or the mail domain for default settings; null for none.
    const QString& mailTypeKey() const { return m_mailTypeKey; }
    void setMailTypeKey(const QString& key) { m_mailTypeKey = key; }
    // True while settings the user entered still have to be uploaded to the app server.
    bool needUpdateServer() const { return m_needUpdateServer; }
    void setNeedUpdateServer(bool needUpdateServer) { m_needUpdateServer = needUpdateServer; }

    bool operator==(const QBMailConfig& other) const = default;

private:
    std::optional<QBMailConfigItem> m_imap;
    std::optional<QBMailConfigItem> m_smtp;
    quint64 m_mailType = 0;
    QString m_mailTypeKey;
    bool m_needUpdateServer = false;
};
