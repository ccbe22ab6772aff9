#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "QBMailTestSupport.h"
#include "accounts/model/QBAccount.h"
#include "foundation/QBDeployment.h"
#include "mail/QBIMAPProvider.h"
#include "support/QBDovecotServer.h"
#include "support/QBSmtpTestServer.h"
#include "support/QBStackProcess.h"

using namespace QBMailTest;

namespace {

const QString kClientId = QStringLiteral("quillbox-desktop");
// Reserved characters: the form encoding of the secret is part of what is tested.
const QString kClientSecret = QStringLiteral("client+secret/=");
const QString kRefreshToken = QStringLiteral("rt-alice");
const QString kExpiredToken = QStringLiteral("at-expired");
const QString kBobToken = QStringLiteral("at-bob");

// dovecot and the test SMTP server taking OAuth 2.0 access tokens (XOAUTH2), which they check
// with the stand-in's token service; the mailbox password keeps working too.
class QBIMAPProviderOAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_stack.start(&error)) << error.toStdString();
        const QJsonArray grants = {
            QJsonObject{{"user", kUser},
                        {"client_id", kClientId},
                        {"client_secret", kClientSecret},
                        {"refresh_token", kRefreshToken}},
            // Issued expired.
            QJsonObject{{"user", kUser},
                        {"client_id", kClientId},
                        {"refresh_token", "rt-expired"},
                        {"expires_in", 0},
                        {"access_token", kExpiredToken}},
            // Live, but another user's.
            QJsonObject{{"user", "bob@example.test"},
                        {"client_id", kClientId},
                        {"refresh_token", "rt-bob"},
                        {"access_token", kBobToken}},
        };
        ASSERT_TRUE(m_stack.control(QStringLiteral("seed"), {{"oauth_grants", grants}})
                        .value(QStringLiteral("ok"))
                        .toBool());
        m_dovecot = std::make_unique<QBDovecotServer>(
            QBDovecotServer::Options{.oauthIntrospectionUrl = m_stack.oauthIntrospectionUrl(),
                                     .oauthCaFile = m_stack.caFile()});
        m_dovecot->addUser(kUser, kPassword);
        ASSERT_TRUE(m_dovecot->start(&error)) << error.toStdString();
        m_smtp = std::make_unique<QBSmtpTestServer>(
            QBSmtpTestServer::Options{.mode = QBSmtpTestServer::Mode::StartTls,
                                      .userName = kUser,
                                      .password = kPassword,
                                      .certificateFile = m_dovecot->certificateFile(),
                                      .keyFile = m_dovecot->keyFile(),
                                      .oauthIntrospectionUrl = m_stack.oauthIntrospectionUrl(),
                                      .oauthCaFile = m_stack.caFile()});
        ASSERT_TRUE(m_smtp->start(&error)) << error.toStdString();
        QBDeployment::setShared(
            QBDeployment(QJsonObject{{QStringLiteral("caFile"), m_dovecot->caFile()}}));
    }
    void TearDown() override { QBDeployment::setShared(QBDeployment()); }

    // An access token from the token service, got the way a client refreshes one.
    QString refreshedToken() {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        form.addQueryItem(QStringLiteral("refresh_token"), kRefreshToken);
        form.addQueryItem(QStringLiteral("client_id"), kClientId);
        form.addQueryItem(QStringLiteral("client_secret"), kClientSecret);
        int status = 0;
        const QJsonObject reply = m_stack.postForm(QStringLiteral("oauth2/token"), form, &status);
        EXPECT_EQ(status, 200) << QJsonDocument(reply).toJson().toStdString();
        return reply.value(QStringLiteral("access_token")).toString();
    }

    // The test user's account over STARTTLS; with a token it signs in with OAuth.
    std::shared_ptr<QBAccount> account(const QString& token = {}) {
        auto result = makeAccount(m_dovecot->host(), m_dovecot->imapPort(), 1, m_smtp->port(), 1,
                                  token.isEmpty() ? kPassword : token);
        if (!token.isEmpty()) {
            result->setAuthType(QBAccount::kAuthOAuth);
        }
        return result;
    }

    // The IMAP login check, then the SMTP one; the outcome of each.
    std::pair<QBError, QBError> check(const std::shared_ptr<QBAccount>& account) {
        Outcome imap;
        Outcome smtp;
        {
            QBIMAPProvider provider(account);
            provider.loginSuccess(imap.success(), imap.failure());
            EXPECT_TRUE(imap.wait());
            provider.checkSmtpSuccess(smtp.success(), smtp.failure());
            EXPECT_TRUE(smtp.wait());
        }
        EXPECT_EQ(imap.calls(), 1);
        EXPECT_EQ(smtp.calls(), 1);
        return {imap.error(), smtp.error()};
    }

    // The tokens the servers asked the token service about, in order.
    QStringList introspectedTokens() {
        QStringList tokens;
        const QJsonArray requests =
            m_stack.control(QStringLiteral("requests?path=oauth2/introspect"), {}, false)
                .value(QStringLiteral("requests"))
                .toArray();
        for (const QJsonValue& request : requests) {
            tokens << request[QStringLiteral("keys")][QStringLiteral("token")].toString();
        }
        return tokens;
    }

    QBStackProcess m_stack;
    std::unique_ptr<QBDovecotServer> m_dovecot;
    std::unique_ptr<QBSmtpTestServer> m_smtp;
};

