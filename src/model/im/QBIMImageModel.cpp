/*
 * Carries an image's fields between the wire JSON, the stored JSON text and the members, and
 * derives its object store addresses. The two JSON forms have different key sets, but both are
 * read through readSizes(), so the same limits hold for each. Addresses are worked out on demand
 * from the object key and the values QBIMModelEnvironment holds at that moment.
 */
#include "model/im/QBIMImageModel.h"

#include "foundation/QBClock.h"
#include "foundation/QBFObjectKey.h"
#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/im/QBIMModelEnvironment.h"

void QBIMImageModel::readJson(const QJsonObject& json) {
    QBIMMessageModel::readJson(json);
    const QJsonObject payload = payloadOf(json);
    m_name = QBJson::string(payload.value(kNameKey));
    readSizes(payload.value(kSizeKey), payload.value(kWidthKey), payload.value(kHeightKey));
    m_checksum = QBJson::string(payload.value(kChecksumKey));
    m_url = QBJson::string(payload.value(kUrlKey));
}

QJsonObject QBIMImageModel::toJson() const {
    QJsonObject payload;
    payload.insert(kNameKey, QBString::orEmpty(m_name));
    // QJsonValue has no quint64 constructor; without the cast the call would be ambiguous.
    payload.insert(kSizeKey, static_cast<qint64>(m_size));
    payload.insert(kWidthKey, m_imageSize.width());
    payload.insert(kHeightKey, m_imageSize.height());
    payload.insert(kChecksumKey, QBString::orEmpty(m_checksum));
    payload.insert(kUrlKey, QBString::orEmpty(m_url));
    return envelopeWithPayload(bodyJson(), payload);
}

QString QBIMImageModel::shortDescription() const {
    return recall() ? recallDescription() : QBLocalized(QStringLiteral("Image"));
}

// Built from the members on each call, not from the text the base keeps, so a setName() after
// setContent() shows up here.
QString QBIMImageModel::content() const {
    QJsonObject stored;
    stored.insert(kStoredNameKey, QBString::orEmpty(m_name));
    stored.insert(kStoredChecksumKey, QBString::orEmpty(m_checksum));
    stored.insert(kStoredSizeKey, static_cast<qint64>(m_size));
    stored.insert(kStoredWidthKey, m_imageSize.width());
    stored.insert(kStoredHeightKey, m_imageSize.height());
    stored.insert(kStoredUrlKey, QBString::orEmpty(m_url));
    return QBString::qb_jsonStringWithObject(QJsonValue(stored));
}

void QBIMImageModel::setContent(const QString& content) {
    QBIMMessageModel::setContent(content);
    // Empty text leaves the picture fields as they were. Any other text overwrites them all, even
    // those whose key is absent.
    if (content.isEmpty()) {
        return;
    }
    const QJsonObject stored = QBJson::object(QBString::qb_toJson(content));
    readSizes(stored.value(kStoredSizeKey), stored.value(kStoredWidthKey),
              stored.value(kStoredHeightKey));
    m_name = QBJson::string(stored.value(kStoredNameKey));
    m_checksum = QBJson::string(stored.value(kStoredChecksumKey));
    m_url = QBJson::string(stored.value(kStoredUrlKey));
}

void QBIMImageModel::readSizes(const QJsonValue& bytes, const QJsonValue& width,
                               const QJsonValue& height) {
    m_size = QBJson::wholeSize(bytes, kMaxBytes);
    // Each side is checked alone: a width of 2,000,000 is over the limit of 1,048,576 and reads as
    // 0, while a height of 600 beside it is kept.
    m_imageSize = QSizeF(static_cast<double>(QBJson::wholeSize(width, kMaxSidePixels)),
                         static_cast<double>(QBJson::wholeSize(height, kMaxSidePixels)));
}

QString QBIMImageModel::path() const {
    // The two-argument arg() fills both places in one pass, so a "%2" inside the base address is
    // not taken for a placeholder.
    return QStringLiteral("%1/%2").arg(QBIMModelEnvironment::objectStorePublicBaseUrl(), m_url);
}

QString QBIMImageModel::thumbnailPath() const {
    return QStringLiteral("%1/%2_small")
        .arg(QBIMModelEnvironment::objectStorePublicBaseUrl(), m_url);
}

// The signature covers m_url and the thumbnail flag, not address, so the caller must pass a
// matching pair: path() with false, or thumbnailPath() with true.
QString QBIMImageModel::configUrlWithPath(const QString& address, bool thumbnail) const {
    // The same check file downloads make: the key comes from a peer.
    if (!QBFObjectKey::isValid(m_url)) {
        return QString();
    }
    // At second 1,000,000 this gives 1,000,600. The signer and the query must get the same number,
    // because the signature is made over it.
    const qint64 expires = QBClock::now().toSecsSinceEpoch() + kSignedUrlLifetimeSeconds;
    const QString signature = QBIMModelEnvironment::signature(m_url, thumbnail, expires);
    // Concatenated rather than formatted: a key id is outside data and may hold "%".
    return address + QStringLiteral("?OSSAccessKeyId=") + QBIMModelEnvironment::accessKeyId() +
           QStringLiteral("&Expires=") + QString::number(expires) + QStringLiteral("&Signature=") +
           QBString::qb_urlEncoded(signature);
}

QString QBIMImageModel::imageOssUrl() const {
    return configUrlWithPath(path(), false);
}

QString QBIMImageModel::thumbOssUrl() const {
    return configUrlWithPath(thumbnailPath(), true);
}

void QBIMImageModel::copyInto(QBIMDataModel& target) const {
    QBIMMessageModel::copyInto(target);
    auto& image = static_cast<QBIMImageModel&>(target);
    image.m_checksum = m_checksum;
    image.m_url = m_url;
    image.m_name = m_name;
    image.m_size = m_size;
    image.m_imageSize = m_imageSize;
}
