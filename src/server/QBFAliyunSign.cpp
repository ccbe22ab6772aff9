/*
 * Turns the facts of a storage request into one newline-separated text and signs that text. A GET
 * can then be authorised in two ways: by a pair of headers, where the current time is signed and
 * sent as the date, or by a signed address, where the expiry takes the date's place and travels in
 * the query. Both ways build their resource and text with the same helpers, so they differ only in
 * that field and in where the signature is put.
 */
#include "server/QBFAliyunSign.h"

#include <QLocale>

#include <algorithm>

#include "foundation/QBClock.h"
#include "foundation/QBRUKM.h"
#include "foundation/QBString.h"

QString QBFAliyunSign::signWithText(const QString& text, const QString& key) {
    return QBRUKM::macSignWithText(text, key);
}

QString QBFAliyunSign::resourceWithObjectKey(const QString& bucket, const QString& objectKey,
                                             bool thumbnail) {
    return QStringLiteral("/") + bucket + QStringLiteral("/") + objectKey +
           (thumbnail ? kThumbnailSuffix : QString());
}

QString QBFAliyunSign::canonicalizedResource(const QString& bucket, const QString& objectKey,
                                             const SubResources& subResources) {
    // The key goes in without the thumbnail suffix here. With no sub-resources the plain
    // "/bucket/key" is returned, with no trailing "?".
    QString resource = resourceWithObjectKey(bucket, objectKey, false);
    if (subResources.isEmpty()) {
        return resource;
    }
    // The signed order has to be independent of the caller's order, so a copy is sorted by name:
    // uploadId=abc and partNumber=2 give "/bucket/key?partNumber=2&uploadId=abc".
    SubResources sorted = subResources;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList parts;
    for (const auto& [name, value] : sorted) {
        // A sub-resource without a value is written as its bare name, with no "=".
        parts.append(value.isEmpty() ? name : name + u'=' + value);
    }
    return resource + u'?' + parts.join(u'&');
}

QString QBFAliyunSign::canonicalizedOSSHeaders(const Headers& headers) {
    // The map does the sorting by name; if a name occurs twice, in whatever letter case, the last
    // value wins.
    QMap<QString, QString> ossHeaders;
    for (const auto& [name, value] : headers) {
        const QString lower = QString::fromLatin1(name).toLower();
        if (lower.startsWith(QStringLiteral("x-oss-"))) {
            ossHeaders.insert(lower, QString::fromUtf8(value).trimmed());
        }
    }
    QString text;
    for (auto it = ossHeaders.cbegin(); it != ossHeaders.cend(); ++it) {
        // Every header ends with its own newline, the last one too, because stringToSign puts no
        // separator between this block and the resource.
        text += it.key() + u':' + it.value() + u'\n';
    }
    return text;
}

QString QBFAliyunSign::stringToSign(const QString& verb, const QString& contentMd5,
                                    const QString& contentType, const QString& date,
                                    const QString& canonicalizedOSSHeaders,
                                    const QString& canonicalizedResource) {
    // Empty fields keep their newline, so the positions stay fixed: a GET without MD5, type or
    // "x-oss-" headers gives "GET", three newlines, the date, a newline and the resource.
    return verb + u'\n' + contentMd5 + u'\n' + contentType + u'\n' + date + u'\n' +
           canonicalizedOSSHeaders + canonicalizedResource;
}

QString QBFAliyunSign::authorization(const QString& accessId, const QString& accessKey,
                                     const QString& stringToSign) {
    return QStringLiteral("OSS ") + accessId + u':' + signWithText(stringToSign, accessKey);
}

QString QBFAliyunSign::httpDate(const QDateTime& time) {
    // The C locale keeps day and month names English whatever the system language, and the
    // conversion to UTC comes first because the "GMT" is only appended as text.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
           QStringLiteral(" GMT");
}

QMap<QString, QString> QBFAliyunSign::authorizationHeadersWithObjectKey(const QString& objectKey,
                                                                        bool thumbnail,
                                                                        const QString& accessId,
                                                                        const QString& accessKey,
                                                                        const QString& bucket) {
    // The time is read once and used for both the signed text and the Date header; two readings
    // could fall in different seconds and the signature would not match.
    const QString date = httpDate(QBClock::now());
    const QString text = stringToSign(QStringLiteral("GET"), QString(), QString(), date, QString(),
                                      resourceWithObjectKey(bucket, objectKey, thumbnail));
    return {{kAuthorizationKey, authorization(accessId, accessKey, text)}, {kDateKey, date}};
}

QString QBFAliyunSign::authrozationUrlSignatureWithObjectKey(const QString& objectKey,
                                                             bool thumbnail, quint64 expireIn,
                                                             const QString& accessId,
                                                             const QString& accessKey,
                                                             const QString& bucket) {
    Q_UNUSED(accessId);  // the key id travels beside the signature, not inside it
    // The expiry stands in the date field as plain decimal seconds, so the address must carry
    // exactly the same number.
    const QString text =
        stringToSign(QStringLiteral("GET"), QString(), QString(), QString::number(expireIn),
                     QString(), resourceWithObjectKey(bucket, objectKey, thumbnail));
    return signWithText(text, accessKey);
}

QString QBFAliyunSign::signedUrl(const QString& baseAddress, const QString& objectKey,
                                 bool thumbnail, quint64 expires, const QString& accessId,
                                 const QString& accessKey, const QString& bucket) {
    const QString signature = authrozationUrlSignatureWithObjectKey(objectKey, thumbnail, expires,
                                                                    accessId, accessKey, bucket);
    // Base64 can contain "+", "/" and "=", which have their own meaning in a query, so the
    // signature is percent-encoded; the key and the id are inserted as given.
    return baseAddress + u'/' + objectKey + (thumbnail ? kThumbnailSuffix : QString()) + u'?' +
           kAccessKeyIdParameter + u'=' + accessId + u'&' + kExpiresParameter + u'=' +
           QString::number(expires) + u'&' + kSignatureParameter + u'=' +
           QBString::qb_urlEncoded(signature);
}
