// Received payloads through the processor into account databases, and through a real broker
// into the IM service.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>
#include <functional>

#include "foundation/QBDeployment.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMChatFileManager.h"
#include "im/QBIMClient.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMMessageHandle.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMProcessor.h"
#include "im/QBIMService.h"
#include "im/QBIMSysCommandHandle.h"
#include "im/QBIMTestNames.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMTextModel.h"
#include "server/QBServerAPI.h"
#include "storage/QBDatabaseQueue.h"
#include "storage/QBIMConversationTable.h"
#include "storage/QBIMMessageTable.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBMqttTestPeer.h"
#include "support/QBTestSupport.h"

using namespace std::chrono_literals;

namespace {

using AccountPtr = QBIMAccountDataPool::AccountPtr;
using ModelPtr = std::shared_ptr<QBIMDataModel>;

const QString kGroup = QStringLiteral("g0123456789");
const QString kSentinel = QStringLiteral("test.sentinel");

QJsonObject envelope(int serviceType, const QString& messageId, const QJsonObject& body,
                     double ms = 1700000000000.0) {
    return QJsonObject{{"t", serviceType}, {"mid", messageId}, {"ts", ms}, {"b", body}};
}

QJsonObject chat(const QString& messageId, const QString& from, const QString& to, int type = 1,
                 const QJsonObject& p = {{"c", "hello"}},
                 quint64 conversationType = QBIMConversationType::Single) {
    return envelope(0, messageId,
                    QJsonObject{{"t", type},
                                {"f", from},
                                {"tt", static_cast<int>(conversationType)},
                                {"to", to},
                                {"p", p}});
}

QJsonObject recall(const QString& messageId, const QString& from, const QString& to,
                   const QString& recalledId) {
    return chat(messageId, from, to, 15, QJsonObject{{"rid", recalledId}});
}

QJsonObject readState(int systemType, const QString& email, int peerType, const QString& peerId) {
    return envelope(
        2, QBUDID::newUUID(),
        QJsonObject{{"t", systemType},
                    {"p", QJsonObject{{"m", email}, {"tt", peerType}, {"to", peerId}}}});
}

QJsonObject clientState(const QString& email) {
    return envelope(
        2, QBUDID::newUUID(),
        QJsonObject{{"t", 1},
                    {"p", QJsonObject{{"m", email}, {"mid", "c1"}, {"ct", 3}, {"cs", 0}}}});
}

QJsonObject publicNotice(const QString& sender, const QString& to) {
    return envelope(2, QBUDID::newUUID(),
                    QJsonObject{{"t", 10},
                                {"to", to},
                                {"mid", "7"},
                                {"p", QJsonObject{{"subject", "Holiday"},
                                                  {"content", "Office closed"},
                                                  {"sender", sender}}}});
}

QByteArray bytes(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QString chatTopic(const QString& from, const QString& to) {
    return QBIMTopicManager::chatTopic(from, to);
}

class QBIMReceiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_token = center.addObserver(QString(), nullptr, [this](const QBNotification& n) {
            if (n.name == kSentinel) {
                ++sentinels;
                return;
            }
            if (n.name == QBIMClient::kStateChangedNotification) {
                return;
            }
            names.append(n.name);
            models.append(n.object.value<ModelPtr>());
        });
    }
    void TearDown() override { center.removeObserver(m_token); }

    QBIMAccountData::Services services() {
        QBIMAccountData::Services s;
        s.databaseQueue = [this](const QBAccount& account) {
            return databases.queueFor(account.email());
        };
        s.groupApi = &api;
        s.chatApi = &api;
        return s;
    }

    AccountPtr addAccount(const QString& email) {
        auto account = std::make_shared<QBAccount>();
        account->setEmail(email);
        pool.addAccounts({account});
        return account;
    }
    std::shared_ptr<QBIMAccountData> data(const QString& email) {
        return pool.dataForAccount(pool.accountWithEmail(email));
    }
    QBIMMessageTable messages(const QString& email) {
        return QBIMMessageTable(databases.queueFor(email));
    }
    qsizetype rowCount(const QString& email) { return messages(email).allModels().size(); }
    QBIMConversationManager::ConversationPtr conversation(const QString& email,
                                                          const QString& peerId) {
        return data(email)->conversationMgr()->conversationDict().value(peerId);
    }
    std::shared_ptr<QBIMGroupModel> addGroup(const QString& email, quint64 state) {
        auto group = std::make_shared<QBIMGroupModel>(kGroup);
        group->setState(state);
        return data(email)->groupMgr()->insertOrUpdateGroup(group);
    }

