/*
 * Checks the two models that report conversations as read, one for ordinary unread counts and one
 * for group notices. Fixtures are read, compared field by field, written back and copied, and each
 * step must reproduce the same JSON. Models built by hand then show what is written for fields
 * nobody set, which is where the two classes differ.
 */
#include <gtest/gtest.h>

#include "QBIMPayloadTestSupport.h"
#include "model/im/QBClearGroupNoticeUnReadModel.h"
#include "model/im/QBIMUnreadModel.h"

namespace {

using QBIMPayloadTest::dump;
using QBIMPayloadTest::fixture;

// Expected values for one fixture. The time is in milliseconds, as in the envelope, so it is
// compared with timeInMilliseconds() and not time().
struct UnreadCase {
    const char* fixture;
    const char* messageId;
    double timeMs;
    const char* email;
    qint64 peerType;
    const char* peerId;
};

// The second row covers all conversations at once: the peer type is then kAllConversations and the
// peer id is empty, since no single peer is meant.
const UnreadCase kUnreadCases[] = {
    {"system/unread.json", "e4da3b7fbbce2345d7772b0674a318d5", 1700000200000, "li.lei@example.com",
     1, "0f3e8c1a2b3c4d5e6f708192a3b4c5d6"},
    {"system/unread_all.json", "1679091c5a880faf6fb5e6087eb1b2dc", 1700000300000,
     "han.meimei@example.com", QBIMUnreadModel::kAllConversations, ""},
};

TEST(QBIMUnreadModelTest, FixturesReadFieldByFieldAndWriteBack) {
    for (const UnreadCase& c : kUnreadCases) {
        SCOPED_TRACE(c.fixture);
        const QJsonObject json = fixture(QString::fromUtf8(c.fixture));
        const auto model = QBIMDataModel::createWithJson<QBIMUnreadModel>(json);
        EXPECT_EQ(model->serviceType(), 2u);
        EXPECT_EQ(model->type(), 2u);
        EXPECT_EQ(model->messageId(), QString::fromUtf8(c.messageId));
        EXPECT_DOUBLE_EQ(model->timeInMilliseconds(), c.timeMs);
        EXPECT_EQ(model->email(), QString::fromUtf8(c.email));
        EXPECT_EQ(model->peerType(), c.peerType);
        EXPECT_EQ(model->peerId(), QString::fromUtf8(c.peerId));
        EXPECT_EQ(model->toJson(), json) << dump(model->toJson());
        // Comparing the whole JSON shows that the copy keeps the message id and time too, not just
        // the body.
        EXPECT_EQ(model->copy()->toJson(), json);
    }
}

TEST(QBIMUnreadModelTest, BuiltModelWritesTheSameBody) {
    const auto model = QBIMDataModel::create<QBIMUnreadModel>();
    model->setEmail(QStringLiteral("li.lei@example.com"));
    model->setPeerType(1);
    model->setPeerId(QStringLiteral("0f3e8c1a2b3c4d5e6f708192a3b4c5d6"));
    // Only the bodies are compared, because create() gives the new model a message id and time of
    // its own that cannot match the fixture.
    EXPECT_EQ(model->toJson().value("b").toObject(),
              fixture("system/unread.json").value("b").toObject());
}

TEST(QBIMUnreadModelTest, MissingTextsAreWrittenEmpty) {
    const auto model = QBIMDataModel::create<QBIMUnreadModel>();
    model->setPeerType(QBIMUnreadModel::kAllConversations);
    const QJsonObject payload = model->toJson().value("b").toObject().value("p").toObject();
    // Unset texts are written as "" instead of being left out, and kAllConversations appears as
    // -1.
    EXPECT_EQ(payload, QJsonObject({{"m", ""}, {"tt", -1}, {"to", ""}})) << dump(payload);
}

TEST(QBClearGroupNoticeUnReadModelTest, FixtureReadsFieldByFieldAndWritesBack) {
    const QJsonObject json = fixture("system/clear_group_notice_unread.json");
    const auto model = QBIMDataModel::createWithJson<QBClearGroupNoticeUnReadModel>(json);
    EXPECT_EQ(model->serviceType(), 2u);
    EXPECT_EQ(model->type(), 3u);
    EXPECT_EQ(model->messageId(), QStringLiteral("8f14e45fceea167a5a36dedd4bea2543"));
    EXPECT_DOUBLE_EQ(model->timeInMilliseconds(), 1700000400000.0);
    EXPECT_EQ(model->email(), QStringLiteral("li.lei@example.com"));
    EXPECT_EQ(model->peerType(), 1);
    EXPECT_EQ(model->peerId(), QStringLiteral("0f3e8c1a2b3c4d5e6f708192a3b4c5d6"));
    EXPECT_EQ(model->toJson(), json) << dump(model->toJson());
    EXPECT_EQ(model->copy()->toJson(), json);
}

TEST(QBClearGroupNoticeUnReadModelTest, MissingPeerIdIsWrittenEmptyAndMissingAddressLeftOut) {
    const auto model = QBIMDataModel::create<QBClearGroupNoticeUnReadModel>();
    const QJsonObject payload = model->toJson().value("b").toObject().value("p").toObject();
    // Unlike the unread model, this one leaves out "m" when no address was set. The peer type
    // defaults to 0 and "to" is still written as "".
    EXPECT_EQ(payload, QJsonObject({{"tt", 0}, {"to", ""}})) << dump(payload);
}

TEST(QBClearGroupNoticeUnReadModelTest, IsNotMistakenForAnUnreadModel) {
    const std::shared_ptr<QBIMSystemModel> model =
        QBIMDataModel::create<QBClearGroupNoticeUnReadModel>();
    // Both classes offer the same accessors, but neither may pass for the other in a cast;
    // otherwise clearing group notices could be handled as clearing ordinary messages.
    EXPECT_FALSE(std::dynamic_pointer_cast<QBIMUnreadModel>(model));
}

}  // namespace
