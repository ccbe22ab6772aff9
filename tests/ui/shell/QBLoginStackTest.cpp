/*
 * Runs the login page's sign-in through the real login manager, against the app-server fixture and
 * a dovecot server started for the test. buildContainer() starts that server, points the shared
 * deployment at its CA file, stores a device user and wires the container to the chain. The tests
 * then type into the page, wait for the login button or the launch counter, and look at the
 * account rows, the keyring and the current user. The deployment is shared by the whole process,
 * so it is saved before the change and put back afterwards.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <optional>

#include "accounts/QBLoginManager.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLocalization.h"
#include "mail/QBMailConfigManager.h"
#include "mail/QBMailProviderLoginCheck.h"
#include "mail/QBMailProviderPool.h"
#include "server/QBStackFixture.h"
#include "support/QBDovecotServer.h"
#include "ui/kit/QBTextField.h"
#include "ui/kit/ZRHudAlert.h"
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
        // The base fixture comes first, because api is used right below.
        QBStackFixture::SetUp();
        home = std::make_unique<QBLoginTestInstallation>(QStringLiteral("login-stack"));
        accounts = home->installation.manager();
        mailConfigs = std::make_unique<QBMailConfigManager>(*api, home->defaults);
        // Looks the user up when asked, through whatever home points to then. A device user stored
        // later, or a home replaced during a test, is therefore picked up; without a user the
        // credentials are empty.
        api->setCredentialsProvider([this] {
            const std::optional<QBUserInfo> user = home->installation.settings->user();
            return user ? QBDeviceCredentials{user->userId(), user->password()}
                        : QBDeviceCredentials{};
        });
        api->setClientIdProvider([this] { return home->installation.settings->clientId(); });
    }
    // Users go before what they use: the container before the window and pool it works with, the
    // pool before the server, and the mail configuration before the base fixture, whose api it was
    // built on.
    void TearDown() override {
        container.reset();
        mainWindow.reset();
        pool.reset();
        // Set only once buildContainer() has replaced the shared deployment, so a test that
        // stopped earlier restores nothing.
        if (savedDeployment) {
            QBDeployment::setShared(*savedDeployment);
        }
        dovecot.reset();
        mailConfigs.reset();
        QBStackFixture::TearDown();
    }

    // Serves `user` with `password` from a dovecot of its own and builds the login window's
    // container over the whole sign-in chain, for an installation whose device user is known.
    void buildContainer(const QString& user, const QString& password) {
        dovecot = std::make_unique<QBDovecotServer>();
        dovecot->addUser(user, password);
        QString problem;
        ASSERT_TRUE(dovecot->start(&problem)) << problem.toStdString();
        // Must be read before setShared() below, or the test's own deployment would be saved and
        // later restored.
        savedDeployment = QBDeployment::shared();
        QBDeployment::setShared(
            QBDeployment(QJsonObject{{QStringLiteral("caFile"), dovecot->caFile()}}));
        // The mail settings are seeded for own.example, so the accounts in these tests need
        // addresses in that domain.
        resetStack(dovecot->mailSettingsSeed(QStringLiteral("own.example")));
        QBUserInfo device;
        device.setServerId(QStringLiteral("server-id"));
        device.setUserId(kDevice);
        device.setPassword(kDevicePassword);
        ASSERT_TRUE(home->installation.settings->setUser(device));

        pool = std::make_unique<QBMailProviderPool>();
        // The check is built on the pool and is kept alive by the login callback, so the container
        // holding that callback has to go before the pool.
        auto check = std::make_shared<QBMailProviderLoginCheck>(*pool);
        QBLoginContainerViewController::Dependencies deps;
        deps.loginPage = home->pageDependencies();
        deps.userManager = &home->users;
        // Each try gets a login manager of its own, built from what the fixture's pointers hold at
        // that moment, so no state of a failed try is carried into the next.
        deps.login = [this, check](const QString& account, const QString& pw, auto success,
                                   auto failure) {
            QBLoginManager::Dependencies chain;
            chain.server = api.get();
            chain.settings = home->installation.settings.get();
            chain.accounts = accounts.get();
            chain.mailConfigs = mailConfigs.get();
            chain.mailLoginCheck = check;
            QBLoginManager::create(chain)->loginWithUserName(account, pw, success, failure);
        };
        deps.makeVerifyPage = [this](QObject*) {
            QBLoginContainerViewController::VerifyPage page;
            page.controller = new QBBaseViewController();
            page.start = [this](const QString&, std::function<void()> done) {
                ++verifyStarts;
                // Reports the mailbox as verified at once, so a sign-in that comes this way goes
                // on without waiting.
                done();
            };
            return page;
        };
        deps.launchIM = [this] { ++launches; };
        deps.makeMainWindow = [this] {
            // The fixture owns the window and the container gets a bare pointer. Another call
            // would delete the window made before.
            mainWindow = std::make_unique<QWidget>();
            mainWindow->resize(400, 300);
            return mainWindow.get();
        };
        container = std::make_unique<QBLoginContainerViewController>(deps);
        container->view()->resize(320, 460);
    }

    std::unique_ptr<QBLoginTestInstallation> home;
    std::unique_ptr<QBAccountManager> accounts;
    std::unique_ptr<QBMailConfigManager> mailConfigs;
    std::unique_ptr<QBDovecotServer> dovecot;
    // Holds a value only while the shared deployment is replaced, and so also tells whether there
    // is something to restore.
    std::optional<QBDeployment> savedDeployment;
    std::unique_ptr<QBMailProviderPool> pool;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<QBLoginContainerViewController> container;
    int verifyStarts = 0;
    int launches = 0;
};

TEST_F(QBLoginStackTest, WrongPasswordLeavesNothingStoredAndForgottenPasswordStaysForgotten) {
    const QString user = QStringLiteral("bob@own.example");
    const QString password = QStringLiteral("right pw");
    ASSERT_NO_FATAL_FAILURE(buildContainer(user, password));
    QBLoginViewController* page = container->loginViewController();
    // The end of the test depends on this: with the box unticked, the password must not stay
    // stored.
    ASSERT_FALSE(page->remenberPasswordButton()->isChecked());

    page->accountTextField()->setText(user);
    page->passwordTextField()->setText(QStringLiteral("not the password"));
    page->loginButton()->click();
    // The button is enabled again when the try has ended. The longer deadline leaves room for the
    // server calls.
    ASSERT_TRUE(QBTest::waitUntil([&] { return page->loginButton()->isEnabled(); }, kCallDeadline));
    EXPECT_FALSE(page->errorView()->isHidden());
    EXPECT_FALSE(page->errorView()->errorDescriptionTextField()->text().isEmpty());
    // The wrong password must leave no trace in any place: no account, no database row, no keyring
    // entry and no current user.
    EXPECT_EQ(accounts->accountWithEmail(user), nullptr);
    EXPECT_TRUE(home->installation.rows().isEmpty());
    EXPECT_FALSE(home->storedPassword(user).has_value());
    EXPECT_FALSE(home->users.currentAccount());
    EXPECT_EQ(launches, 0);

    // Only the password is typed again, so the address has to have survived the failed try.
    page->passwordTextField()->setText(password);
    page->loginButton()->click();
    ASSERT_TRUE(QBTest::waitUntil([&] { return launches == 1; }, kCallDeadline))
        << page->errorView()->errorDescriptionTextField()->text().toStdString();
    ASSERT_TRUE(home->users.currentAccount());
    EXPECT_EQ(home->users.currentAccount()->email(), user);
    ASSERT_EQ(home->installation.rows().size(), 1);
    // Remember was off: the chain stored the password, the page took it away again.
    EXPECT_FALSE(home->storedPassword(user).has_value());
    // Asks a manager made just for this check, so the answer does not come from an account object
    // the sign-in is still holding.
    EXPECT_TRUE(home->installation.manager()->accountWithEmail(user)->password().isEmpty());
}

TEST_F(QBLoginStackTest, AKeyringThatKeepsNothingStillSignsInWithThePasswordInMemory) {
    struct Case {
        const char* name;
        bool refusing;  // else: no keyring at all
    };
    const Case cases[] = {{"no keyring", false}, {"keyring locked or refusing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass gets its own installation, named with 0 or 1 at the end, so rows of the first
        // cannot satisfy the checks of the second. The account manager and the launch counter are
        // renewed with it.
        home = std::make_unique<QBLoginTestInstallation>(QStringLiteral("login-stack-keyring-") +
                                                         QString::number(c.refusing));
        accounts = home->installation.manager();
        launches = 0;
        const QString user = QStringLiteral("carol@own.example");
        const QString password = QStringLiteral("Carol-Keyring-Less-4d1");
        ASSERT_NO_FATAL_FAILURE(buildContainer(user, password));
        // Exactly one of the two failures is on in each pass: the keyring is unavailable when
        // refusing is false, and refuses when it is true.
        home->installation.store->setUnavailable(!c.refusing);
        home->installation.store->setRefusing(c.refusing);
        QBLoginViewController* page = container->loginViewController();
        // The box starts unticked, so this asks to remember the password just where the keyring
        // refuses it. The other pass leaves the box alone.
        if (c.refusing) {
            page->remenberPasswordButton()->click();
        }

        // Typed in mixed case on purpose: the account must come out under the lower-case address
        // the server knows.
        page->accountTextField()->setText(QStringLiteral("Carol@Own.Example"));
        page->passwordTextField()->setText(password);
        page->loginButton()->click();
        ASSERT_TRUE(QBTest::waitUntil([&] { return launches == 1; }, kCallDeadline))
            << page->errorView()->errorDescriptionTextField()->text().toStdString();
        const auto current = home->users.currentAccount();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->email(), user);
        // The signed-in account keeps the password in memory, though the checks below find it
        // neither in the keyring nor in the database.
        EXPECT_EQ(current->password(), password);
        ASSERT_EQ(home->installation.rows().size(), 1);
        EXPECT_FALSE(home->installation.store->peek(user).has_value());
        // Searches the raw bytes of the database file, so the password would be found in whichever
        // column it had been written to.
        EXPECT_FALSE(QBAccountTestDatabase::fileBytes(home->installation.database.path)
                         .contains(password.toUtf8()));
        // The main window took the login window's place; the notice comes over it.
        ASSERT_TRUE(mainWindow);
        EXPECT_TRUE(container->view()->window()->isHidden());
        ASSERT_TRUE(ZRHudAlert::shared().messageField());
        EXPECT_EQ(ZRHudAlert::shared().messageField()->text(),
                  QBLocalized(QBLoginViewController::kPasswordNotRememberedKey));
        // The alert is shared by the whole process. Left open, it could satisfy the next pass's
        // check without a new notice.
        ZRHudAlert::dismisWindow();
        // The same order as in TearDown, done here because the next pass calls buildContainer()
        // again. The deployment must be restored first, or that call would save this pass's
        // deployment as the one to return to.
        container.reset();
        mainWindow.reset();
        pool.reset();
        QBDeployment::setShared(*savedDeployment);
        savedDeployment.reset();
        dovecot.reset();
    }
}
