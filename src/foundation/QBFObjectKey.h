#pragma once

#include <QString>

// Object keys: prefix + "/" + the MD5 of the content as 32 lower-case hexadecimal digits.
// Identical content has one object. A thumbnail's key is its image's key + "_small".
class QBFObjectKey {
public:
    static inline const QString kAvatarPrefix = QStringLiteral("avatar");
    static inline const QString kImagePrefix = QStringLiteral("image");
    static inline const QString kSmallFilePrefix = QStringLiteral("smallfile");
    static inline const QString kMiddleFilePrefix = QStringLiteral("middlefile");
    static inline const QString kBigFilePrefix = QStringLiteral("bigfile");
    static inline const QString kHugeFilePrefix = QStringLiteral("hugefile");
    static inline const QString kThumbnailSuffix = QStringLiteral("_small");

    // Exclusive upper bounds of the file prefixes: 21, 501 and 10,241 MiB.
    static constexpr quint64 kSmallFileLimit = 22'020'096;
    static constexpr quint64 kMiddleFileLimit = 525'336'576;
    static constexpr quint64 kBigFileLimit = 10'738'466'816;

    // The first rule that applies: avatar, image, then by size.
    static QString prefixWithFileSize(quint64 size, bool avatar, bool image);
    static QString keyWithPrefix(const QString& prefix, const QString& md5);
    static QString thumbnailKey(const QString& objectKey);

    // A key this client reads or writes: a known prefix, "/", 32 lower-case hex digits and
    // optionally "_small". Anything else (a peer's "../x", upper-case digits) is refused.
    static bool isValid(const QString& objectKey);
    // The key's MD5 digits; empty for an invalid key or a thumbnail key.
    static QString md5OfKey(const QString& objectKey);
    static bool isLowerHexMd5(const QString& text);
};