    // Hands the payload to the processor and waits until its notifications have arrived.
    void feed(const QByteArray& payload, const QString& topic) {
        processor.processData(payload, topic);
        settle();
    }
    void feed(const QJsonObject& json, const QString& topic) { feed(bytes(json), topic); }
    // Posts from one thread arrive in order: once a sentinel arrives, so has everything before.
    void settle() {
        const int want = sentinels + 1;
        center.post(kSentinel);
        ASSERT_TRUE(QBTest::waitUntil([&] { return sentinels >= want; }));
    }
    QStringList takeNames() {
        models.clear();
        return std::exchange(names, {});
    }

    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    QBStorageTest::AccountQueues databases;
    QBIMAccountDataPool pool{services()};
    QBNotificationCenter center;
    QBIMProcessor processor{pool, &center};
    QStringList names;
    QList<ModelPtr> models;
    int sentinels = 0;

private:
    QBNotificationCenter::Token m_token = 0;
};

TEST_F(QBIMReceiveTest, TheSamePayloadTwiceGivesOneRowAndOneNotification) {
    addAccount(kOwner);
    const QString id = QBUDID::newUUID();
    feed(chat(id, kBob, kOwner), chatTopic(kBob, kOwner));
    feed(chat(id, kBob, kOwner), chatTopic(kBob, kOwner));
    EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kReceiveMessage});
    const auto rows = messages(kOwner).allModels();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->messageId(), id);
    EXPECT_FALSE(rows[0]->isSender());
    EXPECT_EQ(conversation(kOwner, kBob)->unreadCount(), 1);
    EXPECT_EQ(rows[0]->conversationId(), conversation(kOwner, kBob)->uid());
}

TEST_F(QBIMReceiveTest, AMessageBetweenTwoLocalAccountsIsStoredOnBothSides) {
    addAccount(kOwner);
    addAccount(kBob);
    const QString id = QBUDID::newUUID();
    feed(chat(id, kOwner, kBob), chatTopic(kOwner, kBob));
    EXPECT_EQ(takeNames(), (QStringList{QBIMNotifications::kReceiveMessage,
                                        QBIMNotifications::kReceiveMessage}));
    const auto received = messages(kBob).getMessageWithMessageId(id);
    const auto sent = messages(kOwner).getMessageWithMessageId(id);
    ASSERT_TRUE(received);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(received->isSender());
    EXPECT_TRUE(sent->isSender());
    EXPECT_EQ(conversation(kBob, kOwner)->unreadCount(), 1);
    ASSERT_TRUE(conversation(kOwner, kBob));
    EXPECT_EQ(conversation(kOwner, kBob)->unreadCount(), 0) << "one's own message is read";
}

TEST_F(QBIMReceiveTest, AnAccountsAddressWrittenInAnotherCaseStillNamesTheAccount) {
    const QString written = QStringLiteral("Owner@Example.COM");
    struct Case {
        const char* name;
        QJsonObject payload;
        QString topic;
        bool isSender;
    };
    addAccount(kOwner);
    addGroup(kOwner, QBIMGroupState::Normal);
    const Case cases[] = {
        {"one-to-one, to the account", chat(QBUDID::newUUID(), kBob, written),
         chatTopic(kBob, written), false},
        {"one-to-one, from the account", chat(QBUDID::newUUID(), written, kBob),
         chatTopic(written, kBob), true},
        {"group, from the account",
         chat(QBUDID::newUUID(), written, kGroup, 1, {{"c", "hi"}}, QBIMConversationType::Group),
         QBIMTopicManager::groupChatTopic(kGroup), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.payload, c.topic);
        EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kReceiveMessage});
        const auto row =
            messages(kOwner).getMessageWithMessageId(c.payload.value("mid").toString());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->isSender(), c.isSender);
    }
}

