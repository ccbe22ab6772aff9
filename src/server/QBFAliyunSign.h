#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include "foundation/QBFObjectKey.h"

// The object store's version-1 request signature: HMAC-SHA1 in Base64 over a string to sign
// made of the verb, Content-MD5, Content-Type, the date (or the expiry of a signed address),
// the canonical "x-oss-" headers and the resource "/bucket/key" with its signed sub-resources.
// Stateless; safe on any thread. Nothing here logs.
class QBFAliyunSign {
public:
    static inline const QString kAuthorizationKey = QStringLiteral("Authorization");
    static inline const QString kDateKey = QStringLiteral("Date");
    static inline const QString kThumbnailSuffix = QBFObjectKey::kThumbnailSuffix;
    static inline const QString kAccessKeyIdParameter = QStringLiteral("OSSAccessKeyId");
    static inline const QString kExpiresParameter = QStringLiteral("Expires");
    static inline const QString kSignatureParameter = QStringLiteral("Signature");
    // How long a signed GET address stays valid.
    static constexpr qint64 kSignedUrlLifetimeSeconds = 600;

    using Headers = QList<QPair<QByteArray, QByteArray>>;
    using SubResources = QList<QPair<QString, QString>>;

    // {"Authorization": "OSS <id>:<signature>", "Date": <now>} for a GET of the key (or its
    // thumbnail) in the bucket.
    static QMap<QString, QString> authorizationHeadersWithObjectKey(const QString& objectKey,
                                                                    bool thumbnail,
                                                                    const QString& accessId,
                                                                    const QString& accessKey,
                                                                    const QString& bucket);
    // The signature of a signed GET address valid until expireIn (seconds since 1970).
    static QString authrozationUrlSignatureWithObjectKey(const QString& objectKey, bool thumbnail,
                                                         quint64 expireIn, const QString& accessId,
                                                         const QString& accessKey,
                                                         const QString& bucket);
    // Base64 (standard alphabet, no line breaks) of HMAC-SHA1 keyed by the key's UTF-8 bytes.
    static QString signWithText(const QString& text, const QString& key);

    // baseAddress + "/" + key (+ "_small") + "?OSSAccessKeyId=...&Expires=...&Signature=...".
    static QString signedUrl(const QString& baseAddress, const QString& objectKey, bool thumbnail,
                             quint64 expires, const QString& accessId, const QString& accessKey,
                             const QString& bucket);

    // The pieces of a request signature.
    static QString resourceWithObjectKey(const QString& bucket, const QString& objectKey,
                                         bool thumbnail);
    static QString canonicalizedResource(const QString& bucket, const QString& objectKey,
                                         const SubResources& subResources);
    static QString canonicalizedOSSHeaders(const Headers& headers);
    static QString stringToSign(const QString& verb, const QString& contentMd5,
                                const QString& contentType, const QString& date,
                                const QString& canonicalizedOSSHeaders,
                                const QString& canonicalizedResource);
    // "OSS <id>:<signature>".
    static QString authorization(const QString& accessId, const QString& accessKey,
                                 const QString& stringToSign);
    // RFC 1123 date in GMT, English names: "Tue, 14 Nov 2023 22:13:20 GMT".
    static QString httpDate(const QDateTime& time);
};
