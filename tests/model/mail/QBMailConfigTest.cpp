/*
 * Checks how the server settings of a mail account are read from a dictionary or JSON, completed
 * with defaults and written back. Reading fills in ports from the security mode and derives the
 * numeric mail type from the provider's text key. Writing needs an IMAP server and yields nothing
 * without one, so callers test the result before using it. The flag under updateState is read and
 * written with the rest, but copy() leaves it behind.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "model/mail/QBMailConfig.h"

namespace {

// Text that is not a JSON object becomes an empty map, which reads like a configuration with no
// keys.
QVariantMap dictionary(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object().toVariantMap();
}

TEST(QBMailConfigTest, PortsDefaultBySecurity) {
    struct Case {
        const char* name;
        const char* json;
        qint64 imapPort;
        qint64 smtpPort;
    };
    // Mode 2 gives 993 and 465; modes 1 and 0, or no mode, give 143 and 25. A given port wins over
    // the mode, even as the string "587", but 0 counts as not given.
    const Case cases[] = {
        {"TLS, no ports", R"({"imap":{"host":"i","ssl":2},"smtp":{"host":"s","ssl":2}})", 993, 465},
        {"STARTTLS, no ports", R"({"imap":{"host":"i","ssl":1},"smtp":{"host":"s","ssl":1}})", 143,
         25},
        {"clear, no ports", R"({"imap":{"host":"i","ssl":0},"smtp":{"host":"s"}})", 143, 25},
        {"ports given", R"({"imap":{"port":1993,"ssl":2},"smtp":{"port":"587","ssl":1}})", 1993,
         587},
        {"port 0 means none", R"({"imap":{"port":0,"ssl":2},"smtp":{"port":0,"ssl":2}})", 993, 465},
        {"no servers", R"({})", 143, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBMailConfig config = QBMailConfig::fromDictionary(dictionary(c.json));
        // Both servers exist even for an empty dictionary; the assertions guard the dereferences
        // below.
        ASSERT_TRUE(config.imap());
        ASSERT_TRUE(config.smtp());
        EXPECT_EQ(config.imap()->port(), c.imapPort);
        EXPECT_EQ(config.smtp()->port(), c.smtpPort);
    }
}

TEST(QBMailConfigTest, MissingKeysGiveEmptyHostsAndMailTypeOne) {
    const QBMailConfig config = QBMailConfig::fromDictionary({});
    EXPECT_TRUE(config.imap()->hostName().isNull());
    EXPECT_EQ(config.imap()->ssl(), 0u);
    // Type 1 is the fallback for a missing or unknown key; the key itself stays null, so the two
    // cases can still be told apart.
    EXPECT_EQ(config.mailType(), 1u);
    EXPECT_TRUE(config.mailTypeKey().isNull());
    EXPECT_FALSE(config.needUpdateServer());
}

TEST(QBMailConfigTest, MailTypeTable) {
    struct Case {
        QString key;
        quint64 type;
    };
    // Several keys may share a type: tz8q and 72 both give 3, google and gmail both give 11. The
    // type can therefore not be turned back into its key, which has to be kept alongside it.
    const Case cases[] = {
        {QStringLiteral("tz8q"), 3},
        {QStringLiteral("72"), 3},
        {QStringLiteral("qq"), 5},
        {QStringLiteral("163"), 4},
        {QStringLiteral("dns"), 6},
        {QStringLiteral("ali"), 7},
        {QStringLiteral("sina"), 8},
        {QStringLiteral("263"), 9},
        {QStringLiteral("chinaemail"), 10},
        {QStringLiteral("google"), 11},
        {QStringLiteral("gmail"), 11},
        {QStringLiteral("21cn"), 12},
        {QStringLiteral("hostedmail"), 13},
        {QStringLiteral("mailru"), 14},
        {QStringLiteral("sohu"), 15},
        {QStringLiteral("zmail"), 16},
        {QStringLiteral("netvigator"), 17},
        {QStringLiteral("chinacmail"), 18},
        {QStringLiteral("Gmail"), 1},  // keys are compared exactly
        {QStringLiteral("unknown"), 1},
        {QStringLiteral(""), 1},
        {QString(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(QBMailConfig::mailTypeWithTypeKey(c.key), c.type);
        QVariantMap d;
        // A null key leaves the entry out altogether, while the empty string is inserted as a real
        // value; both must end as type 1.
        if (!c.key.isNull()) {
            d.insert(QBMailConfig::kTypeKey, c.key);
        }
        const QBMailConfig config = QBMailConfig::fromDictionary(d);
        EXPECT_EQ(config.mailType(), c.type);
        // With the keys in this table, type 3 is the one that makes this true.
        EXPECT_EQ(config.is72Mail(), c.type == 3 || c.type == 2);
    }
    // A "type" that is JSON null or not a string counts as absent.
    EXPECT_EQ(QBMailConfig::fromDictionary(dictionary(R"({"type":null})")).mailType(), 1u);
    // The string "72" gives type 3, but the number 72 is not converted and gives the fallback 1.
    EXPECT_EQ(QBMailConfig::fromDictionary(dictionary(R"({"type":72})")).mailType(), 1u);
}

TEST(QBMailConfigTest, DictionaryFormRoundTrips) {
    const QByteArray json =
        R"({"imap":{"host":"imap.example.com","port":993,"ssl":2},)"
        R"("smtp":{"host":"smtp.example.com","port":587,"ssl":1},"type":"gmail","updateState":true})";
    const QBMailConfig config = QBMailConfig::fromJson(QJsonDocument::fromJson(json).object());
    EXPECT_EQ(config.imap()->hostName(), QStringLiteral("imap.example.com"));
    EXPECT_EQ(config.smtp()->ssl(), 1u);
    EXPECT_EQ(config.mailType(), QBMailConfig::kMailTypeGoogle);
    EXPECT_TRUE(config.needUpdateServer());

    const auto written = config.toJson();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, QJsonDocument::fromJson(json).object());
    // The flag must go out as true, not as 1, so that other readers of the JSON see a boolean.
    EXPECT_TRUE(written->value(QBMailConfig::kUpdateStateKey).isBool());
    EXPECT_EQ(QBMailConfig::fromJson(*written), config);
}

TEST(QBMailConfigTest, WritingWithoutAProviderKeyGivesAnEmptyTypeAndNoImapGivesNothing) {
    QBMailConfig config;
    // Without an IMAP server there is nothing to write; an SMTP server is not required, as the
    // second half shows.
    EXPECT_FALSE(config.toDictionary());
    QBMailConfigItem imap;
    imap.setHostName(QStringLiteral("imap.example.com"));
    imap.setPort(143);
    config.setImap(imap);
    const auto dictionary = config.toDictionary();
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->value(QBMailConfig::kTypeKey).toString(), QStringLiteral(""));
    // An absent key would also read as false, so the type check is what proves that the flag was
    // written.
    EXPECT_EQ(dictionary->value(QBMailConfig::kUpdateStateKey).typeId(), QMetaType::Bool);
    EXPECT_EQ(dictionary->value(QBMailConfig::kUpdateStateKey).toBool(), false);
}

TEST(QBMailConfigTest, CopyKeepsServersAndTypeButNotTheUploadMark) {
    // The flag is given as 1 here and still reads as true, unlike the provider key, where the
    // wrong type is ignored.
    QBMailConfig config = QBMailConfig::fromDictionary(dictionary(
        R"({"imap":{"host":"i","port":1,"ssl":2},"smtp":{"host":"s","port":2},"type":"qq","updateState":1})"));
    ASSERT_TRUE(config.needUpdateServer());
    const QBMailConfig copy = config.copy();
    EXPECT_EQ(copy.imap(), config.imap());
    EXPECT_EQ(copy.smtp(), config.smtp());
    EXPECT_EQ(copy.mailType(), 5u);
    EXPECT_EQ(copy.mailTypeKey(), QStringLiteral("qq"));
    // A copy describes the same servers but starts with nothing pending, so it differs from its
    // source in this one flag.
    EXPECT_FALSE(copy.needUpdateServer());
}

}  // namespace
