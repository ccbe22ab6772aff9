/*
 * Checks the sign-on text and its RSA encryption by taking it through a full round trip. clearText
 * joins the fields, encrypt turns the result into a Base64 parameter with a public key, and the
 * decrypt helper recovers it with the matching private key. The padding is random, so tests
 * compare decrypted texts and not cipher texts. The key size decides how long a text may be, which
 * maxClearTextBytes reports; most tests share the pair from standard().
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "accounts/QBSignOnCipher.h"
#include "accounts/SignOnTestKeys.h"

namespace {

using QBSignOnTestKeys::decrypt;
using QBSignOnTestKeys::standard;

// Base64 of one 128-byte block.
constexpr int kParameterLength = 172;

TEST(QBSignOnCipherTest, ClearTextIsWrittenInOrderWithoutEscaping) {
    // The password goes in character for character: its &t=1 stays beside the real t field, and
    // %2B is not decoded. The decrypted text is compared with this form, so escaping here would
    // change what the other side reads.
    EXPECT_EQ(QBSignOnCipher::clearText(QStringLiteral("zhang@acme.com"),
                                        QStringLiteral("p&t=1 %2B"), 1700000000),
              QStringLiteral("&u=zhang@acme.com&p=p&t=1 %2B&t=1700000000&f=quillbox"));
    // A null password leaves an empty p field and does not drop it, so the fields keep their order
    // and number. A time of zero is written as 0.
    EXPECT_EQ(QBSignOnCipher::clearText(QStringLiteral("a@b.c"), QString(), 0),
              QStringLiteral("&u=a@b.c&p=&t=0&f=quillbox"));
}

TEST(QBSignOnCipherTest, ParameterDecryptsWithThePrivateKeyToTheClearText) {
    const auto& keys = standard();
    // The private key is needed to decrypt below, so nothing can be checked without it.
    ASSERT_TRUE(keys.key);
    const struct {
        const char* name;
        QString email;
        QString password;
    } cases[] = {
        {"plain", QStringLiteral("li.si@acme.com"), QStringLiteral("secret")},
        {"password with separators", QStringLiteral("a@b.cn"), QStringLiteral("a&p=b&f=x+/=")},
        {"no password", QStringLiteral("a@b.cn"), QString()},
        {"non-ASCII password", QStringLiteral("wang@example.cn"), QStringLiteral("密码ä€")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clear = QBSignOnCipher::clearText(c.email, c.password, 1700000123);
        QBError error;
        const QString parameter = QBSignOnCipher::encrypt(clear, keys.publicPem, &error);
        // The error description is printed on failure, since a null parameter alone does not tell
        // whether the key or the text was the cause.
        ASSERT_FALSE(parameter.isNull()) << error.description().toStdString();
        EXPECT_TRUE(error.isNull());
        // The length depends on the key and not on the text: 128 bytes are 43 groups of three, the
        // last one incomplete, and each group becomes four characters, 43 * 4 = 172.
        EXPECT_EQ(parameter.size(), kParameterLength);
        // PEM-style encoders break lines at 64 characters; a line break inside the parameter would
        // damage the address that carries it.
        EXPECT_FALSE(parameter.contains(u'\n'));
        const auto decrypted = decrypt(keys.key, parameter);
        ASSERT_TRUE(decrypted.has_value());
        EXPECT_EQ(*decrypted, clear);
        EXPECT_TRUE(decrypted->startsWith(QStringLiteral("&u=")));
        EXPECT_TRUE(decrypted->endsWith(QStringLiteral("&f=quillbox")));
    }
}

TEST(QBSignOnCipherTest, EveryParameterIsPaddedAfresh) {
    const auto& keys = standard();
    const QString clear =
        QBSignOnCipher::clearText(QStringLiteral("a@b.c"), QStringLiteral("p"), 1);
    const QString first = QBSignOnCipher::encrypt(clear, keys.publicPem);
    const QString second = QBSignOnCipher::encrypt(clear, keys.publicPem);
    ASSERT_FALSE(first.isNull());
    // The padding contains random bytes, so equal texts encipher differently and a parameter can't
    // be compared or cached by its value.
    EXPECT_NE(first, second);
    EXPECT_EQ(decrypt(keys.key, first), decrypt(keys.key, second));
}

TEST(QBSignOnCipherTest, KeyFormsADeploymentMayHoldAreRead) {
    const auto& keys = standard();
    const QString oneLine = QBSignOnTestKeys::oneLine(keys.publicPem);
    EXPECT_FALSE(oneLine.contains(u'\n'));
    // Starting from the one-line form and removing both markers leaves the bare Base64 of the key.
    QString body = oneLine;
    body.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    body.remove(QStringLiteral("-----END PUBLIC KEY-----"));
    const struct {
        const char* name;
        QString pem;
    } cases[] = {
        {"lines of 64", keys.publicPem},
        {"one line", oneLine},
        {"CRLF and indentation", QString(keys.publicPem).replace(u'\n', QStringLiteral("\r\n  "))},
        {"body without marker lines", body},
        {"PKCS#1 form", QBSignOnTestKeys::pkcs1Pem(keys.key)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBError error;
        const QString parameter = QBSignOnCipher::encrypt(QStringLiteral("&u=x"), c.pem, &error);
        ASSERT_FALSE(parameter.isNull()) << error.description().toStdString();
        EXPECT_EQ(decrypt(keys.key, parameter), QStringLiteral("&u=x"));
        // 128 bytes less the 11 that the padding takes at least. The form in which the key is
        // written has no influence on this.
        EXPECT_EQ(QBSignOnCipher::maxClearTextBytes(c.pem), 117);
    }
}

TEST(QBSignOnCipherTest, UnusableKeysAreReportedNotUsed) {
    // This key can be read but is refused for its size alone, which sets it apart from the damaged
    // ones below.
    const auto weak = QBSignOnTestKeys::generate(512);
    ASSERT_TRUE(weak.key);
    QString truncated = standard().publicPem;
    // The end marker is 24 characters long, so cutting 40 removes it together with the end of the
    // Base64 body.
    truncated.chop(40);
    QString damaged = standard().publicPem;
    // The begin marker and its line break take up positions 0 to 26, so position 40 lies in the
    // first line of the body, where an exclamation mark is not part of the Base64 alphabet.
    damaged[40] = u'!';
    const struct {
        const char* name;
        QString pem;
        QBSignOnCipher::ErrorCode code;
    } cases[] = {
        {"null", QString(), QBSignOnCipher::NoKey},
        {"blank", QStringLiteral(" \n "), QBSignOnCipher::NoKey},
        {"not Base64", QStringLiteral("-----BEGIN PUBLIC KEY-----\n%%%\n-----END PUBLIC KEY-----"),
         QBSignOnCipher::BadKey},
        {"no end marker", truncated, QBSignOnCipher::BadKey},
        {"damaged", damaged, QBSignOnCipher::BadKey},
        {"Base64 but no key", QStringLiteral("aGVsbG8gd29ybGQ="), QBSignOnCipher::BadKey},
        {"too weak", weak.publicPem, QBSignOnCipher::BadKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBError error;
        EXPECT_TRUE(QBSignOnCipher::encrypt(QStringLiteral("&u=x"), c.pem, &error).isNull());
        EXPECT_EQ(error.domain(), QBSignOnCipher::kErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_FALSE(error.text().isEmpty());
        // maxClearTextBytes takes no error object; -1 is its answer for a key that can't be used.
        EXPECT_EQ(QBSignOnCipher::maxClearTextBytes(c.pem), -1);
    }
}

TEST(QBSignOnCipherTest, ATextLongerThanOneBlockFails) {
    const auto& keys = standard();
    // The limit of 117 counts UTF-8 bytes. A check on QString::size() would let the last text
    // through, as it has 40 units but needs 120 bytes.
    const struct {
        const char* name;
        QString clear;
        bool fits;
    } cases[] = {
        {"117 bytes", QString(117, u'a'), true},
        {"118 bytes", QString(118, u'a'), false},
        // 39 characters of three UTF-8 bytes each: 117 bytes, though only 39 UTF-16 units.
        {"117 UTF-8 bytes", QString(39, QChar(0x5BC6)), true},
        {"120 UTF-8 bytes", QString(40, QChar(0x5BC6)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBError error;
        const QString parameter = QBSignOnCipher::encrypt(c.clear, keys.publicPem, &error);
        if (c.fits) {
            ASSERT_FALSE(parameter.isNull());
            EXPECT_EQ(decrypt(keys.key, parameter), c.clear);
        } else {
            EXPECT_TRUE(parameter.isNull());
            EXPECT_EQ(error.code(), QBSignOnCipher::TooLong);
        }
    }
}

TEST(QBSignOnCipherTest, LargerKeysTakeLongerTexts) {
    const auto big = QBSignOnTestKeys::generate(2048);
    ASSERT_TRUE(big.key);
    // 2048 bits are 256 bytes, less 11 for padding. The 200 characters below would not fit the 117
    // bytes of the standard key.
    EXPECT_EQ(QBSignOnCipher::maxClearTextBytes(big.publicPem), 245);
    const QString clear(200, u'x');
    const QString parameter = QBSignOnCipher::encrypt(clear, big.publicPem);
    // 256 bytes make 86 groups of three, the last one incomplete, and 86 * 4 = 344.
    EXPECT_EQ(parameter.size(), 344);
    EXPECT_EQ(decrypt(big.key, parameter), clear);
}

}  // namespace
