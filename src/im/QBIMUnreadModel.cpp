/*
 * Reads, writes and copies the address, conversation type and peer id of an unread-cleared system
 * message. The fields sit in a payload object inside the body, so reading unwraps two levels, and
 * writing nests the payload in the base class's body before the envelope goes around it.
 */
#include "im/QBIMUnreadModel.h"

#include "foundation/QBJson.h"

namespace {
QString orEmpty(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}
}  // namespace

QBIMUnreadModel::QBIMUnreadModel() = default;

void QBIMUnreadModel::readJson(const QJsonObject& json) {
    QBIMSystemModel::readJson(json);
    const QJsonObject payload =
        QBJson::object(QBJson::object(json.value(kBodyKey)).value(kPayloadKey));
    m_email = QBJson::string(payload.value(kEmailKey));
    m_peerType = QBJson::integer(payload.value(kPeerTypeKey));
    m_peerId = QBJson::string(payload.value(kPeerIdKey));
}

QJsonObject QBIMUnreadModel::toJson() const {
    QJsonObject payload;
    payload.insert(kEmailKey, orEmpty(m_email));
    payload.insert(kPeerTypeKey, m_peerType);
    payload.insert(kPeerIdKey, orEmpty(m_peerId));

    QJsonObject body = bodyJson();
    body.insert(kPayloadKey, payload);
    return envelopeWithBody(body);
}

void QBIMUnreadModel::copyInto(QBIMDataModel& target) const {
    QBIMSystemModel::copyInto(target);
    // The cast is unchecked: the target must already be a QBIMUnreadModel.
    auto& unread = static_cast<QBIMUnreadModel&>(target);
    unread.m_email = m_email;
    unread.m_peerType = m_peerType;
    unread.m_peerId = m_peerId;
}
