#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "accounts/QBLoginManager.h"
#include "foundation/QBDeployment.h"
#include "mail/QBMailConfigManager.h"
#include "mail/QBMailProviderLoginCheck.h"
#include "mail/QBMailProviderPool.h"
#include "server/QBStackFixture.h"
#include "support/QBDovecotServer.h"
#include "ui/kit/QBTextField.h"
#include "ui/shell/QBLoginContainerViewController.h"
#include "ui/shell/QBLoginErrorView.h"
#include "ui/shell/QBLoginShellTestSupport.h"
#include "ui/shell/QBSecureTextField.h"

// The login window's whole sign-in against the app-server stand-in and a real IMAP server: a
// wrong password leaves no account and no password behind; a right one with "remember
// password" off stores the account but keeps its password nowhere.
class QBLoginStackTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        home = std::make_unique<QBLoginTestInstallation>(QStringLiteral("login-stack"));
        accounts = home->installation.manager();
        mailConfigs = std::make_unique<QBMailConfigManager>(*api, home->defaults);
        api->setCredentialsProvider([this] {
            const std::optional<QBUserInfo> user = home->installation.settings->user();
            return user ? QBDeviceCredentials{user->userId(), user->password()}
                        : QBDeviceCredentials{};
        });
        api->setClientIdProvider([this] { return home->installation.settings->clientId(); });
    }
    void TearDown() override {
        container.reset();
        mailConfigs.reset();
        QBStackFixture::TearDown();
    }

    std::unique_ptr<QBLoginTestInstallation> home;
    std::unique_ptr<QBAccountManager> accounts;
    std::unique_ptr<QBMailConfigManager> mailConfigs;
    std::unique_ptr<QBLoginContainerViewController> container;
};

TEST_F(QBLoginStackTest, WrongPasswordLeavesNothingStoredAndForgottenPasswordStaysForgotten) {
    const QString user = QStringLiteral("bob@own.example");
    const QString password = QStringLiteral("right pw");
    QBDovecotServer dovecot;
    dovecot.addUser(user, password);
    QString problem;
    ASSERT_TRUE(dovecot.start(&problem)) << problem.toStdString();
    const QBDeployment deployment = QBDeployment::shared();
    QBDeployment::setShared(
        QBDeployment(QJsonObject{{QStringLiteral("caFile"), dovecot.caFile()}}));
    resetStack(dovecot.mailSettingsSeed(QStringLiteral("own.example")));
    QBUserInfo device;
    device.setServerId(QStringLiteral("server-id"));
    device.setUserId(kDevice);
    device.setPassword(kDevicePassword);
    ASSERT_TRUE(home->installation.settings->setUser(device));

    QBMailProviderPool pool;
    auto check = std::make_shared<QBMailProviderLoginCheck>(pool);
    QBLoginContainerViewController::Dependencies deps;
    deps.loginPage = home->pageDependencies();
    deps.userManager = &home->users;
    deps.login = [&](const QString& account, const QString& pw, auto success, auto failure) {
        QBLoginManager::Dependencies chain;
        chain.server = api.get();
        chain.settings = home->installation.settings.get();
        chain.accounts = accounts.get();
        chain.mailConfigs = mailConfigs.get();
        chain.mailLoginCheck = check;
        QBLoginManager::create(chain)->loginWithUserName(account, pw, success, failure);
    };
    int verifyStarts = 0;
    deps.makeVerifyPage = [&](QObject*) {
        QBLoginContainerViewController::VerifyPage page;
        page.controller = new QBBaseViewController();
        page.start = [&](const QString&, std::function<void()> done) {
            ++verifyStarts;
            done();
        };
        return page;
    };
    int launches = 0;
    deps.launchIM = [&] { ++launches; };
    container = std::make_unique<QBLoginContainerViewController>(deps);
    container->view()->resize(320, 460);
    QBLoginViewController* page = container->loginViewController();
    ASSERT_FALSE(page->remenberPasswordButton()->isChecked());

    page->accountTextField()->setText(user);
    page->passwordTextField()->setText(QStringLiteral("not the password"));
    page->loginButton()->click();
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->loginButton()->isEnabled(); }, kCallDeadline));
    EXPECT_FALSE(page->errorView()->isHidden());
    EXPECT_FALSE(page->errorView()->errorDescriptionTextField()->text().isEmpty());
    EXPECT_EQ(accounts->accountWithEmail(user), nullptr);
    EXPECT_TRUE(home->installation.rows().isEmpty());
    EXPECT_FALSE(home->storedPassword(user).has_value());
    EXPECT_FALSE(home->users.currentAccount());
    EXPECT_EQ(launches, 0);

    page->passwordTextField()->setText(password);
    page->loginButton()->click();
    ASSERT_TRUE(QBTest::waitUntil([&] { return launches == 1; }, kCallDeadline))
        << page->errorView()->errorDescriptionTextField()->text().toStdString();
    ASSERT_TRUE(home->users.currentAccount());
    EXPECT_EQ(home->users.currentAccount()->email(), user);
    ASSERT_EQ(home->installation.rows().size(), 1);
    // Remember was off: the chain stored the password, the page took it away again.
    EXPECT_FALSE(home->storedPassword(user).has_value());
    EXPECT_TRUE(home->installation.manager()->accountWithEmail(user)->password().isEmpty());
    QBDeployment::setShared(deployment);
}
