/*
 * Runs the IMAP provider's login and SMTP checks against local servers in clear, STARTTLS and
 * implicit TLS modes and compares the reported error with the expected one. The fixture starts
 * dovecot and makes its CA trusted through the shared deployment; the SMTP servers borrow
 * dovecot's certificate, so the same trust covers them. Failures are provoked with wrong
 * passwords, certificates that do not fit, a closed port, missing TLS, a disconnected provider and
 * a cancelled wait. Two tests need no server: they check how stored security numbers are mapped
 * and which bytes XOAUTH2 sends first.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonObject>
#include <QTcpServer>

#include <vmime/security/sasl/XOAuth2SASLAuthenticator.hpp>
#include <vmime/vmime.hpp>

#include "QBMailTestSupport.h"
#include "foundation/QBDeployment.h"
#include "mail/QBIMAPProvider.h"
#include "mail/QBMailSession.h"
#include "support/QBDovecotServer.h"
#include "support/QBSmtpTestServer.h"
#include "support/QBTestSupport.h"

using namespace QBMailTest;

namespace {

void trustCa(const QString& caFile) {
    // Replaces the whole shared deployment, not just its CA entry, so whatever was set before is
    // dropped.
    QBDeployment::setShared(QBDeployment(QJsonObject{{QStringLiteral("caFile"), caFile}}));
}

// Each test gets its own dovecot, so its log holds nothing from other tests. The checks that no
// login line exists rely on this.
class QBIMAPProviderSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dovecot.addUser(kUser, kPassword);
        QString error;
        ASSERT_TRUE(m_dovecot.start(&error)) << error.toStdString();
        trustCa(m_dovecot.caFile());
    }
    void TearDown() override { QBDeployment::setShared(QBDeployment()); }

    // Runs the IMAP login check and returns its outcome once the provider has finished.
    QBError login(const std::shared_ptr<QBAccount>& account, int* calls = nullptr) {
        // Declared before the provider so that it outlives it. The number of calls is read after
        // the provider has been destroyed, which also catches a second callback made during its
        // shutdown.
        Outcome outcome;
        {
            QBIMAPProvider provider(account);
            provider.loginSuccess(outcome.success(), outcome.failure());
            EXPECT_TRUE(outcome.wait());
        }
        if (calls) {
            *calls = outcome.calls();
        }
        return outcome.error();
    }

    QBDovecotServer m_dovecot;
};

// The ssl number is the account setting: 0 for clear text, 1 for STARTTLS, 2 for TLS from the
// first byte. It has to fit the port chosen by implicitPort, and tls is what the server's log
// should show.
struct SecurityCase {
    const char* name;
    quint64 ssl;
    bool implicitPort;
    bool tls;
};
// Names the case in test listings instead of its bytes.
void PrintTo(const SecurityCase& c, std::ostream* out) {
    *out << c.name;
}

class QBIMAPProviderSecurityTest : public QBIMAPProviderSessionTest,
                                   public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(QBIMAPProviderSecurityTest, LogsInOverEachSecurity) {
    const SecurityCase& c = GetParam();
    const int port = c.implicitPort ? m_dovecot.imapsPort() : m_dovecot.imapPort();
    int calls = 0;
    const QBError error = login(makeAccount(m_dovecot.host(), port, c.ssl), &calls);
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    EXPECT_EQ(calls, 1);
    // Asserted because the lines below cut the login entry out of the log and need it to be there.
    ASSERT_TRUE(m_dovecot.waitForLog(QStringLiteral("Login: user=<%1>").arg(kUser)));
    // Takes the text after the first "Login: user=" up to the end of that line. From "Login:
    // user=<a>, TLS" followed by further lines this leaves "<a>, TLS", so a mention of TLS
    // elsewhere in the log does not count.
    const QString login =
        m_dovecot.log().section(QStringLiteral("Login: user="), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(login.contains(QStringLiteral("TLS")), c.tls) << login.toStdString();
}

// Clear and StartTls use the same port and differ only in the account setting, so the log shows
// whether the client really upgraded the connection.
INSTANTIATE_TEST_SUITE_P(Modes, QBIMAPProviderSecurityTest,
                         ::testing::Values(SecurityCase{"Clear", 0, false, false},
                                           SecurityCase{"StartTls", 1, false, true},
                                           SecurityCase{"ImplicitTls", 2, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QBIMAPProviderSessionTest, WrongPasswordIsAnAuthenticationError) {
    // The two zeros fill the SMTP port and security, which the IMAP login does not need.
    const QBError error = login(
        makeAccount(m_dovecot.host(), m_dovecot.imapsPort(), 2, 0, 0, QStringLiteral("wrong")));
    EXPECT_EQ(error.domain(), QBError::kMailDomain);
    EXPECT_EQ(error.code(), QBMailError::kAuthentication) << error.description().toStdString();
    // One try, not one per mechanism the server offers: servers count refused tries.
    EXPECT_TRUE(m_dovecot.waitForLog(QStringLiteral("auth failed, 1 attempts")))
        << m_dovecot.log().toStdString();
}

TEST_F(QBIMAPProviderSessionTest, UntrustedCertificateIsRefused) {
    // Only the system's CAs: the test CA is unknown.
    QBDeployment::setShared(QBDeployment());
    // Covers both ways to TLS: a handshake right after connecting, and one after the STARTTLS
    // command on a clear connection. The certificate has to be refused in both.
    for (const auto& [port, ssl] :
         {std::pair{m_dovecot.imapsPort(), 2}, std::pair{m_dovecot.imapPort(), 1}}) {
        const QBError error = login(makeAccount(m_dovecot.host(), port, ssl));
        EXPECT_EQ(error.code(), QBMailError::kCertificate) << error.description().toStdString();
    }
    EXPECT_FALSE(m_dovecot.log().contains(QStringLiteral("Login: user=")));
}

TEST_F(QBIMAPProviderSessionTest, CertificateForAnotherHostIsRefused) {
    // The server listens on 127.0.0.2 as well, but its certificate does not name that address.
    const QBError error = login(makeAccount(QStringLiteral("127.0.0.2"), m_dovecot.imapsPort(), 2));
    EXPECT_EQ(error.code(), QBMailError::kCertificate) << error.description().toStdString();
    EXPECT_FALSE(m_dovecot.log().contains(QStringLiteral("Login: user=")));
}

TEST_F(QBIMAPProviderSessionTest, NothingListeningIsAConnectionError) {
    const int port = QBTest::freeLoopbackPort();
    // The same error is expected for each setting, because the connection fails before security
    // plays a part.
    for (quint64 ssl : {0, 1, 2}) {
        int calls = 0;
        const QBError error = login(makeAccount(m_dovecot.host(), port, ssl), &calls);
        EXPECT_EQ(error.domain(), QBError::kMailDomain);
        EXPECT_EQ(error.code(), QBMailError::kConnection) << error.description().toStdString();
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(QBIMAPProviderSessionTest, DisconnectedProviderFailsOnce) {
    Outcome outcome;
    {
        QBIMAPProvider provider(makeAccount(m_dovecot.host(), m_dovecot.imapsPort(), 2));
        // A provider that is already disconnected still has to answer the next operation through
        // its callbacks. If it dropped the request silently, the wait below would fail.
        provider.disconnect();
        provider.loginSuccess(outcome.success(), outcome.failure());
        ASSERT_TRUE(outcome.wait());
    }
    EXPECT_EQ(outcome.calls(), 1);
    EXPECT_EQ(outcome.error().code(), QBMailError::kInvalidArgument);
}

// Uses its own server instead of the fixture's, since that one offers TLS. Setting 1 means that
// STARTTLS is required, so the provider must give up rather than go on in clear text.
TEST(QBIMAPProviderNoTlsTest, StartTlsRequiredButNotOfferedFails) {
    QBDovecotServer dovecot(QBDovecotServer::Options{.tls = false});
    dovecot.addUser(kUser, kPassword);
    QString error;
    ASSERT_TRUE(dovecot.start(&error)) << error.toStdString();
    Outcome outcome;
    {
        QBIMAPProvider provider(makeAccount(dovecot.host(), dovecot.imapPort(), 1));
        provider.loginSuccess(outcome.success(), outcome.failure());
        ASSERT_TRUE(outcome.wait());
    }
    EXPECT_EQ(outcome.calls(), 1);
    EXPECT_EQ(outcome.error().code(), QBMailError::kTlsNotAvailable)
        << outcome.error().description().toStdString();
    // The password never went out in clear text.
    EXPECT_FALSE(dovecot.log().contains(QStringLiteral("Login: user=")));
}

TEST(QBMailSessionTest, SecurityOfServerSettings) {
    using S = QBMailSession::Security;
    EXPECT_EQ(QBMailSession::imapSecurity(0), S::Clear);
    EXPECT_EQ(QBMailSession::imapSecurity(1), S::StartTls);
    EXPECT_EQ(QBMailSession::imapSecurity(2), S::Tls);
    // 7 is outside the known settings 0 to 2. It maps to TLS, so an odd stored value does not lead
    // to a clear connection.
    EXPECT_EQ(QBMailSession::imapSecurity(7), S::Tls);
    EXPECT_EQ(QBMailSession::smtpSecurity(0, QStringLiteral("smtp.example.com")), S::Clear);
    EXPECT_EQ(QBMailSession::smtpSecurity(1, QStringLiteral("smtp.example.com")), S::StartTls);
    EXPECT_EQ(QBMailSession::smtpSecurity(2, QStringLiteral("smtp.example.com")), S::Tls);
    // This host gets STARTTLS whatever the account says: 2 would otherwise give TLS and 0 clear
    // text, as the lines above show for another host.
    EXPECT_EQ(QBMailSession::smtpSecurity(2, QStringLiteral("smtp-mail.outlook.com")), S::StartTls);
    EXPECT_EQ(QBMailSession::smtpSecurity(0, QStringLiteral("smtp-mail.outlook.com")), S::StartTls);
}

// Hands the mechanism a user and a token without a service behind it.
class TokenAuthenticator final : public vmime::security::sasl::XOAuth2SASLAuthenticator {
public:
    // Exclusive mode limits the authenticator to XOAUTH2, with no fallback to other mechanisms.
    TokenAuthenticator() : XOAuth2SASLAuthenticator(MODE_EXCLUSIVE) {}
    const vmime::string getUsername() const override { return "alice@example.test"; }
    const vmime::string getAccessToken() const override { return "ya29.token"; }
};

TEST(QBMailSessionTest, XOAuth2InitialResponse) {
    // Has to come before the factory is asked, so that the mechanism is known when it is looked up
    // and created by name.
    QBMailSession::registerXOAuth2();
    auto factory = vmime::security::sasl::SASLMechanismFactory::getInstance();
    ASSERT_TRUE(factory->isMechanismSupported("XOAUTH2"));
    auto context = vmime::security::sasl::SASLContext::create();
    auto mechanism = context->createMechanism("XOAUTH2");
    ASSERT_TRUE(mechanism);
    // An initial response means that the client speaks first, which is why step() below gets no
    // challenge.
    EXPECT_TRUE(mechanism->hasInitialResponse());
    auto session =
        context->createSession("imap", vmime::make_shared<TokenAuthenticator>(), mechanism);
    vmime::byte_t* response = nullptr;
    size_t length = 0;
    mechanism->step(session, nullptr, 0, &response, &length);
    // The response is a buffer with a length, not a terminated string. It is copied here because
    // the caller owns the buffer and frees it on the next line.
    const std::string text(reinterpret_cast<const char*>(response), length);
    delete[] response;
    // The user and auth fields each end with a byte of value 1, and one more closes the message.
    // The octal form stops after three digits, so the "a" of "auth" does not become part of the
    // escape, as it would in a hexadecimal one.
    EXPECT_EQ(text, std::string("user=alice@example.test\001auth=Bearer ya29.token\001\001"));
}

// SMTP: each security mode against a server that offers just that.
struct SmtpCase {
    const char* name;
    QBSmtpTestServer::Mode mode;
    quint64 ssl;
    // Compared directly with the error's code, which is 0 when the check succeeded and no error
    // was set.
    int expectedCode;  // 0: success
};
void PrintTo(const SmtpCase& c, std::ostream* out) {
    *out << c.name;
}

// Builds on the dovecot fixture because the SMTP server needs its certificate and key, and the
// trusted CA that goes with them.
class QBIMAPProviderSmtpTest : public QBIMAPProviderSessionTest,
                               public ::testing::WithParamInterface<SmtpCase> {};

TEST_P(QBIMAPProviderSmtpTest, ChecksSmtpLogin) {
    const SmtpCase& c = GetParam();
    QBSmtpTestServer smtp({.mode = c.mode,
                           .userName = kUser,
                           .password = kPassword,
                           .certificateFile = m_dovecot.certificateFile(),
                           .keyFile = m_dovecot.keyFile()});
    QString error;
    ASSERT_TRUE(smtp.start(&error)) << error.toStdString();
    Outcome outcome;
    {
        QBIMAPProvider provider(
            makeAccount(smtp.host(), m_dovecot.imapPort(), 1, smtp.port(), c.ssl));
        provider.checkSmtpSuccess(outcome.success(), outcome.failure());
        ASSERT_TRUE(outcome.wait());
    }
    EXPECT_EQ(outcome.calls(), 1);
    EXPECT_EQ(outcome.error().code(), c.expectedCode)
        << outcome.error().description().toStdString();
}

// The Plain server appears twice. With setting 0 the login succeeds, with setting 1 it must fail,
// since a missing STARTTLS may not be answered by falling back to clear text.
INSTANTIATE_TEST_SUITE_P(
    Modes, QBIMAPProviderSmtpTest,
    ::testing::Values(SmtpCase{"StartTls", QBSmtpTestServer::Mode::StartTls, 1, 0},
                      SmtpCase{"ImplicitTls", QBSmtpTestServer::Mode::Tls, 2, 0},
                      SmtpCase{"Clear", QBSmtpTestServer::Mode::Plain, 0, 0},
                      SmtpCase{"StartTlsMissing", QBSmtpTestServer::Mode::Plain, 1,
                               QBMailError::kTlsNotAvailable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QBIMAPProviderSessionTest, SmtpWrongPasswordIsAnAuthenticationError) {
    // Server and account both use implicit TLS with a trusted certificate, so the password is the
    // only thing left to refuse.
    QBSmtpTestServer smtp({.mode = QBSmtpTestServer::Mode::Tls,
                           .userName = kUser,
                           .password = kPassword,
                           .certificateFile = m_dovecot.certificateFile(),
                           .keyFile = m_dovecot.keyFile()});
    QString error;
    ASSERT_TRUE(smtp.start(&error)) << error.toStdString();
    Outcome outcome;
    {
        QBIMAPProvider provider(makeAccount(smtp.host(), m_dovecot.imapPort(), 1, smtp.port(), 2,
                                            QStringLiteral("wrong")));
        provider.checkSmtpSuccess(outcome.success(), outcome.failure());
        ASSERT_TRUE(outcome.wait());
    }
    EXPECT_EQ(outcome.error().code(), QBMailError::kAuthentication)
        << outcome.error().description().toStdString();
}

}  // namespace

namespace {

TEST(QBIMAPProviderCancelTest, CancelEndsAWaitForTheServer) {
    // A server that accepts connections and never greets: the login waits until cancelled.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort() returns below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    Outcome outcome;
    {
        // Security 0 leaves out any TLS handshake, so after connecting the client is waiting for
        // nothing but the greeting.
        QBIMAPProvider provider(makeAccount(QStringLiteral("localhost"), silent.serverPort(), 0));
        provider.loginSuccess(outcome.success(), outcome.failure());
        // Cancelling only makes sense once the client has connected. Done earlier, it could hit an
        // operation that has not started waiting yet.
        ASSERT_TRUE(QBTest::waitUntil([&] { return silent.hasPendingConnections(); }));
        provider.cancelImapOperations();
        // Well before the 30-second time-out.
        ASSERT_TRUE(
            QBTest::waitUntil([&] { return outcome.calls() > 0; }, std::chrono::seconds(10)));
    }
    // Read after the provider is gone: neither the cancelled wait nor the shutdown may report a
    // second time.
    EXPECT_EQ(outcome.calls(), 1);
    EXPECT_EQ(outcome.error().code(), QBMailError::kCancelled)
        << outcome.error().description().toStdString();
}

}  // namespace
