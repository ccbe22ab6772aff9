/*
 * Checks the public notice model in its two roles, as a message read from a system envelope and as
 * the peer shown for the notice conversation. One fixture supplies the expected fields and must
 * come back unchanged when written. The other tests change single properties, such as the recall
 * flag or the contact, and watch the summary text follow. The copy test fills in the conversation
 * state by hand, because those values are not part of the JSON.
 */
#include <gtest/gtest.h>

#include "QBIMPayloadTestSupport.h"
#include "foundation/QBLocalization.h"
#include "model/im/QBIMSystemPublicNoticeModel.h"

namespace {

using QBIMPayloadTest::dump;
using QBIMPayloadTest::fixture;

// Must equal the sender in system/public_notice.json; the tests expect it both as from() and as
// peerId().
const QString kSender = QStringLiteral("notice@quillbox.example");

// A contact that has nothing but a name, so a changed summary can only come from peerName().
class NamedPeer : public QBIMPeerModelProtocol {
public:
    explicit NamedPeer(QString name) : m_name(std::move(name)) {}
    QString peerName() const override { return m_name; }
    QString avatarUrl() const override { return QString(); }
    QImage avatarPlaceHolder() const override { return QImage(); }
    QString topic() const override { return QString(); }
    QString sysTopic() const override { return QString(); }

private:
    QString m_name;
};

class QBIMSystemPublicNoticeModelTest : public ::testing::Test {
protected:
    // The recall summary is localized and compared with English text below, so the language is
    // fixed before each test instead of depending on what ran earlier.
    void SetUp() override { QBLocalization::shared().setLanguage(QStringLiteral("en")); }
};

TEST_F(QBIMSystemPublicNoticeModelTest, FixtureReadsFieldByFieldAndWritesBack) {
    const QJsonObject json = fixture("system/public_notice.json");
    const auto notice = QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(json);
    EXPECT_EQ(notice->serviceType(), 2u);
    EXPECT_EQ(notice->type(), 10u);
    EXPECT_EQ(notice->messageId(), QStringLiteral("c9f0f895fb98ab9159f51fd0297e236d"));
    // The quarter second shows that milliseconds survive the conversion to seconds: 1700000500250
    // ms becomes 1700000500.25.
    EXPECT_DOUBLE_EQ(notice->time(), 1700000500.25);
    EXPECT_DOUBLE_EQ(notice->lastMsgTime(), 1700000500.25);
    EXPECT_EQ(notice->to(), QStringLiteral("li.lei@example.com"));
    EXPECT_EQ(notice->conversationId(), 42);
    const QString subject = QStringLiteral("系统维护通知 / Maintenance tonight");
    EXPECT_EQ(notice->subject(), subject);
    EXPECT_EQ(notice->content(), subject);
    EXPECT_EQ(notice->storedShortDescription(),
              QStringLiteral("The mail service pauses from 22:00 to 23:00."));
    // The summary shown is the subject, although the notice carries a different stored short
    // description. The two accessors are not interchangeable.
    EXPECT_EQ(notice->shortDescription(), subject);
    EXPECT_EQ(notice->from(), kSender);
    EXPECT_EQ(notice->peerId(), kSender);
    EXPECT_EQ(notice->conversationType(), 10);
    EXPECT_FALSE(notice->isSender());
    EXPECT_FALSE(notice->isChatting());
    EXPECT_FALSE(notice->isShield());
    EXPECT_FALSE(notice->isMentionYou());
    EXPECT_FALSE(notice->recall());

    EXPECT_EQ(notice->toJson(), json) << dump(notice->toJson());
}

TEST_F(QBIMSystemPublicNoticeModelTest, ConversationIdMayArriveAsText) {
    struct Case {
        const char* body;
        qint64 conversationId;
    };
    // Text and numbers are both accepted. A fraction is cut off, so 42.9 gives 42, a negative id
    // keeps its sign, and text that is no number gives 0, the same as a missing key.
    const Case cases[] = {
        {R"({"t":10,"mid":"42"})", 42}, {R"({"t":10,"mid":42.9})", 42},
        {R"({"t":10,"mid":"x"})", 0},   {R"({"t":10})", 0},
        {R"({"t":10,"mid":-7})", -7},
    };
    for (const Case& c : cases) {
        QJsonObject json{{"t", 2}};
        json.insert("b", QJsonDocument::fromJson(c.body).object());
        EXPECT_EQ(
            QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(json)->conversationId(),
            c.conversationId)
            << c.body;
    }
}

TEST_F(QBIMSystemPublicNoticeModelTest, RecalledNoticeNamesTheSender) {
    const auto notice = QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(
        fixture("system/public_notice.json"));
    // Recall is a state set after reading. It switches the summary from the subject to the recall
    // text without touching the message's own fields.
    notice->setRecall(true);
    EXPECT_EQ(notice->shortDescription(),
              QBLocalized(QBIMSystemPublicNoticeModel::kRecallFormatKey).arg(kSender));
    // The first check follows the translation key and this one the literal wording, so a missing
    // translation cannot pass by matching itself.
    EXPECT_EQ(notice->shortDescription(), kSender + QStringLiteral(" recalled a message"));

    // Once a contact is attached its name takes the place of the sender address in the same
    // sentence.
    notice->setContactModel(std::make_shared<NamedPeer>(QStringLiteral("Notice Desk")));
    EXPECT_EQ(notice->shortDescription(), QStringLiteral("Notice Desk recalled a message"));
}

TEST_F(QBIMSystemPublicNoticeModelTest, ACopyCarriesTheListedFields) {
    const auto notice = QBIMDataModel::createWithJson<QBIMSystemPublicNoticeModel>(
        fixture("system/public_notice.json"));
    const auto peer = std::make_shared<NamedPeer>(QStringLiteral("Notices"));
    const auto last = QBIMDataModel::create<QBIMMessageModel>();
    notice->setPeer(peer);
    notice->setPeerName(QStringLiteral("Notices"));
    notice->setAvatarUrl(QStringLiteral("https://example.com/a.png"));
    notice->setAppId(QStringLiteral("notice-channel"));
    notice->setOnTopTime(1700000000.0);
    notice->setIsShield(true);
    notice->setIsMentionYou(true);
    notice->setIsRead(true);
    notice->setState(2);
    notice->setSendMsgId(11);
    notice->setSyncId(12);
    notice->setUid(13);
    notice->setDraftAttributed(QStringLiteral("draft"));
    notice->setLastMessage(last);
    notice->setMentionMembersDict(QBIMMessageModel::Mentions{{"All", "**"}});
    // With the flag set, shortDescription() yields the recall text, and that text is what the copy
    // must store as its summary. The copy's own flag stays false, so the stored text is where the
    // recall remains visible.
    notice->setRecall(true);

    const auto copy = std::dynamic_pointer_cast<QBIMSystemPublicNoticeModel>(notice->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->messageId(), notice->messageId());
    EXPECT_DOUBLE_EQ(copy->time(), notice->time());
    EXPECT_FALSE(copy->recall());
    EXPECT_EQ(copy->type(), 10u);
    EXPECT_EQ(copy->conversationType(), 10);
    EXPECT_EQ(copy->from(), kSender);
    EXPECT_EQ(copy->peerId(), kSender);
    // The summary as the source showed it at the time of copying.
    EXPECT_EQ(copy->storedShortDescription(), notice->shortDescription());
    // Pointers are compared, not contents: the copy shares the peer object with its source, and
    // the last message below is shared in the same way.
    EXPECT_EQ(copy->peer(), peer);
    EXPECT_EQ(copy->peerName(), QStringLiteral("Notices"));
    EXPECT_EQ(copy->avatarUrl(), QStringLiteral("https://example.com/a.png"));
    EXPECT_EQ(copy->appId(), QStringLiteral("notice-channel"));
    EXPECT_DOUBLE_EQ(copy->onTopTime(), 1700000000.0);
    EXPECT_TRUE(copy->isShield());
    EXPECT_TRUE(copy->isMentionYou());
    EXPECT_TRUE(copy->isRead());
    EXPECT_EQ(copy->state(), 2);
    EXPECT_EQ(copy->sendMsgId(), 11);
    EXPECT_EQ(copy->syncId(), 12);
    EXPECT_EQ(copy->uid(), 13);
    EXPECT_EQ(copy->draftAttributed(), QStringLiteral("draft"));
    EXPECT_EQ(copy->lastMessage(), last);
    // The mentions are optional, so their presence is asserted before the dereference on the next
    // line.
    ASSERT_TRUE(copy->mentionMembersDict().has_value());
    EXPECT_EQ(copy->mentionMembersDict()->value("All"), QStringLiteral("**"));
}

TEST_F(QBIMSystemPublicNoticeModelTest, ActsAsTheNoticeChannelPeer) {
    const auto notice = QBIMDataModel::create<QBIMSystemPublicNoticeModel>();
    // The model is used through the peer interface here, which is how code that only knows peers
    // sees it.
    std::shared_ptr<QBIMPeerModelProtocol> peer = notice;
    notice->setPeerName(QStringLiteral("Public notices"));
    QImage image(8, 8, QImage::Format_ARGB32);
    // QImage leaves the pixels of a newly sized image uninitialised, so it is filled before being
    // handed over.
    image.fill(Qt::gray);
    notice->setAvatarPlaceHolder(image);
    EXPECT_EQ(peer->peerName(), QStringLiteral("Public notices"));
    // isNull() is stricter than isEmpty(): an avatar address that was never set has to stay a null
    // string, not become "".
    EXPECT_TRUE(peer->avatarUrl().isNull());
    EXPECT_EQ(peer->avatarPlaceHolder().size(), QSize(8, 8));
    // Nothing is published to the notice channel.
    EXPECT_TRUE(peer->topic().isNull());
    EXPECT_TRUE(peer->sysTopic().isNull());
    EXPECT_EQ(notice->conversationType(), 10);
}

}  // namespace
