// Feeds the parser truncated, mistyped and random payloads. Nothing may crash, throw or trip
// a sanitizer; whatever model comes out must survive every accessor the engine calls.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>

#include <random>

#include "model/im/QBIMDataModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMVoiceModel.h"
#include "model/im/QBMessageParser.h"
#include "foundation/QBFObjectKey.h"

namespace {

// Collects the fixtures, including those in subfolders, as starting points for the tests below.
// They are rewritten in compact form, so cuts and random edits land on JSON syntax and values and
// not on indentation.
QList<QByteArray> seeds() {
    QList<QByteArray> all;
    QDirIterator it(QStringLiteral(QB_FIXTURES_DIR "/im"), {QStringLiteral("*.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // Only envelopes are payloads; lists of envelopes are used as a source of values.
            if (QJsonDocument::fromJson(bytes).isObject()) {
                all.append(QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact));
            }
        }
    }
    return all;
}

// Touches everything a handler, the tables or a cell could read.
void exercise(const std::shared_ptr<QBIMDataModel>& model) {
    // No model is a valid answer to a broken payload, so callers pass on the parser's result
    // without checking it.
    if (!model) {
        return;
    }
    (void)QJsonDocument(model->toJson()).toJson(QJsonDocument::Compact);
    (void)model->dateTime();
    // The copy is used straight away, so copy() has to return a model for whatever was parsed.
    const auto copy = model->copy();
    (void)copy->toJson();
    if (auto message = std::dynamic_pointer_cast<QBIMMessageModel>(model)) {
        const QString content = message->content();
        (void)message->shortDescription();
        (void)message->peerId();
        // Mimics a message reloaded from storage: an empty model is made from the type number and
        // then given the saved content. The result is not checked for null, so each type a parsed
        // message reports must be one newMessageWithType() can build.
        auto stored = QBMessageParser::newMessageWithType(message->type());
        stored->setContent(content);
        (void)stored->content();
        // The content is passed on as list JSON whatever it holds, so these setters also meet
        // plain text and JSON of the wrong shape.
        message->setMessagesJson(content);
        (void)message->messages();
        message->setUsersJosn(content);
        (void)message->users();
    }
    // Whatever a peer sent, sizes stay within their bounds, no key outside the object-key rules
    // is signed and no local path comes from the payload.
    if (auto image = std::dynamic_pointer_cast<QBIMImageModel>(model)) {
        EXPECT_LE(image->size(), QBIMImageModel::kMaxBytes);
        // The range is checked from both ends for each side. A NaN would fail as well, since
        // comparisons with it are false.
        for (const double side : {image->imageSize().width(), image->imageSize().height()}) {
            EXPECT_GE(side, 0.0);
            EXPECT_LE(side, static_cast<double>(QBIMImageModel::kMaxSidePixels));
        }
        // Only the rejecting direction is checked: an invalid key must give no address, while
        // nothing is claimed here about valid ones.
        if (!QBFObjectKey::isValid(image->url())) {
            EXPECT_TRUE(image->imageOssUrl().isEmpty());
            EXPECT_TRUE(image->thumbOssUrl().isEmpty());
        }
    }
    if (auto file = std::dynamic_pointer_cast<QBIMFileModel>(model)) {
        (void)file->path();
        EXPECT_LE(file->size(), QBIMFileModel::kMaxBytes);
        EXPECT_TRUE(file->localPath().isEmpty());
    }
    if (auto voice = std::dynamic_pointer_cast<QBIMVoiceModel>(model)) {
        EXPECT_GE(voice->seconds(), 0.0f);
        EXPECT_LE(voice->seconds(), static_cast<float>(QBIMVoiceModel::kMaxSeconds));
    }
}

// Enters through the raw bytes, so JSON decoding is exercised too. Tests that already hold an
// object call parseMesssageWithJson() directly.
void feed(const QByteArray& bytes) {
    exercise(QBMessageParser::parseMesssageWithTopic(QStringLiteral("t"), bytes));
}

const QList<QJsonValue>& hostileValues() {
    // Built once, since the list is walked for each node of each seed. Several numbers sit around
    // integer limits: 9.2e18 still fits a qint64, 9.3e18 does not, and 1.8446744073709552e19 is
    // just past the largest quint64.
    static const QList<QJsonValue> values{
        QJsonValue(QJsonValue::Null), QJsonValue(true), QJsonValue(-1), QJsonValue(0),
        QJsonValue(1.0e308), QJsonValue(-1.0e308), QJsonValue(9.3e18), QJsonValue(-9.3e18),
        QJsonValue(0.5), QJsonValue(-0.5), QJsonValue(9.2e18), QJsonValue(1.8446744073709552e19),
        QJsonValue(QStringLiteral("-1")), QJsonValue(QStringLiteral("NaN")),
        QJsonValue(QStringLiteral("")), QJsonValue(QStringLiteral("12abc")),
        QJsonValue(QStringLiteral("../../etc/passwd")), QJsonValue(QStringLiteral("1e999")),
        QJsonValue(QString(10000, u'x')), QJsonValue(QJsonArray{1, QStringLiteral("a"), QJsonObject{}}),
        QJsonValue(QJsonObject{{QStringLiteral("t"), 1}, {QStringLiteral("p"), QJsonArray{}}}),
    };
    return values;
}

// Every way of replacing one value somewhere in the tree.
void mutateEachValue(const QJsonValue& value, const std::function<QJsonValue(const QJsonValue&)>& rebuild,
                     const std::function<void(const QJsonValue&)>& emit) {
    for (const QJsonValue& hostile : hostileValues()) {
        // rebuild() puts the replacement back into its surroundings, so emit() receives a complete
        // document with one change and never a fragment.
        emit(rebuild(hostile));
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            // Each level wraps the rebuild function of the level above. For {"b":{"t":4}},
            // replacing the 4 with true first makes {"t":true}, then the outer function makes
            // {"b":{"t":true}}. The captured references stay valid because the recursion ends
            // before this scope does.
            mutateEachValue(it.value(),
                            [&, key](const QJsonValue& replacement) {
                                // Changes go into a copy, so the original stays intact for the
                                // next replacement.
                                QJsonObject changed = object;
                                changed[key] = replacement;
                                return rebuild(changed);
                            },
                            emit);
            // An absent key is a separate case from a null or mistyped one, so each member is also
            // removed once.
            QJsonObject without = object;
            without.remove(key);
            emit(rebuild(without));
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            mutateEachValue(array.at(i),
                            [&, i](const QJsonValue& replacement) {
                                QJsonArray changed = array;
                                changed[i] = replacement;
                                return rebuild(changed);
                            },
                            emit);
        }
    }
}

