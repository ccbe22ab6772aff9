/*
 * Checks that an image address is reduced to a stable cache key. Signed addresses change their
 * query each time they are issued, so the key leaves it out, and one picture keeps one key.
 */
#include <gtest/gtest.h>

#include "foundation/QBImageCacheKey.h"

namespace {

// User info, port, query and fragment are dropped and the host becomes lower case, while percent
// escapes in the path stay encoded. An address without a scheme keeps its path as the key.
TEST(QBImageCacheKeyTest, SchemeHostAndPathOnly) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"https://b.oss.example.com/image/0123?OSSAccessKeyId=id&Expires=1&Signature=a%2Bb",
         "https://b.oss.example.com/image/0123"},
        {"https://b.oss.example.com/image/0123_small?Expires=2#frag",
         "https://b.oss.example.com/image/0123_small"},
        {"https://user:pw@B.OSS.example.com:8443/a/b.png?x=1", "https://b.oss.example.com/a/b.png"},
        {"http://host/%E5%9B%BE.png", "http://host/%E5%9B%BE.png"},
        {"https://host", "https://host"},
        {"relative/path.png", "relative/path.png"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBImageCacheKey::keyForAddress(QString::fromUtf8(c.address)),
                  QString::fromUtf8(c.key))
            << c.address;
    }
}

TEST(QBImageCacheKeyTest, ResignedAddressesShareOneKey) {
    const QString first = QBImageCacheKey::keyForUrl(
        QUrl(QStringLiteral("https://h/image/abc?OSSAccessKeyId=k&Expires=100&Signature=s1")));
    const QString second = QBImageCacheKey::keyForUrl(
        QUrl(QStringLiteral("https://h/image/abc?OSSAccessKeyId=k&Expires=700&Signature=s2")));
    const QString thumbnail = QBImageCacheKey::keyForUrl(QUrl(
        QStringLiteral("https://h/image/abc_small?OSSAccessKeyId=k&Expires=700&Signature=s3")));
    EXPECT_EQ(first, second);
    // The thumbnail differs in its path, not in its query, so it gets an entry of its own.
    EXPECT_NE(first, thumbnail);
    // The scheme is part of the key, so http and https do not share an entry.
    EXPECT_NE(QBImageCacheKey::keyForUrl(QUrl(QStringLiteral("http://h/image/abc"))), first);
}

}  // namespace
