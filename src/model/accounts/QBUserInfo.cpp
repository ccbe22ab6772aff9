/*
 * Maps the device user to and from JSON with the same six keys both ways, keeping a null text
 * apart from an empty one on writing.
 */
#include "model/accounts/QBUserInfo.h"

#include "foundation/QBJson.h"

QBUserInfo QBUserInfo::fromJson(const QJsonObject& json) {
    QBUserInfo user;
    user.m_serverId = QBJson::string(json.value(kServerIdKey));
    user.m_userId = QBJson::string(json.value(kUserIdKey));
    user.m_userName = QBJson::string(json.value(kUserNameKey));
    user.m_password = QBJson::string(json.value(kPasswordKey));
    user.m_createDate = QBJson::number(json.value(kCreateDateKey));
    user.m_registerDate = QBJson::number(json.value(kRegisterDateKey));
    return user;
}

QJsonObject QBUserInfo::toJson() const {
    // The result carries the password, so the rule against logging it covers this object too.
    return QJsonObject{
        {kServerIdKey, QBJson::textOrNull(m_serverId)},
        {kUserIdKey, QBJson::textOrNull(m_userId)},
        {kUserNameKey, QBJson::textOrNull(m_userName)},
        {kPasswordKey, QBJson::textOrNull(m_password)},
        {kCreateDateKey, m_createDate},
        {kRegisterDateKey, m_registerDate},
    };
}