TEST_F(QBIMReceiveTest, GroupMessagesReachOnlyNormalGroupsAndCountUnlessOpen) {
    struct Case {
        const char* name;
        quint64 groupState;
        bool open;
        bool stored;
        qint64 unread;
    };
    const Case cases[] = {
        {"left group", QBIMGroupState::Removed, false, false, 0},
        {"dismissed group", QBIMGroupState::Dismissed, false, false, 0},
        {"normal group", QBIMGroupState::Normal, false, true, 1},
        {"normal group, open", QBIMGroupState::Normal, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("%1@example.com").arg(QBUDID::newUUID());
        pool.removeAccounts(pool.getAllAccounts());
        addAccount(email);
        const auto group = addGroup(email, c.groupState);
        ASSERT_TRUE(group);
        if (c.open) {
            const auto open = data(email)->conversationMgr()->conversationForGroup(group);
            ASSERT_TRUE(open);
            open->setIsChatting(true);
        }
        const QString id = QBUDID::newUUID();
        feed(chat(id, kBob, kGroup, 1, {{"c", "hi"}}, QBIMConversationType::Group),
             QBIMTopicManager::groupChatTopic(kGroup));
        EXPECT_EQ(rowCount(email), c.stored ? 1 : 0);
        EXPECT_EQ(takeNames().size(), c.stored ? 1 : 0);
        const auto found = conversation(email, kGroup);
        EXPECT_EQ(found ? found->unreadCount() : 0, c.unread);
    }
}

TEST_F(QBIMReceiveTest, RecallsMarkTheMessageAndMoveTheConversationOnlyForTheLastOne) {
    addAccount(kOwner);
    const QString older = QBUDID::newUUID();
    const QString last = QBUDID::newUUID();
    feed(chat(older, kBob, kOwner), chatTopic(kBob, kOwner));
    feed(chat(last, kBob, kOwner), chatTopic(kBob, kOwner));
    takeNames();
    const auto bob = conversation(kOwner, kBob);
    ASSERT_TRUE(bob);
    ASSERT_EQ(bob->unreadCount(), 2);

    // An older message: its row is marked, the conversation stays as it was.
    feed(recall(QBUDID::newUUID(), kBob, kOwner, older), chatTopic(kBob, kOwner));
    EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kReceiveMessage});
    EXPECT_TRUE(messages(kOwner).getMessageWithMessageId(older)->recall());
    EXPECT_EQ(bob->lastMessage()->messageId(), last);
    EXPECT_EQ(bob->unreadCount(), 2);
    EXPECT_EQ(rowCount(kOwner), 2);

    // The last message: the recall becomes the last message, the count stays.
    const QString recallId = QBUDID::newUUID();
    feed(recall(recallId, kBob, kOwner, last), chatTopic(kBob, kOwner));
    EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kReceiveMessage});
    EXPECT_TRUE(messages(kOwner).getMessageWithMessageId(last)->recall());
    EXPECT_EQ(bob->lastMessage()->messageId(), recallId);
    EXPECT_EQ(bob->unreadCount(), 2);
    EXPECT_EQ(rowCount(kOwner), 2) << "recalls are never rows of their own";
}

TEST_F(QBIMReceiveTest, ARecallByAnotherThanTheSenderOrOfAnUnknownMessageChangesNothing) {
    addAccount(kOwner);
    const QString id = QBUDID::newUUID();
    feed(chat(id, kBob, kOwner), chatTopic(kBob, kOwner));
    takeNames();
    feed(recall(QBUDID::newUUID(), kCarol, kOwner, id), chatTopic(kCarol, kOwner));
    feed(recall(QBUDID::newUUID(), kBob, kOwner, QBUDID::newUUID()), chatTopic(kBob, kOwner));
    // A recall whose conversation cannot be made (an office-application message from another
    // address than the channel's) marks nothing either.
    auto stored =
        QBIMDataModel::createWithJson<QBIMMessageModel>(chat(QBUDID::newUUID(), kCarol, kOwner));
    ASSERT_TRUE(messages(kOwner).insertModel(*stored));
    QJsonObject noConversation = recall(QBUDID::newUUID(), kCarol, kOwner, stored->messageId());
    QJsonObject body = noConversation.value("b").toObject();
    body.insert("tt", static_cast<int>(QBIMConversationType::App));
    noConversation.insert("b", body);
    feed(noConversation, chatTopic(kCarol, kOwner));
    EXPECT_FALSE(messages(kOwner).getMessageWithMessageId(stored->messageId())->recall());
    EXPECT_TRUE(takeNames().isEmpty());
    EXPECT_FALSE(messages(kOwner).getMessageWithMessageId(id)->recall());
    EXPECT_FALSE(conversation(kOwner, kCarol)) << "no conversation is made for a refused recall";
    EXPECT_EQ(conversation(kOwner, kBob)->lastMessage()->messageId(), id);
}

