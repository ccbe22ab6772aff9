/*
 * Checks the application's folders and what the file manager does with names and paths: writing to
 * the temp folder, cleaning names, picking icons and building file addresses. The tests share one
 * sharedManager and the real folders under the test home, so files outlive a test, and a test that
 * relies on something being absent deletes it first. Two name filters are covered: safeFileName
 * reduces a name to its last part, while visibleFileName keeps the folders and drops only
 * characters that disguise the text.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "foundation/QBDevice.h"
#include "foundation/QBFileManager.h"
#include "foundation/QBPathHelper.h"

namespace {

TEST(QBPathHelperTest, FoldersLieUnderTheTestHomeAndExist) {
    const QString home = QDir::homePath();
    EXPECT_TRUE(QBPathHelper::documentDir().startsWith(home));
    EXPECT_TRUE(QBPathHelper::documentDir().endsWith(QStringLiteral("/Quillbox")));
    EXPECT_TRUE(QFileInfo(QBPathHelper::documentDir()).isDir());
    EXPECT_TRUE(QBPathHelper::cacheDir().endsWith(QStringLiteral("/com.72.quillbox")));
    EXPECT_TRUE(QFileInfo(QBPathHelper::cacheDir()).isDir());
    // Only the path is checked here, since the temp folder need not exist before the first write.
    EXPECT_EQ(QBPathHelper::tempDir(), QBPathHelper::documentDir() + QStringLiteral("/temp"));
    EXPECT_FALSE(QBPathHelper::downloadDir().isEmpty());
}

TEST(QBFileManagerTest, TempFolderAppearsWithTheFirstWriteAndFilesAreReplaced) {
    QBFileManager& files = QBFileManager::sharedManager();
    // Clears what earlier tests or runs left; with the folder still there, the path below would
    // not be null.
    QDir(QBPathHelper::tempDir()).removeRecursively();
    EXPECT_TRUE(files.fetchTempFolderPath().isNull());

    QBError error;
    ASSERT_TRUE(files.writeFileToTempFolderWithFileName(QStringLiteral("PreviewImage.png"),
                                                        QByteArray("first"), &error));
    ASSERT_TRUE(files.writeFileToTempFolderWithFileName(QStringLiteral("PreviewImage.png"),
                                                        QByteArray("second"), &error));
    EXPECT_EQ(files.fetchTempFolderPath(), QBPathHelper::tempDir());
    QFile written(files.fetchTempFolderPath() + QStringLiteral("/PreviewImage.png"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Exactly the second content: the second write neither appends nor goes to another name.
    EXPECT_EQ(written.readAll(), QByteArray("second"));
}

TEST(QBFileManagerTest, BlankNamesAndMissingDataWriteNothing) {
    QBFileManager& files = QBFileManager::sharedManager();
    // Null, empty and blank names are refused alike, with the same text and code.
    for (const QString& name : {QString(), QStringLiteral(""), QStringLiteral("   ")}) {
        QBError error;
        EXPECT_FALSE(files.writeFileToTempFolderWithFileName(name, QByteArray("x"), &error));
        EXPECT_EQ(error.text(), QStringLiteral("File name or data must be nonnull"));
        EXPECT_EQ(error.code(), -1);
    }
    QBError error;
    // A default-constructed QByteArray is null, which counts as missing data even though the name
    // is valid.
    EXPECT_FALSE(files.writeFileToTempFolderWithFileName(QStringLiteral("a.txt"), QByteArray(), &error));
    EXPECT_EQ(error.text(), QStringLiteral("File name or data must be nonnull"));
    // The error argument is optional; the refusal still shows in the return value.
    EXPECT_FALSE(files.writeFileToTempFolderWithFileName(QStringLiteral("a.txt"), QByteArray()));
}

TEST(QBFileManagerTest, NamesThatLeaveTheFolderKeepOnlyTheirBaseName) {
    QBFileManager& files = QBFileManager::sharedManager();
    // The temp folder is documentDir()/temp, so this is just where "../escaped.txt" would land if
    // it were followed.
    const QString outside = QDir(QBPathHelper::documentDir()).filePath(QStringLiteral("escaped.txt"));
    // A leftover from an earlier run would make the check for its absence fail.
    QFile::remove(outside);
    ASSERT_TRUE(files.writeFileToTempFolderWithFileName(QStringLiteral("../escaped.txt"),
                                                        QByteArray("x")));
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(QBPathHelper::tempDir() + QStringLiteral("/escaped.txt")));
    QBError error;
    // Nothing remains of ".." once the folder part is gone, so the write is refused instead of
    // using a shortened name.
    EXPECT_FALSE(files.writeFileToTempFolderWithFileName(QStringLiteral(".."), QByteArray("x"), &error));
    EXPECT_FALSE(error.isNull());
}

// Both strings are UTF-8 and are compared as whole QStrings; an empty expected value means that
// nothing usable is left of the name.
struct SafeNameCase {
    const char* input;
    const char* expected;
};

// A subdivision flag (black flag, tags "gbsct", cancel tag) and a family joined by ZWJs.
constexpr const char* kScotland =
    "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F.png";
constexpr const char* kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467 family.png";

// Both kinds of slash separate folders, and only the part after the last one stays: "a\\b.txt"
// gives "b.txt" and "dir/" gives nothing. Control characters vanish without a space in their
// place, and outer white space is trimmed. Joiners and tags depend on their neighbours: a joiner
// at the edge of "x" goes but stays inside the family, and tags stay after the black flag but go
// after "a.pdf".
TEST(QBFileManagerTest, SafeFileNames) {
    const SafeNameCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a/b", "b"},
        {"a\\b.txt", "b.txt"},
        {"..", ""},
        {".", ""},
        {"dir/", ""},
        {"bad\nname\t.txt", "badname.txt"},
        {" spaced .doc ", "spaced .doc"},
        {"..hidden", "..hidden"},
        // Characters that hide or disguise what the name says.
        {"invoice\u202Efdp.desktop", "invoicefdp.desktop"},
        {"\u2066x\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202D.txt", "x.txt"},
        {"\u0085\u0090name\u009F", "name"},
        {"a\u200Bb\u2060c\uFEFFd\u00ADe", "abcde"},
        {"line\u2028break\u2029", "linebreak"},
        {"a.pdf\U000E0041\U000E0042", "a.pdf"},
        // Nothing visible left.
        {"\u200B\u200C", ""},
        {"\u200D\u2060\uFEFF", ""},
        {"\u0301\uFE0F", ""},
        {"\u00A0\u3000 ", ""},
        {"x/\u200B", ""},
        // Joiners between visible characters and flag tags shape the text and stay.
        {"\u200Dx\u200D", "x"},
        {"a\u200D\u200Db", "a\u200Db"},
        {kFamily, kFamily},
        {"مى\u200Cخواهم.txt", "مى\u200Cخواهم.txt"},
        {kScotland, kScotland},
        {"❤️ 报告.pdf", "❤️ 报告.pdf"},
    };
    for (const SafeNameCase& c : cases) {
        EXPECT_EQ(QBFileManager::safeFileName(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
    }
}

TEST(QBFileManagerTest, SafeFileNamesDropLoneSurrogates) {
    // Built from QChar because UTF-8 text cannot carry half a surrogate pair. The "b" keeps 0xD800
    // and 0xDC00 apart, so they do not form a valid character together.
    const QString name = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) +
                         QStringLiteral(".txt");
    const QString safe = QBFileManager::safeFileName(name);
    EXPECT_EQ(safe, QStringLiteral("ab.txt"));
    EXPECT_TRUE(safe.isValidUtf16());
    EXPECT_TRUE(QBFileManager::safeFileName(QString(QChar(0xDFFF))).isEmpty());
}

// The ending is compared as plain text, without needing a dot: "mydoc" gets the document icon.
// Case counts, so "report.DOCX" is unknown, and so is "photo.jpeg", although "photo.jpg" is a
// picture.
TEST(QBFileManagerTest, TypeIconsByCaseSensitiveEnding) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.docx", "FileDoc"},     {"report.DOCX", "FileUnknown"}, {"photo.jpeg", "FileUnknown"},
        {"photo.jpg", "FilePic"},  {"notes.txt", "FileTxt"},       {"sheet.xlsx", "FileXls"},
        {"deck.pptx", "FilePpt"},  {"mydoc", "FileDoc"},           {"a.mp3", "FileAudio"},
        {"logo.ai", "FileAi"},     {"archive.rar", "FileRar"},     {"mail.eml", "FileEml"},
        {"", "FileUnknown"},
    };
    for (const auto& [name, icon] : cases) {
        EXPECT_EQ(QBFileManager::sharedManager().fetchFilePlaceHolderImageWithFileName(
                      QString::fromUtf8(name)),
                  QString::fromUtf8(icon))
            << name;
    }
}

TEST(QBFileManagerTest, FileUrlsArePrefixedOnceAndEncoded) {
    QBFileManager& files = QBFileManager::sharedManager();
    // An address that already has the prefix comes back unchanged, so converting twice does no
    // harm.
    EXPECT_EQ(files.convertFileOpenPathIfNeed(QStringLiteral("file:///tmp/a")),
              QStringLiteral("file:///tmp/a"));
    EXPECT_EQ(files.convertFileOpenPathIfNeed(QStringLiteral("/tmp/a")), QStringLiteral("file:///tmp/a"));
    // Slashes stay, so the result is still a path; a bare # would start a fragment once the path
    // is used in an address.
    EXPECT_EQ(files.pathEncoding(QStringLiteral("/tmp/my file#1.txt")),
              QStringLiteral("/tmp/my%20file%231.txt"));
    EXPECT_TRUE(files.fileExistAtPath(QBPathHelper::documentDir()));
    EXPECT_FALSE(files.fileExistAtPath(QStringLiteral("/no/such/path")));
    EXPECT_FALSE(files.fileExistAtPath(QString()));
}

TEST(QBDeviceTest, DescribesThisMachine) {
    // Name and version differ between machines, so only their presence can be checked.
    EXPECT_FALSE(QBDevice::currentDevice().name().isEmpty());
    EXPECT_FALSE(QBDevice::currentDevice().systemVersion().isEmpty());
}

}  // namespace

// For text that is shown, not used to create a file: "../../etc/passwd" stays whole, where
// safeFileName would leave "passwd". Markup such as <b> passes unchanged, so this function does no
// escaping for rich text.
TEST(QBFileManagerTest, VisibleFileNamesKeepFoldersAndDropDisguises) {
    const SafeNameCase cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "../../etc/passwd"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"a\u200Bb.txt", "ab.txt"},
        {"<b>bold</b>", "<b>bold</b>"},
        {"\u202E\u200B", ""},
    };
    for (const SafeNameCase& c : cases) {
        EXPECT_EQ(QBFileManager::visibleFileName(QString::fromUtf8(c.input)),
                  QString::fromUtf8(c.expected))
            << c.input;
    }
}
