/*
 * Checks the two rules a conversation has to keep. Setting the last message also sets the time and
 * the summary text taken from it, and clearing it resets both. Equality and hashing look at the
 * peer id and nothing else, so two conversations with the same peer are one entry in a set however
 * their other fields differ.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "foundation/QBLocalization.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"

namespace {

// Sets the language to English before each test, so that texts depending on it do not vary. The
// setting sits in a shared object and stays in force after the test.
class QBIMConversationModelTest : public ::testing::Test {
protected:
    void SetUp() override { QBLocalization::shared().setLanguage(QStringLiteral("en")); }
};

TEST_F(QBIMConversationModelTest, SetLastMessageTakesItsTimeAndSummary) {
    QBIMConversationModel conversation(QStringLiteral("han.meimei@example.com"));
    const auto message = QBIMDataModel::create<QBIMMessageModel>();
    message->setContent(QStringLiteral("See you at ten"));
    message->setTimeInMilliseconds(1700000000123.0);

    conversation.setLastMessage(message);
    // The same message object is kept, not a copy of it.
    EXPECT_EQ(conversation.lastMessage(), message);
    // The message counts milliseconds and the conversation seconds: 1700000000123 becomes
    // 1700000000.123, with the fraction kept.
    EXPECT_DOUBLE_EQ(conversation.lastMsgTime(), 1700000000.123);
    EXPECT_EQ(conversation.content(), QStringLiteral("See you at ten"));
}

TEST_F(QBIMConversationModelTest, SetLastMessageUsesTheOneLineSummaryNotTheContent) {
    QBIMConversationModel conversation(QStringLiteral("han.meimei@example.com"));
    const auto message = QBIMDataModel::create<QBIMMessageModel>();
    message->setFrom(QStringLiteral("han.meimei@example.com"));
    message->setContent(QStringLiteral("typo"));
    // Recalling the message makes its summary differ from its content, which is what lets this
    // test tell the two apart.
    message->setRecall(true);

    conversation.setLastMessage(message);
    EXPECT_EQ(conversation.content(), message->shortDescription());
    // Without this check the one above could pass even if the summary were simply the content.
    EXPECT_NE(conversation.content(), QStringLiteral("typo"));
}

TEST_F(QBIMConversationModelTest, ClearingTheLastMessageClearsTimeAndSummary) {
    QBIMConversationModel conversation(QStringLiteral("han.meimei@example.com"));
    const auto message = QBIMDataModel::create<QBIMMessageModel>();
    message->setContent(QStringLiteral("hi"));
    conversation.setLastMessage(message);
    conversation.setLastMessage(nullptr);
    EXPECT_FALSE(conversation.lastMessage());
    EXPECT_DOUBLE_EQ(conversation.lastMsgTime(), 0.0);
    EXPECT_TRUE(conversation.content().isEmpty());
}

TEST_F(QBIMConversationModelTest, EqualityAndHashFollowThePeerIdOnly) {
    QBIMConversationModel a(QStringLiteral("0f3e8c1a2b3c4d5e6f708192a3b4c5d6"),
                            QBIMConversationType::Group);
    a.setUid(1);
    a.setUnreadCount(5);
    a.setDraft(QStringLiteral("draft"));
    a.setAccountEmail(QStringLiteral("li.lei@example.com"));

    struct Case {
        const char* name;
        QBIMConversationModel other;
        bool equal;
    };
    // Differs from the first conversation in type, uid and more, but shares its peer id.
    QBIMConversationModel otherFields(a.peerId(), QBIMConversationType::Single);
    otherFields.setUid(2);
    otherFields.setIsShield(true);
    otherFields.setOnTopTime(1.0);
    otherFields.setState(QBIMConversationState::Removed);
    const Case cases[] = {
        {"same peer, other fields", otherFields, true},
        {"same peer, nothing else set", QBIMConversationModel(a.peerId()), true},
        {"other peer", QBIMConversationModel(QStringLiteral("0f3e")), false},
        {"peer differing in case", QBIMConversationModel(a.peerId().toUpper()), false},
        {"no peer", QBIMConversationModel(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a == c.other, c.equal) << c.name;
        // Tried in both directions, because equality has to be symmetric.
        EXPECT_EQ(c.other == a, c.equal) << c.name;
        if (c.equal) {
            EXPECT_EQ(qHash(a), qHash(c.other)) << c.name;
            // Qt's hash containers pass a seed to qHash, so equal conversations must also agree
            // when a seed is given.
            EXPECT_EQ(qHash(a, 7), qHash(c.other, 7)) << c.name;
        }
    }

    QSet<QBIMConversationModel> set;
    set.insert(a);
    set.insert(otherFields);
    set.insert(QBIMConversationModel(QStringLiteral("han.meimei@example.com")));
    // Three were inserted, but the first two share a peer id and count as one.
    EXPECT_EQ(set.size(), 2);
}

TEST_F(QBIMConversationModelTest, NewConversationDefaults) {
    const QBIMConversationModel conversation;
    EXPECT_EQ(conversation.uid(), 0);
    EXPECT_EQ(conversation.type(), QBIMConversationType::Single);
    EXPECT_EQ(conversation.state(), QBIMConversationState::Shown);
    EXPECT_EQ(conversation.unreadCount(), 0);
    EXPECT_FALSE(conversation.isShield());
    EXPECT_FALSE(conversation.isChatting());
    EXPECT_FALSE(conversation.hasUnreadNotice());
    // Both pointers start out null, so code that shows a new conversation has to test them before
    // use.
    EXPECT_FALSE(conversation.peer());
    EXPECT_FALSE(conversation.lastMessage());
    EXPECT_TRUE(conversation.accountEmail().isEmpty());
}

}  // namespace