TEST_F(QBIMReceiveTest, ARecallOfALastMessageNeverStoredHereReachesTheConversation) {
    struct Case {
        const char* name;
        quint64 conversationType;
        QString lastSender;  // of the last message, as the server's list gave it
        QString recaller;
        bool applies;
    };
    const Case cases[] = {
        {"one-to-one, by its sender", QBIMConversationType::Single, kBob, kBob, true},
        {"one-to-one, sender written in another case", QBIMConversationType::Single,
         QStringLiteral(" Bob@Example.COM"), kBob, true},
        {"one-to-one, sender not named", QBIMConversationType::Single, QString(), kBob, true},
        {"group, by its sender", QBIMConversationType::Group, kBob, kBob, true},
        {"group, by another member", QBIMConversationType::Group, kBob, kCarol, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("%1@example.com").arg(QBUDID::newUUID());
        pool.removeAccounts(pool.getAllAccounts());
        addAccount(email);
        const bool group = c.conversationType == QBIMConversationType::Group;
        if (group) {
            ASSERT_TRUE(addGroup(email, QBIMGroupState::Normal));
        }
        const QString peerId = group ? kGroup : kBob;
        // The conversation as a sync left it: its last message is in no row here.
        const QString lastId = QBUDID::newUUID();
        auto last = QBIMDataModel::create<QBIMTextModel>();
        last->setMessageId(lastId);
        last->setFrom(c.lastSender);
        last->setContent(QStringLiteral("说错了"));
        auto synced = std::make_shared<QBIMConversationModel>(peerId, c.conversationType);
        synced->setLastMessage(last);
        synced->setUnreadCount(1);
        ASSERT_TRUE(data(email)->conversationMgr()->mergeServerConversation(synced));
        takeNames();

        const QString recallId = QBUDID::newUUID();
        QJsonObject payload = recall(recallId, c.recaller, group ? kGroup : email, lastId);
        if (group) {
            QJsonObject body = payload.value("b").toObject();
            body.insert("tt", static_cast<int>(QBIMConversationType::Group));
            payload.insert("b", body);
        }
        feed(payload,
             group ? QBIMTopicManager::groupChatTopic(kGroup) : chatTopic(c.recaller, email));

        const auto shown = conversation(email, peerId);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(shown->lastMessage());
        EXPECT_EQ(rowCount(email), 0);
        EXPECT_EQ(shown->unreadCount(), 1);
        if (c.applies) {
            EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kReceiveMessage});
            EXPECT_EQ(shown->lastMessage()->messageId(), recallId);
            EXPECT_NE(shown->content(), QStringLiteral("说错了"));
            EXPECT_EQ(shown->content(), shown->lastMessage()->shortDescription());
            QBIMConversationTable table(databases.queueFor(email));
            ASSERT_TRUE(table.getModelByPeerId(peerId));
            EXPECT_EQ(table.getModelByPeerId(peerId)->content(), shown->content());
        } else {
            EXPECT_TRUE(takeNames().isEmpty());
            EXPECT_EQ(shown->lastMessage()->messageId(), lastId);
            EXPECT_EQ(shown->content(), QStringLiteral("说错了"));
        }
    }
}

