/*
 * Checks how the system-level IM models turn an envelope into fields and back. The envelope gives
 * the service type, message id and time, while the body under "b" gives the system type. The base
 * class reports the type it read or was given, whereas the specialised models answer a constant of
 * their own. New-mail models stop at the envelope and write no body. The hostile envelopes from
 * the support header are then run through these models to pin down what wrongly typed and
 * oversized values become.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "QBIMPayloadTestSupport.h"
#include "model/im/QBClearGroupNoticeUnReadModel.h"
#include "model/im/QBIMClientStateModel.h"
#include "model/im/QBIMNewMailModel.h"
#include "model/im/QBIMSystemModel.h"
#include "model/im/QBIMSystemPublicNoticeModel.h"
#include "model/im/QBIMUnreadModel.h"

namespace {

using QBIMPayloadTest::dump;
using QBIMPayloadTest::fixture;

TEST(QBIMSystemModelTest, ReadsTheSystemTypeAndWritesItAsTheWholeBody) {
    const QJsonObject json =
        QJsonDocument::fromJson(
            R"({"t":2,"mid":"0123456789abcdef0123456789abcdef","ts":1500,"b":{"t":4,"p":{"x":1}}})")
            .object();
    // The envelope's "ts" is in milliseconds and time() answers in seconds, so 1500 is read as
    // 1.5.
    const auto model = QBIMDataModel::createWithJson<QBIMSystemModel>(json);
    EXPECT_EQ(model->serviceType(), 2u);
    EXPECT_EQ(model->type(), 4u);
    EXPECT_EQ(model->messageId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_DOUBLE_EQ(model->time(), 1.5);

    const QJsonObject written = model->toJson();
    EXPECT_EQ(written.keys(), (QStringList{"b", "mid", "t", "ts"}));
    // The base class writes only the type into the body. The "p" object that was read, {"x":1}, is
    // dropped, so a round trip through this class does not keep a payload.
    EXPECT_EQ(written.value("b").toObject(), QJsonObject({{"t", 4}})) << dump(written);
    EXPECT_EQ(written.value("t").toInteger(), 2);
}

TEST(QBIMSystemModelTest, ACopyCarriesTheTypeAndTheEnvelope) {
    const auto model = QBIMDataModel::create<QBIMSystemModel>();
    model->setType(9);
    model->setRecall(true);
    // copy() hands back a less derived pointer, so the cast also proves that the copy has the same
    // class as its source.
    const auto copy = std::dynamic_pointer_cast<QBIMSystemModel>(model->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->type(), 9u);
    EXPECT_EQ(copy->messageId(), model->messageId());
    EXPECT_EQ(copy->timeInMilliseconds(), model->timeInMilliseconds());
    // The recall flag is deliberately set on the source first: id and time travel with the copy,
    // but the flag starts again at false.
    EXPECT_FALSE(copy->recall());
}

// One row per specialised model. The pointer is of the base type, so type() is asked through
// QBIMSystemModel, as code that handles any system model would do.
struct FixedTypeCase {
    const char* name;
    std::shared_ptr<QBIMSystemModel> model;
    quint64 type;
};

TEST(QBIMSystemModelTest, EachSystemModelAnswersItsFixedTypeWhateverWasRead) {
    // A body claiming another type does not change what the class answers.
    const QJsonObject json = QJsonDocument::fromJson(R"({"t":2,"b":{"t":77}})").object();
    const FixedTypeCase cases[] = {
        {"client state", QBIMDataModel::createWithJson<QBIMClientStateModel>(json), 1},
        {"unread", QBIMDataModel::createWithJson<QBIMUnreadModel>(json), 2},
        {"group notice unread", QBIMDataModel::createWithJson<QBClearGroupNoticeUnReadModel>(json),
         3},
        {"public notice", QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(json), 10},
    };
    for (const FixedTypeCase& c : cases) {
        EXPECT_EQ(c.model->type(), c.type) << c.name;
        EXPECT_EQ(c.model->serviceType(), 2u) << c.name;
        // The constant is also what gets written: the 77 from the input must not reappear in the
        // output, or a receiver would pick the wrong model.
        EXPECT_EQ(c.model->toJson().value("b").toObject().value("t").toInteger(),
                  static_cast<qint64>(c.type))
            << c.name;
    }
}

TEST(QBIMSystemModelTest, NewMailIsServiceTypeThreeAndCarriesOnlyTheEnvelope) {
    const auto created = QBIMDataModel::create<QBIMNewMailModel>();
    EXPECT_EQ(created->serviceType(), 3u);
    // create() gives a new model its own 32-character message id and a current, non-zero time, so
    // both can be written without being set.
    EXPECT_EQ(created->messageId().size(), 32);
    EXPECT_GT(created->time(), 0.0);
    const QJsonObject written = created->toJson();
    EXPECT_EQ(written.keys(), (QStringList{"mid", "t", "ts"}));
    EXPECT_EQ(written.value("t").toInteger(), 3);

    // A received new-mail push: the envelope is read, the body never is.
    const QJsonObject json = fixture("system/new_mail.json");
    const auto read = QBIMDataModel::createWithJson<QBIMNewMailModel>(json);
    EXPECT_EQ(read->serviceType(), 3u);
    EXPECT_EQ(read->messageId(), QStringLiteral("45c48cce2e2d7fbdea1afc51c7c6ad26"));
    // The expected output is the fixture minus its body, which also proves that every other
    // envelope key survives unchanged.
    QJsonObject withoutBody = json;
    withoutBody.remove("b");
    EXPECT_EQ(read->toJson(), withoutBody) << dump(read->toJson());

    const auto copy = read->copy();
    EXPECT_TRUE(std::dynamic_pointer_cast<QBIMNewMailModel>(copy));
    EXPECT_EQ(copy->messageId(), read->messageId());
}

// Reading anything never throws or crashes; the wrongly typed keys read as empty, and the
// models can still be written and copied.
TEST(QBIMSystemModelTest, HostilePayloadsLeaveFieldsEmpty) {
    for (const QJsonObject& json : QBIMPayloadTest::hostileEnvelopes()) {
        SCOPED_TRACE(dump(json));
        const auto state = QBIMDataModel::createWithJson<QBIMClientStateModel>(json);
        EXPECT_TRUE(state->email().isEmpty());
        EXPECT_TRUE(state->clientId().isEmpty());
        EXPECT_TRUE(state->deviceId().isEmpty());
        EXPECT_TRUE(state->deviceName().isEmpty());
        EXPECT_TRUE(state->ip().isEmpty());
        // The client state payload keeps its full set of seven keys even when nothing usable was
        // read, so absent values are written rather than left out.
        EXPECT_EQ(state->toJson().value("b").toObject().value("p").toObject().size(), 7);
        EXPECT_TRUE(state->copy());

        const auto unread = QBIMDataModel::createWithJson<QBIMUnreadModel>(json);
        EXPECT_TRUE(unread->email().isEmpty());
        EXPECT_TRUE(unread->peerId().isEmpty());
        // A "to" that arrived as null or was missing is written as text, so a reader can rely on
        // the type of that key.
        EXPECT_TRUE(
            unread->toJson().value("b").toObject().value("p").toObject().value("to").isString());

        const auto clear = QBIMDataModel::createWithJson<QBClearGroupNoticeUnReadModel>(json);
        EXPECT_TRUE(clear->email().isEmpty());
        EXPECT_TRUE(clear->peerId().isEmpty());
        EXPECT_FALSE(clear->toJson().isEmpty());

        const auto notice = QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(json);
        EXPECT_TRUE(notice->subject().isEmpty());
        EXPECT_TRUE(notice->content().isEmpty());
        EXPECT_TRUE(notice->storedShortDescription().isEmpty());
        EXPECT_TRUE(notice->from().isEmpty());
        EXPECT_TRUE(notice->to().isEmpty());
        // The conversation type does not depend on the input, so it holds even for an envelope
        // without a body.
        EXPECT_EQ(notice->conversationType(), 10);
        EXPECT_FALSE(notice->toJson().isEmpty());
        EXPECT_TRUE(notice->copy());
        (void)notice->shortDescription();

        const auto base = QBIMDataModel::createWithJson<QBIMSystemModel>(json);
        EXPECT_FALSE(base->toJson().isEmpty());
        const auto mail = QBIMDataModel::createWithJson<QBIMNewMailModel>(json);
        EXPECT_FALSE(mail->toJson().isEmpty());
    }
}

TEST(QBIMSystemModelTest, OutOfRangeNumbersAreClampedNotWrapped) {
    // Index 5 is the envelope whose body has a 23-digit "mid" and a payload "tt" of 1e20. Adding
    // an entry before it in hostileEnvelopes() would make this test read another envelope.
    const QJsonObject json = QBIMPayloadTest::hostileEnvelopes().at(5);
    const auto notice = QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(json);
    // The text "99999999999999999999999" exceeds a qint64 and must stop at 9223372036854775807;
    // wrapping could turn it into a negative or an unrelated valid id.
    EXPECT_EQ(notice->conversationId(), std::numeric_limits<qint64>::max());
    const auto unread = QBIMDataModel::createWithJson<QBIMUnreadModel>(json);
    EXPECT_EQ(unread->peerType(), std::numeric_limits<qint64>::max());
}

}  // namespace
