// The start-up wiring as the program runs it: the deployment file in the user's configuration
// folder, read and installed by QBContactsSetup::setup().
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "accounts/AccountTestDatabase.h"
#include "accounts/MemoryCredentialStore.h"
#include "accounts/QBAccountDeployment.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLog.h"
#include "foundation/QBRUKM.h"
#include "storage/QBAccountTable.h"

namespace {

const QByteArray kKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");
// "abc" enciphered with kKey (openssl enc -aes-256-cbc, zero IV, base64).
const QString kAbcStored = QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw==");

TEST(QBContactsSetupTest, TheDeploymentFileInstallsTheKeyOfEarlierPasswords) {
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("quillbox"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QBDeployment::kFileName);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"storedPasswordKey": ")" + kKey + R"(", "anonymousDomain": "anon.test"})");
    }
    ASSERT_EQ(QBDeployment::defaultPath(), path);
    // What QBDeployment::shared() does on first use, in case another test used it already.
    QBDeployment::setShared(QBDeployment::fromFile(QBDeployment::defaultPath()));
    QBRUKM::setStoredPasswordKey({});

    // A row an earlier installation wrote, and no keyring to move its password to.
    const auto database = QBAccountTestDatabase::open(QStringLiteral("setup-stored-key"));
    qint64 id = 0;
    database.queue->inDatabase([&](QBDatabase& db) {
        ASSERT_TRUE(
            db.executeUpdate(QStringLiteral("INSERT INTO Account (email, password) VALUES (?,?)"),
                             {QStringLiteral("old@example.com"), kAbcStored}));
        id = db.lastInsertRowId();
    });
    auto store = std::make_shared<MemoryCredentialStore>();
    store->setUnavailable(true);
    QBAccountTable table(database.queue, store);
    EXPECT_TRUE(table.getModelById(id)->password().isNull());

    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
    sink->set_level(spdlog::level::trace);
    QBLog::addSink(sink);
    QBContactsSetup::setup();
    QBLog::removeSink(sink);

    EXPECT_TRUE(QBRUKM::hasStoredPasswordKey());
    EXPECT_EQ(QBAccountDeployment::installed().anonymousDomain, QStringLiteral("anon.test"));
    EXPECT_EQ(table.getModelById(id)->password(), QStringLiteral("abc"));
    for (const std::string& line : sink->last_formatted()) {
        EXPECT_EQ(line.find(kKey.toStdString()), std::string::npos) << line;
    }

    QBContactsSetup::setup(QBDeployment());
    EXPECT_FALSE(QBRUKM::hasStoredPasswordKey());
    QBDeployment::setShared(QBDeployment());
    QFile::remove(path);
}

}  // namespace