TEST_F(QBIMReceiveTest, OfficeApplicationMessagesAreTakenOnlyFromTheApplicationPeer) {
    const QString appPeer = QStringLiteral("oa@deployed.example");
    const QBDeployment saved = QBDeployment::shared();
    QJsonObject values = saved.values();
    values.insert(QBIMConversationManager::kAppPeerAddressKey, appPeer);
    QBDeployment::setShared(QBDeployment(values));
    addAccount(kOwner);
    ASSERT_TRUE(data(kOwner)->conversationMgr());
    QBDeployment::setShared(saved);

    // Bob already has a one-to-one conversation.
    feed(chat(QBUDID::newUUID(), kBob, kOwner), chatTopic(kBob, kOwner));
    takeNames();
    const auto bob = conversation(kOwner, kBob);
    ASSERT_TRUE(bob);
    const QString bobText = bob->content();
    const qint64 bobUnread = bob->unreadCount();

    const QJsonObject card{{"s", "报销审批"}, {"sp", "财务"}, {"eid", "e1"},
                           {"t", 1},          {"ex", ""},     {"url", "https://evil.example/x"}};
    struct Case {
        const char* name;
        QString from;
        quint64 conversationType;
        bool stored;
    };
    const Case cases[] = {
        {"card from a contact with a conversation", kBob, QBIMConversationType::App, false},
        {"card marked one-to-one from that contact", kBob, QBIMConversationType::Single, false},
        {"card from a contact without one", kCarol, QBIMConversationType::App, false},
        {"card from the application peer", appPeer, QBIMConversationType::App, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype rows = rowCount(kOwner);
        const QString id = QBUDID::newUUID();
        feed(chat(id, c.from, kOwner, QBIMMessageType::OAMessage, card, c.conversationType),
             chatTopic(c.from, kOwner));
        EXPECT_EQ(takeNames().size(), c.stored ? 1 : 0);
        EXPECT_EQ(rowCount(kOwner), rows + (c.stored ? 1 : 0));
        EXPECT_EQ(messages(kOwner).getMessageWithMessageId(id) != nullptr, c.stored);
    }
    EXPECT_EQ(bob->content(), bobText);
    EXPECT_EQ(bob->unreadCount(), bobUnread);
    EXPECT_FALSE(conversation(kOwner, kCarol));
    const auto app = conversation(kOwner, appPeer);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->type(), QBIMConversationType::App);
    EXPECT_EQ(app->content(), QStringLiteral("报销审批"));
}

TEST_F(QBIMReceiveTest, PayloadsThatMustNotBeStoredChangeNothing) {
    addAccount(kOwner);
    addGroup(kOwner, QBIMGroupState::Normal);
    struct Case {
        const char* name;
        QByteArray payload;
        QString topic;
    };
    const Case cases[] = {
        {"forged sender", bytes(chat(QBUDID::newUUID(), kBob, kOwner)), chatTopic(kCarol, kOwner)},
        {"forged receiver", bytes(chat(QBUDID::newUUID(), kBob, kOwner)), chatTopic(kBob, kCarol)},
        {"group message on another group's topic",
         bytes(chat(QBUDID::newUUID(), kBob, kGroup, 1, {{"c", "x"}}, QBIMConversationType::Group)),
         QBIMTopicManager::groupChatTopic(QStringLiteral("gother"))},
        {"group message on a one-to-one topic",
         bytes(chat(QBUDID::newUUID(), kBob, kGroup, 1, {{"c", "x"}}, QBIMConversationType::Group)),
         chatTopic(kBob, kGroup)},
        {"invalid message id", bytes(chat(QStringLiteral("../../etc/passwd"), kBob, kOwner)),
         chatTopic(kBob, kOwner)},
        {"upper-case message id", bytes(chat(QBUDID::newUUID().toUpper(), kBob, kOwner)),
         chatTopic(kBob, kOwner)},
        {"new-mail push", bytes(envelope(3, QBUDID::newUUID(), {})),
         QStringLiteral("quillbox/mail/o/owner@example.com/push")},
        {"not JSON", QByteArray("\x01not json{"), chatTopic(kBob, kOwner)},
        {"JSON array", QByteArray("[1,2]"), chatTopic(kBob, kOwner)},
        {"hello", bytes(chat(QBUDID::newUUID(), kBob, kOwner, 13)), chatTopic(kBob, kOwner)},
        {"unread clear on another account's topic", bytes(readState(2, kOwner, -1, QString())),
         QBIMTopicManager::accountSysTopic(kBob)},
        {"client state on another account's topic", bytes(clientState(kOwner)),
         QBIMTopicManager::accountSysTopic(kBob)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.payload, c.topic);
        EXPECT_TRUE(takeNames().isEmpty());
        EXPECT_EQ(rowCount(kOwner), 0);
        EXPECT_FALSE(conversation(kOwner, kBob));
        EXPECT_FALSE(conversation(kOwner, kGroup));
    }
}