TEST_F(QBIMAPProviderOAuthTest, SignsInWithARefreshedAccessTokenOrThePassword) {
    auto [imapError, smtpError] = check(account());
    EXPECT_TRUE(imapError.isNull()) << imapError.description().toStdString();
    EXPECT_TRUE(smtpError.isNull()) << smtpError.description().toStdString();
    // The password went nowhere near the token service.
    EXPECT_TRUE(introspectedTokens().isEmpty());

    const QString token = refreshedToken();
    ASSERT_FALSE(token.isEmpty());
    std::tie(imapError, smtpError) = check(account(token));
    EXPECT_TRUE(imapError.isNull()) << imapError.description().toStdString();
    EXPECT_TRUE(smtpError.isNull()) << smtpError.description().toStdString();
    EXPECT_TRUE(
        m_dovecot->waitForLog(QStringLiteral("Login: user=<%1>, method=XOAUTH2").arg(kUser)))
        << m_dovecot->log().toStdString();
    EXPECT_EQ(introspectedTokens(), QStringList({token, token}));
}

struct RefusedToken {
    const char* name;
    QString token;
};
void PrintTo(const RefusedToken& c, std::ostream* out) {
    *out << c.name;
}

class QBIMAPProviderOAuthRefusalTest : public QBIMAPProviderOAuthTest,
                                       public ::testing::WithParamInterface<RefusedToken> {};

TEST_P(QBIMAPProviderOAuthRefusalTest, RefusedTokenIsAnAuthenticationError) {
    const RefusedToken& c = GetParam();
    const auto [imapError, smtpError] = check(account(c.token));
    EXPECT_EQ(imapError.code(), QBMailError::kAuthentication)
        << imapError.description().toStdString();
    EXPECT_EQ(smtpError.code(), QBMailError::kAuthentication)
        << smtpError.description().toStdString();
    // Refused by the token service's answer, not before asking it.
    EXPECT_EQ(introspectedTokens(), QStringList({c.token, c.token}));
    EXPECT_FALSE(m_dovecot->log().contains(QStringLiteral("Login: user=")));
}

INSTANTIATE_TEST_SUITE_P(Tokens, QBIMAPProviderOAuthRefusalTest,
                         ::testing::Values(RefusedToken{"Unknown", QStringLiteral("at-unknown")},
                                           RefusedToken{"Expired", kExpiredToken},
                                           RefusedToken{"OtherUsers", kBobToken}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
