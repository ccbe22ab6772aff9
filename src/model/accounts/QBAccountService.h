#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

#include "model/accounts/QBPermissionService.h"

// Which services the operator offers to a mailbox, as bits, with the URL, token and expiry of
// the one service that carries them.
class QBAccountService {
public:
    // Service bits.
    static constexpr quint64 kMail = 2;
    static constexpr quint64 kEnterpriseDirectory = 4;  // "eis"
    static constexpr quint64 kOA = 8;                   // "oa"
    static constexpr quint64 kCRM = 16;                 // "crm"

    // Keys of the stored form (JSON) and of old keyed archives.
    static inline const QString kEmailKey = QStringLiteral("email");
    static inline const QString kUrlKey = QStringLiteral("url");
    static inline const QString kTokenKey = QStringLiteral("token");
    static inline const QString kExpireKey = QStringLiteral("expire");
    static inline const QString kServiceKey = QStringLiteral("service");

    // Keys of the services object of the account-services reply.
    static inline const QString kReplyMailKey = QStringLiteral("mail");
    static inline const QString kReplyEisKey = QStringLiteral("eis");
    static inline const QString kReplyOaKey = QStringLiteral("oa");
    static inline const QString kReplyCrmKey = QStringLiteral("crm");
    static inline const QString kReplyUrlKey = QStringLiteral("url");
    static inline const QString kReplyTokenKey = QStringLiteral("token");
    static inline const QString kReplyExpireKey = QStringLiteral("expire");

    QBAccountService() = default;

    // A record from the services object of an account-services reply: bit 2 when "mail" is
    // there, then the first of "eis", "oa", "crm" that has a "url" gives the URL, token, expiry
    // (replyTime + its "expire", seconds since 1970) and its bit; later ones add nothing.
    static QBAccountService fromServices(const QString& email, const QJsonObject& services,
                                         double replyTime);

    // What is read from a stored services column that is not SQL NULL.
    struct Stored {
        bool readable = false;                     // JSON or a keyed archive
        std::shared_ptr<QBAccountService> record;  // null: the account has no services record
    };
    // The stored form: JSON with the five keys, "expire" in seconds since 1970 or null.
    QByteArray toStoredData() const;
    // The stored form of an account without a record.
    static QByteArray nullStoredData();
    // Reads JSON, or a keyed archive written by an earlier installation.
    static Stored fromStoredData(const QByteArray& data);
    // The record of a keyed-archive root, decoded from its five keys.
    static QBAccountService fromArchivedObject(const QVariantMap& object);

    QJsonObject toJson() const;
    static QBAccountService fromJson(const QJsonObject& json);

    const QString& email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    const QString& url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    const QString& accessToken() const { return m_accessToken; }
    void setAccessToken(const QString& accessToken) { m_accessToken = accessToken; }
    // Invalid when unknown.
    const QDateTime& expireTime() const { return m_expireTime; }
    void setExpireTime(const QDateTime& expireTime) { m_expireTime = expireTime; }
    quint64 service() const { return m_service; }
    void setService(quint64 service) { m_service = service; }
    bool hasService(quint64 bit) const { return (m_service & bit) != 0; }
    // The permissions that came with the same reply; not part of the stored form.
    const std::shared_ptr<QBPermissionService>& permissionService() const {
        return m_permissionService;
    }
    void setPermissionService(std::shared_ptr<QBPermissionService> permission) {
        m_permissionService = std::move(permission);
    }

    // Compares the stored fields (the permissions are not one of them).
    bool operator==(const QBAccountService& other) const;

private:
    QString m_email;
    QString m_url;
    QString m_accessToken;
    QDateTime m_expireTime;
    quint64 m_service = 0;
    std::shared_ptr<QBPermissionService> m_permissionService;
};