TEST(QBMessageParserFuzzTest, TruncatedPayloads) {
    const QList<QByteArray> all = seeds();
    // Without this check a wrong fixture path would leave the list empty and the loops would pass
    // without testing anything.
    ASSERT_GE(all.size(), 10);
    int cases = 0;
    for (const QByteArray& seed : all) {
        // Both ends are included: a seed of 100 bytes gives 101 cases, from the empty payload to
        // the complete one.
        for (qsizetype length = 0; length <= seed.size(); ++length) {
            feed(seed.left(length));
            ++cases;
        }
    }
    EXPECT_GT(cases, 1000);
}

TEST(QBMessageParserFuzzTest, MistypedAndMissingValues) {
    int cases = 0;
    for (const QByteArray& seed : seeds()) {
        const QJsonObject root = QJsonDocument::fromJson(seed).object();
        // The root has nothing around it, so its rebuild function returns the value unchanged.
        mutateEachValue(root, [](const QJsonValue& v) { return v; },
                        [&](const QJsonValue& mutated) {
                            // Replacing the root itself can give a number or text. The two
                            // functions take an object, so such cases are counted but not parsed.
                            if (mutated.isObject()) {
                                exercise(QBMessageParser::parseMesssageWithJson(mutated.toObject()));
                                exercise(QBMessageParser::createMessageWithJson(mutated.toObject()));
                            }
                            ++cases;
                        });
    }
    EXPECT_GT(cases, 1000);
}

TEST(QBMessageParserFuzzTest, RandomBytes) {
    // The fixed seed repeats the same sequence on each run, so a failing input can be reproduced.
    std::mt19937 random(20261214);
    const QList<QByteArray> all = seeds();
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes = all.at(static_cast<qsizetype>(random() % all.size()));
        const int edits = 1 + static_cast<int>(random() % 8);
        // Removals can use up a short payload. The loop then stops, because the size is the
        // divisor that picks the next position.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const auto at = static_cast<qsizetype>(random() % bytes.size());
            switch (random() % 3) {
                case 0:
                    bytes[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    bytes.remove(at, 1);
                    break;
                default:
                    // The literal holds 11 characters, mostly JSON punctuation, so the index 0 to
                    // 10 stays clear of its terminating zero. Inserting these breaks the structure
                    // more often than random bytes would.
                    bytes.insert(at, "{}[]\",:0-e\\"[random() % 11]);
                    break;
            }
        }
        feed(bytes);
    }
}

TEST(QBMessageParserFuzzTest, EveryTypeNumberAndOddTopLevels) {
    // Valid JSON that is no envelope, envelopes with a missing or mistyped body, and a number too
    // large for a double.
    for (const char* top : {"[]", "1", "\"x\"", "null", "true", "{}", "{\"t\":0}", "{\"t\":0,\"b\":[]}",
                            "{\"t\":\"0\",\"b\":{}}", "{\"t\":-1,\"b\":{}}", "{\"t\":1e400}"}) {
        feed(QByteArray(top));
    }
    // Both ranges begin below zero; 8 service values times 28 types give 224 envelopes, each with
    // an empty payload.
    for (int service = -2; service <= 5; ++service) {
        for (int type = -2; type <= 25; ++type) {
            const QJsonObject json{{QStringLiteral("t"), service},
                                   {QStringLiteral("mid"), QStringLiteral("x")},
                                   {QStringLiteral("b"), QJsonObject{{QStringLiteral("t"), type},
                                                                     {QStringLiteral("p"), QJsonObject{}}}}};
            exercise(QBMessageParser::parseMesssageWithJson(json));
            // The cast turns the negative types into huge ones, -2 becoming 18446744073709551614,
            // so the factory also meets numbers far beyond any real type.
            exercise(QBMessageParser::newMessageWithType(static_cast<quint64>(type)));
        }
    }
}

}  // namespace
