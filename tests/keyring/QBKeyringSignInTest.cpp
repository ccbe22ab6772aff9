// Signing in on a desktop whose keyring keeps nothing: none runs on the session bus, or it is
// locked and its unlock prompt is refused. Run by run-with-keyring.sh --absent or --locked (see
// CMakeLists.txt), which says which through QB_TEST_KEYRING.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFileInfo>

#include <atomic>

#include "accounts/AccountTestDatabase.h"
#include "accounts/QBAccountManager.h"
#include "accounts/QBUserManager.h"
#include "model/accounts/QBAccount.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBUserDefaults.h"
#include "keyring/KeyringTestSupport.h"
#include "storage/QBAccountTable.h"
#include "storage/QBCredentialStore.h"
#include "ui/kit/QBTextField.h"
#include "ui/shell/QBLoginViewController.h"
#include "ui/shell/QBSecureTextField.h"

namespace {

const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");

// Locks the keyring's default collection through the Secret Service, as a screen lock does.
// Writing and removing an entry first makes sure the collection exists.
void lockTheKeyring(QBCredentialStore& store) {
    const QString probe = QStringLiteral("lock-probe@example.com");
    QBError error;
    ASSERT_TRUE(store.writePassword(QBCredentialStore::serviceName(), probe,
                                    QStringLiteral("probe"), &error))
        << error.description().toStdString();
    ASSERT_TRUE(store.deletePassword(QBCredentialStore::serviceName(), probe, &error));
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface service(QBCredentialStore::kSecretServiceName, kSecretsPath,
                           QStringLiteral("org.freedesktop.Secret.Service"), bus);
    const QDBusReply<QDBusObjectPath> alias =
        service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_TRUE(alias.isValid()) << alias.error().message().toStdString();
    ASSERT_NE(alias.value().path(), QStringLiteral("/"));
    const QDBusMessage locked = service.call(
        QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    ASSERT_NE(locked.type(), QDBusMessage::ErrorMessage) << locked.errorMessage().toStdString();
    QDBusInterface collection(QBCredentialStore::kSecretServiceName, alias.value().path(),
                              QStringLiteral("org.freedesktop.Secret.Collection"), bus);
    ASSERT_TRUE(collection.property("Locked").toBool());
}

TEST(QBKeyringSignInTest, TheSignInHoldsThePasswordInMemoryOnlyAndSaysSoOnce) {
    const QString mode = qEnvironmentVariable("QB_TEST_KEYRING");
    if (mode != QStringLiteral("locked") && mode != QStringLiteral("absent")) {
        GTEST_SKIP() << "run by run-with-keyring.sh --locked or --absent";
    }
    const bool locked = mode == QStringLiteral("locked");
    auto store = std::make_shared<QBCredentialStore>();
    // An unlock prompt that hung would fail this case, not stall the run.
    store->setDeadline(std::chrono::seconds(20));
    if (locked) {
        ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
        ASSERT_NO_FATAL_FAILURE(lockTheKeyring(*store));
    } else {
        EXPECT_FALSE(QBCredentialStore::isSecretServiceAvailable());
    }
    // A keyring that runs, locked or not, is offered for remembering; none at all is not.
    EXPECT_EQ(store->canRememberPasswords(), locked);

    const QString address = QStringLiteral("dana@example.com");
    const QString password = QStringLiteral("Dana-Never-Kept-3f8a");
    const auto database = QBAccountTestDatabase::open(QStringLiteral("keyring-sign-in-") + mode);
    auto table = std::make_shared<QBAccountTable>(database.queue, store);
    // The chain stores the verified account: its row is written, the keyring keeps nothing.
    {
        QBAccountManager chainAccounts(table, nullptr);
        auto account = std::make_shared<QBAccount>();
        account->setEmail(address);
        account->setPassword(password);
        account->setStatus(QBAccount::kStatusVerified);
        QBError error;
        QBError secretError;
        ASSERT_TRUE(chainAccounts.insertAccount(account, &error, &secretError))
            << error.description().toStdString();
        EXPECT_EQ(secretError.domain(), QBCredentialStore::kErrorDomain);
    }

    QBUserManager users;
    QBLoginViewController::Dependencies deps;
    deps.defaults = std::make_shared<QBUserDefaults>(
        QDir(QBTest::makeTempDir(QStringLiteral("keyring-sign-in-defaults")))
            .filePath(QStringLiteral("defaults.ini")));
    deps.accounts = [table] { return QBAccountManager(table, nullptr).getAllAccounts(); };
    deps.userManager = &users;
    deps.credentials = store;
    deps.passwordNoticeGiven = std::make_shared<std::atomic_bool>(false);
    QBLoginViewController page(deps);
    int logins = 0;
    page.setLoginBlock([&](const QString&, const QString&) { ++logins; });
    page.view()->resize(320, 460);
    EXPECT_EQ(page.remenberPasswordButton()->isEnabled(), locked);
    if (locked) {
        page.remenberPasswordButton()->click();
    }
    page.accountTextField()->setText(QStringLiteral("Dana@Example.COM"));
    page.passwordTextField()->setText(password);
    page.clickLogin();
    ASSERT_EQ(logins, 1);
    page.loginSuccess();

    const auto current = users.currentAccount();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->email(), address);
    EXPECT_EQ(current->password(), password);
    EXPECT_EQ(page.takePasswordNotRememberedNotice(),
              QBLocalized(QBLoginViewController::kPasswordNotRememberedKey));
    EXPECT_TRUE(page.takePasswordNotRememberedNotice().isEmpty());

    // The next start has no password for it, and none is anywhere in the clear.
    const auto later = QBAccountManager(table, nullptr).accountWithEmail(address);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->password().isNull());
    EXPECT_EQ(QBKeyringSupport::filesContaining(QDir::homePath(), password.toUtf8()),
              QStringList());
    EXPECT_EQ(QBKeyringSupport::filesContaining(QFileInfo(database.path).path(), password.toUtf8()),
              QStringList());
    if (locked) {
        EXPECT_EQ(QBKeyringSupport::filesContaining(qEnvironmentVariable("QB_TEST_KEYRING_DIR"),
                                                    password.toUtf8()),
                  QStringList());
    }
}

}  // namespace
