// The device user's password in a real Secret Service, across restarts of the settings object.
// Run by run-with-keyring.sh, which provides a private, unlocked GNOME Keyring on a private bus.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include "accounts/AccountTestDatabase.h"
#include "accounts/CredentialTestSupport.h"
#include "keyring/KeyringTestSupport.h"
#include "server/QBAppSetting.h"
#include "storage/QBAppConfigTable.h"
#include "storage/QBCredentialFile.h"
#include "storage/QBCredentialStore.h"

namespace {

// Scans the rows the table hands back and returns the raw value of the first one stored under
// kUserKey. Reading the table directly shows the stored text itself, not the user QBAppSetting
// builds from it.
QString storedUserText(const std::shared_ptr<QBDatabaseQueue>& queue) {
    for (const QBAppConfigModel& row : QBAppConfigTable(queue).allModels()) {
        if (row.configKey() == QBAppSetting::kUserKey) {
            return row.configValue();
        }
    }
    // Without a user row the result is a null QString.
    return {};
}

using QBCredentialTest::deviceUser;

// Each case saves through one settings object, checks keyring and database separately, then reads
// with a second object and removes the user again.
TEST(QBDevicePasswordKeyringTest, DevicePasswordLivesInTheSecretServiceAcrossRestarts) {
    // An ASSERT inside a helper leaves just that helper. This wrapper also ends the test, so the
    // cases do not run without a keyring.
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    struct Case {
        const char* name;
        QString suffix;
        QString password;
    };
    // The second password holds "+", "&" and "=", which form encoding treats specially, besides a
    // space, quotes and non-ASCII text. It must come back unchanged.
    const Case cases[] = {
        {"plain", QStringLiteral("a1"), QStringLiteral("Device-Secret-7f3a")},
        {"form characters and Chinese", QStringLiteral("b2"), QStringLiteral("p+w&d= 密码 \"q\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto database = QBAccountTestDatabase::open(QStringLiteral("keyring-device-user"));
        const QBUserInfo user = deviceUser(c.suffix, c.password);
        {
            // The settings object ends with this block, so the checks below cannot be answered
            // from its members.
            QBAppSetting settings(database.queue, QBCredentialStore::shared());
            QBError error;
            ASSERT_TRUE(settings.setUser(user, &error)) << error.description().toStdString();
        }
        const QString key = QBAppSetting::devicePasswordKey(user.userId());
        // The lookup is given the key alone and involves neither the settings object nor its
        // store.
        EXPECT_EQ(QBKeyringSupport::lookUpWithSecretTool(key), c.password);
        // Stronger than searching for the value: even the field name "password" must be absent
        // from the stored record.
        EXPECT_FALSE(storedUserText(database.queue).contains(QStringLiteral("password")));
        // Searches the raw file as well, which would also show text outside the current row.
        EXPECT_FALSE(QBAccountTestDatabase::fileBytes(database.path).contains(c.password.toUtf8()));

        // A restart on the same database reads the password back from the keyring.
        auto reopened = QBDatabaseQueue::open(database.path);
        // A new store beside the new queue keeps anything held by the shared store out of the
        // answer.
        QBAppSetting restarted(reopened, std::make_shared<QBCredentialStore>());
        EXPECT_EQ(restarted.user(), user);

        // Clearing the user must also remove the keyring entry, which the lookup after it
        // confirms.
        ASSERT_TRUE(restarted.setUser(std::nullopt));
        EXPECT_FALSE(QBKeyringSupport::lookUpWithSecretTool(key));
    }
}

// Starts from a record whose JSON still carries the password and expects it to be moved without
// setUser being called.
TEST(QBDevicePasswordKeyringTest, AnOldUserTextGivesItsPasswordToTheKeyring) {
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    const auto database = QBAccountTestDatabase::open(QStringLiteral("keyring-device-legacy"));
    const QBUserInfo user =
        deviceUser(QStringLiteral("c3"), QStringLiteral("Legacy-Device-Secret-91"));
    // Inserted through the table, because setUser would already split the password from the
    // record.
    ASSERT_TRUE(
        QBAppConfigTable(database.queue)
            .insertModel(QBAppConfigModel(
                QBAppSetting::kUserKey,
                QString::fromUtf8(QJsonDocument(user.toJson()).toJson(QJsonDocument::Compact)))));
    {
        QBAppSetting settings(database.queue, QBCredentialStore::shared());
        // The caller sees the complete user, password included, although the stored form changes
        // underneath.
        EXPECT_EQ(settings.user(), user);
    }
    const QString key = QBAppSetting::devicePasswordKey(user.userId());
    EXPECT_EQ(QBKeyringSupport::lookUpWithSecretTool(key), user.password());
    // The row has to be rewritten, not dropped: the user id is still in it while the password is
    // gone.
    const QString rewritten = storedUserText(database.queue);
    EXPECT_TRUE(rewritten.contains(user.userId()));
    EXPECT_FALSE(rewritten.contains(user.password()));

    // A second queue on the same path now meets the rewritten record, so the password has to be
    // joined to it from the store.
    QBAppSetting restarted(QBDatabaseQueue::open(database.path), QBCredentialStore::shared());
    EXPECT_EQ(restarted.user(), user);
    ASSERT_TRUE(restarted.setUser(std::nullopt));
    EXPECT_FALSE(QBKeyringSupport::lookUpWithSecretTool(key));
}

TEST(QBDevicePasswordKeyringTest, WithASecretServiceNoFileIsWritten) {
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    // The store gets a temporary folder of its own, so a fallback file found later can only stem
    // from this test.
    const auto store =
        std::make_shared<QBCredentialStore>(QBTest::makeTempDir(QStringLiteral("keyring-no-file")));
    EXPECT_TRUE(store->canRememberPasswords());
    const auto database = QBAccountTestDatabase::open(QStringLiteral("keyring-no-file-db"));
    const QBUserInfo user = deviceUser(QStringLiteral("d4"), QStringLiteral("Keyring-Not-File-4"));
    QBAppSetting settings(database.queue, store);
    ASSERT_TRUE(settings.setUser(user));
    const QString key = QBAppSetting::devicePasswordKey(user.userId());
    EXPECT_EQ(QBKeyringSupport::lookUpWithSecretTool(key), user.password());
    // Checked while the password is still stored; after the user is cleared, a missing file would
    // prove nothing.
    EXPECT_FALSE(QFile::exists(store->fallbackFilePath()));
    ASSERT_TRUE(settings.setUser(std::nullopt));
    EXPECT_FALSE(QBKeyringSupport::lookUpWithSecretTool(key));
}

TEST(QBDevicePasswordKeyringTest, ADeviceUserKeptInTheFileMovesIntoTheKeyring) {
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    const QString dataFolder = QBTest::makeTempDir(QStringLiteral("keyring-from-file"));
    const auto database = QBAccountTestDatabase::open(QStringLiteral("keyring-from-file-db"));
    const QBUserInfo user = deviceUser(QStringLiteral("e5"), QStringLiteral("From-File-Secret-5"));
    const QString key = QBAppSetting::devicePasswordKey(user.userId());
    // What a launch without a Secret Service left: the record without its password, and the
    // password in the fallback file.
    QJsonObject text = user.toJson();
    // toJson() includes the password, so it is taken out to leave the record as a split save
    // leaves it.
    text.remove(QStringLiteral("password"));
    ASSERT_TRUE(QBAppConfigTable(database.queue)
                    .insertModel(QBAppConfigModel(
                        QBAppSetting::kUserKey,
                        QString::fromUtf8(QJsonDocument(text).toJson(QJsonDocument::Compact)))));
    // This short-lived store serves to ask for the path. The store under test gets the same folder
    // and so looks at the same file.
    const QString file = std::make_shared<QBCredentialStore>(dataFolder)->fallbackFilePath();
    // Service name and key must match those the settings object looks up, or the entry would not
    // be found.
    ASSERT_TRUE(
        QBCredentialFile(file).write(QBCredentialStore::kServiceName, key, user.password()));

    {
        QBAppSetting settings(database.queue, std::make_shared<QBCredentialStore>(dataFolder));
        EXPECT_EQ(settings.user(), user);
    }
    EXPECT_EQ(QBKeyringSupport::lookUpWithSecretTool(key), user.password());
    // The whole file has to go once its entry has moved, not just the password in it.
    EXPECT_FALSE(QFile::exists(file));

    // The next launch reads it from the keyring.
    QBAppSetting restarted(QBDatabaseQueue::open(database.path),
                           std::make_shared<QBCredentialStore>(dataFolder));
    // The file no longer exists here, which leaves the keyring as the source of the password.
    EXPECT_EQ(restarted.user(), user);
    ASSERT_TRUE(restarted.setUser(std::nullopt));
    EXPECT_FALSE(QBKeyringSupport::lookUpWithSecretTool(key));
}

}  // namespace
