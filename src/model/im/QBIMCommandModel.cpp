/*
 * Translates group commands between JSON and the model's fields, and copies them. A received empty
 * text stays distinct from a missing one through a round trip, since presentString() keeps it set
 * and insertIfSet() skips only null texts. The fields sit directly in the body, without a payload
 * object around them.
 */
#include "model/im/QBIMCommandModel.h"

#include <QJsonArray>

#include "foundation/QBJson.h"
#include "foundation/QBString.h"

namespace {

// A received "" must stay set (not null) so that writing it back keeps the key.
QString presentString(const QJsonValue& value) {
    // A missing key, a JSON null and a number all give a null text, which toJson() then leaves
    // out.
    if (!value.isString()) {
        return QString();
    }
    const QString text = value.toString();
    return QBString::orEmpty(text);
}

void insertIfSet(QJsonObject& body, const QString& key, const QString& value) {
    if (!value.isNull()) {
        body.insert(key, value);
    }
}

}  // namespace

QBIMCommandModel::QBIMCommandModel() = default;

void QBIMCommandModel::readJson(const QJsonObject& json) {
    QBIMDataModel::readJson(json);
    const QJsonObject body = QBJson::object(json.value(kBodyKey));
    m_cmd = static_cast<quint64>(QBJson::integer(body.value(kCommandKey)));
    m_from = presentString(body.value(kFromKey));
    m_groupId = presentString(body.value(kGroupIdKey));
    m_to = presentString(body.value(kToKey));
    m_groupName = presentString(body.value(kGroupNameKey));
    m_groupOwn = presentString(body.value(kGroupOwnKey));
    m_ban = QBJson::stringList(body.value(kBanKey));
    m_unban = QBJson::stringList(body.value(kUnbanKey));
    m_banStatus = QBJson::integer(body.value(kBanStatusKey));
    m_updateAdmin = presentString(body.value(kUpdateAdminReadKey));
}

QJsonObject QBIMCommandModel::toJson() const {
    QJsonObject body;
    body.insert(kCommandKey, static_cast<qint64>(m_cmd));
    insertIfSet(body, kFromKey, m_from);
    insertIfSet(body, kGroupIdKey, m_groupId);
    insertIfSet(body, kToKey, m_to);
    insertIfSet(body, kGroupNameKey, m_groupName);
    insertIfSet(body, kGroupOwnKey, m_groupOwn);
    // Unlike the texts, a list that is present but empty is not told apart from an absent one.
    if (!m_ban.isEmpty()) {
        body.insert(kBanKey, QJsonArray::fromStringList(m_ban));
    }
    if (!m_unban.isEmpty()) {
        body.insert(kUnbanKey, QJsonArray::fromStringList(m_unban));
    }
    if (m_cmd == QBIMCommandType::Ban) {
        // A status of -1 goes out as the text "-1"; 0 is written too, so a ban command always
        // carries the key.
        body.insert(kBanStatusKey, QString::number(m_banStatus));
    }
    // A settings command still omits the key when the setting is null.
    if (m_cmd == QBIMCommandType::Settings) {
        insertIfSet(body, kUpdateAdminWriteKey, m_updateAdmin);
    }
    return envelopeWithBody(body);
}

void QBIMCommandModel::copyInto(QBIMDataModel& target) const {
    QBIMDataModel::copyInto(target);
    // Unchecked cast: the target must be a command model.
    auto& command = static_cast<QBIMCommandModel&>(target);
    command.m_cmd = m_cmd;
    command.m_from = m_from;
    command.m_groupId = m_groupId;
    command.m_to = m_to;
    command.m_groupName = m_groupName;
    command.m_groupNotice = m_groupNotice;
    command.m_groupOwn = m_groupOwn;
    command.m_updateAdmin = m_updateAdmin;
    command.m_banStatus = m_banStatus;
    command.m_ban = m_ban;
    command.m_unban = m_unban;
}
