/*
 * Reads and writes the payload shared by the read-state messages, on top of the system layer,
 * which handles the type number. A subclass can drop a missing address through writesMissingEmail
 * without rewriting toJson.
 */
#include "model/im/QBIMReadStateModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBString.h"

QBIMReadStateModel::QBIMReadStateModel() = default;

void QBIMReadStateModel::readJson(const QJsonObject& json) {
    QBIMSystemModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_email = QBJson::string(payload.value(kEmailKey));
    m_peerType = QBJson::integer(payload.value(kPeerTypeKey));
    m_peerId = QBJson::string(payload.value(kPeerIdKey));
}

QJsonObject QBIMReadStateModel::toJson() const {
    QJsonObject payload;
    // Null and empty differ here: an empty, non-null address is written as "" whatever
    // writesMissingEmail answers.
    if (!m_email.isNull() || writesMissingEmail()) {
        payload.insert(kEmailKey, QBString::orEmpty(m_email));
    }
    payload.insert(kPeerTypeKey, m_peerType);
    payload.insert(kPeerIdKey, QBString::orEmpty(m_peerId));

    return envelopeWithPayload(bodyJson(), payload);
}

void QBIMReadStateModel::copyInto(QBIMDataModel& target) const {
    QBIMSystemModel::copyInto(target);
    auto& readState = static_cast<QBIMReadStateModel&>(target);
    readState.m_email = m_email;
    readState.m_peerType = m_peerType;
    readState.m_peerId = m_peerId;
}
