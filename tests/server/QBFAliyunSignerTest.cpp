// Expected signatures were computed apart from this code, with
//   printf '<string to sign>' | openssl dgst -sha1 -hmac <secret> -binary | base64
#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include "foundation/QBClock.h"
#include "server/QBFAliyunSign.h"

namespace {

const QString kSecret = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
const QString kKeyId = QStringLiteral("LTAI0123456789ab");
const QString kBucket = QStringLiteral("quillboxoss");
const QString kKey = QStringLiteral("image/0123456789abcdef0123456789abcdef");
// Set 600 seconds after kNow. The URL tests pass this absolute time in as an argument, so they
// leave the clock source alone.
constexpr quint64 kExpires = 1700000600;
constexpr qint64 kNow = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// The signature is plain Base64 of a 20-byte HMAC-SHA1, so it has 28 characters ending in one "=",
// and may hold raw "/" and "+". It depends on the constants above: change one and the strings must
// be computed again.
struct UrlVector {
    bool thumbnail;
    const char* signature;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// UrlVector. It makes the parameter print as a word instead of raw bytes.
void PrintTo(const UrlVector& v, std::ostream* os) {
    *os << (v.thumbnail ? "thumbnail" : "image");
}

class QBFAliyunSignerUrlTest : public ::testing::TestWithParam<UrlVector> {};

TEST_P(QBFAliyunSignerUrlTest, SignatureMatchesIndependentVector) {
    const UrlVector& v = GetParam();
    EXPECT_EQ(QBFAliyunSign::authrozationUrlSignatureWithObjectKey(kKey, v.thumbnail, kExpires,
                                                                   kKeyId, kSecret, kBucket),
              QString::fromLatin1(v.signature));
}

INSTANTIATE_TEST_SUITE_P(ImageAndThumbnail, QBFAliyunSignerUrlTest,
                         ::testing::Values(UrlVector{false, "UhU1SSBPM/ts5s0f/lVGDUAzcPs="},
                                           UrlVector{true, "op8Djl3cGKJdzOLRW3Ng+9rOqKw="}));

class QBFAliyunSignerTest : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so a fixed clock set by one test cannot leak into the
    // next.
    void TearDown() override { QBClock::resetSource(); }
};

TEST_F(QBFAliyunSignerTest, ThumbnailSignatureDiffersForSameKeyAndExpiry) {
    EXPECT_NE(QBFAliyunSign::authrozationUrlSignatureWithObjectKey(kKey, true, kExpires, kKeyId,
                                                                   kSecret, kBucket),
              QBFAliyunSign::authrozationUrlSignatureWithObjectKey(kKey, false, kExpires, kKeyId,
                                                                   kSecret, kBucket));
}

TEST_F(QBFAliyunSignerTest, HeaderSignatureUsesTheCurrentHttpDate) {
    // The source has to be in place before the headers are built, because the date is read from
    // the clock during that call.
    QBClock::setSourceForTesting([] { return QDateTime::fromSecsSinceEpoch(kNow); });
    const QMap<QString, QString> headers =
        QBFAliyunSign::authorizationHeadersWithObjectKey(kKey, false, kKeyId, kSecret, kBucket);
    EXPECT_EQ(headers.value(QStringLiteral("Date")),
              QStringLiteral("Tue, 14 Nov 2023 22:13:20 GMT"));
    // The value is "OSS ", the key id, ":" and the signature. The signature covers the Date value,
    // so the two headers belong together in one request.
    EXPECT_EQ(headers.value(QStringLiteral("Authorization")),
              QStringLiteral("OSS LTAI0123456789ab:4hrtiV/XngH02boUnzPOWz6/n9o="));
    EXPECT_EQ(headers.size(), 2);
}

TEST_F(QBFAliyunSignerTest, HttpDateIsEnglishGmtWhateverTheLocale) {
    // Captures the current default locale, since setDefault acts on the whole process. The checks
    // use EXPECT rather than ASSERT, so a mismatch still reaches the restoring line at the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Shanghai is eight hours ahead of GMT, so this local time reads 06:13:20 on 15 November; the
    // result must step back to the 14th.
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(kNow).toTimeZone(QTimeZone("Asia/Shanghai"));
    EXPECT_EQ(QBFAliyunSign::httpDate(local), QStringLiteral("Tue, 14 Nov 2023 22:13:20 GMT"));
    // The epoch also pins the zero-padded day, "01".
    EXPECT_EQ(QBFAliyunSign::httpDate(QDateTime::fromSecsSinceEpoch(0)),
              QStringLiteral("Thu, 01 Jan 1970 00:00:00 GMT"));
    QLocale::setDefault(saved);
}

TEST_F(QBFAliyunSignerTest, RequestStringToSignWithHeadersAndSubResources) {
    // Passed as uploadId, then partNumber, but the result has them sorted by name.
    const QString resource = QBFAliyunSign::canonicalizedResource(
        kBucket, QStringLiteral("smallfile/d41d8cd98f00b204e9800998ecf8427e"),
        {{QStringLiteral("uploadId"), QStringLiteral("ABC")},
         {QStringLiteral("partNumber"), QStringLiteral("1")}});
    EXPECT_EQ(
        resource,
        QStringLiteral(
            "/quillboxoss/smallfile/d41d8cd98f00b204e9800998ecf8427e?partNumber=1&uploadId=ABC"));
    // Names are lower-cased and sorted, values trimmed (" two " becomes "two"), and Content-Type
    // is dropped as it lacks the x-oss- prefix. Each line ends with "\n", so the resource can
    // follow directly in the string to sign.
    const QString headers = QBFAliyunSign::canonicalizedOSSHeaders(
        {{"X-OSS-Meta-B", " two "}, {"Content-Type", "ignored"}, {"x-oss-meta-a", "1"}});
    EXPECT_EQ(headers, QStringLiteral("x-oss-meta-a:1\nx-oss-meta-b:two\n"));
    const QString text = QBFAliyunSign::stringToSign(
        QStringLiteral("PUT"), QStringLiteral("1B2M2Y8AsgTpgAmy7PhCfg=="),
        QStringLiteral("application/octet-stream"), QStringLiteral("Tue, 14 Nov 2023 22:13:20 GMT"),
        headers, resource);
    EXPECT_EQ(QBFAliyunSign::authorization(kKeyId, kSecret, text),
              QStringLiteral("OSS LTAI0123456789ab:c2JpUul7A+RqPYcjE7RYzScmu3Y="));
    // A sub-resource without a value is written without "=".
    EXPECT_EQ(QBFAliyunSign::canonicalizedResource(kBucket, QStringLiteral("k"),
                                                   {{QStringLiteral("uploads"), {}}}),
              QStringLiteral("/quillboxoss/k?uploads"));
}

TEST_F(QBFAliyunSignerTest, SignWithTextUsesUtf8OfKeyAndText) {
    // These characters lie outside Latin-1, so a Latin-1 conversion would lose them and change the
    // HMAC.
    EXPECT_EQ(
        QBFAliyunSign::signWithText(QStringLiteral("The quick brown fox"), QStringLiteral("密钥")),
        QStringLiteral("V6LVVZ7QG2zTbiQrXpkOCvCa3tA="));
}

TEST_F(QBFAliyunSignerTest, SignedUrlPercentEncodesTheSignature) {
    const QString url = QBFAliyunSign::signedUrl(QStringLiteral("https://quillboxoss.example.com"),
                                                 kKey, true, kExpires, kKeyId, kSecret, kBucket);
    // This is the thumbnail vector from above with "+" turned into %2B and "=" into %3D; a bare
    // "+" in a query may be read as a space. The path carries the "_small" suffix.
    EXPECT_EQ(url,
              QStringLiteral(
                  "https://quillboxoss.example.com/image/0123456789abcdef0123456789abcdef_small"
                  "?OSSAccessKeyId=LTAI0123456789ab&Expires=1700000600"
                  "&Signature=op8Djl3cGKJdzOLRW3Ng%2B9rOqKw%3D"));
}

}  // namespace
