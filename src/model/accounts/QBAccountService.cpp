/*
 * Builds a mailbox's service record from a server reply, from stored JSON or from an old keyed
 * archive, and writes it back as JSON only. fromStoredData looks at the leading bytes to choose
 * between the JSON and archive decoders. It reports whether the data could be read apart from the
 * record itself, so a caller can tell "no record" from "not decodable". Fields of an unexpected
 * type keep their defaults when an archive is decoded.
 */
#include "model/accounts/QBAccountService.h"

#include <QJsonDocument>
#include <QMetaType>

#include <cmath>

#include "model/accounts/QBKeyedArchiveReader.h"
#include "foundation/QBJson.h"

namespace {

// Gives an invalid date for NaN, infinity or a magnitude above 1e14. At that limit the product is
// 1e17 ms, well inside qint64, so qRound64 cannot overflow.
QDateTime dateFromSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
}

// A negative number becomes 0 instead of wrapping: -1 cast directly would have all 64 bits set,
// and hasService would then answer true for every service.
quint64 bitsFrom(qint64 value) {
    return value > 0 ? static_cast<quint64>(value) : 0;
}

// QVariant::toString would also turn numbers and dates into text; the type test lets only real
// strings through.
QString archivedText(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

QBAccountService QBAccountService::fromServices(const QString& email, const QJsonObject& services,
                                                double replyTime) {
    QBAccountService record;
    record.m_email = email;
    if (services.contains(kReplyMailKey)) {
        record.m_service |= kMail;
    }
    // The order is the priority. A reply with "mail", "oa" and "crm", where both of the latter
    // have a "url", ends with 2 | 8 = 10 and the data of "oa".
    const std::pair<const QString&, quint64> carriers[] = {
        {kReplyEisKey, kEnterpriseDirectory}, {kReplyOaKey, kOA}, {kReplyCrmKey, kCRM}};
    for (const auto& [key, bit] : carriers) {
        const QJsonObject entry = QBJson::object(services.value(key));
        // Presence of the key decides, not its value: an entry whose "url" is null is still chosen
        // and ends the search.
        if (!entry.contains(kReplyUrlKey)) {
            continue;
        }
        record.m_url = QBJson::string(entry.value(kReplyUrlKey));
        record.m_accessToken = QBJson::string(entry.value(kReplyTokenKey));
        // The reply's "expire" is a lifetime counted from replyTime: 1000000 + 3600 gives second
        // 1003600.
        record.m_expireTime =
            dateFromSeconds(replyTime + QBJson::number(entry.value(kReplyExpireKey)));
        record.m_service |= bit;
        break;
    }
    return record;
}

QJsonObject QBAccountService::toJson() const {
    return QJsonObject{
        {kEmailKey, QBJson::textOrNull(m_email)},
        {kUrlKey, QBJson::textOrNull(m_url)},
        {kTokenKey, QBJson::textOrNull(m_accessToken)},
        {kExpireKey,
         m_expireTime.isValid()
             ? QJsonValue(static_cast<double>(m_expireTime.toMSecsSinceEpoch()) / 1000.0)
             : QJsonValue(QJsonValue::Null)},
        {kServiceKey, static_cast<qint64>(m_service)},
    };
}

QBAccountService QBAccountService::fromJson(const QJsonObject& json) {
    QBAccountService record;
    record.m_email = QBJson::string(json.value(kEmailKey));
    record.m_url = QBJson::string(json.value(kUrlKey));
    record.m_accessToken = QBJson::string(json.value(kTokenKey));
    const QJsonValue expire = json.value(kExpireKey);
    // Without this test a null would convert to 0 and read as 1 January 1970 instead of an unknown
    // expiry.
    if (expire.isDouble()) {
        record.m_expireTime = dateFromSeconds(expire.toDouble());
    }
    record.m_service = bitsFrom(QBJson::integer(json.value(kServiceKey)));
    return record;
}

QByteArray QBAccountService::toStoredData() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

QByteArray QBAccountService::nullStoredData() {
    return QByteArrayLiteral("null");
}

QBAccountService QBAccountService::fromArchivedObject(const QVariantMap& object) {
    QBAccountService record;
    record.m_email = archivedText(object.value(kEmailKey));
    record.m_url = archivedText(object.value(kUrlKey));
    record.m_accessToken = archivedText(object.value(kTokenKey));
    const QVariant expire = object.value(kExpireKey);
    // The archive reader has already turned the date into a QDateTime, so no seconds are converted
    // here.
    if (expire.typeId() == QMetaType::QDateTime) {
        record.m_expireTime = expire.toDateTime();
    }
    const QVariant service = object.value(kServiceKey);
    if (service.typeId() == QMetaType::LongLong) {
        record.m_service = bitsFrom(service.toLongLong());
    }
    return record;
}

QBAccountService::Stored QBAccountService::fromStoredData(const QByteArray& data) {
    Stored stored;
    const QByteArray trimmed = data.trimmed();
    if (trimmed == nullStoredData()) {
        stored.readable = true;
        return stored;
    }
    if (trimmed.startsWith('{')) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(trimmed, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            stored.readable = true;
            stored.record = std::make_shared<QBAccountService>(fromJson(document.object()));
        }
        // Text that opens with a brace is never offered to the archive reader; if parsing failed,
        // readable is still false here.
        return stored;
    }
    // The untrimmed bytes are passed on, because a binary property list is read from the trailer
    // at its very end, and a last byte such as 0x20 would be trimmed as whitespace.
    const std::optional<QVariant> root = QBKeyedArchiveReader::decodeRoot(data);
    if (!root) {
        return stored;
    }
    // An archived null root means the account has no record, which differs from the empty optional
    // of a failed decode above.
    if (!root->isValid()) {
        stored.readable = true;
        return stored;
    }
    if (root->typeId() != QMetaType::QVariantMap) {
        return stored;
    }
    stored.readable = true;
    stored.record = std::make_shared<QBAccountService>(fromArchivedObject(root->toMap()));
    return stored;
}

bool QBAccountService::operator==(const QBAccountService& other) const {
    return m_email == other.m_email && m_url == other.m_url &&
           m_accessToken == other.m_accessToken && m_expireTime == other.m_expireTime &&
           m_service == other.m_service;
}
