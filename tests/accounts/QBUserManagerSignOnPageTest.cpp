/*
 * Opens the addresses made by QBUserManager at a sign-on service running locally, so that both
 * ends of the parameter are tried together. SetUp starts the service, seeds a mailbox, then builds
 * the manager's deployment from the one the service supplies, so the start has to come first. A
 * good address must give a page naming the user, and an altered one must be refused.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "accounts/QBAccountDeployment.h"
#include "accounts/QBUserManager.h"
#include "foundation/QBDeployment.h"
#include "model/accounts/QBAccount.h"
#include "support/QBStackProcess.h"

namespace {

const QString kEmail = QStringLiteral("li.lei@signon.example");
// The text &t=1 inside the password looks like a field of its own, so signing on succeeds only if
// the service still reads the whole password.
const QString kSignOnPassword = QStringLiteral("mail pw&t=1");

// The addresses the Mail and Office tabs open, made from the local service's deployment file,
// land on its sign-on pages, which take them as the real sites would.
class QBUserManagerSignOnPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(stack.start(&error)) << error.toStdString();
        // Must hold the same password as the account below, since that is the one the address
        // carries.
        const QJsonObject box{{"password", kSignOnPassword}, {"status", 1}};
        ASSERT_TRUE(
            stack.control(QStringLiteral("seed"), {{"mailboxes", QJsonObject{{kEmail, box}}}})
                .value(QStringLiteral("ok"))
                .toBool());
        manager.setDeployment(
            QBAccountDeployment::fromDeployment(QBDeployment(stack.deployment())));
        auto account = std::make_shared<QBAccount>();
        account->setEmail(kEmail);
        account->setPassword(kSignOnPassword);
        // Returns this account whatever address is asked for. The lambda captures the shared
        // pointer by value, so the account lives on after SetUp ends.
        manager.setAccountLookup([account](const QString&) { return account; });
        manager.setCurrentAccount(account);
    }

    QBStackProcess stack;
    QBUserManager manager;
};

TEST_F(QBUserManagerSignOnPageTest, TheTabsAddressesSignOnAtTheLocalService) {
    const struct {
        const char* name;
        // A pointer to the member function lets one loop run the same steps for both addresses.
        QString (QBUserManager::*fetch)(QBError*) const;
        const char* page;
    } cases[] = {
        {"web mail", &QBUserManager::fetchMailUrl, "Signed in to the web mail as "},
        {"OA", &QBUserManager::fetchOAUrl, "Signed in to the office site as "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBError error;
        const QString address = (manager.*c.fetch)(&error);
        ASSERT_FALSE(address.isNull()) << error.description().toStdString();
        int status = 0;
        const QByteArray page = stack.getPage(address, &status);
        EXPECT_EQ(status, 200) << page.toStdString();
        EXPECT_TRUE(page.contains(QByteArray(QByteArray(c.page) + kEmail.toUtf8())))
            << page.toStdString();

        // A parameter changed on the way is refused.
        const qsizetype at = address.size() - 10;
        // The parameter ends the address, and Base64 padding is at most two characters, so the
        // tenth from the end is real data.
        QString forged = address;
        // Choosing B when the character is already A makes sure that it changes. Both are Base64
        // letters, so the parameter still decodes and the refusal has to come from its content.
        forged[at] = forged[at] == u'A' ? u'B' : u'A';
        const QByteArray refused = stack.getPage(forged, &status);
        EXPECT_EQ(status, 403);
        EXPECT_TRUE(refused.contains("Sign-on refused")) << refused.toStdString();
    }
}

}  // namespace
