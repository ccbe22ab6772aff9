/*
 * Converts a file acknowledgement between its fields and two JSON forms: the payload sent on the
 * wire and the text kept as the message content. readJson and toJson handle the first, setContent
 * and content the second, and the two halves of a pair must keep using the same keys.
 */
#include "model/im/QBIMFileACKModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"

void QBIMFileACKModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_fileID = QBJson::string(payload.value(kFileIdKey));
    m_fileName = QBJson::string(payload.value(kFileNameKey));
    m_sender = QBJson::string(payload.value(kSenderKey));
}

QJsonObject QBIMFileACKModel::toJson() const {
    QJsonObject payload;
    payload.insert(kFileIdKey, QBString::orEmpty(m_fileID));
    payload.insert(kFileNameKey, QBString::orEmpty(m_fileName));
    payload.insert(kSenderKey, QBString::orEmpty(m_sender));
    return envelopeWithPayload(bodyJson(), payload);
}

QString QBIMFileACKModel::shortDescription() const {
    return QBLocalized(QStringLiteral("ReceiveFile"));
}

QString QBIMFileACKModel::content() const {
    QJsonObject stored;
    stored.insert(kStoredFileIdKey, QBString::orEmpty(m_fileID));
    stored.insert(kStoredFileNameKey, QBString::orEmpty(m_fileName));
    stored.insert(kStoredSenderKey, QBString::orEmpty(m_sender));
    return QBString::qb_jsonStringWithObject(QJsonValue(stored));
}

void QBIMFileACKModel::setContent(const QString& content) {
    QBIMMessageModel::setContent(content);
    // Empty text stops here, after the base call, so the three fields keep the values they had.
    if (content.isEmpty()) {
        return;
    }
    const QJsonObject stored = QBJson::object(QBString::qb_toJson(content));
    m_fileID = QBJson::string(stored.value(kStoredFileIdKey));
    m_fileName = QBJson::string(stored.value(kStoredFileNameKey));
    m_sender = QBJson::string(stored.value(kStoredSenderKey));
}

void QBIMFileACKModel::copyInto(QBIMDataModel& target) const {
    QBIMMessageModel::copyInto(target);
    // The cast is unchecked: target must be a QBIMFileACKModel, which holds for an object made by
    // this class's newInstance.
    auto& ack = static_cast<QBIMFileACKModel&>(target);
    ack.m_fileID = m_fileID;
    ack.m_fileName = m_fileName;
    ack.m_sender = m_sender;
}
