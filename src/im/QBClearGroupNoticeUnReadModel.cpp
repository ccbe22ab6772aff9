/*
 * Carries the group-notice clear command between JSON and three fields, leaving the rest of the
 * message to the base class. readJson and toJson use the same keys, so each reads what the other
 * writes.
 */
#include "im/QBClearGroupNoticeUnReadModel.h"

#include "foundation/QBJson.h"

QBClearGroupNoticeUnReadModel::QBClearGroupNoticeUnReadModel() = default;

void QBClearGroupNoticeUnReadModel::readJson(const QJsonObject& json) {
    QBIMSystemModel::readJson(json);
    const QJsonObject payload =
        QBJson::object(QBJson::object(json.value(kBodyKey)).value(kPayloadKey));
    m_email = QBJson::string(payload.value(kEmailKey));
    m_peerType = QBJson::integer(payload.value(kPeerTypeKey));
    m_peerId = QBJson::string(payload.value(kPeerIdKey));
}

QJsonObject QBClearGroupNoticeUnReadModel::toJson() const {
    QJsonObject payload;
    // Only a null address is left out; an empty one is still written.
    if (!m_email.isNull()) {
        payload.insert(kEmailKey, m_email);
    }
    payload.insert(kPeerTypeKey, m_peerType);
    payload.insert(kPeerIdKey, m_peerId.isNull() ? QStringLiteral("") : m_peerId);

    QJsonObject body = bodyJson();
    body.insert(kPayloadKey, payload);
    return envelopeWithBody(body);
}

void QBClearGroupNoticeUnReadModel::copyInto(QBIMDataModel& target) const {
    QBIMSystemModel::copyInto(target);
    // The cast is unchecked, so the target must be an object of this class.
    auto& model = static_cast<QBClearGroupNoticeUnReadModel&>(target);
    model.m_email = m_email;
    model.m_peerType = m_peerType;
    model.m_peerId = m_peerId;
}
