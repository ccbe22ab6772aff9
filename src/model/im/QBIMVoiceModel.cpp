/*
 * Moves a voice clip and its length between wire JSON, stored text and copies. On the wire the
 * clip travels whole inside the payload, while the stored text holds just the length and the file
 * name. The class derives that name from the message id but writes no file itself.
 */
#include "model/im/QBIMVoiceModel.h"

#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"

namespace {
// Used for both the wire and the stored length, so the same upper bound applies to each.
float clipSeconds(const QJsonValue& value) {
    return static_cast<float>(QBJson::size(value, QBIMVoiceModel::kMaxSeconds));
}
}  // namespace

void QBIMVoiceModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_seconds = clipSeconds(payload.value(kSecondsKey));
    const QString encoded = QBJson::string(payload.value(kDataKey));
    if (!encoded.isEmpty()) {
        // With the abort option one invalid character fails the whole decoding instead of being
        // skipped, and m_sendData then keeps its earlier value.
        const auto decoded = QByteArray::fromBase64Encoding(
            encoded.toLatin1(),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            m_sendData = *decoded;
        }
    }
    // Runs even when no clip was decoded, so the file name still follows the message id. The base
    // read has to come before it, as the name is built from messageId().
    saveVoiceData(m_sendData);
}

void QBIMVoiceModel::saveVoiceData(const QByteArray& clip) {
    m_sendData = clip;
    m_localPath = QBUDID::isUUID(messageId()) ? messageId() + kFileSuffix : QString();
}

QJsonObject QBIMVoiceModel::toJson() const {
    QJsonObject payload;
    payload.insert(kSecondsKey, static_cast<double>(m_seconds));
    payload.insert(kDataKey, QString::fromLatin1(m_sendData.toBase64()));
    return envelopeWithPayload(bodyJson(), payload);
}

QString QBIMVoiceModel::shortDescription() const {
    return recall() ? recallDescription() : QBLocalized(QStringLiteral("Voice"));
}

QString QBIMVoiceModel::content() const {
    QJsonObject stored;
    stored.insert(kStoredSecondsKey, static_cast<double>(m_seconds));
    stored.insert(kStoredLocalPathKey, QBString::orEmpty(m_localPath));
    return QBString::qb_jsonStringWithObject(QJsonValue(stored));
}

void QBIMVoiceModel::setContent(const QString& content) {
    QBIMMessageModel::setContent(content);
    // Cleared before the null check, so a null text leaves no path or length from an earlier
    // content.
    m_localPath = QString();
    m_seconds = 0;
    if (content.isNull()) {
        return;
    }
    const QJsonObject stored = QBJson::object(QBString::qb_toJson(content));
    m_localPath = QBJson::string(stored.value(kStoredLocalPathKey));
    m_seconds = clipSeconds(stored.value(kStoredSecondsKey));
}

void QBIMVoiceModel::setReceivedContent(const QString& content) {
    setContent(content);
    // Has to follow setContent, which takes the path from the text; the length it read is kept.
    m_localPath = QString();
}

void QBIMVoiceModel::copyInto(QBIMDataModel& target) const {
    QBIMMessageModel::copyInto(target);
    auto& voice = static_cast<QBIMVoiceModel&>(target);
    voice.m_data = m_data;
    voice.m_sendData = m_sendData;
    voice.m_seconds = m_seconds;
    voice.m_localPath = m_localPath;
}
