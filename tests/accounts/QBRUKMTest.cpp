/*
 * Compares the stored-password cipher, the raw AES functions, the HMAC signature and the SHA-1
 * digest of QBRUKM with fixed expected values. The stored-password key is process-wide state:
 * setStoredPasswordKey installs or clears it, and makeIt and unmakeIt work with whatever is
 * installed, so a test has to set the key before calling them and clear it when done.
 * AES256EncryptData and AES256DecryptData get their key as an argument instead. A failed cipher
 * call shows as a null result, and where a QBError is passed its domain and code give the reason.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "foundation/QBLog.h"
#include "foundation/QBRUKM.h"

// Expected values were computed with the openssl command line, independently of this code:
//   printf '%s' "$text" | openssl enc -aes-256-cbc -K "$(printf '%s' "$key" | xxd -p -c 64)"
//       -iv 00000000000000000000000000000000 | base64 -w0      (one command line)
//   printf '%s' "$text" | openssl dgst -sha1 -hmac "$key" -binary | base64 -w0
//   printf '%s' "$text" | openssl dgst -sha1
namespace {

// 32 characters, ten digits and the letters a to v, which is the one length setStoredPasswordKey
// accepts. The expected cipher texts in the tests belong to this key, so changing it means
// computing them again.
const QByteArray kTestKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");
// The same characters in reverse order: just as valid as a key, but a different one.
const QByteArray kOtherKey = QByteArrayLiteral("vutsrqponmlkjihgfedcba9876543210");

// Installs a key for one test and removes it afterwards, so tests do not leak state.
class StoredKeyScope {
public:
    explicit StoredKeyScope(const QByteArray& key) {
        // EXPECT and not ASSERT, because the fatal macros contain a return statement that a
        // constructor can't use. A refused key is reported here and the test carries on.
        EXPECT_TRUE(QBRUKM::setStoredPasswordKey(key));
    }
    // An empty key clears the installed one. Being in the destructor, this also happens when an
    // ASSERT leaves the test early.
    ~StoredKeyScope() { QBRUKM::setStoredPasswordKey({}); }
};

struct CipherVector {
    const char* name;
    QString clear;
    QString stored;
};

// With a fixed zero IV the same text and key give the same cipher text each time, so plain
// equality works here. Lengths are counted in UTF-8 bytes: the non-ASCII entry has 8 characters
// but 12 bytes and fits one block, while the long one has 53 bytes, is padded to 64 and becomes 88
// Base64 characters.
const CipherVector kCipherVectors[] = {
    {"three characters", QStringLiteral("abc"), QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw==")},
    {"empty: one padding block", QStringLiteral(""), QStringLiteral("zKGJcn0+JLNUCgiokKlCUw==")},
    {"sixteen bytes: two blocks", QStringLiteral("0123456789ABCDEF"),
     QStringLiteral("cTIqtWlwESQU3ySM0Xwe4uyO5oEdNp2PmC6q7qYUfqI=")},
    {"non-ASCII text", QStringLiteral("密码 pass!"), QStringLiteral("5GPHdyb5gAQbBKUro84/7Q==")},
    {"long text with symbols",
     QStringLiteral("a much longer password, with spaces & symbols: <>\"'/\\"),
     QStringLiteral("MsmdTMwTwENnZ2D5bmM1oA6+Y68WzdrT/LVlEodBUZpnaI2iwioz3fDim3KQJUY5EUXMWYARh/"
                    "YoiOJ5uyr5Bg==")},
};

TEST(QBRUKMTest, StoredPasswordCipherMatchesOpenSSLBothWays) {
    StoredKeyScope key(kTestKey);
    for (const auto& vector : kCipherVectors) {
        SCOPED_TRACE(vector.name);
        QBError error;
        EXPECT_EQ(QBRUKM::makeIt(vector.clear, &error), vector.stored);
        EXPECT_TRUE(error.isNull());
        const QString clear = QBRUKM::unmakeIt(vector.stored, &error);
        EXPECT_EQ(clear, vector.clear);
        // Needed for the empty vector: QString treats null and empty as equal, so the comparison
        // above would also pass if unmakeIt had failed and returned null.
        EXPECT_FALSE(clear.isNull());
    }
}

TEST(QBRUKMTest, CipherTextLengthFollowsTheBlockCount) {
    StoredKeyScope key(kTestKey);
    struct Case {
        int clearBytes;
        int base64Length;
    };
    // Padding adds 1 to 16 bytes, so n bytes take n / 16 + 1 blocks, rounded down. 15 bytes make
    // one block, or 24 Base64 characters; 16 bytes already need a second block, 32 bytes in all
    // and 44 characters; 32 bytes need three blocks, 48 bytes and 64 characters.
    const Case cases[] = {{0, 24}, {3, 24}, {15, 24}, {16, 44}, {17, 44}, {32, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clearBytes);
        // The letter x is one byte in UTF-8, so the number of characters equals the number of
        // bytes.
        EXPECT_EQ(QBRUKM::makeIt(QString(c.clearBytes, u'x')).size(), c.base64Length);
    }
}

TEST(QBRUKMTest, NullStaysNull) {
    StoredKeyScope key(kTestKey);
    // Null passes through in both directions, although a key is installed. Empty text is a value
    // of its own and enciphers to a full block, as the vectors above show.
    EXPECT_TRUE(QBRUKM::makeIt(QString()).isNull());
    EXPECT_TRUE(QBRUKM::unmakeIt(QString()).isNull());
}

TEST(QBRUKMTest, UnreadableStoredValuesReadAsNoPassword) {
    StoredKeyScope key(kTestKey);
    struct Case {
        const char* name;
        QString stored;
        QBRUKM::ErrorCode code;
    };
    // The code tells which step failed: strict Base64 decoding, decryption, or reading the bytes
    // as UTF-8. Empty text is valid Base64 for zero bytes, but even an empty password is stored as
    // one block, so it fails in the second step; so does AAAAAAAA, which decodes to 6 bytes
    // instead of a multiple of 16.
    const Case cases[] = {
        {"missing padding", QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw"), QBRUKM::Undecodable},
        {"white space inside", QStringLiteral("hy1q80TV pLp0X4wi5Fzwrw=="), QBRUKM::Undecodable},
        {"line break", QStringLiteral("hy1q80TVpLp0X4wi\n5Fzwrw=="), QBRUKM::Undecodable},
        {"URL alphabet", QStringLiteral("hy1q80TVpLp0X4wi5Fzw-_=="), QBRUKM::Undecodable},
        {"non-Latin character", QStringLiteral("hy1q80TVpLp0X4wi5Fzwr密=="), QBRUKM::Undecodable},
        {"empty text", QStringLiteral(""), QBRUKM::DecryptFailed},
        {"not a whole block", QStringLiteral("AAAAAAAA"), QBRUKM::DecryptFailed},
        // The bytes ff fe 80 "abc" enciphered with the test key: decrypts, but is not UTF-8.
        {"not text", QStringLiteral("urI7InT7vHqfQKixfD2gaA=="), QBRUKM::NotText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBError error;
        EXPECT_TRUE(QBRUKM::unmakeIt(c.stored, &error).isNull());
        EXPECT_EQ(error.domain(), QBRUKM::kErrorDomain);
        EXPECT_EQ(error.code(), c.code);
    }
}

TEST(QBRUKMTest, AValueWrittenWithAnotherKeyDoesNotDecipher) {
    // "abc" under the test key; with the other key the padding check fails (as openssl enc -d
    // reports "bad decrypt").
    StoredKeyScope key(kOtherKey);
    QBError error;
    // This outcome belongs to this pair of key and value. Bytes deciphered with a wrong key end in
    // valid padding about once in 256 tries and would then get past the padding check, so a new
    // pair needs its result worked out first.
    EXPECT_TRUE(QBRUKM::unmakeIt(QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw=="), &error).isNull());
    EXPECT_EQ(error.code(), QBRUKM::DecryptFailed);
}

TEST(QBRUKMTest, WithoutAKeyNothingIsDecipheredAndTheLogSaysSoOnce) {
    QBRUKM::setStoredPasswordKey({});
    // ASSERT, since the rest of the test means nothing while a key is installed.
    ASSERT_FALSE(QBRUKM::hasStoredPasswordKey());
    std::ostringstream lines;
    // The sink keeps a reference to the stream, so it has to be removed before the stream goes out
    // of scope. The checks up to removeSink are EXPECTs for that reason: an ASSERT would return
    // past it.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    QBLog::addSink(sink);
    // Three rounds of two calls each fail for lack of a key, six failures in all, yet the log may
    // mention the key just once.
    for (int i = 0; i < 3; ++i) {
        QBError error;
        EXPECT_TRUE(QBRUKM::unmakeIt(QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw=="), &error).isNull());
        EXPECT_EQ(error.domain(), QBRUKM::kErrorDomain);
        EXPECT_EQ(error.code(), QBRUKM::NoKey);
        EXPECT_FALSE(error.text().isEmpty());
        EXPECT_TRUE(QBRUKM::makeIt(QStringLiteral("abc"), &error).isNull());
        EXPECT_EQ(error.code(), QBRUKM::NoKey);
    }
    QBLog::removeSink(sink);
    const std::string log = lines.str();
    size_t mentions = 0;
    // Counts the places where the phrase occurs, moving on one character after each hit, so two
    // mentions in one log line would count as two.
    for (size_t at = log.find("stored-password key"); at != std::string::npos;
         at = log.find("stored-password key", at + 1)) {
        ++mentions;
    }
    EXPECT_EQ(mentions, 1u) << log;
}

TEST(QBRUKMTest, KeysMustBeThirtyTwoPrintableCharactersAndAreNeverLogged) {
    std::ostringstream lines;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    // Added before the first key is installed, so that the log of accepted and refused keys alike
    // is captured.
    QBLog::addSink(sink);
    struct Case {
        const char* name;
        QByteArray key;
        bool accepted;
    };
    // Lengths on both sides of 32 are tried. The last two keys are 31 good bytes plus one bad
    // byte, 32 in all, so it is the content and not the length that gets them refused.
    const Case cases[] = {
        {"32 printable", kTestKey, true},
        {"31 characters", kTestKey.left(31), false},
        {"33 characters", kTestKey + "w", false},
        {"control character", QByteArray(31, 'k') + '\n', false},
        {"non-ASCII byte", QByteArray(31, 'k') + '\xe9', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the key accepted in the first case would still be installed, and
        // hasStoredPasswordKey would return true for the refused ones.
        QBRUKM::setStoredPasswordKey({});
        QBError error;
        EXPECT_EQ(QBRUKM::setStoredPasswordKey(c.key, &error), c.accepted);
        EXPECT_EQ(QBRUKM::hasStoredPasswordKey(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error.code(), QBRUKM::BadKey);
        }
    }
    // A refused key leaves the installed one in place.
    QBRUKM::setStoredPasswordKey(kTestKey);
    EXPECT_FALSE(QBRUKM::setStoredPasswordKey("short"));
    // Deciphering a known value shows that the installed key is still the same one, which
    // hasStoredPasswordKey alone could not tell.
    EXPECT_EQ(QBRUKM::unmakeIt(QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw==")), QStringLiteral("abc"));
    QBRUKM::setStoredPasswordKey({});
    QBLog::removeSink(sink);
    // These are the first 16 characters of the test key, and the 31- and 33-character keys begin
    // with them too. Searching for a part also finds a key that was logged in shortened form.
    EXPECT_EQ(lines.str().find("0123456789abcdef"), std::string::npos) << lines.str();
}

TEST(QBRUKMTest, AesWithAKeyTextPadsShortKeysAndRefusesLongOnes) {
    struct Case {
        const char* name;
        QString key;
        QByteArray clear;
        QByteArray expectedBase64;  // empty: refused
    };
    // A short key is filled up to 32 bytes with zeros, while a longer one is refused and not cut.
    // The full key gives the same cipher text for abc as makeIt does, so both routes use the same
    // cipher and IV.
    const Case cases[] = {
        {"full key", QString::fromLatin1(kTestKey), "abc", "hy1q80TVpLp0X4wi5Fzwrw=="},
        {"short key padded with zero bytes", QStringLiteral("short"), "hello",
         "zyel1lZBIY7JPPPNDI5nig=="},
        {"key longer than 32 bytes", QString::fromLatin1(kTestKey) + u'x', "abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray cipher = QBRUKM::AES256EncryptData(c.clear, c.key);
        if (c.expectedBase64.isEmpty()) {
            // A refusal must be a null array, which callers can tell from an empty one.
            EXPECT_TRUE(cipher.isNull());
            continue;
        }
        EXPECT_EQ(cipher.toBase64(), c.expectedBase64);
        EXPECT_EQ(QBRUKM::AES256DecryptData(cipher, c.key), c.clear);
    }
    // Wrong padding after decryption fails instead of returning garbage.
    EXPECT_TRUE(QBRUKM::AES256DecryptData(QByteArray::fromBase64("hy1q80TVpLp0X4wi5Fzwrw=="),
                                          QString::fromLatin1(kOtherKey))
                    .isNull());
    // Empty clear text is one block, and decrypts back to an empty, non-null array.
    const QByteArray empty = QBRUKM::AES256EncryptData(QByteArray(""), QStringLiteral("k"));
    EXPECT_EQ(empty.size(), 16);
    const QByteArray back = QBRUKM::AES256DecryptData(empty, QStringLiteral("k"));
    // Null would mean failure here, and QByteArray compares null and empty as equal, so both
    // properties are checked separately.
    EXPECT_FALSE(back.isNull());
    EXPECT_TRUE(back.isEmpty());
}

TEST(QBRUKMTest, HmacSha1MatchesOpenSSL) {
    struct Case {
        QString text;
        QString key;
        QString expected;
    };
    // Text and key both go in as UTF-8, which the last case pins down for the two together. The
    // empty text is signed like any other, and the 20-byte result is always 28 Base64 characters.
    const Case cases[] = {
        {QStringLiteral("GET\n\n\n1700000000\n/bucket/object"), QStringLiteral("key"),
         QStringLiteral("WAqu5T6skVBoQCfnvjaViZwr79w=")},
        {QStringLiteral("The quick brown fox jumps over the lazy dog"), QStringLiteral("key"),
         QStringLiteral("3nybhbi3iqa8ino29wqQcBydtNk=")},
        {QStringLiteral(""), QStringLiteral("key"), QStringLiteral("9Cuw7rAY671Fl65yE3EexgdghD8=")},
        {QStringLiteral("中文"), QStringLiteral("密钥"),
         QStringLiteral("cQGkqgL+lj3l7wTd9tysywZJzLs=")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QBRUKM::macSignWithText(c.text, c.key), c.expected);
    }
}

TEST(QBRUKMTest, Sha1IsLowerCaseHexOfUtf8) {
    struct Case {
        QString text;
        QString expected;
    };
    // The empty string gives the digest of zero bytes, not an empty result. The last case would
    // come out differently if the text were hashed as UTF-16 or Latin-1.
    const Case cases[] = {
        {QStringLiteral("abc"), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d")},
        {QStringLiteral(""), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709")},
        {QStringLiteral("张三"), QStringLiteral("ced07fb42b05a2ed9efa330250e2bb9175f962ce")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QBRUKM::sha1HashString(c.text), c.expected);
    }
}

}  // namespace