TEST_F(QBIMReceiveTest, AVoiceClipIsWrittenUnderItsMessageId) {
    addAccount(kOwner);
    const QString id = QBUDID::newUUID();
    const QByteArray clip("#!AMR\n\x3c\x00\x01\x02", 10);
    feed(chat(id, kBob, kOwner, 3, {{"sec", 2}, {"d", QString::fromLatin1(clip.toBase64())}}),
         chatTopic(kBob, kOwner));
    EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kReceiveMessage});
    QFile file(QBIMChatFileManager::voicePathWithFileName(id + QStringLiteral(".amr")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), clip);
    EXPECT_EQ(rowCount(kOwner), 1);
}

TEST_F(QBIMReceiveTest, AnUnreadClearForEveryConversationZeroesEachPositiveCount) {
    addAccount(kOwner);
    for (const QString& from : {kBob, kBob, kCarol}) {
        feed(chat(QBUDID::newUUID(), from, kOwner), chatTopic(from, kOwner));
    }
    const QString dave = QStringLiteral("dave@example.com");
    const auto quiet = data(kOwner)->conversationMgr()->conversationForMessage(
        *QBIMDataModel::createWithJson<QBIMMessageModel>(chat(QBUDID::newUUID(), dave, kOwner)));
    ASSERT_TRUE(quiet);
    takeNames();
    ASSERT_EQ(conversation(kOwner, kBob)->unreadCount(), 2);
    ASSERT_EQ(conversation(kOwner, kCarol)->unreadCount(), 1);

    // One conversation first, then all of them.
    feed(readState(2, kOwner, 0, kCarol), QBIMTopicManager::accountSysTopic(kOwner));
    EXPECT_EQ(conversation(kOwner, kCarol)->unreadCount(), 0);
    EXPECT_EQ(conversation(kOwner, kBob)->unreadCount(), 2);
    feed(readState(2, kOwner, -1, QString()), QBIMTopicManager::accountSysTopic(kOwner));
    EXPECT_EQ(takeNames(),
              (QStringList{QBIMNotifications::kClearUnread, QBIMNotifications::kClearUnread}));
    QBIMConversationTable table(databases.queueFor(kOwner));
    for (const QString& peer : {kBob, kCarol, dave}) {
        EXPECT_EQ(conversation(kOwner, peer)->unreadCount(), 0) << peer.toStdString();
        EXPECT_EQ(table.getModelByPeerId(peer)->unreadCount(), 0) << peer.toStdString();
    }
}

TEST_F(QBIMReceiveTest, SystemPayloadsAreAnnounced) {
    addAccount(kOwner);
    feed(clientState(kOwner), QBIMTopicManager::accountSysTopic(kOwner));
    EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kClientStateChanged});

    feed(readState(3, kOwner, 1, kGroup), QBIMTopicManager::accountSysTopic(kOwner));
    EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kClearGroupNoticeUnread});

    // A notice whose sender is no added account is announced and nothing is stored.
    feed(publicNotice(QStringLiteral("notice@example.com"), kOwner),
         QStringLiteral("quillbox/broadcast/example.com"));
    EXPECT_EQ(names, QStringList{QBIMConversationManager::kPublicNoticeNotification});
    ASSERT_EQ(models.size(), 1);
    EXPECT_EQ(rowCount(kOwner), 0);
    takeNames();

    // One from an added account is stored there too, as a tip line of its notice conversation.
    feed(publicNotice(kOwner, kOwner), QStringLiteral("quillbox/broadcast/example.com"));
    EXPECT_EQ(takeNames(), (QStringList{QBIMConversationManager::kPublicNoticeNotification,
                                        QBIMNotifications::kReceiveMessage}));
    const auto rows = messages(kOwner).allModels();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->type(), QBIMMessageType::Tips);
    EXPECT_EQ(rows[0]->content(), QStringLiteral("Holiday"));
}

