/*
 * Converts an office-application message between its wire JSON, the JSON text stored as its
 * content, and a copied object. readJson and toJson work with the short wire keys, while content
 * and setContent work with the stored keys. The stored text leaves out the sponsor, so setContent
 * does not touch that field.
 */
#include "model/im/QBIMOAMessageModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBString.h"
#include "model/im/QBIMConversationType.h"

quint64 QBIMOAMessageModel::conversationType() const {
    return QBIMConversationType::App;
}

void QBIMOAMessageModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_title = QBJson::string(payload.value(kTitleKey));
    m_sponsor = QBJson::string(payload.value(kSponsorKey));
    m_eventId = QBJson::string(payload.value(kEventIdKey));
    // A negative number wraps when held unsigned, and the cast in toJson turns it back: -1 is kept
    // as 18446744073709551615 and written as -1.
    m_oaType = static_cast<quint64>(QBJson::integer(payload.value(kOATypeKey)));
    m_extend = QBJson::string(payload.value(kExtendKey));
    m_url = QBJson::string(payload.value(kUrlKey));
}

QJsonObject QBIMOAMessageModel::toJson() const {
    QJsonObject payload;
    payload.insert(kTitleKey, QBString::orEmpty(m_title));
    payload.insert(kSponsorKey, QBString::orEmpty(m_sponsor));
    payload.insert(kEventIdKey, QBString::orEmpty(m_eventId));
    // QJsonValue takes qint64 but has no quint64 constructor, so the cast is needed.
    payload.insert(kOATypeKey, static_cast<qint64>(m_oaType));
    payload.insert(kExtendKey, QBString::orEmpty(m_extend));
    payload.insert(kUrlKey, QBString::orEmpty(m_url));
    return envelopeWithPayload(bodyJson(), payload);
}

QString QBIMOAMessageModel::content() const {
    QJsonObject stored;
    stored.insert(kStoredTitleKey, QBString::orEmpty(m_title));
    stored.insert(kStoredOATypeKey, static_cast<qint64>(m_oaType));
    stored.insert(kStoredEventIdKey, QBString::orEmpty(m_eventId));
    stored.insert(kStoredUrlKey, QBString::orEmpty(m_url));
    stored.insert(kStoredExtendKey, QBString::orEmpty(m_extend));
    return QBString::qb_jsonStringWithObject(QJsonValue(stored));
}

void QBIMOAMessageModel::setContent(const QString& content) {
    QBIMMessageModel::setContent(content);
    // A null text leaves the fields as they are, while an empty, non-null one goes on to be parsed
    // and overwrites them.
    if (content.isNull()) {
        return;
    }
    const QJsonObject stored = QBJson::object(QBString::qb_toJson(content));
    m_title = QBJson::string(stored.value(kStoredTitleKey));
    m_oaType = static_cast<quint64>(QBJson::integer(stored.value(kStoredOATypeKey)));
    m_eventId = QBJson::string(stored.value(kStoredEventIdKey));
    m_url = QBJson::string(stored.value(kStoredUrlKey));
    m_extend = QBJson::string(stored.value(kStoredExtendKey));
}

void QBIMOAMessageModel::copyInto(QBIMDataModel& target) const {
    QBIMMessageModel::copyInto(target);
    // The cast is unchecked, so target must already be a QBIMOAMessageModel.
    auto& oa = static_cast<QBIMOAMessageModel&>(target);
    oa.m_sponsor = m_sponsor;
    oa.m_title = m_title;
    oa.m_oaType = m_oaType;
    oa.m_eventId = m_eventId;
    oa.m_url = m_url;
    oa.m_extend = m_extend;
}
