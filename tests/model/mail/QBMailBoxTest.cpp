/*
 * Checks how mail folders are identified and which name they show. Identity comes from account,
 * path and type, while the displayed name depends on the type and on the current language. That
 * language is state shared through QBLocalization::shared(), so tests set it before reading a name
 * and the fixture puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "foundation/QBLocalization.h"
#include "model/mail/QBMailBox.h"

namespace {

// The first two numbers are easily swapped: uid is the record and takes no part in equality, while
// accountId does.
QBMailBox box(qint64 uid, qint64 accountId, const char* path, qint64 type, const char* name) {
    QBMailBox folder;
    folder.setUid(uid);
    folder.setAccountId(accountId);
    folder.setPath(QString::fromUtf8(path));
    folder.setType(type);
    folder.setName(QString::fromUtf8(name));
    return folder;
}

class QBMailBoxTest : public ::testing::Test {
protected:
    // Runs after each test, also after a failed one; without it a test ending in zh_CN would leak
    // that language into the next.
    void TearDown() override { QBLocalization::shared().setLanguage(QStringLiteral("en")); }
};

TEST_F(QBMailBoxTest, EqualityByAccountPathAndType) {
    struct Case {
        const char* name;
        QBMailBox first;
        QBMailBox second;
        bool equal;
    };
    const Case cases[] = {
        {"other names and ids", box(1, 5, "INBOX", 0, "In"), box(2, 5, "INBOX", 0, "Post"), true},
        {"other account", box(1, 5, "INBOX", 0, "In"), box(1, 6, "INBOX", 0, "In"), false},
        {"other path", box(1, 5, "INBOX", 0, "In"), box(1, 5, "Inbox", 0, "In"), false},
        {"other type", box(1, 5, "Junk", 6, "J"), box(1, 5, "Junk", 7, "J"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.first == c.second, c.equal);
        if (c.equal) {
            EXPECT_EQ(qHash(c.first), qHash(c.second));
        }
    }
    QSet<QBMailBox> folders{box(1, 5, "INBOX", 0, "a"), box(2, 5, "INBOX", 0, "b"),
                            box(3, 5, "Sent", 2, "c")};
    // The first two share account 5, path INBOX and type 0, so the set keeps one of them despite
    // their uids 1 and 2; Sent is the second entry.
    EXPECT_EQ(folders.size(), 2);
    const QBMailBox sent = box(3, 5, "Sent", 2, "c");
    EXPECT_EQ(std::hash<QBMailBox>()(sent), sent.hash());
    // The hash is the account XOR the path hash. The type is left out, so folders differing just
    // in type share a hash and are told apart by equality.
    EXPECT_EQ(sent.hash(), static_cast<size_t>(5) ^ qHash(QStringLiteral("Sent")));
}

TEST_F(QBMailBoxTest, StandardTypesShowTheirLocalizedNames) {
    struct Case {
        qint64 type;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {QBMailBoxType::Inbox, "Inbox", "收件箱"},
        {QBMailBoxType::Pending, "Pending", "待办邮件"},
        {QBMailBoxType::Sent, "Sent", "已发送"},
        {QBMailBoxType::Star, "Starred", "星标邮件"},
        {QBMailBoxType::Drafts, "Drafts", "草稿箱"},
        {QBMailBoxType::Trash, "Trash", "已删除"},
        {QBMailBoxType::Spam, "Spam", "垃圾邮件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // One folder is read in both languages, which shows that the name is looked up on each
        // call and not fixed when the type is set.
        const QBMailBox folder = box(1, 1, "X", c.type, "Stored");
        QBLocalization::shared().setLanguage(QStringLiteral("en"));
        EXPECT_EQ(folder.name(), QString::fromUtf8(c.english));
        QBLocalization::shared().setLanguage(QStringLiteral("zh_CN"));
        EXPECT_EQ(folder.name(), QString::fromUtf8(c.chinese));
        EXPECT_EQ(folder.storedName(), QStringLiteral("Stored"));
    }
}

TEST_F(QBMailBoxTest, OtherTypesShowTheStoredName) {
    // Besides Other, values outside the known types, such as 8 and -1, must fall back to the
    // stored name instead of showing an empty one.
    for (qint64 type : {QBMailBoxType::Other, qint64{8}, qint64{-1}}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(box(1, 1, "Projects/Q3", type, "Q3").name(), QStringLiteral("Q3"));
    }
}

TEST_F(QBMailBoxTest, ProviderTextsAreTranslated) {
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        QBLocalization::shared().setLanguage(QString::fromUtf8(language));
        for (const char* key : {"No Content", "Untitled"}) {
            const QString text =
                QBLocalizedFromTable(QString::fromUtf8(key), QBMailBox::kStringTable);
            EXPECT_FALSE(text.isEmpty());
            // The keys are the English texts themselves: in English the lookup returns the key,
            // and in Chinese a result equal to the key would mean the translation was not found.
            EXPECT_EQ(text == QString::fromUtf8(key), std::string(language) == "en");
        }
    }
}

}  // namespace
