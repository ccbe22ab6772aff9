/*
 * Exercises a credential store kept in a JSON file, working on real files in temporary folders.
 * Values go in and out by service and account, and the tests check the outcome three ways: through
 * the return value and QBError, through the permission bits on disk, and through the raw bytes
 * left behind. Beyond the ordinary write, read and remove cycle, they cover a file with loose
 * permissions, one with damaged content and a symbolic link standing at the path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include "accounts/CredentialTestSupport.h"
#include "storage/QBCredentialFile.h"
#include "storage/QBCredentialStore.h"
#include "support/QBTestSupport.h"

namespace {

const QString kService = QBCredentialStore::kServiceName;

// Sets the process umask for one scope.
class UmaskScope {
public:
    // umask() returns the mask it replaces, which is what the destructor puts back. The mask
    // belongs to the whole process, so without that step later tests would create files under mask
    // 0.
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

TEST(QBCredentialFileTest, SecretsAreKeptInAFileOnlyTheUserCanRead) {
    // Even with a umask that takes nothing away, the file is private.
    UmaskScope noMask(0);
    const QString folder = QBTest::makeTempDir(QStringLiteral("credential-file"));
    const QString path = QDir(folder).filePath(QStringLiteral("secrets.json"));
    QBCredentialFile file(path);
    EXPECT_FALSE(file.exists());
    QBError error;
    // With no file yet, a read reports a missing entry and not a general failure, so callers can
    // tell "nothing stored" from "could not look".
    EXPECT_FALSE(file.read(kService, QStringLiteral("a"), &error));
    EXPECT_EQ(error.code(), QBCredentialStore::kEntryNotFound);

    ASSERT_TRUE(file.write(kService, QStringLiteral("a"), QStringLiteral("密码 A \"1\""), &error))
        << error.description().toStdString();
    EXPECT_EQ(QBCredentialTest::fileMode(path), 0600);
    ASSERT_TRUE(file.write(kService, QStringLiteral("b"), QStringLiteral("B")));
    // Account "a" now exists under two services. The next write replaces only the kService value
    // with "A2", and "O" must survive it, which shows that entries are keyed by service and
    // account together.
    ASSERT_TRUE(file.write(QStringLiteral("Other"), QStringLiteral("a"), QStringLiteral("O")));
    ASSERT_TRUE(file.write(kService, QStringLiteral("a"), QStringLiteral("A2")));
    // Checked again because a rewrite may put a new file at the path, with permissions of its own.
    EXPECT_EQ(QBCredentialTest::fileMode(path), 0600);
    // Nothing is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"secrets.json"});

    // Another instance, as after a restart.
    const QBCredentialFile reopened(path);
    EXPECT_EQ(reopened.read(kService, QStringLiteral("a")), QStringLiteral("A2"));
    EXPECT_EQ(reopened.read(kService, QStringLiteral("b")), QStringLiteral("B"));
    EXPECT_EQ(reopened.read(QStringLiteral("Other"), QStringLiteral("a")), QStringLiteral("O"));

    EXPECT_TRUE(reopened.remove(kService, QStringLiteral("a")));
    // Removing an entry that does not exist counts as success; the last line of this test expects
    // the same when the whole file is gone.
    EXPECT_TRUE(reopened.remove(kService, QStringLiteral("missing")));
    EXPECT_FALSE(reopened.read(kService, QStringLiteral("a")));
    EXPECT_TRUE(reopened.remove(kService, QStringLiteral("b")));
    EXPECT_TRUE(file.exists());
    // The last secret takes the file with it.
    EXPECT_TRUE(reopened.remove(QStringLiteral("Other"), QStringLiteral("a")));
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(file.remove(kService, QStringLiteral("a")));
}

TEST(QBCredentialFileTest, AFileOthersCouldReadIsMadePrivate) {
    const QString path = QDir(QBTest::makeTempDir(QStringLiteral("credential-file-mode")))
                             .filePath(QStringLiteral("secrets.json"));
    QBCredentialFile file(path);
    ASSERT_TRUE(file.write(kService, QStringLiteral("a"), QStringLiteral("A")));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_EQ(file.read(kService, QStringLiteral("a")), QStringLiteral("A"));
    // Only a read ran since the chmod to 0644, so the read itself has to tighten the mode to 0600.
    EXPECT_EQ(QBCredentialTest::fileMode(path), 0600);
}

TEST(QBCredentialFileTest, AnUnreadableFileIsKeptAsideNeverOverwritten) {
    const QString path = QDir(QBTest::makeTempDir(QStringLiteral("credential-file-bad")))
                             .filePath(QStringLiteral("secrets.json"));
    // The JSON breaks off inside the string value, so it cannot be parsed.
    const QByteArray damaged = QByteArrayLiteral("{\"Quillbox\": {\"a\": \"A");
    {
        // The inner scope closes the QFile, which flushes the bytes to disk before the credential
        // file reads them.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
    }
    QBCredentialFile file(path);
    QBError error;
    EXPECT_FALSE(file.read(kService, QStringLiteral("a"), &error));
    EXPECT_EQ(error.code(), QBCredentialStore::kFailed);

    // Writing still works after the failed read: a fresh file takes the path, and the damaged
    // bytes move to the same path with kUnreadableSuffix added.
    ASSERT_TRUE(file.write(kService, QStringLiteral("b"), QStringLiteral("B")));
    EXPECT_EQ(file.read(kService, QStringLiteral("b")), QStringLiteral("B"));
    QFile aside(path + QBCredentialFile::kUnreadableSuffix);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
}

TEST(QBCredentialFileTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    const QString folder = QBTest::makeTempDir(QStringLiteral("credential-file-link"));
    const QString target = QDir(folder).filePath(QStringLiteral("elsewhere.json"));
    {
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // This content is well-formed JSON, so the failed read below comes from the link and not
        // from a parse error.
        out.write(R"({"Quillbox": {"a": "planted"}})");
    }
    const QString path = QDir(folder).filePath(QStringLiteral("secrets.json"));
    ASSERT_TRUE(QFile::link(target, path));
    QBCredentialFile file(path);
    QBError error;
    EXPECT_FALSE(file.read(kService, QStringLiteral("a"), &error));
    EXPECT_EQ(error.code(), QBCredentialStore::kFailed);
    // The write has to fail as well. The target is then read directly to show that the new secret
    // did not pass through the link.
    EXPECT_FALSE(file.write(kService, QStringLiteral("a"), QStringLiteral("mine")));
    QFile planted(target);
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_FALSE(planted.readAll().contains("mine"));
}

}  // namespace
