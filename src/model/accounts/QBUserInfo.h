#pragma once

#include <QJsonObject>
#include <QString>

// The device user: the identity under which this installation talks to the app server and
// logs in to the MQTT broker.
class QBUserInfo {
public:
    static inline const QString kServerIdKey = QStringLiteral("serverId");
    static inline const QString kUserIdKey = QStringLiteral("userId");
    static inline const QString kUserNameKey = QStringLiteral("userName");
    static inline const QString kPasswordKey = QStringLiteral("password");
    static inline const QString kCreateDateKey = QStringLiteral("createDate");
    static inline const QString kRegisterDateKey = QStringLiteral("registerDate");

    QBUserInfo() = default;
    // The four texts as given (null when missing or not text), the two dates as numbers (0 when
    // missing).
    static QBUserInfo fromJson(const QJsonObject& json);
    // The six keys; a null text is written as JSON null.
    QJsonObject toJson() const;

    // The server's user id; also the broker user name.
    const QString& serverId() const { return m_serverId; }
    void setServerId(const QString& serverId) { m_serverId = serverId; }
    // The device user id, sent with every API call.
    const QString& userId() const { return m_userId; }
    void setUserId(const QString& userId) { m_userId = userId; }
    const QString& userName() const { return m_userName; }
    void setUserName(const QString& userName) { m_userName = userName; }
    // The device user's password, sent with every API call. A secret: never logged.
    const QString& password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    // Seconds since 1970.
    double createDate() const { return m_createDate; }
    void setCreateDate(double createDate) { m_createDate = createDate; }
    double registerDate() const { return m_registerDate; }
    void setRegisterDate(double registerDate) { m_registerDate = registerDate; }

    bool operator==(const QBUserInfo& other) const = default;

private:
    QString m_serverId;
    QString m_userId;
    QString m_userName;
    QString m_password;
    double m_createDate = 0;
    double m_registerDate = 0;
};
