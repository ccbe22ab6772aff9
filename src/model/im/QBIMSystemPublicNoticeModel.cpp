/*
 * Maps a public notice's JSON onto fields like those of a chat message, and writes the same keys
 * back. On reading, the subject doubles as the content and the sender as the peer id. The summary
 * is computed on demand from the recall state and the content, while the received short text stays
 * in a field of its own.
 */
#include "model/im/QBIMSystemPublicNoticeModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"

QBIMSystemPublicNoticeModel::QBIMSystemPublicNoticeModel() = default;

void QBIMSystemPublicNoticeModel::readJson(const QJsonObject& json) {
    QBIMSystemModel::readJson(json);
    const QJsonObject body = QBJson::object(json.value(kBodyKey));
    const QJsonObject payload = payloadOf(json);

    // Comes after the base has read the JSON, because it takes the value time() has at this point.
    m_lastMsgTime = time();
    m_to = QBJson::string(body.value(kToKey));
    m_conversationId = QBJson::integer(body.value(kConversationIdKey));
    m_subject = QBJson::string(payload.value(kSubjectKey));
    m_content = m_subject;
    // The "content" key does not feed content(): a payload with subject "A" and content "B" gives
    // content() "A" and storedShortDescription() "B".
    m_shortDescription = QBJson::string(payload.value(kContentKey));
    m_from = QBJson::string(payload.value(kSenderKey));
    m_peerId = m_from;

    m_conversationType = static_cast<qint64>(QBIMConversationType::PublicNotice);
    m_isSender = false;
    m_isChatting = false;
    m_isShield = false;
    m_isMentionYou = false;
}

QJsonObject QBIMSystemPublicNoticeModel::toJson() const {
    QJsonObject payload;
    // Written from m_subject, so a text changed through setContent alone does not reach the JSON.
    payload.insert(kSubjectKey, QBString::orEmpty(m_subject));
    payload.insert(kContentKey, QBString::orEmpty(m_shortDescription));
    payload.insert(kSenderKey, QBString::orEmpty(m_from));

    QJsonObject body = bodyJson();
    body.insert(kToKey, QBString::orEmpty(m_to));
    body.insert(kConversationIdKey, m_conversationId);
    return envelopeWithPayload(body, payload);
}

QString QBIMSystemPublicNoticeModel::shortDescription() const {
    if (recall()) {
        // With no contact attached, the raw sender stands in for the name.
        const QString name = m_contactModel ? m_contactModel->peerName() : m_from;
        return QBLocalized(kRecallFormatKey).arg(name);
    }
    return m_content;
}

void QBIMSystemPublicNoticeModel::copyInto(QBIMDataModel& target) const {
    QBIMSystemModel::copyInto(target);
    auto& notice = static_cast<QBIMSystemPublicNoticeModel&>(target);
    notice.m_conversationType = m_conversationType;
    notice.m_from = m_from;
    notice.m_peerId = m_peerId;
    // The copy keeps the summary as it reads now (the subject, or the recall text).
    notice.m_shortDescription = shortDescription();
    notice.m_mentions = m_mentions;
    notice.m_state = m_state;
    notice.m_isSender = m_isSender;
    notice.m_isRead = m_isRead;
    notice.m_sendMsgId = m_sendMsgId;
    notice.m_syncId = m_syncId;
    notice.m_uid = m_uid;
    // Copies the pointer, not the peer, so both notices share one object; m_lastMessage below is
    // shared the same way.
    notice.m_peer = m_peer;
    notice.m_peerName = m_peerName;
    notice.m_avatarUrl = m_avatarUrl;
    notice.m_appId = m_appId;
    notice.m_onTopTime = m_onTopTime;
    notice.m_isShield = m_isShield;
    notice.m_isMentionYou = m_isMentionYou;
    notice.m_draft = m_draft;
    notice.m_lastMessage = m_lastMessage;
}
