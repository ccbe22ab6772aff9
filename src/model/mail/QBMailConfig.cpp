/*
 * Reads and writes mail server settings as dictionaries or JSON, and maps provider keys to numeric
 * mail types. Both JSON methods go through the dictionary form, so defaults and type checks sit in
 * one place. Reading fills in missing ports and derives the mail type from the provider key.
 * Writing stores the key but not the number, so a mail type set separately is replaced on the next
 * read by the one its key gives.
 */
#include "model/mail/QBMailConfig.h"

#include <QHash>
#include <QMetaType>

#include "foundation/QBString.h"

namespace {

// Integers arrive as numbers or numeric strings; anything else reads 0.
qint64 integerValue(const QVariant& value) {
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : 0;
}

// Tests the stored type rather than convertibility, because QVariant would also turn the number
// 163 into the text "163", which would then match a provider key.
bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

QBMailConfigItem itemWithDefaultPort(const QVariant& value, qint64 plainPort, qint64 tlsPort) {
    QBMailConfigItem item = QBMailConfigItem::fromDictionary(value.toMap());
    // The default depends on the security, so the item must be read in full first: ssl 2 without a
    // port gives 993 for IMAP, while ssl 0 or 1 gives 143. A port that is given is kept whatever
    // the security. A missing server arrives as an empty map and ends up with a null host and the
    // plain port.
    if (item.port() == 0) {
        item.setPort(item.ssl() == QBMailConfigItem::kSslTls ? tlsPort : plainPort);
    }
    return item;
}

}  // namespace

QBMailConfigItem QBMailConfigItem::fromDictionary(const QVariantMap& dictionary) {
    QBMailConfigItem item;
    const QVariant host = dictionary.value(kHostKey);
    if (isText(host)) {
        item.m_hostName = host.toString();
    }
    item.m_ssl = static_cast<quint64>(integerValue(dictionary.value(kSslKey)));
    item.m_port = integerValue(dictionary.value(kPortKey));
    return item;
}

QVariantMap QBMailConfigItem::toDictionary() const {
    QVariantMap dictionary;
    if (!m_hostName.isNull()) {
        dictionary.insert(kHostKey, m_hostName);
    }
    dictionary.insert(kPortKey, m_port);
    dictionary.insert(kSslKey, m_ssl);
    return dictionary;
}

QBMailConfig QBMailConfig::fromDictionary(const QVariantMap& dictionary) {
    QBMailConfig config;
    config.m_imap = itemWithDefaultPort(dictionary.value(kImapKey), kImapPort, kImapTlsPort);
    config.m_smtp = itemWithDefaultPort(dictionary.value(kSmtpKey), kSmtpPort, kSmtpTlsPort);
    const QVariant type = dictionary.value(kTypeKey);
    if (isText(type)) {
        config.m_mailTypeKey = type.toString();
    }
    config.m_mailType = mailTypeWithTypeKey(config.m_mailTypeKey);
    const QVariant updateState = dictionary.value(kUpdateStateKey);
    config.m_needUpdateServer =
        updateState.isValid() && !updateState.isNull() && updateState.toBool();
    return config;
}

QBMailConfig QBMailConfig::fromJson(const QJsonObject& json) {
    return fromDictionary(json.toVariantMap());
}

std::optional<QVariantMap> QBMailConfig::toDictionary() const {
    if (!m_imap) {
        return std::nullopt;
    }
    QVariantMap dictionary;
    dictionary.insert(kImapKey, m_imap->toDictionary());
    // Settings always carry both servers once read; an outgoing server set to none in code
    // writes as an empty item, which reads back with the default port.
    dictionary.insert(kSmtpKey, m_smtp ? m_smtp->toDictionary() : QVariantMap());
    dictionary.insert(kTypeKey, QBString::orEmpty(m_mailTypeKey));
    dictionary.insert(kUpdateStateKey, m_needUpdateServer);
    return dictionary;
}

std::optional<QJsonObject> QBMailConfig::toJson() const {
    const std::optional<QVariantMap> dictionary = toDictionary();
    if (!dictionary) {
        return std::nullopt;
    }
    return QJsonObject::fromVariantMap(*dictionary);
}

quint64 QBMailConfig::mailTypeWithTypeKey(const QString& key) {
    // Built once, on the first call. Different keys may share a number, and the match is exact:
    // "qq" gives 5, but "QQ" or a null key gives 1.
    static const QHash<QString, quint64> table = {
        {QStringLiteral("tz8q"), 3},
        {QStringLiteral("72"), 3},
        {QStringLiteral("qq"), 5},
        {QStringLiteral("163"), 4},
        {QStringLiteral("dns"), 6},
        {QStringLiteral("ali"), 7},
        {QStringLiteral("sina"), 8},
        {QStringLiteral("263"), 9},
        {QStringLiteral("chinaemail"), 10},
        {QStringLiteral("google"), kMailTypeGoogle},
        {QStringLiteral("gmail"), kMailTypeGoogle},
        {QStringLiteral("21cn"), 12},
        {QStringLiteral("hostedmail"), 13},
        {QStringLiteral("mailru"), 14},
        {QStringLiteral("sohu"), 15},
        {QStringLiteral("zmail"), 16},
        {QStringLiteral("netvigator"), 17},
        {QStringLiteral("chinacmail"), 18},
    };
    return table.value(key, kMailTypeOther);
}

bool QBMailConfig::is72Mail() const {
    // The key table yields 3 but not 2, so type 2 can come only from setMailType.
    return m_mailType == 3 || m_mailType == 2;
}

QBMailConfig QBMailConfig::copy() const {
    QBMailConfig result = *this;
    // The mark stays with the original, unlike with plain C++ copying. Since operator== compares
    // the mark too, a copy of marked settings does not equal its original.
    result.m_needUpdateServer = false;
    return result;
}
