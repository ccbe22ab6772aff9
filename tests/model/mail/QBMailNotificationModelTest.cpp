/*
 * Checks how a push notification with one-letter keys is turned into a mail notification model.
 * Input comes as a JSON object or a variant map, and values are converted on the way: milliseconds
 * to seconds, a path list to a folder name and level, and one sender text to a name and an
 * address. Wrong types must leave a field null or zero and must not make the reading fail, which
 * the later tests try with odd and very large senders.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "model/mail/QBMailNotificationModel.h"

namespace {

QBMailNotificationModel notice(const QString& json) {
    return QBMailNotificationModel::initModelWith(QJsonDocument::fromJson(json.toUtf8()).object());
}

// Wraps a value under the sender key alone, so a test can pass any JSON type and not just text.
QBMailNotificationModel noticeFrom(const QJsonValue& from) {
    return QBMailNotificationModel::initModelWith(QJsonObject{{QStringLiteral("f"), from}});
}

TEST(QBMailNotificationModelTest, ReadsEveryKey) {
    const QBMailNotificationModel model = notice(QStringLiteral(R"({
        "i": 4211, "u": "me@x.com", "s": "Plans", "f": "Ann <ann@x.com>",
        "t": 1700000000123, "d": "Projects/Q3", "m": "See you", "n": ["Projects", "Q3"], "a": 2
    })"));
    EXPECT_EQ(model.mailUid(), 4211);
    EXPECT_EQ(model.toMail(), QStringLiteral("me@x.com"));
    EXPECT_EQ(model.subject(), QStringLiteral("Plans"));
    // The text before the bracket is kept as it is, including the space, so code that shows the
    // name has to trim it.
    EXPECT_EQ(model.from().name(), QStringLiteral("Ann "));
    EXPECT_EQ(model.from().email(), QStringLiteral("ann@x.com"));
    // The time arrives in milliseconds and is stored in seconds: 1700000000123 becomes
    // 1700000000.123.
    EXPECT_DOUBLE_EQ(model.date(), 1700000000.123);
    EXPECT_EQ(model.folder(), QStringLiteral("Projects/Q3"));
    EXPECT_EQ(model.briefContent(), QStringLiteral("See you"));
    EXPECT_EQ(model.folderName(), QStringLiteral("Q3"));
    // The level is the length of the path minus one, so ["Projects", "Q3"] gives 1.
    EXPECT_EQ(model.level(), 1);
    EXPECT_EQ(model.attachCount(), 2);

    // A variant map takes the same route, and a number sent as the text "17" is still read as 17.
    const QBMailNotificationModel fromMap = QBMailNotificationModel::initModelWith(
        QVariantMap{{QStringLiteral("i"), QStringLiteral("17")}, {QStringLiteral("d"), "inbox"}});
    EXPECT_EQ(fromMap.mailUid(), 17);
    EXPECT_EQ(fromMap.folder(), QStringLiteral("INBOX"));
}

TEST(QBMailNotificationModelTest, FolderAndPath) {
    struct Case {
        const char* json;
        QString folder;
        QString folderName;
        qint64 level;
    };
    // Just the exact text "inbox" is changed to "INBOX"; "Inbox" is kept. The last path entry
    // gives the name, and an empty list gives level 0, not -1. In ["Work",5] the last entry is no
    // text, so there is no name, yet the list still counts as level 1.
    const Case cases[] = {
        {R"({"d":"inbox","n":null})", QStringLiteral("INBOX"), QString(), 0},
        {R"({"d":"Inbox"})", QStringLiteral("Inbox"), QString(), 0},
        {R"({"n":["INBOX","Work","Q3"]})", QString(), QStringLiteral("Q3"), 2},
        {R"({"n":["Work"]})", QString(), QStringLiteral("Work"), 0},
        {R"({"n":[]})", QString(), QString(), 0},
        {R"({"n":"Work/Q3","d":7})", QString(), QString(), 0},
        {R"({"n":["Work",5]})", QString(), QString(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const QBMailNotificationModel model = notice(QString::fromUtf8(c.json));
        EXPECT_EQ(model.folder(), c.folder);
        EXPECT_EQ(model.folderName(), c.folderName);
        EXPECT_EQ(model.level(), c.level);
    }
}

TEST(QBMailNotificationModelTest, SenderText) {
    struct Case {
        const char* name;
        QString text;
        QString expectedName;
        QString expectedEmail;
    };
    // Places the opening bracket at index 998 in one case and, with one more character, at 999 in
    // the other: the two sides of the limit.
    const QString longName(998, u'x');
    // The first opening bracket splits the text: the name is what stands before it, the address
    // runs to the next closing bracket or to the end. A closing bracket further left belongs to
    // the name, and text after the address is dropped. Without a bracket the whole text serves as
    // both.
    const Case cases[] = {
        {"name and address", QStringLiteral("Ann <ann@x.com>"), QStringLiteral("Ann "),
         QStringLiteral("ann@x.com")},
        {"bare address", QStringLiteral("ann@x.com"), QStringLiteral("ann@x.com"),
         QStringLiteral("ann@x.com")},
        {"no closing bracket", QStringLiteral("Ann <ann@x.com"), QStringLiteral("Ann "),
         QStringLiteral("ann@x.com")},
        {"closing bracket first", QStringLiteral("a>b <c@x.com> d"), QStringLiteral("a>b "),
         QStringLiteral("c@x.com")},
        {"only brackets", QStringLiteral("<>"), QStringLiteral(""), QStringLiteral("")},
        {"only an opening bracket", QStringLiteral("<"), QStringLiteral(""), QStringLiteral("")},
        {"empty", QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        {"bracket at 998", longName + QStringLiteral("<a@x.com>"), longName,
         QStringLiteral("a@x.com")},
        {"bracket at 999", longName + QStringLiteral("x<a@x.com>"), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBMailAddress from = noticeFrom(c.text).from();
        EXPECT_EQ(from.name(), c.expectedName);
        EXPECT_EQ(from.email(), c.expectedEmail);
        // Separates a sender that was parsed to empty texts, as for "<>", from one that was given
        // up, as with the bracket at 999, where the name stays null.
        EXPECT_EQ(from.name().isNull(), c.expectedName.isNull());
    }
}

TEST(QBMailNotificationModelTest, OddSendersNeverFail) {
    struct Case {
        const char* name;
        QJsonValue from;
        QString expectedEmail;
    };
    const QString huge(2'000'000, u'y');
    // A list is reduced to its first entry, which is then split like plain text; a list inside a
    // list is not opened. The last three cases show that the limit concerns the position of the
    // bracket and not the length: two million characters pass without a bracket or after an early
    // one, but not before one.
    const Case cases[] = {
        {"list takes its first", QJsonArray{QStringLiteral("<a@x.com>"), QStringLiteral("b")},
         QStringLiteral("a@x.com")},
        {"empty list", QJsonArray{}, QString()},
        {"list of numbers", QJsonArray{1, 2}, QString()},
        {"list in a list", QJsonArray{QJsonArray{QStringLiteral("a@x.com")}}, QString()},
        {"number", 12, QString()},
        {"object", QJsonObject{{QStringLiteral("email"), QStringLiteral("a@x.com")}}, QString()},
        {"null", QJsonValue(), QString()},
        {"huge without bracket", huge, huge},
        {"huge after an early bracket", QString(QStringLiteral("<") + huge), huge},
        {"huge before the bracket", QString(huge + QStringLiteral("<a@x.com>")), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noticeFrom(c.from).from().email(), c.expectedEmail);
    }
    // A missing sender key gives a null address, the same state as an unreadable one.
    EXPECT_TRUE(notice(QStringLiteral("{}")).from().isNull());
}

TEST(QBMailNotificationModelTest, NumbersOfTheWrongTypeReadAsZero) {
    const QBMailNotificationModel model =
        notice(QStringLiteral(R"({"i":"abc","t":"1500","a":[1],"u":5,"s":null,"m":{}})"));
    EXPECT_EQ(model.mailUid(), 0);
    EXPECT_DOUBLE_EQ(model.date(), 1.5);
    EXPECT_EQ(model.attachCount(), 0);
    EXPECT_TRUE(model.toMail().isNull());
    EXPECT_TRUE(model.subject().isNull());
    EXPECT_TRUE(model.briefContent().isNull());
}

}  // namespace
