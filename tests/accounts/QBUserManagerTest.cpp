/*
 * Checks how QBUserManager makes signed addresses for web mail and the office site, and how it
 * announces a change of account. The current account says which address is signed on, the lookup
 * finds the stored account with the password, and the deployment provides the public key, the
 * special domains and optional hosts. The clock is pinned so that the sign-on text is predictable,
 * while the cipher text differs each time; tests therefore cut the parameter from the address and
 * decrypt it. A failure is a null address with a QBSignOnCipher error code.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>

#include <thread>

#include "accounts/QBSignOnCipher.h"
#include "accounts/QBUserManager.h"
#include "accounts/SignOnTestKeys.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "foundation/QBClock.h"
#include "foundation/QBMainThread.h"
#include "support/QBTestSupport.h"

namespace {

using QBSignOnTestKeys::decrypt;

// 2023-11-14 22:13:20.900 UTC: the fraction must be cut off, not rounded.
constexpr qint64 kPinnedMs = 1700000000900;

// Without a second argument the password is null, as for a current account object that does not
// carry it.
std::shared_ptr<QBAccount> account(const QString& email, const QString& password = QString()) {
    auto result = std::make_shared<QBAccount>();
    result->setEmail(email);
    result->setPassword(password);
    return result;
}

// Returned by value, so that a test can change one field and install the result. The sign-on hosts
// are left unset, which makes the manager derive them from the mail address. Names under .test are
// reserved and never belong to a real site.
QBAccountDeployment deployment() {
    QBAccountDeployment values;
    values.signOnPublicKey = QBSignOnTestKeys::standard().publicPem;
    values.operatorMailDomain = QStringLiteral("hosted-mail.test");
    values.corporateDomain = QStringLiteral("operator-corp.test");
    return values;
}

class QBUserManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QBSignOnTestKeys::standard().key);
        // With 900 ms in the pinned time, cutting gives 1700000000 and rounding would give
        // 1700000001, so the t field in the expected texts shows which was done.
        QBClock::setSourceForTesting([] { return QDateTime::fromMSecsSinceEpoch(kPinnedMs); });
        manager.setDeployment(deployment());
        // The stored accounts, as the account manager holds them.
        manager.setAccountLookup([this](const QString& email) {
            // Reads the fixture's list at the time of the call, so a test can replace
            // storedAccounts after SetUp without setting the lookup again. Entries are
            // dereferenced, so the list must not contain null.
            for (const auto& stored : storedAccounts) {
                if (stored->email() == email) {
                    return stored;
                }
            }
            // The type is spelled out because the two return statements of the lambda must agree;
            // a bare nullptr would not compile.
            return std::shared_ptr<QBAccount>();
        });
    }
    // The clock source is shared by the whole process, so later tests would keep running at the
    // pinned time without this.
    void TearDown() override { QBClock::resetSource(); }

    // The clear text a signed address carries: the query value, percent-decoded, decrypted.
    static std::optional<QString> clearTextOf(const QString& parameter) {
        return decrypt(QBSignOnTestKeys::standard().key, parameter);
    }

    QBUserManager manager;
    QList<std::shared_ptr<QBAccount>> storedAccounts;
};

TEST_F(QBUserManagerTest, KeepsTheCurrentAccountAndTellsObservers) {
    struct Observer : QObject, QBUserManagerObserver {
        void userManagerDidChangeCurrentAccount(
            const std::shared_ptr<QBAccount>& account) override {
            seen.append(account);
            // Once false this stays false, so a single call on another thread is enough to fail
            // the check at the end.
            onMainThread = onMainThread && QBMainThread::isMainThread();
        }
        QList<std::shared_ptr<QBAccount>> seen;
        bool onMainThread = true;
    };
    Observer observer;
    manager.addObserver(&observer);
    QSignalSpy changed(&manager, &QBUserManager::currentAccountChanged);
    EXPECT_EQ(manager.currentAccount(), nullptr);

    const auto first = account(QStringLiteral("a@x.com"));
    manager.setCurrentAccount(first);
    EXPECT_EQ(manager.currentAccount(), first);
    // Set on the main thread, the account reaches the observer before setCurrentAccount returns;
    // nothing is waited for here.
    ASSERT_EQ(observer.seen.size(), 1);
    EXPECT_EQ(observer.seen.first(), first);

    // Set from another thread: observers still hear of it on the main thread.
    const auto second = account(QStringLiteral("b@x.com"));
    // The join guarantees that the setter has finished, so the new account can be read at once.
    // The observer may hear of it later, since its call has to move to the main thread, hence the
    // wait below.
    std::thread([&] { manager.setCurrentAccount(second); }).join();
    EXPECT_EQ(manager.currentAccount(), second);
    ASSERT_TRUE(QBTest::waitUntil([&] { return observer.seen.size() == 2; }));
    EXPECT_EQ(observer.seen.last(), second);
    EXPECT_TRUE(observer.onMainThread);
    // One signal for each of the two changes, whichever thread made them.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(QBUserManagerTest, MailAddressCarriesTheStoredAccountsSignOnText) {
    // The password has characters with a meaning in addresses, field lists or Base64 (&, =, + and
    // /), so any escaping or decoding on the way would show.
    const auto stored =
        account(QStringLiteral("zhang.san@acme.com"), QStringLiteral("p&ss=w+rd/1"));
    storedAccounts = {stored};
    // The current account may be another object without the password: the stored one counts.
    manager.setCurrentAccount(account(QStringLiteral("zhang.san@acme.com")));

    QBError error;
    const QString url = manager.fetchMailUrl(&error);
    ASSERT_FALSE(url.isNull()) << error.description().toStdString();
    const QString prefix = QStringLiteral("https://mail.acme.com/mailbox?");
    ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
    // The web-mail address has no parameter name: all that follows the question mark is the cipher
    // text.
    const QString parameter = url.mid(prefix.size());
    // Base64 as it is, not percent-encoded: the sign-on sites read it that way.
    for (const QChar c : parameter) {
        EXPECT_TRUE(c.isLetterOrNumber() || c == u'+' || c == u'/' || c == u'=')
            << QString(c).toStdString();
    }
    EXPECT_EQ(clearTextOf(parameter),
              QStringLiteral("&u=zhang.san@acme.com&p=p&ss=w+rd/1&t=1700000000&f=quillbox"));
    // The characters +, / and = are legal in a query, so the unescaped parameter passes even the
    // strict parser.
    EXPECT_TRUE(QUrl(url, QUrl::StrictMode).isValid());
}

TEST_F(QBUserManagerTest, OAAddressUsesTheCorporateDomainForTheOperatorsOwnMail) {
    // The domain must equal operatorMailDomain as a whole to be replaced by the corporate one. A
    // subdomain such as sub.hosted-mail.test merely ends in it and keeps its own host, as do other
    // companies.
    const struct {
        const char* name;
        QString email;
        QString host;
    } cases[] = {
        {"operator's own mail", QStringLiteral("wang@hosted-mail.test"),
         QStringLiteral("oa.operator-corp.test")},
        {"other company", QStringLiteral("li@acme.com"), QStringLiteral("oa.acme.com")},
        {"corporate domain itself", QStringLiteral("zhao@operator-corp.test"),
         QStringLiteral("oa.operator-corp.test")},
        {"look-alike domain", QStringLiteral("qian@sub.hosted-mail.test"),
         QStringLiteral("oa.sub.hosted-mail.test")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storedAccounts = {account(c.email, QStringLiteral("pw"))};
        // This object has no password, so the pw in the decrypted text can only come from the
        // stored account.
        manager.setCurrentAccount(account(c.email));
        const QString url = manager.fetchOAUrl();
        const QString prefix = QStringLiteral("https://") + c.host +
                               QStringLiteral("/outerPostAction.do?actionType=9&p=");
        ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
        EXPECT_EQ(
            clearTextOf(url.mid(prefix.size())),
            QStringLiteral("&u=") + c.email + QStringLiteral("&p=pw&t=1700000000&f=quillbox"));
        // The equals signs that pad the Base64 value must not keep an ordinary query parser from
        // finding actionType.
        const QUrlQuery query(QUrl(url).query());
        EXPECT_EQ(query.queryItemValue(QStringLiteral("actionType")), QStringLiteral("9"));
    }
}

TEST_F(QBUserManagerTest, ADeploymentsSignOnHostsReplaceTheSitesOwn) {
    // Each host is replaced on its own: in the last case the office site moves, while web mail
    // stays with the domain of the address. A host may include a port.
    const struct {
        const char* name;
        QString email;
        QString mailHost;  // the deployment's; empty: none
        QString oaHost;
        QString mailPrefix;
        QString oaPrefix;
    } cases[] = {
        {"the sites' own", QStringLiteral("li@acme.com"), QString(), QString(),
         QStringLiteral("https://mail.acme.com/mailbox?"),
         QStringLiteral("https://oa.acme.com/outerPostAction.do?actionType=9&p=")},
        {"a local service", QStringLiteral("li@acme.com"), QStringLiteral("127.0.0.1:8443"),
         QStringLiteral("127.0.0.1:8443"), QStringLiteral("https://127.0.0.1:8443/mailbox?"),
         QStringLiteral("https://127.0.0.1:8443/outerPostAction.do?actionType=9&p=")},
        {"operator's mail, OA host set", QStringLiteral("wang@hosted-mail.test"), QString(),
         QStringLiteral("pages.test:444"), QStringLiteral("https://mail.hosted-mail.test/mailbox?"),
         QStringLiteral("https://pages.test:444/outerPostAction.do?actionType=9&p=")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBAccountDeployment values = deployment();
        values.webMailSignOnHost = c.mailHost;
        values.oaSignOnHost = c.oaHost;
        // The last case depends on this: its address is in the operator's mail domain, where an
        // office address otherwise needs corporateDomain. That it still succeeds shows that the
        // given host takes precedence.
        if (!c.oaHost.isEmpty()) {
            // Not needed when the OA host is given.
            values.corporateDomain.clear();
        }
        manager.setDeployment(values);
        storedAccounts = {account(c.email, QStringLiteral("pw"))};
        manager.setCurrentAccount(storedAccounts.first());
        const QString expected =
            QStringLiteral("&u=") + c.email + QStringLiteral("&p=pw&t=1700000000&f=quillbox");
        QBError error;
        const QString mail = manager.fetchMailUrl(&error);
        ASSERT_TRUE(mail.startsWith(c.mailPrefix)) << error.description().toStdString();
        EXPECT_EQ(clearTextOf(mail.mid(c.mailPrefix.size())), expected);
        const QString oa = manager.fetchOAUrl(&error);
        ASSERT_TRUE(oa.startsWith(c.oaPrefix)) << error.description().toStdString();
        EXPECT_EQ(clearTextOf(oa.mid(c.oaPrefix.size())), expected);
    }
    // A host that is no host name gives no address.
    for (const QString& bad : {QStringLiteral("user@127.0.0.1"), QStringLiteral("a/b"),
                               QStringLiteral("127.0.0.1:port")}) {
        // The account from the last round of the loop above is still current and stored, so the
        // host alone is at fault. User information, a path and a port that is no number are each
        // more or other than a host with an optional port.
        QBAccountDeployment values = deployment();
        values.webMailSignOnHost = bad;
        manager.setDeployment(values);
        QBError error;
        EXPECT_TRUE(manager.fetchMailUrl(&error).isNull()) << bad.toStdString();
        EXPECT_EQ(error.code(), QBSignOnCipher::NoDomain) << bad.toStdString();
    }
}

TEST_F(QBUserManagerTest, EachAddressIsSignedAfresh) {
    storedAccounts = {account(QStringLiteral("a@acme.com"), QStringLiteral("pw"))};
    manager.setCurrentAccount(storedAccounts.first());
    const QString first = manager.encryptionParameter();
    const QString second = manager.encryptionParameter();
    ASSERT_FALSE(first.isNull());
    // The clock is pinned and the account unchanged, so both calls encipher the same text and the
    // difference comes from the random padding.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), 172);
    // The parameter itself is plain Base64; the addresses encode it.
    EXPECT_EQ(decrypt(QBSignOnTestKeys::standard().key, first),
              QStringLiteral("&u=a@acme.com&p=pw&t=1700000000&f=quillbox"));
}

TEST_F(QBUserManagerTest, NoAddressIsMadeWithoutAUsableParameter) {
    // With this password the text has 140 bytes: 13 for the u field, 103 for p, 13 for t and 11
    // for f. The standard key takes 117.
    const QString longPassword(100, u'x');
    const struct {
        const char* name;
        std::shared_ptr<QBAccount> current;
        // Two kinds of absence matter here: nullopt keeps the deployment's key, while a set but
        // null string replaces it with no key at all.
        std::optional<QString> key;  // the deployment's key unless set
        QBSignOnCipher::ErrorCode code;
    } cases[] = {
        {"no current account", nullptr, std::nullopt, QBSignOnCipher::NoAccount},
        {"password too long for one block", account(QStringLiteral("a@acme.com"), longPassword),
         std::nullopt, QBSignOnCipher::TooLong},
        {"no key configured", account(QStringLiteral("a@acme.com"), QStringLiteral("pw")),
         QString(), QBSignOnCipher::NoKey},
        {"unreadable key", account(QStringLiteral("a@acme.com"), QStringLiteral("pw")),
         QStringLiteral("not a key"), QBSignOnCipher::BadKey},
        {"address without domain", account(QStringLiteral("nobody"), QStringLiteral("pw")),
         std::nullopt, QBSignOnCipher::NoDomain},
        {"domain that is no host",
         account(QStringLiteral("a@evil.test/path?x"), QStringLiteral("pw")), std::nullopt,
         QBSignOnCipher::NoDomain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBAccountDeployment values = deployment();
        if (c.key) {
            values.signOnPublicKey = *c.key;
        }
        manager.setDeployment(values);
        // A missing account gives an empty list and not a list with a null entry, which the
        // fixture's lookup would dereference.
        storedAccounts = c.current ? QList<std::shared_ptr<QBAccount>>{c.current}
                                   : QList<std::shared_ptr<QBAccount>>{};
        manager.setCurrentAccount(c.current);
        // Both addresses must fail with the same code in each case, so neither may skip a check
        // that the other makes.
        for (const auto fetch : {&QBUserManager::fetchMailUrl, &QBUserManager::fetchOAUrl}) {
            QBError error;
            EXPECT_TRUE((manager.*fetch)(&error).isNull());
            EXPECT_EQ(error.domain(), QBSignOnCipher::kErrorDomain);
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

TEST_F(QBUserManagerTest, OperatorMailWithoutCorporateDomainIsAFailure) {
    QBAccountDeployment values = deployment();
    values.corporateDomain.clear();
    manager.setDeployment(values);
    storedAccounts = {account(QStringLiteral("a@hosted-mail.test"), QStringLiteral("pw"))};
    manager.setCurrentAccount(storedAccounts.first());
    QBError error;
    // The office address does not fall back to oa.hosted-mail.test when the corporate domain is
    // missing; it fails.
    EXPECT_TRUE(manager.fetchOAUrl(&error).isNull());
    EXPECT_EQ(error.code(), QBSignOnCipher::NoDomain);
    // Web mail takes its host from the mail address itself, so the missing corporate domain does
    // not affect it.
    EXPECT_FALSE(manager.fetchMailUrl().isNull());
}

TEST_F(QBUserManagerTest, AccountsWithCompanyServicesAreOperatorAccounts) {
    // One of the directory, OA or CRM bits is enough, also next to the mail bit. Mail alone is
    // not, and neither is 32, so the answer depends on particular bits and not on the value being
    // non-zero. An account without a service record counts as having none.
    const struct {
        bool hasRecord;
        quint64 bits;
        bool expected;
    } cases[] = {
        {false, 0, false},
        {true, 0, false},
        {true, QBAccountService::kMail, false},
        {true, QBAccountService::kEnterpriseDirectory, true},
        {true, QBAccountService::kOA, true},
        {true, QBAccountService::kCRM, true},
        {true, QBAccountService::kMail | QBAccountService::kCRM, true},
        {true, 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        auto subject = account(QStringLiteral("a@x.com"));
        if (c.hasRecord) {
            auto service = std::make_shared<QBAccountService>();
            service->setService(c.bits);
            subject->setService(service);
        }
        EXPECT_EQ(QBUserManager::is72Account(subject), c.expected);
    }
    // A null account is a valid argument and gives false.
    EXPECT_FALSE(QBUserManager::is72Account(std::shared_ptr<QBAccount>()));
}

}  // namespace
