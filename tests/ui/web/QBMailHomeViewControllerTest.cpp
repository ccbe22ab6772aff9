/*
 * Checks which address and which force-reload keywords the mail and OA panes start with, depending
 * on the service bits of the signed-in account. The fixture holds a user manager whose account
 * lookup reads one shared pointer, and signing in replaces that pointer before making the account
 * current. Two tests ask for the mail start directly, without building a pane; the last builds
 * both panes and reads their state once their views are made.
 */
#include <gtest/gtest.h>

#include <QWebEngineView>

#include <memory>

#include "accounts/QBUserManager.h"
#include "accounts/SignOnTestKeys.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "ui/web/QBMailHomeViewController.h"
#include "ui/web/QBOAHomeViewController.h"

namespace {

// "*.localhost" is the loopback to Chromium: a pane that loads its start address here finds
// nothing listening and stays put.
const QString kEmail = QStringLiteral("someone@web.localhost");

// Zero bits leave the account with no service object at all, rather than one whose bits are 0.
std::shared_ptr<QBAccount> makeAccount(quint64 serviceBits) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kEmail);
    account->setPassword(QStringLiteral("secret"));
    if (serviceBits != 0) {
        auto service = std::make_shared<QBAccountService>();
        service->setService(serviceBits);
        account->setService(service);
    }
    return account;
}

class QBWebHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        QBAccountDeployment values;
        values.signOnPublicKey = QBSignOnTestKeys::standard().publicPem;
        users.setDeployment(values);
        // The lookup ignores its argument and reads the member when called, so a later sign-in
        // needs no new lookup.
        users.setAccountLookup([this](const QString&) { return stored; });
    }

    void signIn(quint64 serviceBits) {
        // Set before the account becomes current, so that a lookup made from that call on finds
        // the same account.
        stored = makeAccount(serviceBits);
        users.setCurrentAccount(stored);
    }

    QBUserManager users;
    std::shared_ptr<QBAccount> stored;
};

TEST_F(QBWebHomeTest, TheMailPaneStartsWhereTheAccountsWebMailIs) {
    const QStringList signOnKeywords{QStringLiteral("/accounts/login"), QStringLiteral("logout")};
    const struct {
        // Bits combine with OR: mail alone keeps the plain address, but mail with OA expects
        // sign-on, so the mail bit must not cancel the other.
        quint64 bits;
        bool signOn;
    } cases[] = {
        {0, false},
        {QBAccountService::kMail, false},
        {QBAccountService::kEnterpriseDirectory, true},
        {QBAccountService::kOA, true},
        {QBAccountService::kCRM, true},
        {QBAccountService::kMail | QBAccountService::kOA, true},
    };
    for (const auto& c : cases) {
        signIn(c.bits);
        const QBMailHomeViewController::Start start = QBMailHomeViewController::startFor(users);
        if (c.signOn) {
            EXPECT_EQ(start.keywords, signOnKeywords) << c.bits;
            EXPECT_EQ(start.url.scheme(), QStringLiteral("https")) << c.bits;
            EXPECT_EQ(start.url.host(), QStringLiteral("mail.web.localhost")) << c.bits;
            EXPECT_EQ(start.url.path(), QStringLiteral("/mailbox")) << c.bits;
            // Only the presence of a query is checked; its content is not pinned here.
            EXPECT_FALSE(start.url.query().isEmpty()) << c.bits;
        } else {
            EXPECT_TRUE(start.keywords.isEmpty()) << c.bits;
            // The whole address is compared, so an added path or query would fail too.
            EXPECT_EQ(start.url, QUrl(QStringLiteral("http://mail.web.localhost"))) << c.bits;
        }
    }
}

// No sign-in happens here, so the stored pointer is still null and no account was made current.
TEST_F(QBWebHomeTest, WithoutAnAccountTheMailPaneHasNoStart) {
    const QBMailHomeViewController::Start start = QBMailHomeViewController::startFor(users);
    EXPECT_TRUE(start.url.isEmpty());
    EXPECT_TRUE(start.keywords.isEmpty());
}

TEST_F(QBWebHomeTest, ThePanesLoadTheirStartWhenTheirViewIsMade) {
    signIn(QBAccountService::kOA);
    QBOAHomeViewController oa(&users);
    oa.setOpenUrl([](const QUrl&) { return true; });
    // Called for its effect, with the result dropped; the checks follow at once, without waiting
    // for a load to finish.
    oa.view();
    EXPECT_EQ(oa.forceReloadKeywords(),
              (QStringList{QStringLiteral("startpage"), QStringLiteral("logout")}));
    EXPECT_EQ(oa.url().host(), QStringLiteral("oa.web.localhost"));
    EXPECT_EQ(oa.url().path(), QStringLiteral("/outerPostAction.do"));
    EXPECT_TRUE(oa.isIndicatorShown());

    // The account changes before the mail pane is built, so that pane must take the plain start,
    // not the sign-on one.
    signIn(0);
    QBMailHomeViewController mail(&users);
    mail.setOpenUrl([](const QUrl&) { return true; });
    mail.view();
    EXPECT_TRUE(mail.forceReloadKeywords().isEmpty());
    EXPECT_EQ(mail.url(), QUrl(QStringLiteral("http://mail.web.localhost")));
    EXPECT_TRUE(mail.isIndicatorShown());
}

}  // namespace
