/*
 * Moves the four text fields between the members and the payload of a message's JSON, and copies
 * them to another model. Each method leaves the shared message fields to the base class and adds
 * its own part.
 */
#include "model/im/QBIMHelloModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBString.h"

void QBIMHelloModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_mail = QBJson::string(payload.value(kMailKey));
    m_platform = QBJson::string(payload.value(kPlatformKey));
    m_version = QBJson::string(payload.value(kVersionKey));
    m_language = QBJson::string(payload.value(kLanguageKey));
}

QJsonObject QBIMHelloModel::toJson() const {
    QJsonObject payload;
    payload.insert(kMailKey, QBString::orEmpty(m_mail));
    payload.insert(kPlatformKey, m_platform);
    payload.insert(kVersionKey, m_version);
    payload.insert(kLanguageKey, m_language);
    return envelopeWithPayload(bodyJson(), payload);
}

void QBIMHelloModel::copyInto(QBIMDataModel& target) const {
    QBIMMessageModel::copyInto(target);
    // The cast is unchecked, so target must already be a QBIMHelloModel.
    auto& hello = static_cast<QBIMHelloModel&>(target);
    hello.m_mail = m_mail;
    hello.m_platform = m_platform;
    hello.m_version = m_version;
    hello.m_language = m_language;
}
