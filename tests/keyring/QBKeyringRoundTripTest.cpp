// The credential store and the Account table against a real Secret Service. Run by
// run-with-keyring.sh, which provides a private, unlocked GNOME Keyring on a private bus.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "accounts/AccountTestDatabase.h"
#include "foundation/QBRUKM.h"
#include "keyring/KeyringTestSupport.h"
#include "storage/QBAccountTable.h"
#include "storage/QBCredentialStore.h"
#include "storage/QBResultSet.h"

namespace {

using QBKeyringSupport::filesContaining;

// Takes each secret through write, read, replace and delete, comparing the store's answers with a
// separate lookup on the way.
TEST(QBKeyringTest, SecretsRoundTripThroughTheSecretService) {
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    QBCredentialStore store;
    struct Case {
        const char* name;
        QString key;
        QString secret;
    };
    // The long secret has 2003 characters and finishes with "end", so a value cut short anywhere
    // would not compare equal.
    const Case cases[] = {
        {"plain", QStringLiteral("plain@example.com"), QStringLiteral("s3cret")},
        {"non-ASCII", QStringLiteral("张三@example.cn"),
         QStringLiteral("密码 with spaces & \"quotes\"")},
        {"long", QStringLiteral("long@example.com"), QString(2000, u'x') + QStringLiteral("end")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBError error;
        ASSERT_TRUE(store.writePassword(QBCredentialStore::kServiceName, c.key, c.secret, &error))
            << error.description().toStdString();
        EXPECT_EQ(store.readPassword(QBCredentialStore::kServiceName, c.key, &error), c.secret);
        // Agreement between the store's own read and this lookup shows that the entry really is in
        // the Secret Service under this key.
        EXPECT_EQ(QBKeyringSupport::lookUpWithSecretTool(c.key), c.secret);

        // Replacing keeps one entry with the new secret.
        const QString changed = c.secret + QStringLiteral("-2");
        // Writing to an existing key overwrites it; no delete is needed first.
        ASSERT_TRUE(store.writePassword(QBCredentialStore::kServiceName, c.key, changed));
        EXPECT_EQ(store.readPassword(QBCredentialStore::kServiceName, c.key), changed);

        ASSERT_TRUE(store.deletePassword(QBCredentialStore::kServiceName, c.key, &error));
        // Cleared so that the code checked next can only come from the failing read.
        error = {};
        EXPECT_FALSE(store.readPassword(QBCredentialStore::kServiceName, c.key, &error));
        // A missing entry has its own code, so callers can tell it from a keyring that failed to
        // answer.
        EXPECT_EQ(error.code(), QBCredentialStore::kEntryNotFound);
        EXPECT_FALSE(QBKeyringSupport::lookUpWithSecretTool(c.key));
        // Removing what is not there is not an error.
        EXPECT_TRUE(store.deletePassword(QBCredentialStore::kServiceName, c.key));
    }
}

// Three entries share either a key or a service name. Each must keep its own secret, so an entry
// is identified by both together.
TEST(QBKeyringTest, KeysAndServicesAreSeparateEntries) {
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    QBCredentialStore store;
    ASSERT_TRUE(store.writePassword(QBCredentialStore::kServiceName, QStringLiteral("a@x.com"),
                                    QStringLiteral("A")));
    ASSERT_TRUE(store.writePassword(QBCredentialStore::kServiceName, QStringLiteral("b@x.com"),
                                    QStringLiteral("B")));
    // Same key as the first entry under another service; it must not overwrite "A".
    ASSERT_TRUE(store.writePassword(QStringLiteral("Other"), QStringLiteral("a@x.com"),
                                    QStringLiteral("O")));
    EXPECT_EQ(store.readPassword(QBCredentialStore::kServiceName, QStringLiteral("a@x.com")),
              QStringLiteral("A"));
    EXPECT_EQ(store.readPassword(QBCredentialStore::kServiceName, QStringLiteral("b@x.com")),
              QStringLiteral("B"));
    EXPECT_EQ(store.readPassword(QStringLiteral("Other"), QStringLiteral("a@x.com")),
              QStringLiteral("O"));
    // Removes all three entries so that later tests start without them.
    for (const auto& [service, key] :
         {std::pair{QBCredentialStore::kServiceName, QStringLiteral("a@x.com")},
          std::pair{QBCredentialStore::kServiceName, QStringLiteral("b@x.com")},
          std::pair{QStringLiteral("Other"), QStringLiteral("a@x.com")}}) {
        EXPECT_TRUE(store.deletePassword(service, key));
    }
}

// Follows one password from insertModel to deleteById and searches the files on disk for it in
// between.
TEST(QBKeyringTest, MailPasswordRoundTripsAndIsNowhereInTheDatabaseFile) {
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    const QString password = QStringLiteral("Keyring-Only-Secret-4b1d");
    const auto database = QBAccountTestDatabase::open(QStringLiteral("keyring-account"));
    ASSERT_TRUE(database.queue);
    QBAccountTable table(database.queue, QBCredentialStore::shared());

    QBAccount account;
    account.setEmail(QStringLiteral("  Wang.Wu@Example.COM"));
    account.setPassword(password);
    account.setDisplayName(QStringLiteral("王五"));
    QBError error;
    ASSERT_TRUE(table.insertModel(account, &error)) << error.description().toStdString();
    // insertModel puts the new row's id into the account; deleteById below depends on it.
    ASSERT_GT(account.accountId(), 0);
    // Kept in the Secret Service under the normalised address.
    EXPECT_EQ(QBKeyringSupport::lookUpWithSecretTool(QStringLiteral("wang.wu@example.com")),
              password);

    // A new accessor, as at the next start, reads it back from the keyring.
    QBAccountTable reader(database.queue, QBCredentialStore::shared());
    // The display name comes from the row and the password from the keyring; the returned account
    // has both.
    const auto read = reader.getAccountByEmail(QStringLiteral("wang.wu@example.com"), &error);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password(), password);
    EXPECT_EQ(read->displayName(), QStringLiteral("王五"));

    const QByteArray bytes = QBAccountTestDatabase::fileBytes(database.path);
    // Finding the address first proves that these bytes hold the row, which gives the missing
    // password its meaning.
    ASSERT_TRUE(bytes.contains("wang.wu@example.com"));
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    // No plain-text copy anywhere: not in the program's home (settings files), not in the
    // keyring's files (it stores secrets enciphered).
    EXPECT_EQ(filesContaining(QDir::homePath(), password.toUtf8()), QStringList());
    // Searches the database's whole folder, so files SQLite keeps beside the database are covered
    // too.
    EXPECT_EQ(filesContaining(QFileInfo(database.path).path(), password.toUtf8()), QStringList());
    const QString keyringDir = qEnvironmentVariable("QB_TEST_KEYRING_DIR");
    // An empty path would make QDir look at the current directory, and the search would pass in
    // the wrong place.
    ASSERT_FALSE(keyringDir.isEmpty());
    // The keyring must have written something, or finding no password there would say nothing.
    EXPECT_FALSE(QDir(keyringDir).isEmpty());
    EXPECT_EQ(filesContaining(keyringDir, password.toUtf8()), QStringList());

    // Deleting the row takes the keyring entry with it, as the lookup afterwards shows.
    EXPECT_TRUE(table.deleteById(account.accountId()));
    EXPECT_FALSE(QBKeyringSupport::lookUpWithSecretTool(QStringLiteral("wang.wu@example.com")));
}

// Reading an account whose password column is still filled deciphers it, stores it in the keyring
// and empties the column.
TEST(QBKeyringTest, AnEarlierEncipheredPasswordMovesIntoTheKeyring) {
    ASSERT_NO_FATAL_FAILURE(QBKeyringSupport::waitForSecretService());
    // "abc" enciphered with this key (openssl enc -aes-256-cbc, zero IV, base64).
    ASSERT_TRUE(
        QBRUKM::setStoredPasswordKey(QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv")));
    const auto database = QBAccountTestDatabase::open(QStringLiteral("keyring-legacy"));
    qint64 id = 0;
    // Plain SQL is used because insertModel would put the password into the keyring instead of the
    // column.
    database.queue->inDatabase([&](QBDatabase& db) {
        ASSERT_TRUE(db.executeUpdate(
            QStringLiteral("INSERT INTO Account (email, password) VALUES (?,?)"),
            {QStringLiteral("legacy@example.com"), QStringLiteral("hy1q80TVpLp0X4wi5Fzwrw==")}));
        id = db.lastInsertRowId();
    });
    QBAccountTable table(database.queue, QBCredentialStore::shared());
    // This read does the move; nothing else touches the account before the keyring is checked.
    const auto read = table.getModelById(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password(), QStringLiteral("abc"));
    EXPECT_EQ(QBKeyringSupport::lookUpWithSecretTool(QStringLiteral("legacy@example.com")),
              QStringLiteral("abc"));
    // Stays false when the query finds no row, so a lost account fails the check just like a
    // column that is still filled.
    bool cleared = false;
    database.queue->inDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(
            QStringLiteral("SELECT password FROM Account WHERE accountId = ?"), {id});
        // The column must be SQL NULL; an empty string would not pass.
        cleared = rows.next() && rows.columnIsNull(QStringLiteral("password"));
    });
    EXPECT_TRUE(cleared);
    // Without the key, the next start still has the password, from the keyring.
    QBRUKM::setStoredPasswordKey({});
    // The column is NULL by now, so this password can only come from the keyring.
    EXPECT_EQ(table.getModelById(id)->password(), QStringLiteral("abc"));
    EXPECT_TRUE(table.deleteById(id));
}

}  // namespace
