// Group changes and group messages between three clients against the local service: alice,
// bob and carol each have a client (a device user) of their own, so the broker's access rules
// apply to each person alone. A client that acts may talk to the app server through a
// connection of its own, so its answer can be left in flight and dropped with the client.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>

#include "foundation/QBLocalization.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMServiceFixture.h"
#include "im/QBIMSysCommandHandle.h"
#include "im/QBIMTestNames.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMMessageSender.h"
#include "server/QBGroupEndpoints.h"
#include "server/QBServerAPI.h"
#include "storage/QBIMGroupChangeTable.h"
#include "support/QBIMTestEngine.h"
#include "support/QBTestSupport.h"

namespace {

using namespace std::chrono_literals;
using GroupPtr = QBIMGroupOperations::GroupPtr;
using Engine = QBIMTestEngine;

// The acting client answers nothing for this long: one byte of the reply at a time.
constexpr double kDripSeconds = 30;

enum class Act { Remove, Leave, Dismiss };

struct RestartCase {
    const char* name;
    Act act;
    // Who acts, and whom the server no longer has in the group once it took the change.
    QString actor;
    QString gone;
    const char* path;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class QBIMGroupClientsTest : public QBIMServiceFixture {
protected:
    void TearDown() override {
        stack->control(QStringLiteral("behavior/clear"));
        letRequestsGo();
        acting.reset();
        QBIMServiceFixture::TearDown();
    }

    static std::shared_ptr<QBIMGroupOperations> ops(Engine& engine, const QString& email) {
        const auto data = engine.data(email);
        return QBIMGroupOperations::initWithAccount(data->account(), *data, *engine.topics);
    }
    static GroupPtr kept(Engine& engine, const QString& email, const QString& groupId) {
        return engine.data(email)->groupMgr()->getGroupWithGroupId(groupId);
    }
    static bool subscribed(Engine& engine, const QString& groupId) {
        const auto group = kept(engine, engine.pool->getAllAccounts().first()->email(), groupId);
        return group && engine.topics->topics().contains(group->topic());
    }
    // The account's tips lines in the group's chat that hold the text.
    static int linesHolding(Engine& engine, const QString& groupId, const QString& text) {
        int count = 0;
        for (const auto& message : engine.announced) {
            count += message && message->to() == groupId && message->content().contains(text);
        }
        return count;
    }
    // Whether the account's stored member rows of the group list the address.
    static bool storedMember(Engine& engine, const QString& email, const QString& groupId,
                             const QString& address) {
        const GroupPtr group = kept(engine, email, groupId);
        const auto rows = group ? engine.data(email)->groupMgr()->groupMembersWithGroupuid(group->uid())
                                : QList<QBIMGroupMember>();
        return std::any_of(rows.cbegin(), rows.cend(),
                           [&](const QBIMGroupMember& m) { return m.userId() == address; });
    }

    // The server's word for the address: whether it is still in the group.
    bool serverHas(const QString& groupId, const QString& address) {
        const auto o = outcome<GroupPtr>();
        api->getGroupWithGroupId(groupId, address, false, ok(o), fail(o));
        return !done(o) || (o->value && o->value->state() == QBIMGroupState::Normal);
    }

    // A client whose app-server connection is its own.
    std::unique_ptr<Engine> startOwn(const QString& serverId, const QStringList& emails) {
        if (!stack->addDeviceUser(serverId, emails)) {
            return nullptr;
        }
        ownApi = makeClient();
        ownApi->setCredentialsProvider([] { return QBDeviceCredentials{kDevice, kDevicePassword}; });
        auto engine = std::make_unique<Engine>(serverId, stack->brokerPassword(serverId),
                                               stack->mqttEndpoint(), *ownApi, nullptr,
                                               QDir(workDir).filePath(serverId));
        return engine->start(emails) ? std::move(engine) : nullptr;
    }

    static void letRequestsGo() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // A client for each of alice, bob and carol; ownClient's (if any) is `acting`, with an
    // app-server connection of its own. Then alice makes a group with bob and carol, which
    // both keep and listen to; returns its id.
    QString startClientsWithGroup(const QString& ownClient = {}) {
        for (const QString& person : {kAlice, kBob, kCarol}) {
            const QString serverId = QStringLiteral("device-") + person.left(1);
            if (person == ownClient) {
                acting = startOwn(serverId, {person});
                clients[person] = acting.get();
            } else {
                clients[person] = startEngine(serverId, {person});
            }
            if (!clients[person]) {
                ADD_FAILURE() << person.toStdString() << " has no client";
                return {};
            }
        }
        const auto created = outcome<GroupPtr>();
        ops(*clients[kAlice], kAlice)
            ->createGroupWithGroupName(QStringLiteral("项目组"),
                                       {QBContactModel::contactWithEmail(kBob, QString()),
                                        QBContactModel::contactWithEmail(kCarol, QString())},
                                       ok(created), fail(created));
        if (!done(created)) {
            ADD_FAILURE() << created->error.text().toStdString();
            return {};
        }
        const QString id = created->value->groupId();
        for (const QString& person : {kBob, kCarol}) {
            EXPECT_TRUE(eventually([&] {
                const GroupPtr g = kept(*clients[person], person, id);
                return g && g->state() == QBIMGroupState::Normal && subscribed(*clients[person], id);
            })) << person.toStdString();
        }
        return id;
    }

    std::map<QString, Engine*> clients;
    std::unique_ptr<Engine> acting;
    std::unique_ptr<QBServerAPI> ownApi;
};

class QBIMGroupChangeRestartTest : public QBIMGroupClientsTest,
                                   public ::testing::WithParamInterface<RestartCase> {};

TEST_P(QBIMGroupChangeRestartTest, AChangeTheServerTookIsFinishedAfterARestart) {
    const RestartCase& c = GetParam();
    const QString id = startClientsWithGroup(c.actor);
    ASSERT_FALSE(id.isEmpty());
    Engine& alice = *clients[kAlice];
    // The members the actor's client knows, as the group page fetches them.
    const auto fetched = outcome<GroupPtr>();
    acting->data(c.actor)->groupMgr()->updateGroupInfoWithGroupId(id, true, ok(fetched),
                                                                  fail(fetched));
    ASSERT_TRUE(done(fetched));

    // The server takes the change at once; its answer drips in far more slowly than the test.
    ASSERT_TRUE(stack
                    ->control(QStringLiteral("behavior"),
                              QJsonObject{{"path", QString::fromLatin1(c.path)},
                                          {"mode", "drip"},
                                          {"interval", kDripSeconds}})
                    .value(QStringLiteral("ok"))
                    .toBool());
    const auto acted = outcome<GroupPtr>();
    const auto actor = ops(*acting, c.actor);
    const GroupPtr group = kept(*acting, c.actor, id);
    switch (c.act) {
        case Act::Remove:
            actor->removeMembers({QBContactModel::contactWithEmail(kBob, QString())}, group,
                                 ok(acted), fail(acted));
            break;
        case Act::Leave:
            actor->leaveGroup(group, ok(acted), fail(acted));
            break;
        case Act::Dismiss:
            actor->dismissGroup(group, ok(acted), fail(acted));
            break;
    }
    ASSERT_TRUE(eventually([&] { return !serverHas(id, c.gone); }));

    // The acting client ends with the answer in flight: the reply is dropped with its
    // connection, nothing of the follow-up ran.
    acting->sdk->stop();
    ASSERT_TRUE(eventually([&] { return acting->client.state() != QBIMClient::Connected; }));
    ownApi.reset();
    letRequestsGo();
    EXPECT_EQ(acted->successes + acted->failures, 0);
    const QBIMGroupChangeTable changes(acting->databases.queueFor(c.actor));
    ASSERT_EQ(changes.allChanges().size(), 1);
    const QString tipsId = changes.allChanges().first().tipsId;
    EXPECT_FALSE(acting->row(c.actor, tipsId));
    stack->control(QStringLiteral("behavior/clear"));

    // Started again over the same store: it asks the server and finishes the change.
    const QString serverId = QStringLiteral("device-") + c.actor.left(1);
    auto again = std::make_unique<Engine>(serverId, stack->brokerPassword(serverId),
                                          stack->mqttEndpoint(), *api, nullptr,
                                          QDir(workDir).filePath(serverId + "-again"),
                                          acting.get());
    ASSERT_TRUE(again->start({c.actor}));
    EXPECT_TRUE(eventually([&] { return changes.allChanges().isEmpty(); }));

    switch (c.act) {
        case Act::Remove: {
            // Bob hears of it; carol gets alice's line, which alice's chat holds as sent.
            Engine& bob = *clients[kBob];
            EXPECT_TRUE(eventually([&] {
                const GroupPtr g = kept(bob, kBob, id);
                return g && g->state() == QBIMGroupState::Removed;
            }));
            EXPECT_TRUE(eventually([&] {
                return linesHolding(bob, id,
                                    QBIMGroupOperations::format(
                                        QBLocalized(QBIMGroupOperations::kRemovedYouFormat),
                                        {QString()})
                                        .trimmed()) == 1;
            }));
            EXPECT_TRUE(eventually([&] { return clients[kCarol]->row(kCarol, tipsId) != nullptr; }));
            EXPECT_TRUE(eventually([&] {
                const auto line = again->row(kAlice, tipsId);
                return line && line->state() == QBIMMessageState::Sent;
            }));
            EXPECT_TRUE(storedMember(*again, kAlice, id, kCarol));
            EXPECT_FALSE(storedMember(*again, kAlice, id, kBob));
            break;
        }
        case Act::Leave: {
            // Alice's client tells that carol left; carol's no longer listens to the group.
            EXPECT_TRUE(eventually([&] {
                return linesHolding(alice, id, QBLocalized(QBIMGroupOperations::kLeavedGroupKey)) ==
                       1;
            }));
            EXPECT_TRUE(storedMember(alice, kAlice, id, kBob));
            EXPECT_FALSE(storedMember(alice, kAlice, id, kCarol));
            EXPECT_EQ(kept(*again, kCarol, id)->state(), QBIMGroupState::Removed);
            EXPECT_FALSE(again->topics->topics().contains(kept(*again, kCarol, id)->topic()));
            break;
        }
        case Act::Dismiss: {
            for (const QString& member : {kBob, kCarol}) {
                EXPECT_TRUE(eventually([&] {
                    const GroupPtr g = kept(*clients[member], member, id);
                    return g && g->state() == QBIMGroupState::Dismissed;
                })) << member.toStdString();
            }
            EXPECT_EQ(kept(*again, kAlice, id)->state(), QBIMGroupState::Removed);
            EXPECT_FALSE(again->topics->topics().contains(kept(*again, kAlice, id)->topic()));
            break;
        }
    }
    // A second connection finds nothing left to finish.
    const auto second = outcome<bool>();
    ops(*again, c.actor)->finishRecordedChanges([second] { ++second->successes; });
    EXPECT_TRUE(done(second));

    letRequestsGo();
    again.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, QBIMGroupChangeRestartTest,
    ::testing::Values(RestartCase{"Remove", Act::Remove, kAlice, kBob, "chat/remove_member"},
                      RestartCase{"Leave", Act::Leave, kCarol, kCarol, "chat/leave_group"},
                      RestartCase{"Dismiss", Act::Dismiss, kAlice, kAlice, "chat/delete_group"}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

// The server removed bob (or dismissed the group) and no command told his client yet (the
// acting client ended first): what he writes into the group reaches nobody, since the broker
// takes and acknowledges a publish it then drops. His chat shows it failed, not sent; a member
// still in the group sends as before.
TEST_F(QBIMGroupClientsTest, AMessageTheGroupNeverGotIsNotShownAsSent) {
    ASSERT_FALSE(startClientsWithGroup().isEmpty());
    for (const bool dismissed : {false, true}) {
        SCOPED_TRACE(dismissed ? "dismissed" : "removed");
        Engine& alice = *clients[kAlice];
        Engine& bob = *clients[kBob];
        const auto created = outcome<GroupPtr>();
        ops(alice, kAlice)
            ->createGroupWithGroupName(QStringLiteral("项目组"),
                                       {QBContactModel::contactWithEmail(kBob, QString()),
                                        QBContactModel::contactWithEmail(kCarol, QString())},
                                       ok(created), fail(created));
        ASSERT_TRUE(done(created));
        const QString id = created->value->groupId();
        ASSERT_TRUE(eventually([&] { return subscribed(bob, id) && subscribed(*clients[kCarol], id); }));

        const auto changed = outcome();
        QBGroupEndpoints& server = alice.data(kAlice)->groupApi();
        if (dismissed) {
            server.deleteGroupWithEmail(kAlice, id, ok(changed), fail(changed));
        } else {
            server.userRemoveMembers(kAlice, {kBob}, id, ok(changed), fail(changed));
        }
        ASSERT_TRUE(done(changed)) << changed->error.text().toStdString();
        ASSERT_EQ(kept(bob, kBob, id)->state(), QBIMGroupState::Normal);

        const auto sender = bob.sender(kBob);
        sender->setTimeout(3s);
        const auto conversation =
            bob.data(kBob)->conversationMgr()->conversationForGroup(kept(bob, kBob, id));
        const auto sent = outcome();
        const auto message =
            sender->sendText(QStringLiteral("还在吗"), conversation, ok(sent), fail(sent));
        ASSERT_TRUE(message);
        ASSERT_TRUE(eventually([&] { return sent->successes + sent->failures > 0; }));
        sender->setTimeout(QBIMMessageSender::kDefaultTimeout);
        EXPECT_EQ(sent->successes, 0);
        EXPECT_EQ(sent->error.code(), QBIMMessageSender::kNotDeliveredCode);
        EXPECT_EQ(message->state(), QBIMMessageState::Failed);
        const auto row = bob.row(kBob, message->messageId());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state(), QBIMMessageState::Failed);
        EXPECT_FALSE(alice.row(kAlice, message->messageId()));
        EXPECT_FALSE(recorded(message->messageId()));
    }
}

}  // namespace
