/*
 * Builds and checks object keys made of a known prefix, a slash and an MD5 in lower-case hex,
 * optionally followed by the thumbnail suffix. The builders only join their parts; isValid does
 * the checking, and md5OfKey relies on it before cutting a key apart.
 */
#include "foundation/QBFObjectKey.h"

#include <QStringList>

#include <algorithm>

namespace {
constexpr int kMd5Digits = 32;

const QStringList& knownPrefixes() {
    static const QStringList prefixes{
        QBFObjectKey::kAvatarPrefix,    QBFObjectKey::kImagePrefix,
        QBFObjectKey::kSmallFilePrefix, QBFObjectKey::kMiddleFilePrefix,
        QBFObjectKey::kBigFilePrefix,   QBFObjectKey::kHugeFilePrefix};
    return prefixes;
}
}  // namespace

QString QBFObjectKey::prefixWithFileSize(quint64 size, bool avatar, bool image) {
    // Avatar wins over image, and both ignore the size. The size limits are exclusive: a file of
    // exactly kSmallFileLimit bytes gets the middle prefix.
    if (avatar) {
        return kAvatarPrefix;
    }
    if (image) {
        return kImagePrefix;
    }
    if (size < kSmallFileLimit) {
        return kSmallFilePrefix;
    }
    if (size < kMiddleFileLimit) {
        return kMiddleFilePrefix;
    }
    if (size < kBigFileLimit) {
        return kBigFilePrefix;
    }
    return kHugeFilePrefix;
}

QString QBFObjectKey::keyWithPrefix(const QString& prefix, const QString& md5) {
    return prefix + u'/' + md5;
}

QString QBFObjectKey::thumbnailKey(const QString& objectKey) {
    return objectKey + kThumbnailSuffix;
}

bool QBFObjectKey::isLowerHexMd5(const QString& text) {
    if (text.size() != kMd5Digits) {
        return false;
    }
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

bool QBFObjectKey::isValid(const QString& objectKey) {
    const qsizetype slash = objectKey.indexOf(u'/');
    // Refuses a key with no slash (-1) or an empty prefix (0).
    if (slash <= 0 || !knownPrefixes().contains(objectKey.left(slash))) {
        return false;
    }
    QString digits = objectKey.mid(slash + 1);
    // Removes one suffix only; a doubled suffix or a second slash then fails the digit check.
    if (digits.endsWith(kThumbnailSuffix)) {
        digits.chop(kThumbnailSuffix.size());
    }
    return isLowerHexMd5(digits);
}

QString QBFObjectKey::md5OfKey(const QString& objectKey) {
    // A thumbnail key is valid but still gives the empty text here.
    if (!isValid(objectKey) || objectKey.endsWith(kThumbnailSuffix)) {
        return QString();
    }
    return objectKey.mid(objectKey.indexOf(u'/') + 1);
}
