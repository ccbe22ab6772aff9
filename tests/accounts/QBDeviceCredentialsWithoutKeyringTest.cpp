// The device user and mail passwords on a desktop without a Secret Service: the real credential
// store, with the session bus pointed at a socket nobody listens on.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "accounts/AccountTestDatabase.h"
#include "accounts/CredentialTestSupport.h"
#include "foundation/QBLog.h"
#include "server/QBAppSetting.h"
#include "storage/QBAccountTable.h"
#include "storage/QBCredentialStore.h"
#include "support/QBTestSupport.h"

namespace {

// The log lines of one launch.
class LogCapture {
public:
    // The ring buffer holds the latest 1000 messages and drops older ones, so lines() and count()
    // cover no more than that.
    LogCapture() : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
        // At trace level the sink itself filters nothing out.
        m_sink->set_level(spdlog::level::trace);
        QBLog::addSink(m_sink);
    }
    ~LogCapture() { QBLog::removeSink(m_sink); }
    std::vector<std::string> lines() const { return m_sink->last_formatted(); }
    // Counts matching lines, not occurrences: a line that holds the text twice adds 1.
    int count(const std::string& text) const {
        int found = 0;
        for (const std::string& line : lines()) {
            found += line.find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};

// Part of the message logged when the file fallback is used; the counts below depend on this
// wording.
const std::string kFallbackLine = "readable by this user only";

TEST(QBDeviceCredentialsWithoutKeyringTest, TheDeviceUserLastsAcrossLaunchesInAPrivateFile) {
    QBCredentialTest::useABusThatIsNotThere();
    ASSERT_FALSE(QBCredentialStore::isSecretServiceAvailable());
    const QString dataFolder = QBTest::makeTempDir(QStringLiteral("device-no-keyring"));
    auto database = QBAccountTestDatabase::open(QStringLiteral("device-no-keyring-db"));
    const QBUserInfo user = QBCredentialTest::deviceUser(
        QStringLiteral("f6"), QStringLiteral("Device-Secret-No-Keyring-5e1"));
    const QString secret = user.password();
    QString file;
    {
        LogCapture log;
        auto store = std::make_shared<QBCredentialStore>(dataFolder);
        // Kept outside the scope because the mode and existence checks below run after this store
        // is gone.
        file = store->fallbackFilePath();
        EXPECT_EQ(QFileInfo(file).path(), dataFolder);
        QBAppSetting settings(database.queue, store);
        QBError error;
        ASSERT_TRUE(settings.setUser(user, &error)) << error.description().toStdString();
        EXPECT_EQ(settings.user(), user);
        // A second write in the same run says nothing more.
        ASSERT_TRUE(store->writeDeviceSecret(QBCredentialStore::kServiceName,
                                             QStringLiteral("another"), QStringLiteral("x")));
        // Removing this extra entry also leaves the device user's secret as the last one, which
        // the file removal at the end of the test relies on.
        ASSERT_TRUE(
            store->deleteDeviceSecret(QBCredentialStore::kServiceName, QStringLiteral("another")));
        // One line for the whole run, although setUser, a further write and a delete have all gone
        // through the store.
        EXPECT_EQ(log.count(kFallbackLine), 1);
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(secret.toStdString()), std::string::npos) << line;
        }
    }
    EXPECT_EQ(QBCredentialTest::fileMode(file), 0600);
    // Searches the raw database bytes, so a copy of the secret in any table would be found.
    EXPECT_FALSE(QBAccountTestDatabase::fileBytes(database.path).contains(secret.toUtf8()));

    // The next launch: a new database queue, store and settings object find the same user.
    database.queue = QBDatabaseQueue::open(database.path);
    {
        LogCapture log;
        QBAppSetting relaunched(database.queue, std::make_shared<QBCredentialStore>(dataFolder));
        QBError error;
        EXPECT_EQ(relaunched.user(&error), user) << error.description().toStdString();
        // The new capture starts from zero, so this line was logged again by the second store. The
        // notice is therefore given once per store and not once per process, and reading alone is
        // enough to cause it.
        EXPECT_EQ(log.count(kFallbackLine), 1);
        EXPECT_EQ(QBCredentialTest::fileMode(file), 0600);

        // Forgetting the device user takes the file away.
        ASSERT_TRUE(relaunched.setUser(std::nullopt));
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST(QBDeviceCredentialsWithoutKeyringTest, MailPasswordsAreNeverKeptInAFile) {
    QBCredentialTest::useABusThatIsNotThere();
    const QString dataFolder = QBTest::makeTempDir(QStringLiteral("mail-no-keyring"));
    auto store = std::make_shared<QBCredentialStore>(dataFolder);
    EXPECT_FALSE(store->canRememberPasswords());
    const QString reason = QBCredentialStore::cannotRememberPasswordsReason();
    EXPECT_FALSE(reason.isEmpty());
    // Getting the key itself back would mean that no readable text was found for it.
    EXPECT_NE(reason, QBCredentialStore::kCannotRememberPasswordsKey);

    const auto database = QBAccountTestDatabase::open(QStringLiteral("mail-no-keyring-db"));
    QBAccountTable table(database.queue, store);
    QBAccount account;
    account.setEmail(QStringLiteral("mail@example.com"));
    account.setPassword(QStringLiteral("Mail-Secret-Never-In-A-File"));
    // The row is written; only the password is not kept, and that is reported apart.
    QBError error;
    // Kept apart from the row's error: insertModel returns true with the row stored, while this
    // one carries the reason the password was not.
    QBError secretError;
    EXPECT_TRUE(table.insertModel(account, &error, &secretError));
    EXPECT_EQ(secretError.code(), QBCredentialStore::kNoSecretService);
    // The store refuses the password when called directly too, unlike writeDeviceSecret, which
    // falls back to the file in the test above.
    EXPECT_FALSE(store->writePassword(QBCredentialStore::kServiceName,
                                      QStringLiteral("mail@example.com"), account.password()));
    EXPECT_FALSE(QFile::exists(store->fallbackFilePath()));
    // Hidden files are listed as well, so a leftover dot file would also fail the test.
    EXPECT_EQ(QDir(dataFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The row is read back by id to show that it exists. Its password must be null, which QString
    // keeps distinct from an empty string.
    EXPECT_TRUE(table.getModelById(account.accountId())->password().isNull());
}

}  // namespace
