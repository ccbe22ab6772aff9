/*
 * Checks how an account's service record is read from stored bytes, written back and built from a
 * server reply. Stored bytes go through fromStoredData, which takes the JSON form as well as keyed
 * archives and answers with two things: whether the data was readable, and the record if there is
 * one. A stored null is readable without a record, while damaged data is not readable at all, and
 * the tests keep these two outcomes apart. The archive fixtures on disk feed the reading tests,
 * the decoder test and the random damage test, so a changed fixture affects several of them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

#include "model/accounts/QBAccountService.h"
#include "model/accounts/QBKeyedArchiveReader.h"

namespace {

// A function that returns a value cannot use ASSERT_TRUE, so a file that fails to open is reported
// and the test goes on with an empty array. Look for this failure first when later checks in the
// same test fail too.
QByteArray accountFixture(const char* name) {
    QFile file(QDir(QStringLiteral(QB_FIXTURES_DIR "/accounts")).filePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QDateTime utc(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

TEST(QBAccountServiceTest, KeyedArchivesFromEarlierInstallationsAreRead) {
    struct Case {
        const char* file;
        bool hasRecord;
        QString email;
        QString url;
        QString token;
        QDateTime expire;
        quint64 service;
    };
    // The service value is a sum of bits: 6 is 2 + 4, and 26 is 2 + 8 + 16. Keys absent from an
    // archive are expected as a null string or an invalid date, not as an error. An archive whose
    // root is null is still readable and just has no record.
    const Case cases[] = {
        {"service_full.bin", true, QStringLiteral("Zhang.San@example.com"),
         QStringLiteral("https://eis.example.com/api"), QStringLiteral("token-0123456789"),
         utc(1700000000500), 6},
        {"service_wrapped_strings.bin", true, QStringLiteral("王五@example.cn"),
         QStringLiteral("https://oa.example.cn/"), QStringLiteral(""), utc(978307200000), 26},
        {"service_missing_keys.bin", true, QStringLiteral("only.mail@example.com"), QString(),
         QString(), QDateTime(), 2},
        {"service_null_root.bin", false, {}, {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto stored = QBAccountService::fromStoredData(accountFixture(c.file));
        EXPECT_TRUE(stored.readable);
        // Must be an ASSERT, because the lines below dereference the record when one is expected.
        ASSERT_EQ(stored.record != nullptr, c.hasRecord);
        if (!c.hasRecord) {
            continue;
        }
        EXPECT_EQ(stored.record->email(), c.email);
        EXPECT_EQ(stored.record->url(), c.url);
        // QString treats a null and an empty string as equal, so the comparison above cannot tell
        // a missing url from an empty one. This line does.
        EXPECT_EQ(stored.record->url().isNull(), c.url.isNull());
        EXPECT_EQ(stored.record->accessToken(), c.token);
        EXPECT_EQ(stored.record->expireTime(), c.expire);
        EXPECT_EQ(stored.record->service(), c.service);
        // Written back in the JSON form, the record reads the same.
        const auto again = QBAccountService::fromStoredData(stored.record->toStoredData());
        ASSERT_TRUE(again.record);
        EXPECT_EQ(*again.record, *stored.record);
    }
}

TEST(QBAccountServiceTest, DataThatIsNeitherJsonNorAnArchiveReadsAsNoRecord) {
    // A binary property list ends in a 32-byte trailer that tells where its objects are. Chopping
    // 40 bytes removes all of it and a little more.
    QByteArray truncated = accountFixture("service_full.bin");
    truncated.chop(40);
    QByteArray corrupt = accountFixture("service_full.bin");
    // Starting at 8 leaves the length of the "bplist00" magic untouched, so the damage has to be
    // noticed further in and not at the format check. XOR with a non-zero value changes each byte
    // it hits.
    for (qsizetype i = 8; i < corrupt.size(); i += 7) {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    }
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The rows fail at different depths: some inputs have no known format, some only start like
    // one, and some are well formed but hold the wrong thing, such as a JSON array where an object
    // is needed. Empty input belongs here as well and is not taken for a stored null.
    const Case cases[] = {
        {"broken reference", accountFixture("service_broken_reference.bin")},
        {"object that contains itself", accountFixture("service_self_reference.bin")},
        {"truncated archive", truncated},
        {"corrupt archive", corrupt},
        {"only the magic", QByteArrayLiteral("bplist00")},
        {"JSON that does not parse", QByteArrayLiteral("{\"email\": ")},
        {"JSON array", QByteArrayLiteral("[1,2]")},
        {"random bytes", QByteArrayLiteral("\x01\x02garbage\xff")},
        {"empty", QByteArrayLiteral("")},
        {"XML property list that is no archive",
         QByteArrayLiteral(
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = QBAccountService::fromStoredData(c.data);
        // Both halves matter: unreadable data must be reported as such, and no half-filled record
        // may come with it.
        EXPECT_FALSE(stored.readable);
        EXPECT_FALSE(stored.record);
    }
}

TEST(QBAccountServiceTest, JsonStoredFormHasFiveKeysAndRoundTrips) {
    struct Case {
        const char* name;
        QString email;
        QString url;
        QString token;
        QDateTime expire;
        quint64 service;
        const char* json;
    };
    // Times are written in seconds and keep their fraction, so 8200000 ms becomes 8200 and 1500 ms
    // becomes 1.5. Null strings and an invalid date are written as JSON null with their key still
    // present, while a service value of 0 stays a number.
    const Case cases[] = {
        {"full", QStringLiteral("a@x.com"), QStringLiteral("https://x/"), QStringLiteral("t"),
         utc(8200000), 2 | 4,
         R"({"email":"a@x.com","expire":8200,"service":6,"token":"t","url":"https://x/"})"},
        {"fraction of a second", QStringLiteral("a@x.com"), QString(), QString(), utc(1500), 8,
         R"({"email":"a@x.com","expire":1.5,"service":8,"token":null,"url":null})"},
        {"nothing known", QString(), QString(), QString(), QDateTime(), 0,
         R"({"email":null,"expire":null,"service":0,"token":null,"url":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QBAccountService record;
        record.setEmail(c.email);
        record.setUrl(c.url);
        record.setAccessToken(c.token);
        record.setExpireTime(c.expire);
        record.setService(c.service);
        const QByteArray stored = record.toStoredData();
        // Comparing parsed objects keeps key order and white space out of the check.
        EXPECT_EQ(QJsonDocument::fromJson(stored).object(),
                  QJsonDocument::fromJson(QByteArray(c.json)).object());
        // Reads the literal text and not the bytes just written, so a matching mistake in writer
        // and reader cannot cancel out.
        const auto read = QBAccountService::fromStoredData(QByteArray(c.json));
        ASSERT_TRUE(read.record);
        EXPECT_EQ(*read.record, record);
        EXPECT_EQ(read.record->url().isNull(), c.url.isNull());
    }
}

// A stored null means that there is knowingly no record, so it counts as readable, unlike the
// damaged inputs above. White space around the word makes no difference to the reader, but the
// writer's output is fixed to exactly four bytes.
TEST(QBAccountServiceTest, JsonNullMeansNoRecord) {
    for (const QByteArray& data :
         {QBAccountService::nullStoredData(), QByteArrayLiteral(" null\n")}) {
        const auto stored = QBAccountService::fromStoredData(data);
        EXPECT_TRUE(stored.readable);
        EXPECT_FALSE(stored.record);
    }
    EXPECT_EQ(QBAccountService::nullStoredData(), QByteArrayLiteral("null"));
}

// A permission record set on the object is dropped when it is stored: it adds no sixth key, and
// after reading back it is null. Code that needs permissions after a reload has to get them from
// somewhere else.
TEST(QBAccountServiceTest, PermissionsAreNotPartOfTheStoredForm) {
    QBAccountService record;
    record.setService(2);
    record.setPermissionService(
        std::make_shared<QBPermissionService>(QJsonObject{{QStringLiteral("send"), true}}));
    const QJsonObject json = QJsonDocument::fromJson(record.toStoredData()).object();
    // QJsonObject returns its keys sorted, so the expected list must be in alphabetical order.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("email"), QStringLiteral("expire"),
                                        QStringLiteral("service"), QStringLiteral("token"),
                                        QStringLiteral("url")}));
    EXPECT_FALSE(
        QBAccountService::fromStoredData(record.toStoredData()).record->permissionService());
}

TEST(QBAccountServiceTest, ServicesReplyGivesMailAndTheFirstServiceWithAUrl) {
    struct Case {
        const char* name;
        const char* services;
        quint64 bits;
        QString url;
        QString token;
        QDateTime expire;
    };
    // Having a "mail" key is enough for bit 2, whatever its value. Of the other services one is
    // taken, and only its bit is set: eis (4) goes before oa (8) and crm (16), but an eis entry
    // without a url is passed over and leaves no bit. Its "expire" is a lifetime in seconds added
    // to the current time: 1000 + 7200 = 8200 s, or 8200000 ms. A missing lifetime counts as 0,
    // and the text "5" as 5.
    const Case cases[] = {
        {"eis and oa both with URLs: eis only",
         R"({"mail":{},"eis":{"url":"https://eis/","token":"te","expire":7200},
             "oa":{"url":"https://oa/","token":"to","expire":60}})",
         2 | 4, QStringLiteral("https://eis/"), QStringLiteral("te"), utc(8200000)},
        {"oa with URL, eis without",
         R"({"mail":1,"eis":{"token":"x"},"oa":{"url":"https://oa/","token":"to","expire":10}})",
         2 | 8, QStringLiteral("https://oa/"), QStringLiteral("to"), utc(1010000)},
        {"eis and crm with URLs: not crm", R"({"eis":{"url":"e"},"crm":{"url":"c"}})", 4,
         QStringLiteral("e"), QString(), utc(1000000)},
        {"crm only", R"({"crm":{"url":"c","token":"tc","expire":"5"}})", 16, QStringLiteral("c"),
         QStringLiteral("tc"), utc(1005000)},
        {"mail only", R"({"mail":true})", 2, QString(), QString(), QDateTime()},
        {"nothing", R"({})", 0, QString(), QString(), QDateTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject services = QJsonDocument::fromJson(QByteArray(c.services)).object();
        // The last argument is the current time in seconds, passed in so that the expected expiry
        // times are fixed. The address is kept as asked for, capitals included.
        const QBAccountService record =
            QBAccountService::fromServices(QStringLiteral("Asked@Example.com"), services, 1000);
        EXPECT_EQ(record.email(), QStringLiteral("Asked@Example.com"));
        EXPECT_EQ(record.service(), c.bits);
        EXPECT_EQ(record.url(), c.url);
        EXPECT_EQ(record.accessToken(), c.token);
        EXPECT_EQ(record.expireTime(), c.expire);
    }
}

TEST(QBAccountServiceTest, KeyedArchiveReaderDecodesTheObjectGraph) {
    // The result has two levels: no value means the bytes could not be decoded, and a value
    // holding an invalid QVariant means the archive's root is null. Callers have to test both.
    const auto root = QBKeyedArchiveReader::decodeRoot(accountFixture("service_full.bin"));
    ASSERT_TRUE(root);
    const QVariantMap object = root->toMap();
    EXPECT_EQ(object.value(QBKeyedArchiveReader::kClassNameKey).toString(),
              QStringLiteral("QBAccountService"));
    EXPECT_EQ(object.value(QStringLiteral("service")).toLongLong(), 6);
    EXPECT_EQ(object.value(QStringLiteral("expire")).toDateTime(), utc(1700000000500));
    // The class is reported under the reader's own key, and the archive's "$class" entry must not
    // appear among the fields.
    EXPECT_FALSE(object.contains(QStringLiteral("$class")));

    const auto nullRoot = QBKeyedArchiveReader::decodeRoot(accountFixture("service_null_root.bin"));
    ASSERT_TRUE(nullRoot);
    EXPECT_FALSE(nullRoot->isValid());

    EXPECT_FALSE(QBKeyedArchiveReader::decodeRoot(QByteArrayLiteral("{}")));
    EXPECT_FALSE(QBKeyedArchiveReader::decodeRoot(accountFixture("service_self_reference.bin")));
}

TEST(QBAccountServiceTest, DamagedArchivesNeverCrashTheReader) {
    // Fixed seed: the same damaged inputs on every run.
    QRandomGenerator random(20240611);
    // Each fixture gets 400 rounds. The generator is shared by both, so adding a draw or
    // reordering the fixtures changes the inputs that follow.
    for (const char* name : {"service_full.bin", "service_wrapped_strings.bin"}) {
        const QByteArray original = accountFixture(name);
        for (int round = 0; round < 400; ++round) {
            QByteArray damaged = original;
            // bounded(4) gives 0 to 3, so one to four bytes are overwritten. A new byte may happen
            // to equal the old one.
            const int flips = 1 + static_cast<int>(random.bounded(4));
            for (int i = 0; i < flips; ++i) {
                const auto at =
                    static_cast<qsizetype>(random.bounded(static_cast<int>(damaged.size())));
                damaged[at] = static_cast<char>(random.bounded(256));
            }
            // One round in five, 80 of 400, is also cut to a random length, which can be zero.
            if (round % 5 == 0) {
                damaged.truncate(
                    static_cast<qsizetype>(random.bounded(static_cast<int>(damaged.size()))));
            }
            const auto stored = QBAccountService::fromStoredData(damaged);
            // Some damage still leaves a decodable archive, so neither outcome can be demanded.
            // What must hold is that unreadable data never comes with a record.
            EXPECT_TRUE(stored.readable || !stored.record);
        }
    }
}

}  // namespace
