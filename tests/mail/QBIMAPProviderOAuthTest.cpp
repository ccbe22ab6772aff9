/*
 * Runs the providers' IMAP and SMTP sign-ins against local mail servers that ask a token service
 * whether an access token is valid. The base fixture starts and seeds the token service, then
 * starts both mail servers with its introspection URL, and last makes their CA the trusted one.
 * Tests look at a sign-in from several sides: the error given to the callbacks, the dovecot log
 * and the requests the token service recorded. The second fixture adds accounts whose access token
 * has run out, so that renewal, rotation and failed renewal can be followed into the account's
 * stored state.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <atomic>

#include "QBMailTestSupport.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBDeployment.h"
#include "mail/QBGmailProvider.h"
#include "mail/QBIMAPProvider.h"
#include "mail/QBOAuthState.h"
#include "server/QBServerAPI.h"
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
        // The first grant names no access token, so a test has to obtain one with a refresh. The
        // other two fix theirs, so that a test can present it directly.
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
        // A reply without "ok" reads as false, so a failed seed stops the fixture here instead of
        // showing up later as refused sign-ins.
        ASSERT_TRUE(m_stack.control(QStringLiteral("seed"), {{"oauth_grants", grants}})
                        .value(QStringLiteral("ok"))
                        .toBool());
        // Built only now because the introspection URL and its CA file are taken from the running
        // token service.
        m_dovecot = std::make_unique<QBDovecotServer>(
            QBDovecotServer::Options{.oauthIntrospectionUrl = m_stack.oauthIntrospectionUrl(),
                                     .oauthCaFile = m_stack.caFile()});
        m_dovecot->addUser(kUser, kPassword);
        ASSERT_TRUE(m_dovecot->start(&error)) << error.toStdString();
        // The SMTP server presents dovecot's certificate, so the single CA file set below covers
        // both servers. Dovecot must therefore be set up first.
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
    // The deployment is shared by the whole process. Without this reset the test CA would stay
    // trusted in the tests that run afterwards.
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
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void. A
        // reply without a token yields an empty string, which the caller has to check.
        EXPECT_EQ(status, 200) << QJsonDocument(reply).toJson().toStdString();
        return reply.value(QStringLiteral("access_token")).toString();
    }

    // The test user's account over STARTTLS; with a token it signs in with OAuth.
    std::shared_ptr<QBAccount> account(const QString& token = {}) {
        // The token travels in the password argument. The auth type set below is what makes the
        // provider present it with XOAUTH2 instead of as a mailbox password.
        auto result = makeAccount(m_dovecot->host(), m_dovecot->imapPort(), 1, m_smtp->port(), 1,
                                  token.isEmpty() ? kPassword : token);
        if (!token.isEmpty()) {
            result->setAuthType(QBAccount::kAuthOAuth);
        }
        return result;
    }

    // The IMAP login check, then the SMTP one; the outcome of each.
    std::pair<QBError, QBError> check(const std::shared_ptr<QBAccount>& account) {
        // Both outcomes are declared outside the block so that they outlive the provider that
        // reports to them. The call counts are read after the provider is gone, so a second, late
        // callback would be counted too.
        Outcome imap;
        Outcome smtp;
        {
            QBIMAPProvider provider(account);
            provider.loginSuccess(imap.success(), imap.failure());
            EXPECT_TRUE(imap.wait());
            // Started only after the IMAP check has reported, so the token service sees dovecot's
            // question before the SMTP server's.
            provider.checkSmtpSuccess(smtp.success(), smtp.failure());
            EXPECT_TRUE(smtp.wait());
        }
        EXPECT_EQ(imap.calls(), 1);
        EXPECT_EQ(smtp.calls(), 1);
        return {imap.error(), smtp.error()};
    }

    // The tokens the servers asked the token service about, in order.
    QStringList introspectedTokens() {
        // Repeated tokens are kept, one entry for each recorded request: a token checked by both
        // servers appears twice, which is what the tests compare against.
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

    // Declared first and so destroyed last: the mail servers go away before the token service they
    // query.
    QBStackProcess m_stack;
    std::unique_ptr<QBDovecotServer> m_dovecot;
    std::unique_ptr<QBSmtpTestServer> m_smtp;
};

// The password run comes first, while the introspection log is still empty. After the token run
// the same check could no longer tell whether a password had been sent there.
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
    // The log is waited for because the server writes it separately from the reply the client has
    // already seen. The method in the line shows that the token was not used as an ordinary
    // password.
    EXPECT_TRUE(
        m_dovecot->waitForLog(QStringLiteral("Login: user=<%1>, method=XOAUTH2").arg(kUser)))
        << m_dovecot->log().toStdString();
    // One question from dovecot and one from the SMTP server, both about the renewed token.
    EXPECT_EQ(introspectedTokens(), QStringList({token, token}));
}

// The name becomes the last part of the test's name, so it has to be unique among the cases and
// made of letters, digits and underscores.
struct RefusedToken {
    const char* name;
    QString token;
};
// GoogleTest finds this overload through the type's namespace. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const RefusedToken& c, std::ostream* out) {
    *out << c.name;
}

// Inherits the whole server setup, so each token is tried against freshly started servers with
// empty request records.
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
    // This matters most for the other user's token: it is live, yet it must not open the mailbox
    // of kUser.
    EXPECT_FALSE(m_dovecot->log().contains(QStringLiteral("Login: user=")));
}

// Three different reasons for refusal: a token that was never seeded, one issued with a lifetime
// of 0 seconds, and a live one that belongs to bob while the account names kUser. The last
// argument turns the names into test names, such as one ending in "/Expired".
INSTANTIATE_TEST_SUITE_P(Tokens, QBIMAPProviderOAuthRefusalTest,
                         ::testing::Values(RefusedToken{"Unknown", QStringLiteral("at-unknown")},
                                           RefusedToken{"Expired", kExpiredToken},
                                           RefusedToken{"OtherUsers", kBobToken}),
                         [](const auto& info) { return std::string(info.param.name); });

// The OAuth provider: its account starts with a stale access token and a refresh token, so
// its first operation renews the token at the stand-in's token service before it signs in.
class QBGmailProviderServerTest : public QBIMAPProviderOAuthTest {
protected:
    // Builds the account as if an earlier authorization had been stored. The refresh token can be
    // replaced, so that a test can choose one the token service rotates or does not know.
    std::shared_ptr<QBAccount> staleAccount(const QString& refreshToken = kRefreshToken) {
        QBOAuthState::AuthorizationResponse authorization;
        authorization.tokenEndpoint = QUrl(m_stack.oauthTokenUrl());
        authorization.clientId = kClientId;
        authorization.scope = QStringLiteral("mail");
        QBOAuthState::TokenResponse token;
        token.accessToken = QStringLiteral("at-stale");
        // An expiry 60 seconds in the past makes the token count as stale whatever the server
        // would say about it. That is what triggers the renewal before the first operation.
        token.accessTokenExpirationDate = QDateTime::currentDateTimeUtc().addSecs(-60);
        QBOAuthState state(authorization, token, refreshToken, kClientSecret);
        // A non-empty token makes account() choose OAuth, and leaves "at-stale" as the password
        // until a renewal replaces it.
        auto result = account(token.accessToken);
        result->setType(QBAccount::kTypeGoogle);
        // The state is stored in two halves. The archive goes into the auth data, which must not
        // contain tokens, and the refresh token is kept in the auth secret. The provider needs
        // both to renew.
        result->setAuthData(state.archive());
        result->setAuthSecret(state.secrets());
        return result;
    }

    std::shared_ptr<QBGmailProvider> provider(
        const std::shared_ptr<QBAccount>& owner,
        std::chrono::milliseconds deadline = QBOAuthTokenRefresh::kDefaultDeadline) {
        // The callback captures the fixture, so a provider must not outlive the test body. It
        // copies the auth data at the moment of the report, which lets a test see whether the
        // report came after the account was updated.
        auto made = std::make_shared<QBGmailProvider>(
            owner, [this](const std::shared_ptr<QBAccount>& changed) {
                ++m_changes;
                m_changedData = changed->authData();
            });
        // The token service has a CA file of its own, separate from the mail servers' CA in the
        // shared deployment. The settings must be in place before the first operation, since that
        // one starts the refresh.
        if (made->authState()) {
            made->authState()->setRefreshSettings(
                QBServerAPI::certificatesFromFile(m_stack.caFile()), deadline);
        }
        return made;
    }

    // A call to refreshedToken() would be recorded here as well, so tests that count renewals must
    // not use it.
    QJsonArray tokenRequests() {
        return m_stack.control(QStringLiteral("requests?path=oauth2/token"), {}, false)
            .value(QStringLiteral("requests"))
            .toArray();
    }

    // Counts the reports of a changed account. It is atomic so that the callback may run on
    // another thread than the test.
    std::atomic<int> m_changes = 0;
    QByteArray m_changedData;
};

TEST_F(QBGmailProviderServerTest, AStaleTokenIsRenewedOnceBeforeTheOperationsRun) {
    const auto owner = staleAccount();
    const auto gmail = provider(owner);
    // Several operations ask at once: one refresh serves them all.
    constexpr int kOperations = 4;
    // Sized once and not resized afterwards, so the outcomes stay where they are while callbacks
    // are pending.
    std::vector<Outcome> outcomes(kOperations);
    for (Outcome& outcome : outcomes) {
        // All four operations are started before the first wait. Waiting inside this loop would
        // let the first one finish the renewal, and the others would simply find a fresh token.
        gmail->loginSuccess(outcome.success(), outcome.failure());
    }
    for (Outcome& outcome : outcomes) {
        ASSERT_TRUE(outcome.wait());
        EXPECT_TRUE(outcome.succeeded()) << outcome.error().description().toStdString();
    }
    const QJsonArray requests = tokenRequests();
    // Asserted, since the checks below read the first entry.
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject keys = requests.at(0)[QStringLiteral("keys")].toObject();
    EXPECT_EQ(keys[QStringLiteral("grant_type")].toString(), QStringLiteral("refresh_token"));
    EXPECT_EQ(keys[QStringLiteral("refresh_token")].toString(), kRefreshToken);
    EXPECT_EQ(keys[QStringLiteral("client_id")].toString(), kClientId);
    // A redirect URI belongs to exchanging an authorization code, not to a refresh request.
    EXPECT_FALSE(keys.contains(QStringLiteral("redirect_uri")));

    // The account carries the new token; the archive, written back, no secret.
    EXPECT_EQ(m_changes.load(), 1);
    // The renewed access token takes the place of the stale one in the account's password.
    const QString token = owner->password();
    EXPECT_NE(token, QStringLiteral("at-stale"));
    EXPECT_FALSE(token.isEmpty());
    // Equal data means that the change was reported after the new state had been written to the
    // account, not before.
    EXPECT_EQ(m_changedData, owner->authData());
    EXPECT_FALSE(owner->authData().contains(token.toUtf8()));
    EXPECT_FALSE(owner->authData().contains(kRefreshToken.toUtf8()));
    EXPECT_TRUE(gmail->authState()->isTokenFresh());
    EXPECT_TRUE(
        m_dovecot->waitForLog(QStringLiteral("Login: user=<%1>, method=XOAUTH2").arg(kUser)));
    // The first token a mail server asked about is already the new one, so the stale one was not
    // tried first. With no requests, value(0) gives an empty string, which differs from the token.
    EXPECT_EQ(introspectedTokens().value(0), token);

    // Fresh now: the SMTP connection and a sent mail need no other refresh.
    Outcome smtp;
    gmail->smtpConnect(smtp.success(), smtp.failure());
    ASSERT_TRUE(smtp.wait());
    EXPECT_TRUE(smtp.succeeded()) << smtp.error().description().toStdString();
    Outcome sent;
    gmail->sendEmailWithData(message(QStringLiteral("renewed")), sent.success(), sent.failure());
    ASSERT_TRUE(sent.wait());
    EXPECT_TRUE(sent.succeeded()) << sent.error().description().toStdString();
    // The request record was not cleared, so a total of 1 still means just the renewal made for
    // the logins.
    EXPECT_EQ(tokenRequests().size(), 1);
}

TEST_F(QBGmailProviderServerTest, ARotatedRefreshTokenIsKeptWithTheSecrets) {
    // With "rotate" set, the token service hands out a new refresh token along with the access
    // token.
    m_stack.control(QStringLiteral("seed"),
                    {{"oauth_grants", QJsonArray{QJsonObject{{"user", kUser},
                                                             {"client_id", kClientId},
                                                             {"client_secret", kClientSecret},
                                                             {"refresh_token", "rt-rotating"},
                                                             {"rotate", true}}}}});
    const auto owner = staleAccount(QStringLiteral("rt-rotating"));
    const auto gmail = provider(owner);
    Outcome login;
    gmail->loginSuccess(login.success(), login.failure());
    ASSERT_TRUE(login.wait());
    ASSERT_TRUE(login.succeeded()) << login.error().description().toStdString();
    const QString next = gmail->authState()->refreshToken();
    EXPECT_NE(next, QStringLiteral("rt-rotating"));
    // The replacement has to reach the account's stored secret, not just the provider's memory.
    // Otherwise a provider built later from this account would present the superseded token.
    EXPECT_TRUE(owner->authSecret().contains(next));
    EXPECT_FALSE(owner->authSecret().contains(QStringLiteral("rt-rotating")));
}

TEST_F(QBGmailProviderServerTest, AFailedRenewalFailsTheOperationWithoutASignIn) {
    // Without a behavior the token service answers normally. The archivedError flag says whether
    // the failure is final and has to be stored with the account.
    struct Case {
        const char* name;
        std::optional<QJsonObject> behavior;
        QString refreshToken;
        int code;
        bool archivedError;
    };
    // The first case is an answer: the service does not know the grant and refuses it. The other
    // two are outages, a 503 and a reply held back for 5 seconds, after which the same refresh
    // token may still work.
    const Case cases[] = {
        {"unknown grant", std::nullopt, QStringLiteral("rt-unknown"), QBOAuthTokenRefresh::kRefused,
         true},
        {"token service down",
         QJsonObject{{"path", "oauth2/token"}, {"mode", "fail"}, {"status", 503}}, kRefreshToken,
         QBOAuthTokenRefresh::kServerError, false},
        {"token service silent",
         QJsonObject{{"path", "oauth2/token"}, {"mode", "delay"}, {"seconds", 5}}, kRefreshToken,
         QBOAuthTokenRefresh::kTimedOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The token service keeps its behavior and its request record between cases. Without
        // clearing them, the 503 would carry over into the next case and the introspection check
        // would see older requests.
        m_stack.control(QStringLiteral("behavior/clear"));
        m_stack.control(QStringLiteral("requests/clear"));
        if (c.behavior) {
            m_stack.control(QStringLiteral("behavior"), *c.behavior);
        }
        m_changes = 0;
        const auto owner = staleAccount(c.refreshToken);
        // 1500 ms is well below the 5-second delay of the silent case, so that case ends at the
        // deadline and not with the late answer.
        const auto gmail = provider(owner, std::chrono::milliseconds(1500));
        Outcome login;
        gmail->loginSuccess(login.success(), login.failure());
        ASSERT_TRUE(login.wait());
        EXPECT_EQ(login.calls(), 1);
        // The refresh has its own error domain, which shows that the failure came from the renewal
        // and not from the IMAP server.
        EXPECT_EQ(login.error().domain(), QBOAuthTokenRefresh::kErrorDomain);
        EXPECT_EQ(login.error().code(), c.code) << login.error().description().toStdString();
        EXPECT_EQ(owner->password(), QStringLiteral("at-stale"));
        // A refused grant is remembered in the archive; a failing service changes nothing.
        EXPECT_EQ(m_changes.load(), c.archivedError ? 1 : 0);
        // The archive is searched as JSON text. The opening brace in the pattern matters: the key
        // followed by null does not match, only one that holds an error object.
        EXPECT_EQ(owner->authData().contains("authorizationError\":{"), c.archivedError);
        EXPECT_TRUE(introspectedTokens().isEmpty());
    }
    // The dovecot log is not cleared between cases, so this one check after the loop covers all of
    // them.
    EXPECT_FALSE(m_dovecot->log().contains(QStringLiteral("Login: user=")));
}

TEST_F(QBGmailProviderServerTest, TheSmtpCheckUsesTheTokenItHasWithoutRenewing) {
    const auto owner = staleAccount();
    const auto gmail = provider(owner);
    Outcome smtp;
    gmail->checkSmtpSuccess(smtp.success(), smtp.failure());
    ASSERT_TRUE(smtp.wait());
    // The stale token is refused by the server; no refresh was asked for.
    EXPECT_EQ(smtp.error().code(), QBMailError::kAuthentication)
        << smtp.error().description().toStdString();
    EXPECT_TRUE(tokenRequests().isEmpty());
    // A single entry: only the SMTP server was contacted, and it was offered the token once.
    EXPECT_EQ(introspectedTokens(), QStringList{QStringLiteral("at-stale")});
}

}  // namespace