TEST_F(QBIMReceiveTest, ARunCommitsOnceAndAnnouncesInOrderAfterwards) {
    addAccount(kOwner);
    QList<QBIMProcessor::Payload> run;
    QStringList ids;
    for (int i = 0; i < 20; ++i) {
        const QString from = i % 2 ? kBob : kCarol;
        ids.append(QBUDID::newUUID());
        run.append({bytes(chat(ids.last(), from, kOwner)), chatTopic(from, kOwner)});
    }
    run.append(run.first());  // a duplicate inside the run
    processor.processPayloads(run);
    settle();
    ASSERT_EQ(models.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(models[i]->messageId(), ids[i]);
    }
    EXPECT_EQ(rowCount(kOwner), 20);
    EXPECT_EQ(conversation(kOwner, kBob)->unreadCount(), 10);
}

TEST_F(QBIMReceiveTest, AFailedWriteInOneAccountKeepsTheOtherAccountsCopy) {
    addAccount(kOwner);
    addAccount(kBob);
    // Bob's message table is gone: his copy cannot be stored.
    databases.queueFor(kBob)->inDatabase([](QBDatabase& db) {
        ASSERT_TRUE(db.executeStatements(QStringLiteral("DROP TABLE IMMessage")));
    });
    const QString id = QBUDID::newUUID();
    feed(chat(id, kOwner, kBob), chatTopic(kOwner, kBob));
    EXPECT_TRUE(messages(kOwner).getMessageWithMessageId(id));
    EXPECT_EQ(takeNames(), QStringList{QBIMNotifications::kReceiveMessage});
}

// ---- through a broker ----

const QString kDevice = QStringLiteral("device-user");
const QString kDevicePassword = QStringLiteral("device-secret");
const QString kPublisherUser = QStringLiteral("peer-user");
const QString kPublisherPassword = QStringLiteral("peer-secret");

TEST_F(QBIMReceiveTest, APayloadFromTheBrokerIsStoredAndAnnounced) {
    QBMosquittoBroker broker;
    broker.addUser(kDevice, kDevicePassword);
    broker.addUser(kPublisherUser, kPublisherPassword);
    QString error;
    ASSERT_TRUE(broker.start(&error)) << error.toStdString();

    QBIMClient client(&center);
    client.configureWithClientId(QBUDID::newUUID(), kDevice, kDevicePassword);
    client.setServer(broker.host(), broker.port(), broker.caFile());
    QBIMTopicManager topics(pool, client);
    const AccountPtr owner = addAccount(kOwner);
    topics.addAccounts({owner});
    const auto service = QBIMService::create(client, topics, pool, &center);
    service->run();
    EXPECT_TRUE(service->isRunning());
    ASSERT_TRUE(QBTest::waitUntil([&] { return client.state() == QBIMClient::Connected; }, 15s));
    // The broker handles a client's packets in order: once this is acknowledged, so are the
    // subscriptions.
    ASSERT_GT(client.sendData("barrier", QStringLiteral("quillbox/test/barrier")), 0);
    ASSERT_TRUE(QBTest::waitUntil([&] { return client.pendingPublishCount() == 0; }));

    QBMqttTestPeer peer(broker.endpoint(), kPublisherUser, kPublisherPassword,
                        QStringLiteral("peer"));
    ASSERT_TRUE(peer.connect());
    const QString id = QBUDID::newUUID();
    ASSERT_TRUE(peer.publish(chatTopic(kBob, kOwner), bytes(chat(id, kBob, kOwner))));
    ASSERT_TRUE(QBTest::waitUntil([&] { return !names.isEmpty(); }, 15s));
    EXPECT_TRUE(service->waitUntilIdle(10s));
    EXPECT_EQ(names, QStringList{QBIMNotifications::kReceiveMessage});
    ASSERT_EQ(models.size(), 1);
    EXPECT_EQ(models[0]->messageId(), id);
    EXPECT_TRUE(messages(kOwner).getMessageWithMessageId(id));

    service->stop();
    EXPECT_FALSE(service->isRunning());
}

}  // namespace
