/*
 * Checks how deployment values are read from JSON and what installing them changes elsewhere.
 * Reading goes through fromDeployment, which tidies or refuses values; install then makes them
 * current for the whole process, including the password cipher and the address helpers. Because
 * that state is shared, each test leaves an empty deployment behind.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "accounts/QBAccountDeployment.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBRUKM.h"
#include "foundation/QBString.h"

namespace {

// JSON that does not parse becomes an empty object, so a typing mistake in a literal shows up as
// missing values and not as a parse error.
QBDeployment deploymentOf(const char* json) {
    return QBDeployment(QJsonDocument::fromJson(QByteArray(json)).object());
}

class QBAccountDeploymentTest : public ::testing::Test {
protected:
    // Installed values outlive a test object, so without this the domains or key of one test would
    // be seen by the next.
    void TearDown() override { QBAccountDeployment::install({}); }
};

TEST_F(QBAccountDeploymentTest, ValuesComeFromTheFileOnly) {
    // Upper case, outer spaces, a repeat and a value of the wrong type are mixed in on purpose, to
    // show what reading cleans up.
    const QBAccountDeployment values = QBAccountDeployment::fromDeployment(deploymentOf(R"({
        "signOnPublicKey": "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
        "anonymousDomain": " Anon.Example ",
        "operatorMailDomain": "Hosted.Example",
        "corporateDomain": "corp.example",
        "freeMailDomains": ["GMail", "qq", "gmail", " ", 163],
        "brokerPasswordSecret": "0123456789abcdef",
        "fallbackMailHost": " Fallback.Hosted.Example ",
        "webMailSignOnHost": " 127.0.0.1:8443 ",
        "oaSignOnHost": "Pages.Example:444"
    })"));
    // The key text is expected unchanged, including its line breaks and the final one.
    EXPECT_EQ(values.signOnPublicKey,
              QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
    EXPECT_EQ(values.anonymousDomain, QStringLiteral("anon.example"));
    EXPECT_EQ(values.operatorMailDomain, QStringLiteral("hosted.example"));
    EXPECT_EQ(values.corporateDomain, QStringLiteral("corp.example"));
    // "GMail" and "gmail" fold into one entry that keeps the first place; the blank entry and the
    // number 163 are dropped.
    EXPECT_EQ(values.freeMailDomains, (QStringList{"gmail", "qq"}));
    EXPECT_EQ(values.brokerPasswordSecret, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(values.fallbackMailHost, QStringLiteral("fallback.hosted.example"));
    EXPECT_EQ(values.webMailSignOnHost, QStringLiteral("127.0.0.1:8443"));
    EXPECT_EQ(values.oaSignOnHost, QStringLiteral("pages.example:444"));
    // The order matters to this comparison: the operator's mail domain comes before the corporate
    // one.
    EXPECT_EQ(values.operatorDomains(), (QStringList{"hosted.example", "corp.example"}));

    // A deployment without any values yields empty fields, not built-in defaults.
    const QBAccountDeployment empty = QBAccountDeployment::fromDeployment(QBDeployment());
    EXPECT_TRUE(empty.signOnPublicKey.isEmpty());
    EXPECT_TRUE(empty.anonymousDomain.isEmpty());
    EXPECT_TRUE(empty.operatorDomains().isEmpty());
    EXPECT_TRUE(empty.freeMailDomains.isEmpty());
    EXPECT_TRUE(empty.brokerPasswordSecret.isEmpty());
    EXPECT_TRUE(empty.fallbackMailHost.isEmpty());
    EXPECT_TRUE(empty.webMailSignOnHost.isEmpty());
    EXPECT_TRUE(empty.oaSignOnHost.isEmpty());
}

TEST_F(QBAccountDeploymentTest, ABrokerSecretOfTheWrongLengthIsRefused) {
    // Only 16 characters are kept. The others have 15 and 17 characters, and the last is a number
    // whose value is 16, not a text of that length.
    const struct {
        const char* json;
        bool kept;
    } cases[] = {
        {R"({"brokerPasswordSecret":"0123456789abcdef"})", true},
        {R"({"brokerPasswordSecret":"0123456789abcde"})", false},
        {R"({"brokerPasswordSecret":"0123456789abcdefg"})", false},
        {R"({"brokerPasswordSecret":16})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A refused secret reads as empty, the same as one that was never given.
        EXPECT_EQ(!QBAccountDeployment::fromDeployment(deploymentOf(c.json))
                       .brokerPasswordSecret.isEmpty(),
                  c.kept);
    }
}

TEST_F(QBAccountDeploymentTest, InstallingHandsTheStoredPasswordKeyToTheCipher) {
    // "abc" enciphered with the key below (openssl enc -aes-256-cbc, zero IV, base64).
    const QString abcStored = QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw==");
    const struct {
        const char* json;
        bool installed;
    } cases[] = {
        {R"({"storedPasswordKey":"0123456789abcdefghijklmnopqrstuv"})", true},
        {R"({"storedPasswordKey":"0123456789abcdefghijklmnopqrstu"})", false},
        {R"({"storedPasswordKey":"0123456789abcdefghijklmnopqrstuvw"})", false},
        {R"({"storedPasswordKey":"0123456789abcdefghijklmnopqrstu\u00e9"})", false},
        {R"({"storedPasswordKey":12345678901234567890123456789012})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A good key first, so that a refused one cannot leave it behind.
        ASSERT_TRUE(QBRUKM::setStoredPasswordKey("vutsrqponmlkjihgfedcba9876543210"));
        QBAccountDeployment::install(QBAccountDeployment::fromDeployment(deploymentOf(c.json)));
        EXPECT_EQ(QBRUKM::hasStoredPasswordKey(), c.installed);
        // Deciphering proves that this very key arrived: with the key set at the top of the loop,
        // the text would not come out as "abc".
        EXPECT_EQ(QBRUKM::unmakeIt(abcStored) == QStringLiteral("abc"), c.installed);
        // The cipher holds it; the installed values do not keep a copy.
        EXPECT_TRUE(QBAccountDeployment::installed().storedPasswordKey.isEmpty());
    }
    // Installing an empty deployment also takes the key away from the cipher.
    QBAccountDeployment::install({});
    EXPECT_FALSE(QBRUKM::hasStoredPasswordKey());
}

TEST_F(QBAccountDeploymentTest, InstallingHandsTheDomainsToTheAddressHelpers) {
    // Nothing is installed at the start, so the matches below come from this test's own values.
    EXPECT_TRUE(QBAccountDeployment::installed().signOnPublicKey.isEmpty());
    QBAccountDeployment::install(QBAccountDeployment::fromDeployment(deploymentOf(R"({
        "anonymousDomain": "anon.example",
        "operatorMailDomain": "hosted.example",
        "corporateDomain": "corp.example",
        "freeMailDomains": ["gmail"]
    })")));
    EXPECT_EQ(QBAccountDeployment::installed().operatorMailDomain,
              QStringLiteral("hosted.example"));
    const struct {
        QString email;
        bool anonymous;
        bool operatorMail;
        bool freeMail;
    } cases[] = {
        {QStringLiteral("0123abcd@anon.example"), true, false, false},
        {QStringLiteral("wang@hosted.example"), false, true, false},
        {QStringLiteral("wang@corp.example"), false, true, false},
        {QStringLiteral("li@gmail.com"), false, false, true},
        {QStringLiteral("li@acme.com"), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        EXPECT_EQ(QBString::isAnonymous(c.email), c.anonymous);
        EXPECT_EQ(QBString::is72Mail(c.email), c.operatorMail);
        QBAccount account;
        account.setEmail(c.email);
        EXPECT_EQ(account.isFreeMail(), c.freeMail);
    }

    // Nothing installed: nothing matches.
    QBAccountDeployment::install({});
    EXPECT_FALSE(QBString::isAnonymous(QStringLiteral("0123abcd@anon.example")));
    EXPECT_FALSE(QBString::is72Mail(QStringLiteral("wang@hosted.example")));
    QBAccount account;
    account.setEmail(QStringLiteral("li@gmail.com"));
    EXPECT_FALSE(account.isFreeMail());
}

}  // namespace
