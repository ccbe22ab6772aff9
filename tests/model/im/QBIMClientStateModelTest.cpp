/*
 * Checks how the client state model turns a JSON payload into fields and fields back into JSON. A
 * table drives whole fixtures through createWithJson, the getters, toJson and copy, and smaller
 * tests then pin single rules on models built by setters or from inline JSON. The address is the
 * field to watch: it is read from one key and written under another, so reading and writing are
 * not mirror images for it. Version and online date live on the model alone, which is why they are
 * checked through getters and not through JSON.
 */
#include <gtest/gtest.h>

#include "QBIMPayloadTestSupport.h"
#include "model/im/QBIMClientStateModel.h"

namespace {

using QBIMPayloadTest::dump;
using QBIMPayloadTest::fixture;

// One row of the round trip: the payload to read, the value each getter must give, and the payload
// toJson must then produce. The texts are UTF-8 and are decoded with fromUtf8, which the Chinese
// device name depends on.
struct ClientStateCase {
    const char* fixture;
    // The fixture the model writes; the same one unless the address key changes on the way.
    const char* writtenFixture;
    const char* messageId;
    // A double, because a time can carry a fraction of a millisecond, as 1700000000123.5 in the
    // first row does.
    double timeMs;
    const char* email;
    const char* clientId;
    quint64 clientType;
    const char* deviceId;
    const char* deviceName;
    const char* ip;  // nullptr: no address read
    quint64 status;
};

// The last three rows follow one message: received is written as sent, sent is written as
// sent_rewritten, and that one is written as itself. The address is therefore lost once, on the
// second reading, and after that the payload is stable.
const ClientStateCase kClientStateCases[] = {
    {"system/client_state_online.json", "system/client_state_online.json",
     "5d41402abc4b2a76b9719d911017c592", 1700000000123.5, "li.lei@example.com",
     "0123456789abcdef0123456789abcdef", 3, "0123456789abcdef0123456789abcdef", "", nullptr, 0},
    // The address arrives as "ip" and leaves as "cip".
    {"system/client_state_received.json", "system/client_state_sent.json",
     "7d793037a0760186574b0282f2f435e7", 1700000100000, "li.lei@example.com",
     "fedcba9876543210fedcba9876543210", 1, "iPhone-7F3A", "李雷的 iPhone", "10.0.0.8", 1},
    // What this client writes carries no "ip", so reading it back finds no address.
    {"system/client_state_sent.json", "system/client_state_sent_rewritten.json",
     "7d793037a0760186574b0282f2f435e7", 1700000100000, "li.lei@example.com",
     "fedcba9876543210fedcba9876543210", 1, "iPhone-7F3A", "李雷的 iPhone", nullptr, 1},
    {"system/client_state_sent_rewritten.json", "system/client_state_sent_rewritten.json",
     "7d793037a0760186574b0282f2f435e7", 1700000100000, "li.lei@example.com",
     "fedcba9876543210fedcba9876543210", 1, "iPhone-7F3A", "李雷的 iPhone", nullptr, 1},
};

TEST(QBIMClientStateModelTest, FixturesReadFieldByFieldAndWriteBack) {
    for (const ClientStateCase& c : kClientStateCases) {
        SCOPED_TRACE(c.fixture);
        const QJsonObject json = fixture(QString::fromUtf8(c.fixture));
        const auto model = QBIMDataModel::createWithJson<QBIMClientStateModel>(json);
        // These two numbers are the same for every row, so they are not columns of the table. The
        // inline payloads further down carry the same pair, 2 as the outer "t" and 1 as the "t"
        // inside "b".
        EXPECT_EQ(model->serviceType(), 2u);
        EXPECT_EQ(model->type(), 1u);
        EXPECT_EQ(model->messageId(), QString::fromUtf8(c.messageId));
        EXPECT_DOUBLE_EQ(model->timeInMilliseconds(), c.timeMs);
        EXPECT_EQ(model->email(), QString::fromUtf8(c.email));
        EXPECT_EQ(model->clientId(), QString::fromUtf8(c.clientId));
        EXPECT_EQ(model->clientType(), c.clientType);
        EXPECT_EQ(model->deviceId(), QString::fromUtf8(c.deviceId));
        EXPECT_EQ(model->deviceName(), QString::fromUtf8(c.deviceName));
        if (c.ip) {
            EXPECT_EQ(model->ip(), QString::fromUtf8(c.ip));
        } else {
            // isEmpty() accepts both a null and an empty text, so this model makes no promise
            // about which of the two stands for a missing address.
            EXPECT_TRUE(model->ip().isEmpty()) << model->ip().toStdString();
        }
        EXPECT_EQ(model->status(), c.status);

        // Whole objects are compared, so a surplus key fails just like a missing or wrong one. The
        // order of keys does not matter.
        const QJsonObject expected = fixture(QString::fromUtf8(c.writtenFixture));
        EXPECT_EQ(model->toJson(), expected) << dump(model->toJson()) << "\n" << dump(expected);
        EXPECT_EQ(model->copy()->toJson(), expected);
    }
}

TEST(QBIMClientStateModelTest, WritesCipAndNeverIp) {
    const auto model = QBIMDataModel::create<QBIMClientStateModel>();
    model->setIp(QStringLiteral("192.168.1.20"));
    // A missing level would give an empty object here instead of a crash. The "cip" check then
    // fails, while the check for "ip" alone would still pass.
    const QJsonObject payload = model->toJson().value("b").toObject().value("p").toObject();
    EXPECT_EQ(payload.value("cip").toString(), QStringLiteral("192.168.1.20"));
    EXPECT_FALSE(payload.contains("ip"));
}

TEST(QBIMClientStateModelTest, ReadsIpAndIgnoresCip) {
    const QJsonObject json =
        QJsonDocument::fromJson(R"({"t":2,"b":{"t":1,"p":{"cip":"10.1.1.1"}}})").object();
    EXPECT_TRUE(QBIMDataModel::createWithJson<QBIMClientStateModel>(json)->ip().isEmpty());
    const QJsonObject both =
        QJsonDocument::fromJson(R"({"t":2,"b":{"t":1,"p":{"cip":"10.1.1.1","ip":"10.2.2.2"}}})")
            .object();
    EXPECT_EQ(QBIMDataModel::createWithJson<QBIMClientStateModel>(both)->ip(),
              QStringLiteral("10.2.2.2"));
}

TEST(QBIMClientStateModelTest, AlwaysWritesAllSevenKeysWithMissingTextsEmpty) {
    const auto model = QBIMDataModel::create<QBIMClientStateModel>();
    model->setEmail(QStringLiteral("li.lei@example.com"));
    model->setClientType(QBIMClientStateModel::kDesktopClientType);
    model->setStatus(QBIMClientStatus::Offline);
    model->setVersion(QStringLiteral("1.2.3"));
    model->setOnlineDate(QDateTime::fromSecsSinceEpoch(1700000000));

    const QJsonObject body = model->toJson().value("b").toObject();
    // keys() returns the names sorted, so this list does not depend on the order in which they
    // were written.
    EXPECT_EQ(body.keys(), (QStringList{"p", "t"}));
    const QJsonObject payload = body.value("p").toObject();
    // Four texts were never set and still appear as "". Receivers can count on the keys being
    // there, so leaving out an empty text would change the format.
    EXPECT_EQ(payload, QJsonObject({{"m", "li.lei@example.com"},
                                    {"mid", ""},
                                    {"ct", 3},
                                    {"cid", ""},
                                    {"cn", ""},
                                    {"cip", ""},
                                    {"cs", 1}}))
        << dump(payload);
    // The version and the server's online time are not part of the payload.
    EXPECT_EQ(model->version(), QStringLiteral("1.2.3"));
    EXPECT_EQ(model->onlineDate().toSecsSinceEpoch(), 1700000000);
}

TEST(QBIMClientStateModelTest, ACopyCarriesEveryField) {
    const auto model = QBIMDataModel::create<QBIMClientStateModel>();
    model->setEmail("a@example.com");
    model->setClientId("client");
    model->setDeviceId("device");
    model->setDeviceName("name");
    model->setClientType(3);
    model->setIp("10.0.0.1");
    model->setStatus(1);
    model->setVersion("2.0");
    model->setOnlineDate(QDateTime::fromSecsSinceEpoch(5));
    // copy() returns a pointer to a base type. The cast gives null if the copy is of another
    // class, and the assertion stops the test before that pointer is used.
    const auto copy = std::dynamic_pointer_cast<QBIMClientStateModel>(model->copy());
    ASSERT_TRUE(copy);
    // This covers only what reaches the payload; version and online date need their own checks
    // below.
    EXPECT_EQ(copy->toJson(), model->toJson());
    EXPECT_EQ(copy->version(), QStringLiteral("2.0"));
    EXPECT_EQ(copy->onlineDate(), model->onlineDate());
}

}  // namespace
