/*
 * Converts a client's online or offline announcement between its JSON payload and the model's
 * fields, and copies it. The base class helpers find the payload on reading and wrap it on
 * writing. The version and online date pass through copyInto() but not through JSON.
 */
#include "model/im/QBIMClientStateModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBString.h"

QBIMClientStateModel::QBIMClientStateModel() = default;

void QBIMClientStateModel::readJson(const QJsonObject& json) {
    QBIMSystemModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_email = QBJson::string(payload.value(kEmailKey));
    m_clientId = QBJson::string(payload.value(kClientIdKey));
    // A negative number wraps to a huge unsigned value here; the cast back in toJson() restores
    // it.
    m_clientType = static_cast<quint64>(QBJson::integer(payload.value(kClientTypeKey)));
    m_deviceId = QBJson::string(payload.value(kDeviceIdKey));
    m_deviceName = QBJson::string(payload.value(kDeviceNameKey));
    // Feeding the output of toJson() back in loses the address, as it is written under the other
    // key.
    m_ip = QBJson::string(payload.value(kIpReadKey));
    m_status = static_cast<quint64>(QBJson::integer(payload.value(kStatusKey)));
}

QJsonObject QBIMClientStateModel::toJson() const {
    // Inserted in the order the body is documented in; QJsonObject keeps its own key order.
    QJsonObject payload;
    payload.insert(kEmailKey, QBString::orEmpty(m_email));
    payload.insert(kClientIdKey, QBString::orEmpty(m_clientId));
    payload.insert(kClientTypeKey, static_cast<qint64>(m_clientType));
    payload.insert(kDeviceIdKey, QBString::orEmpty(m_deviceId));
    payload.insert(kDeviceNameKey, QBString::orEmpty(m_deviceName));
    payload.insert(kIpWriteKey, QBString::orEmpty(m_ip));
    payload.insert(kStatusKey, static_cast<qint64>(m_status));

    return envelopeWithPayload(bodyJson(), payload);
}

void QBIMClientStateModel::copyInto(QBIMDataModel& target) const {
    QBIMSystemModel::copyInto(target);
    // Unchecked cast: the target must be a client state.
    auto& state = static_cast<QBIMClientStateModel&>(target);
    state.m_email = m_email;
    state.m_clientId = m_clientId;
    state.m_deviceId = m_deviceId;
    state.m_deviceName = m_deviceName;
    state.m_clientType = m_clientType;
    state.m_ip = m_ip;
    state.m_status = m_status;
    state.m_version = m_version;
    state.m_onlineDate = m_onlineDate;
}
