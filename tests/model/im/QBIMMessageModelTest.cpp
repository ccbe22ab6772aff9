/*
 * Drives JSON chat envelopes through QBMessageParser into typed models and checks the fields, the
 * JSON written back, the stored content and the summary line. A table of fixtures feeds the tests
 * that treat message kinds alike; the others change a fixture's payload or build a model locally
 * to pin down one rule. Input arrives by three routes that the tests keep apart: the wire
 * envelope, a server's stored form through setReceivedContent, and a row of the local table
 * through setContent. Language, clock, URL signer, store addresses and account provider are shared
 * by the whole process, so a test sets them before it asks a model for a result, and the fixture
 * class puts them back between tests.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>
#include <limits>

#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "model/im/QBIMBulletinModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMFileACKModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMHelloModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMJitterModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMModelEnvironment.h"
#include "model/im/QBIMNewMailModel.h"
#include "model/im/QBIMOAMessageModel.h"
#include "model/im/QBIMRecallModel.h"
#include "model/im/QBIMTipsModel.h"
#include "model/im/QBIMUnknownMessageModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "model/im/QBMessageParser.h"
#include "QBIMTestFixtures.h"

namespace {

const QString kLiLei = QStringLiteral("li.lei@example.com");
const QString kHanMeimei = QStringLiteral("han.meimei@example.com");

class QBIMMessageModelTest : public ::testing::Test {
protected:
    // The expected summaries are English, so the language is chosen anew before each test,
    // whatever an earlier one left selected.
    void SetUp() override { QBLocalization::shared().setLanguage(QStringLiteral("en")); }
    // Runs even when an ASSERT ends a test early. Clearing the signer matters most: one test
    // installs a lambda that holds a reference to a local list, which would dangle if the lambda
    // stayed installed after that test.
    void TearDown() override {
        QBIMModelEnvironment::setCurrentAccountEmailProvider({});
        QBIMModelEnvironment::setObjectStoreAddresses(QString(), QString());
        QBIMModelEnvironment::setUrlSigner(QString(), {});
        QBClock::resetSource();
    }

    // Takes the raw fixture bytes through the topic entry point and narrows the result to a
    // message model. Null comes back both when the parser returns nothing and when the model is
    // not a QBIMMessageModel, so callers assert the pointer before using it.
    static std::shared_ptr<QBIMMessageModel> parse(const QString& fixture) {
        const auto model = QBMessageParser::parseMesssageWithTopic(
            QStringLiteral("quillbox/mail/l/li.lei@example.com/chat"),
            QBIMTestFixtures::bytes(QStringLiteral("messages/") + fixture));
        return std::dynamic_pointer_cast<QBIMMessageModel>(model);
    }
};

// One row of expectations for one fixture file. The strings are UTF-8 and are converted with
// QString::fromUtf8 before comparing, which lets Chinese text stand in the table as it is.
struct FixtureCase {
    const char* fixture;
    quint64 type;
    // A plain function pointer lets rows for different classes share one array; each row points at
    // its own instantiation of is<T>.
    bool (*isClass)(const QBIMMessageModel*);
    // For payloads of several fields this is compact JSON. QJsonObject keeps its keys sorted, so
    // the keys must be listed alphabetically here for the character-by-character comparison to
    // match.
    const char* storedContent;   // the content column as stored
    const char* summary;         // shortDescription under the English table
};

// Looks at the dynamic type, so a class derived from T passes too. It is needed beside type()
// because numbers can be shared: the model for unsupported messages also reports 1, like text.
template <typename T>
bool is(const QBIMMessageModel* model) {
    return dynamic_cast<const T*>(model) != nullptr;
}

// A row added here is covered by the round trip, stored content and copy tests at once. Its type
// must be one that newMessageWithType turns into the same class, because the stored content test
// builds its empty model from that number.
const FixtureCase kFixtures[] = {
    {"text.json", 1, &is<QBIMTextModel>, "Hello 你好 \"quoted\" & <b>", "Hello 你好 \"quoted\" & <b>"},
    {"text_mentions_quote.json", 1, &is<QBIMTextModel>, "@韩梅梅 @All look", "@韩梅梅 @All look"},
    {"image.json", 2, &is<QBIMImageModel>,
     R"({"checksum":"0cc175b9c0f1b6a831c399e269772661","height":480,"name":"photo.png","size":204800,"url":"image/0cc175b9c0f1b6a831c399e269772661","width":640})",
     "[Image]"},
    {"voice.json", 3, &is<QBIMVoiceModel>,
     R"({"localPath":"b1b2c3d4e5f60718293a4b5c6d7e8f90.amr","seconds":3.5})", "[Voice]"},
    {"file.json", 4, &is<QBIMFileModel>,
     R"({"checksum":"900150983cd24fb0d6963f7d28e17f72","isUpload":false,"localPath":"","name":"report.pdf","size":1048576,"transferState":0,"uploadId":"","url":"file/900150983cd24fb0d6963f7d28e17f72"})",
     "[File]"},
    {"tips.json", 10, &is<QBIMTipsModel>, "Li Lei joined the group", "Li Lei joined the group"},
    {"bulletin.json", 17, &is<QBIMBulletinModel>, "Office closed on Friday", "Office closed on Friday"},
    {"jitter.json", 14, &is<QBIMJitterModel>, "", "li.lei@example.com sent a shake"},
    {"recall.json", 15, &is<QBIMRecallModel>, "9f1c2a3b4c5d6e7f8091a2b3c4d5e6f7",
     "li.lei@example.com recalled a message"},
    {"oa.json", 16, &is<QBIMOAMessageModel>,
     R"({"eventId":"evt-42","extend":"{\"days\":2}","oaType":3,"title":"Leave request approved","url":"https://oa.example.com/e/42"})",
     "Leave request approved"},
    {"fileack.json", 18, &is<QBIMFileACKModel>,
     R"({"fileID":"c1b2c3d4e5f60718293a4b5c6d7e8f90","fileName":"report.pdf","sender":"li.lei@example.com"})",
     "[File received]"},
    {"merge.json", 19, &is<QBIMMergeModel>, "", "[Chat history]"},
};

// Compares whole objects rather than chosen fields, so a key that is lost, added or written as
// another JSON type fails the test. The order of keys in the fixture file does not matter. The
// recalled image fixture is not in the table because its recall flag is read but not written back.
TEST_F(QBIMMessageModelTest, EveryTypeReadsAndWritesBackTheSameJson) {
    for (const FixtureCase& c : kFixtures) {
        const QString name = QString::fromUtf8(c.fixture);
        const auto model = parse(name);
        ASSERT_TRUE(model) << c.fixture;
        EXPECT_TRUE(c.isClass(model.get())) << c.fixture;
        EXPECT_EQ(model->type(), c.type) << c.fixture;
        EXPECT_EQ(model->serviceType(), 0u);
        EXPECT_FALSE(model->isSender()) << "a received model is not one's own until a handler says so";
        EXPECT_EQ(model->toJson(), QBIMTestFixtures::object(QStringLiteral("messages/") + name))
            << c.fixture << "\n"
            << QBString::qb_jsonStringWithObject(QJsonValue(model->toJson())).toStdString();
    }
}

// Checks content() against the literal in the table, then checks that setContent can read what
// content() wrote and produce the same string again.
TEST_F(QBIMMessageModelTest, StoredContentAndSummaryPerType) {
    for (const FixtureCase& c : kFixtures) {
        const auto model = parse(QString::fromUtf8(c.fixture));
        ASSERT_TRUE(model) << c.fixture;
        EXPECT_EQ(model->content(), QString::fromUtf8(c.storedContent)) << c.fixture;
        EXPECT_EQ(model->shortDescription(), QString::fromUtf8(c.summary)) << c.fixture;

        // A row read back: an empty model of the type given the stored content.
        const auto stored = QBMessageParser::newMessageWithType(c.type);
        ASSERT_TRUE(c.isClass(stored.get())) << c.fixture;
        // Only the content is handed over, not the message id, so a voice clip's file name has to
        // come out of the stored string itself.
        stored->setContent(model->content());
        EXPECT_EQ(stored->content(), model->content()) << c.fixture;
    }
}

TEST_F(QBIMMessageModelTest, EnvelopeAndBaseFields) {
    const auto model = parse(QStringLiteral("text.json"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->messageId(), QStringLiteral("9f1c2a3b4c5d6e7f8091a2b3c4d5e6f7"));
    EXPECT_DOUBLE_EQ(model->time(), 1700000000.123);
    EXPECT_EQ(model->from(), kLiLei);
    EXPECT_EQ(model->to(), kHanMeimei);
    EXPECT_EQ(model->conversationType(), QBIMConversationType::Single);
    EXPECT_EQ(model->peerId(), kLiLei);  // received: the peer is the sender
    EXPECT_FALSE(model->recall());
    // A missing quote is a null string and missing mentions are an unset optional, not an empty
    // map. That difference is what lets toJson leave both keys out below.
    EXPECT_TRUE(model->quoteId().isNull());
    EXPECT_FALSE(model->mentionMembersDict().has_value());
    const QJsonObject written = model->toJson();
    // keys() comes back sorted, hence this order. The exact list also shows that no further
    // envelope key is written.
    EXPECT_EQ(written.keys(), (QStringList{"b", "mid", "t", "ts"}));
    // toObject() on a missing value gives an empty object, so this line would pass even if the
    // payload were lost. The round trip test catches that case.
    EXPECT_FALSE(written["b"].toObject()["p"].toObject().contains("at"));
    EXPECT_FALSE(written["b"].toObject()["p"].toObject().contains("quote"));
}

// The topic is a null string here, so the sender and the peer have to come from the body alone.
TEST_F(QBIMMessageModelTest, SmallEnvelopeFromTheEdgeOfTime) {
    const auto model = std::dynamic_pointer_cast<QBIMMessageModel>(QBMessageParser::parseMesssageWithTopic(
        QString(), R"({"t":0,"mid":"x","ts":1500,"b":{"t":1,"f":"a@x.com","tt":0,"to":"b@x.com","p":{"c":"hi"}}})"));
    ASSERT_TRUE(model);
    // The wire counts milliseconds and time() counts seconds: 1500 / 1000 = 1.5.
    EXPECT_DOUBLE_EQ(model->time(), 1.5);
    EXPECT_EQ(model->peerId(), QStringLiteral("a@x.com"));
    // The peer of a single chat is the other side, worked out from the current flag: `f` while the
    // message counts as received, `to` once it counts as sent. Changing the flag must therefore
    // change the answer at once.
    model->setIsSender(true);
    EXPECT_EQ(model->peerId(), QStringLiteral("b@x.com"));
}

TEST_F(QBIMMessageModelTest, MentionsAndQuote) {
    const auto model = parse(QStringLiteral("text_mentions_quote.json"));
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->mentionMembersDict().has_value());
    EXPECT_EQ(model->mentionMembersDict()->size(), 3);
    EXPECT_EQ(model->mentionMembersDict()->value(QStringLiteral("All")), QStringLiteral("**"));
    EXPECT_EQ(model->quoteId(), QStringLiteral("9f1c2a3b4c5d6e7f8091a2b3c4d5e6f7"));
    // A group message's peer is the group, whoever sent it.
    EXPECT_EQ(model->peerId(), QStringLiteral("0f3e9a7c2b1d4e5f8a6b7c8d9e0f1a2b"));
    model->setIsSender(true);
    EXPECT_EQ(model->peerId(), QStringLiteral("0f3e9a7c2b1d4e5f8a6b7c8d9e0f1a2b"));
}

TEST_F(QBIMMessageModelTest, NewTextWritesMentionsOnlyWhenSet) {
    // A model made by create starts as the user's own message with a fresh UUID as its id, whereas
    // a parsed model starts as not sent by the user.
    auto text = QBIMDataModel::create<QBIMTextModel>();
    EXPECT_TRUE(text->isSender());
    EXPECT_TRUE(QBUDID::isUUID(text->messageId()));
    text->setFrom(kLiLei);
    text->setTo(kHanMeimei);
    text->setContent(QStringLiteral("hi"));
    // Comparing the whole payload shows that neither an empty `at` nor an empty `quote` is
    // written.
    EXPECT_EQ(text->toJson()["b"].toObject()["p"].toObject(), (QJsonObject{{"c", "hi"}}));
    text->setMentionMembersDict(QBIMMessageModel::Mentions{{"Han", kHanMeimei}, {"Wei", "w@x.com"}, {"All", "**"}});
    text->setQuoteId(QStringLiteral("q1"));
    const QJsonObject p = text->toJson()["b"].toObject()["p"].toObject();
    EXPECT_EQ(p["at"].toObject().size(), 3);
    EXPECT_EQ(p["at"].toObject()["All"].toString(), QStringLiteral("**"));
    EXPECT_EQ(p["quote"].toString(), QStringLiteral("q1"));
}

TEST_F(QBIMMessageModelTest, ImageSizesAreReadAsWholeNumbersAndWrittenAsNumbers) {
    QJsonObject json = QBIMTestFixtures::object(QStringLiteral("messages/image.json"));
    QJsonObject body = json["b"].toObject();
    QJsonObject p = body["p"].toObject();
    // Three departures from a plain payload: a fraction, which is cut to 640 where rounding would
    // give 641; a number sent as text, which still reads as 480; and a missing name.
    p["w"] = 640.7;
    p["h"] = QStringLiteral("480");
    p.remove("n");
    body["p"] = p;
    json["b"] = body;
    auto image = std::dynamic_pointer_cast<QBIMImageModel>(QBMessageParser::createMessageWithJson(json));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->imageSize(), QSizeF(640, 480));
    const QJsonObject written = image->toJson()["b"].toObject()["p"].toObject();
    EXPECT_TRUE(written["w"].isDouble());
    EXPECT_EQ(written["w"].toDouble(), 640.0);
    // An absent key would pass this line too, since toString() then gives a null string and Qt
    // treats null and empty strings as equal. The isString check that follows is what proves the
    // name is written.
    EXPECT_EQ(written["n"].toString(), QStringLiteral(""));
    EXPECT_TRUE(written["n"].isString());
    EXPECT_TRUE(image->content().contains(QStringLiteral(R"("name":"")")));
}

TEST_F(QBIMMessageModelTest, ImageAddressesAreSignedForTenMinutes) {
    QBIMModelEnvironment::setObjectStoreAddresses(QStringLiteral("https://img.example.com"),
                                                  QStringLiteral("https://oss.example.com"));
    // This signer hands back its own arguments, so the expected address shows which key, thumbnail
    // flag and expiry it was given. The reserved characters at the front show whether the
    // signature is URL encoded afterwards.
    QBIMModelEnvironment::setUrlSigner(QStringLiteral("KEYID"), [](const QString& key, bool thumb, qint64 expires) {
        return QStringLiteral("sig+/=%1%2%3").arg(key, thumb ? "T" : "F").arg(expires);
    });
    // With the clock held at 1700000000, the expiry has to be 1700000000 + 600 = 1700000600.
    QBClock::setSourceForTesting([] { return QDateTime::fromSecsSinceEpoch(1700000000); });
    const auto image = std::dynamic_pointer_cast<QBIMImageModel>(parse(QStringLiteral("image.json")));
    ASSERT_TRUE(image);
    const QString key = QStringLiteral("image/0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(image->path(), QStringLiteral("https://img.example.com/") + key);
    EXPECT_EQ(image->thumbnailPath(), QStringLiteral("https://img.example.com/") + key + QStringLiteral("_small"));
    // What gets signed is the bare object key without the host, and F marks the full image.
    EXPECT_EQ(image->imageOssUrl(),
              image->path() + QStringLiteral("?OSSAccessKeyId=KEYID&Expires=1700000600&Signature=") +
                  QBString::qb_urlEncoded(QStringLiteral("sig+/=") + key + QStringLiteral("F1700000600")));
    // Plus becomes %2B and equals becomes %3D, while the slash stays as it is. A bare plus in a
    // query is commonly read as a space, which would spoil the signature.
    EXPECT_TRUE(image->thumbOssUrl().contains(QStringLiteral("_small?OSSAccessKeyId=KEYID&Expires=1700000600&Signature=sig%2B/%3D")));
    // One second later the same model must give an expiry of 1700000601, so a signed address is
    // built on each call. Keeping the first one would hand out addresses that have already
    // expired.
    QBClock::setSourceForTesting([] { return QDateTime::fromSecsSinceEpoch(1700000001); });
    const QString later = image->imageOssUrl();
    EXPECT_NE(later, image->path() + QStringLiteral("?OSSAccessKeyId=KEYID&Expires=1700000600"));
    EXPECT_TRUE(later.startsWith(image->path() + QStringLiteral("?OSSAccessKeyId=KEYID&Expires=1700000601&Signature=")));

    const auto file = std::dynamic_pointer_cast<QBIMFileModel>(parse(QStringLiteral("file.json")));
    ASSERT_TRUE(file);
    // Files take the second configured address where images take the first, and path() carries no
    // signature.
    EXPECT_EQ(file->path(), QStringLiteral("https://oss.example.com/file/900150983cd24fb0d6963f7d28e17f72"));
}

// One size field of a payload model: its key on the wire and in the stored content.
struct SizeField {
    const char* fixture;
    quint64 type;
    const char* wireKey;
    const char* storedKey;
    // The largest value that is kept. Anything above it reads as 0 and is not cut down to the
    // maximum.
    double maximum;
    // Returns a double whatever the field's own type, so one comparison serves them all. The casts
    // inside are to references and throw std::bad_cast if a row names a fixture of another class.
    std::function<double(const QBIMMessageModel&)> read;
};

// The list is built on first use, which keeps it independent of the order in which static objects
// are initialised.
const std::vector<SizeField>& sizeFields() {
    static const std::vector<SizeField> fields{
        {"image.json", 2, "s", "size", static_cast<double>(QBIMImageModel::kMaxBytes),
         [](const QBIMMessageModel& m) {
             return static_cast<double>(dynamic_cast<const QBIMImageModel&>(m).size());
         }},
        {"image.json", 2, "w", "width", static_cast<double>(QBIMImageModel::kMaxSidePixels),
         [](const QBIMMessageModel& m) {
             return dynamic_cast<const QBIMImageModel&>(m).imageSize().width();
         }},
        {"image.json", 2, "h", "height", static_cast<double>(QBIMImageModel::kMaxSidePixels),
         [](const QBIMMessageModel& m) {
             return dynamic_cast<const QBIMImageModel&>(m).imageSize().height();
         }},
        {"file.json", 4, "s", "size", static_cast<double>(QBIMFileModel::kMaxBytes),
         [](const QBIMMessageModel& m) {
             return static_cast<double>(dynamic_cast<const QBIMFileModel&>(m).size());
         }},
        {"voice.json", 3, "sec", "seconds", QBIMVoiceModel::kMaxSeconds,
         [](const QBIMMessageModel& m) {
             return static_cast<double>(dynamic_cast<const QBIMVoiceModel&>(m).seconds());
         }},
    };
    return fields;
}

// Sets one payload key in a fixture's envelope, adding it if it is not there. Qt's toObject()
// returns copies, so the payload must be put back into the body and then the body into the
// envelope; without either step the change would be lost.
QJsonObject withPayloadValue(const QString& fixture, const QString& key, const QJsonValue& value) {
    QJsonObject json = QBIMTestFixtures::object(QStringLiteral("messages/") + fixture);
    QJsonObject body = json["b"].toObject();
    QJsonObject p = body["p"].toObject();
    p[key] = value;
    body["p"] = p;
    json["b"] = body;
    return json;
}

// Sends each bad value through all three routes for each size field and expects 0. The message
// itself must still be built, so one unusable number does not cost the reader the whole message.
TEST_F(QBIMMessageModelTest, HostileSizesReadAsUnknown) {
    const struct {
        const char* name;
        QJsonValue value;
    } hostile[] = {
        {"-1", -1},
        {"-0.5", -0.5},
        {"-9.2e18", -9.2e18},
        {"9.2e18", 9.2e18},
        {"2^64", 1.8446744073709552e19},
        {"1e308", 1e308},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"text -1", QStringLiteral("-1")},
        {"text 2^63-1", QStringLiteral("9223372036854775807")},
        {"text 1e999", QStringLiteral("1e999")},
        {"text NaN", QStringLiteral("NaN")},
        {"text inf", QStringLiteral("inf")},
        {"not a number", QStringLiteral("big")},
        {"true", true},
        {"null", QJsonValue(QJsonValue::Null)},
        {"array", QJsonArray{640}},
        {"object", QJsonObject{{"w", 640}}},
    };
    for (const SizeField& field : sizeFields()) {
        const QString fixture = QString::fromUtf8(field.fixture);
        // Rebuilt for each field because the last two values depend on that field's own maximum.
        std::vector<std::pair<std::string, QJsonValue>> values;
        for (const auto& h : hostile) {
            values.emplace_back(h.name, h.value);
        }
        // Just above the bound of this kind.
        values.emplace_back("maximum + 1", field.maximum + 1);
        // This one is text, so the bound has to hold after the conversion to a number as well.
        // Format 'f' with no decimals writes plain digits instead of an exponent.
        values.emplace_back("twice the maximum", QString::number(field.maximum * 2, 'f', 0));
        for (const auto& [name, value] : values) {
            // The same expectation lines serve all the combinations, so this trace is what names
            // the failing field and value.
            SCOPED_TRACE(std::string(field.fixture) + " " + field.wireKey + " = " + name);
            const auto received = QBMessageParser::createMessageWithJson(
                withPayloadValue(fixture, QString::fromUtf8(field.wireKey), value));
            ASSERT_TRUE(received);
            EXPECT_EQ(field.read(*received), 0.0);

            // The stored form: a row of the table, and the server's conversation list.
            const QString stored = QString::fromUtf8(
                QJsonDocument(QJsonObject{{QString::fromUtf8(field.storedKey), value}})
                    .toJson(QJsonDocument::Compact));
            // JSON has no NaN or infinity, and Qt writes both as null, so the stored text holds
            // null for them. Only the wire check above, which passes the QJsonValue on without
            // turning it into text, meets them as doubles.
            const auto row = QBMessageParser::newMessageWithType(field.type);
            row->setContent(stored);
            EXPECT_EQ(field.read(*row), 0.0);
            const auto server = QBMessageParser::newMessageWithType(field.type);
            server->setReceivedContent(stored);
            EXPECT_EQ(field.read(*server), 0.0);
        }
        // Sizes up to the bound, also as numeric text, are kept.
        for (const QJsonValue& value :
             {QJsonValue(field.maximum), QJsonValue(QString::number(field.maximum, 'f', 0))}) {
            const auto received = QBMessageParser::createMessageWithJson(
                withPayloadValue(fixture, QString::fromUtf8(field.wireKey), value));
            ASSERT_TRUE(received);
            // The bound is inclusive: the maximum itself must come back unchanged, both as a
            // number and as text.
            EXPECT_EQ(field.read(*received), field.maximum)
                << field.fixture << " " << field.wireKey;
        }
    }
}

TEST_F(QBIMMessageModelTest, ImageKeysOutsideTheObjectKeyRulesAreNeverSigned) {
    QBIMModelEnvironment::setObjectStoreAddresses(QStringLiteral("https://img.example.com"),
                                                  QStringLiteral("https://oss.example.com"));
    // Records each key the signer is asked for. Empty addresses alone would not show that the
    // signer was left uncalled.
    QStringList signedKeys;
    QBIMModelEnvironment::setUrlSigner(QStringLiteral("KEYID"),
                                       [&](const QString& key, bool, qint64) {
                                           signedKeys.append(key);
                                           return QStringLiteral("sig");
                                       });
    const QString md5 = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    // The accepted form, as the end of the test shows, is `image/` followed by a lower-case digest
    // and nothing else. Each entry breaks it in its own way: another folder, other letter case,
    // path steps, a bucket or host in front, something after the digest, or no digest. A check
    // that only searched for the valid part inside the string would let several of them through.
    const QString hostile[] = {
        QStringLiteral("private/") + md5,
        QStringLiteral("Image/") + md5,
        QStringLiteral("image/") + md5.toUpper(),
        QStringLiteral("image/../private/") + md5,
        QStringLiteral("../image/") + md5,
        QStringLiteral("image/") + md5 + QStringLiteral("/../../config.json"),
        QStringLiteral("/image/") + md5,
        QStringLiteral("/etc/passwd"),
        QStringLiteral("otherbucket/image/") + md5,
        QStringLiteral("quillboxoss/image/") + md5,
        QStringLiteral("https://evil.example.com/image/") + md5,
        QStringLiteral("//evil.example.com/image/") + md5,
        QStringLiteral("image/") + md5 + QStringLiteral("?x-oss-process=style/x"),
        QStringLiteral("image/") + md5 + QStringLiteral("%2F..%2Fsecret"),
        QStringLiteral("image/") + md5 + QStringLiteral(" "),
        QStringLiteral("image/"),
        QString(),
    };
    for (const QString& key : hostile) {
        SCOPED_TRACE(key.toStdString());
        auto received =
            std::dynamic_pointer_cast<QBIMImageModel>(QBMessageParser::createMessageWithJson(
                withPayloadValue(QStringLiteral("image.json"), QStringLiteral("url"), key)));
        // A bad key does not reject the message; it only leaves the signed addresses empty, so
        // callers must be ready for an empty address.
        ASSERT_TRUE(received);
        EXPECT_TRUE(received->imageOssUrl().isEmpty());
        EXPECT_TRUE(received->thumbOssUrl().isEmpty());
        // The same key as it would come from a stored row, which takes setContent and not the wire
        // reader.
        auto row = QBIMDataModel::create<QBIMImageModel>();
        row->setContent(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"url", key}}).toJson(QJsonDocument::Compact)));
        EXPECT_TRUE(row->imageOssUrl().isEmpty());
        // Handing configUrlWithPath a ready address does not get round the rule: it returns
        // nothing as well while the row holds such a key.
        EXPECT_TRUE(
            row->configUrlWithPath(QStringLiteral("https://img.example.com/x"), false).isEmpty());
    }
    EXPECT_TRUE(signedKeys.isEmpty()) << signedKeys.join(u',').toStdString();

    // A key of the rules is signed, full image and thumbnail.
    const auto image =
        std::dynamic_pointer_cast<QBIMImageModel>(parse(QStringLiteral("image.json")));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->imageOssUrl().isEmpty());
    EXPECT_FALSE(image->thumbOssUrl().isEmpty());
    // The thumbnail is signed under the same key as the full image, without the `_small` ending;
    // the flag passed to the signer tells them apart. Two entries for two calls also show that
    // each call signs once.
    EXPECT_EQ(signedKeys,
              (QStringList{QStringLiteral("image/") + md5, QStringLiteral("image/") + md5}));
}

// Follows a file's local path along the wire, a merged record, a server's stored form and the
// local table. Only the table may supply it; otherwise someone else could choose which file on
// this machine a message points to.
TEST_F(QBIMMessageModelTest, LocalPathsAreNeverTakenFromAPeer) {
    // A peer smuggles the stored form's keys into a file payload.
    QJsonObject json = QBIMTestFixtures::object(QStringLiteral("messages/file.json"));
    QJsonObject body = json["b"].toObject();
    QJsonObject p = body["p"].toObject();
    // These four keys belong to the stored form. A reader shared between the wire and the stored
    // form would pick them up, which is what the test guards against.
    p["localPath"] = QStringLiteral("/home/someone/.ssh/id_rsa");
    p["transferState"] = 2;
    p["uploadId"] = QStringLiteral("u-1");
    p["isUpload"] = true;
    body["p"] = p;
    json["b"] = body;
    const auto received = std::dynamic_pointer_cast<QBIMFileModel>(
        QBMessageParser::parseMesssageWithTopic(QStringLiteral("t"), QJsonDocument(json).toJson()));
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->localPath().isEmpty());
    EXPECT_EQ(received->transferState(), QBIMFileTransferState::Idle);
    EXPECT_FALSE(received->isUpload());

    // The same envelope inside a merged record's fetched messages.
    auto merge = QBIMDataModel::create<QBIMMergeModel>();
    // The record gets an array holding this one envelope, so messages() has to leave out the same
    // keys as the direct route does.
    merge->setMessagesJson(QString::fromUtf8(QJsonDocument(QJsonArray{json}).toJson()));
    const auto messages = merge->messages();
    ASSERT_EQ(messages.size(), 1);
    const auto inRecord = std::dynamic_pointer_cast<QBIMFileModel>(messages.first());
    ASSERT_TRUE(inRecord);
    EXPECT_TRUE(inRecord->localPath().isEmpty());

    // A voice clip's file name is made here from the message id, never taken from the payload.
    const auto voice =
        std::dynamic_pointer_cast<QBIMVoiceModel>(QBMessageParser::createMessageWithJson(
            withPayloadValue(QStringLiteral("voice.json"), QStringLiteral("localPath"),
                             QStringLiteral("../../x.amr"))));
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->localPath(), QStringLiteral("b1b2c3d4e5f60718293a4b5c6d7e8f90.amr"));

    // A stored form from a server keeps what the message is and drops what is this machine's;
    // the table's own rows keep their local path.
    auto file = QBIMDataModel::create<QBIMFileModel>();
    file->setName(QStringLiteral("a.txt"));
    file->setSize(12);
    file->setLocalPath(QStringLiteral("/home/me/Downloads/a.txt"));
    file->setUploadId(QStringLiteral("u-2"));
    file->setTransferState(QBIMFileTransferState::Done);
    auto fromServer = QBIMDataModel::create<QBIMFileModel>();
    // content() of a local file includes its path, upload id and transfer state, so the string
    // passed here does hold the values that must disappear, beside the name and size that must
    // survive.
    fromServer->setReceivedContent(file->content());
    EXPECT_TRUE(fromServer->localPath().isEmpty());
    EXPECT_TRUE(fromServer->uploadId().isEmpty());
    EXPECT_EQ(fromServer->transferState(), QBIMFileTransferState::Idle);
    EXPECT_EQ(fromServer->name(), QStringLiteral("a.txt"));
    EXPECT_EQ(fromServer->size(), 12u);
    auto row = QBIMDataModel::create<QBIMFileModel>();
    // The identical string keeps its path through setContent, so the setter and not the string
    // decides what is kept. Content from a server must therefore go through setReceivedContent.
    row->setContent(file->content());
    EXPECT_EQ(row->localPath(), file->localPath());
}

TEST_F(QBIMMessageModelTest, VoiceClipIsDecodedAndNamedAfterItsId) {
    const auto voice = std::dynamic_pointer_cast<QBIMVoiceModel>(parse(QStringLiteral("voice.json")));
    ASSERT_TRUE(voice);
    // Nine bytes in all: six for the AMR file header, `#!AMR` and a newline, then three of audio
    // data.
    EXPECT_EQ(voice->sendData(), QByteArray("#!AMR\n\x3c\x48\xf5", 9));
    EXPECT_FLOAT_EQ(voice->seconds(), 3.5f);
    EXPECT_EQ(voice->localPath(), QStringLiteral("b1b2c3d4e5f60718293a4b5c6d7e8f90.amr"));

    // Empty content must reset the fields, not leave the previous clip's name and length in place.
    voice->setContent(QString());
    EXPECT_TRUE(voice->localPath().isNull());
    EXPECT_EQ(voice->seconds(), 0.0f);

    // Ids that are not generated ids never become file names.
    for (const char* id : {"../../etc/passwd", "a/b", "", "NOTHEX0123456789abcdef0123456789"}) {
        QJsonObject json = QBIMTestFixtures::object(QStringLiteral("messages/voice.json"));
        // The last id has the right length, 32 characters, but is not hexadecimal, so a check of
        // the length alone would not be enough.
        json["mid"] = QString::fromUtf8(id);
        auto hostile = std::dynamic_pointer_cast<QBIMVoiceModel>(QBMessageParser::createMessageWithJson(json));
        ASSERT_TRUE(hostile);
        EXPECT_TRUE(hostile->localPath().isEmpty()) << id;
    }
    QJsonObject bad = QBIMTestFixtures::object(QStringLiteral("messages/voice.json"));
    QJsonObject body = bad["b"].toObject();
    // By default Qt's base64 decoder skips characters outside the alphabet and would still make
    // bytes from the letters here. An empty clip therefore needs the strict form of decoding, and
    // the message is built all the same.
    body["p"] = QJsonObject{{"sec", 1}, {"d", "***not base64***"}};
    bad["b"] = body;
    auto noClip = std::dynamic_pointer_cast<QBIMVoiceModel>(QBMessageParser::createMessageWithJson(bad));
    ASSERT_TRUE(noClip);
    EXPECT_TRUE(noClip->sendData().isEmpty());
}

TEST_F(QBIMMessageModelTest, FileContentKeepsEmptyTextsAndTransferStateNotifies) {
    auto file = QBIMDataModel::create<QBIMFileModel>();
    file->setName(QStringLiteral("a.txt"));
    const QString stored = file->content();
    // Fields that were not set are written as empty text rather than left out. Reading them back
    // then gives strings that are empty but not null, as checked below.
    EXPECT_TRUE(stored.contains(QStringLiteral(R"("uploadId":"")")));
    EXPECT_TRUE(stored.contains(QStringLiteral(R"("localPath":"")")));
    auto reread = QBIMDataModel::create<QBIMFileModel>();
    reread->setContent(stored);
    EXPECT_FALSE(reread->uploadId().isNull());
    EXPECT_TRUE(reread->uploadId().isEmpty());
    EXPECT_FALSE(reread->localPath().isNull());

    // The spies count from this point on, so the setters called above are not included.
    QSignalSpy state(file.get(), &QBIMFileModel::transferStateChanged);
    QSignalSpy progress(file.get(), &QBIMFileModel::progressChanged);
    file->setTransferState(QBIMFileTransferState::Running);
    // Setting the same state again must not signal, so two calls leave the count at 1.
    file->setTransferState(QBIMFileTransferState::Running);
    file->setProgress(0.5);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(progress.count(), 1);
    // The send state has a signal of its own, declared in the base class and separate from the
    // transfer state watched above.
    QSignalSpy sendState(file.get(), &QBIMMessageModel::stateChanged);
    file->setState(QBIMMessageState::Failed);
    EXPECT_EQ(sendState.count(), 1);
}

TEST_F(QBIMMessageModelTest, OfficeApplicationPushesAlwaysBelongToTheAppConversation) {
    QJsonObject json = QBIMTestFixtures::object(QStringLiteral("messages/oa.json"));
    QJsonObject body = json["b"].toObject();
    // `tt` is forced to 0, the value carried by the one-to-one envelope earlier, and the model
    // must still answer App. The conversation therefore follows from the message type here, not
    // from this field.
    body["tt"] = 0;
    json["b"] = body;
    const auto oa = QBMessageParser::createMessageWithJson(json);
    ASSERT_TRUE(oa);
    EXPECT_EQ(oa->conversationType(), QBIMConversationType::App);
}

TEST_F(QBIMMessageModelTest, RecallSummaryTellsOwnRecallsApart) {
    QBIMModelEnvironment::setCurrentAccountEmailProvider([] { return QStringLiteral("li.lei@example.com"); });
    // A parsed model does not count as sent by the user, so an own recall has to be recognised by
    // comparing its sender with the current account.
    const auto own = parse(QStringLiteral("recall.json"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->shortDescription(), QStringLiteral("You recalled a message"));
    // The same model is asked again after the account and then the language change. The summary
    // must be worked out on each call; a remembered one would still say `You`.
    QBIMModelEnvironment::setCurrentAccountEmailProvider([] { return QStringLiteral("someone@example.com"); });
    EXPECT_EQ(own->shortDescription(), QStringLiteral("li.lei@example.com recalled a message"));
    // Another's recall reads in the language of the client.
    QBLocalization::shared().setLanguage(QStringLiteral("zh_CN"));
    EXPECT_EQ(own->shortDescription(), QStringLiteral("li.lei@example.com 撤回了一条消息"));
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
}

TEST_F(QBIMMessageModelTest, ShakeWithoutPayloadAndOwnShakeSummary) {
    auto shake = QBIMDataModel::create<QBIMJitterModel>();
    shake->setFrom(kLiLei);
    shake->setTo(kHanMeimei);
    const QJsonObject body = shake->toJson()["b"].toObject();
    EXPECT_EQ(body["t"].toInt(), 14);
    // A shake has no payload, and the key is left out altogether instead of being written as an
    // empty object.
    EXPECT_FALSE(body.contains("p"));
    // No account provider is set here, so the `You` form rests on the created model counting as
    // the user's own.
    EXPECT_EQ(shake->shortDescription(), QStringLiteral("You sent a shake"));
}

TEST_F(QBIMMessageModelTest, RecalledMessagesSummariseAsRecalls) {
    const auto image = parse(QStringLiteral("image_recalled.json"));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->recall());
    // The flag wins over the kind of message: without it this image would read `[Image]`.
    EXPECT_EQ(image->shortDescription(), QStringLiteral("li.lei@example.com recalled a message"));
    // The flag is read, never written.
    EXPECT_FALSE(image->toJson().contains("recall"));
    // A copy keeps the id, time and address but not the recall flag. Code that copies a recalled
    // message and needs the flag has to carry it over itself.
    const auto copy = std::dynamic_pointer_cast<QBIMImageModel>(image->copy());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->recall());
    EXPECT_EQ(copy->messageId(), image->messageId());
    EXPECT_EQ(copy->timeInMilliseconds(), image->timeInMilliseconds());
    EXPECT_EQ(copy->url(), QStringLiteral("u"));
}

TEST_F(QBIMMessageModelTest, UnknownTypesReadAsTextAndHellosAreDropped) {
    const auto unknown = parse(QStringLiteral("unknown_type.json"));
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(dynamic_cast<QBIMUnknownMessageModel*>(unknown.get()));
    // type() answers 1 as it does for text, so only the class tells an unsupported message from a
    // real text.
    EXPECT_EQ(unknown->type(), 1u);
    EXPECT_EQ(unknown->content(), QStringLiteral("[This message type is not supported]"));
    EXPECT_EQ(unknown->shortDescription(), unknown->content());

    QJsonObject hello = QBIMTestFixtures::object(QStringLiteral("messages/text.json"));
    QJsonObject body = hello["b"].toObject();
    body["t"] = 13;
    hello["b"] = body;
    // Null is the normal answer for a well-formed hello, so callers must not take it to mean
    // broken JSON. For the same number, newMessageWithType returns the unsupported model instead
    // of null.
    EXPECT_EQ(QBMessageParser::parseMesssageWithJson(hello), nullptr);
    EXPECT_TRUE(dynamic_cast<QBIMUnknownMessageModel*>(QBMessageParser::newMessageWithType(13).get()));

    auto written = QBIMDataModel::create<QBIMHelloModel>();
    written->setPlatform(QStringLiteral("mac"));
    written->setVersion(QStringLiteral("1.0"));
    written->setLanguage(QStringLiteral("zh"));
    const QJsonObject p = written->toJson()["b"].toObject()["p"].toObject();
    // `m` was not set, yet it is written as empty text, so the payload has the same four keys
    // either way.
    EXPECT_EQ(p, (QJsonObject{{"m", ""}, {"p", "mac"}, {"v", "1.0"}, {"l", "zh"}}));
}

TEST_F(QBIMMessageModelTest, NewMailIsAFreshModelWhateverItSays) {
    // A fixed clock separates the two possible sources of the time: the envelope's 5 milliseconds
    // would read as 0.005, while the clock gives 1800000000.
    QBClock::setSourceForTesting([] { return QDateTime::fromSecsSinceEpoch(1800000000); });
    const auto mail = QBMessageParser::parseMesssageWithTopic(
        QString(), R"({"t":3,"mid":"fixed","ts":5,"b":{"anything":1}})");
    ASSERT_TRUE(mail);
    EXPECT_TRUE(dynamic_cast<QBIMNewMailModel*>(mail.get()));
    EXPECT_EQ(mail->serviceType(), 3u);
    // The envelope's id is replaced by a generated one of 32 characters, so a notice cannot be
    // found again by the id it was sent with.
    EXPECT_NE(mail->messageId(), QStringLiteral("fixed"));
    EXPECT_EQ(mail->messageId().size(), 32);
    EXPECT_DOUBLE_EQ(mail->time(), 1800000000.0);
}

TEST_F(QBIMMessageModelTest, MergedRecordMessagesComeOldestFirst) {
    auto merge = std::dynamic_pointer_cast<QBIMMergeModel>(parse(QStringLiteral("merge.json")));
    ASSERT_TRUE(merge);
    EXPECT_EQ(merge->summary(), QStringLiteral("Li Lei: hi\nHan Meimei: hello"));
    EXPECT_EQ(merge->history_id(), QStringLiteral("h-100"));
    EXPECT_EQ(merge->chat_key(), QStringLiteral("k-200"));
    EXPECT_EQ(merge->expire(), 1700600000);
    merge->setMessagesJson(QString::fromUtf8(QBIMTestFixtures::bytes(QStringLiteral("messages/merge_history_messages.json"))));
    merge->setUsersJosn(QStringLiteral(R"([{"email":"li.lei@example.com","name":"Li Lei"}])"));
    const auto messages = merge->messages();
    ASSERT_EQ(messages.size(), 3);
    // Callers may rely on the position in the list for age: the first text, then the image, then
    // the third message.
    EXPECT_EQ(messages[0]->content(), QStringLiteral("first"));
    EXPECT_TRUE(dynamic_cast<QBIMImageModel*>(messages[1].get()));
    EXPECT_EQ(messages[2]->content(), QStringLiteral("third"));
    EXPECT_EQ(merge->users().size(), 1);
    // Text that cannot be parsed gives an empty list. It also replaces the earlier record, so the
    // three messages just read must not linger.
    merge->setMessagesJson(QStringLiteral("not json"));
    EXPECT_TRUE(merge->messages().isEmpty());

    auto empty = QBIMDataModel::create<QBIMMergeModel>();
    EXPECT_EQ(empty->toJson()["b"].toObject()["p"].toObject()["s"].toString(), QStringLiteral(""));
    EXPECT_EQ(empty->shortDescription(), QStringLiteral("[Chat history]"));
    // The source was last given the text `not json`, so the copy's empty messagesJson shows that
    // the record was left out, not that there was nothing to copy.
    const auto copy = std::dynamic_pointer_cast<QBIMMergeModel>(merge->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->history_id(), QStringLiteral("h-100"));
    EXPECT_TRUE(copy->messagesJson().isEmpty());  // the fetched record is not part of a copy
}

TEST_F(QBIMMessageModelTest, CopiesKeepTypedFields) {
    for (const FixtureCase& c : kFixtures) {
        const auto model = parse(QString::fromUtf8(c.fixture));
        ASSERT_TRUE(model);
        // State and sync id have no key among the envelope's b, mid, t and ts, so the JSON
        // comparison cannot vouch for them. They get values of their own here and are checked
        // separately.
        model->setState(QBIMMessageState::Failed);
        model->setSyncId(77);
        const auto copy = std::dynamic_pointer_cast<QBIMMessageModel>(model->copy());
        ASSERT_TRUE(copy);
        // copy() is called through the base class, so this makes sure that the result is still the
        // derived type and not a plain message with the same content.
        EXPECT_TRUE(c.isClass(copy.get())) << c.fixture;
        EXPECT_EQ(copy->toJson(), model->toJson()) << c.fixture;
        EXPECT_EQ(copy->content(), model->content()) << c.fixture;
        EXPECT_EQ(copy->state(), QBIMMessageState::Failed);
        EXPECT_EQ(copy->syncId(), 77);
    }
}

}  // namespace
