// Bob's client started again over his stored account (engine c over engine b's databases): the
// groups come back from the store without their members, and the rows an earlier run stored may
// be out of date (a ban made while he was off). Who may speak is fetched after the restart before
// anything is decided, whether rows are stored or not and whether he opened the chat first (its
// input and sidebar read the members too): a group under "ban all" where he is a plain member,
// or one where he was muted, refuses his reply typed into a desktop notification and his
// forward, and nothing of them reaches the broker. An administrator's forward goes ahead once
// the fetch says who he is.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

#include <memory>

#include "QBChatListTestWorld.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMSendPermission.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMTextModel.h"
#include "server/QBGroupEndpoints.h"
#include "storage/QBIMGroupMemberTable.h"
#include "ui/chat/QBIMChatForwardViewController.h"
#include "ui/chat/QBIMChatForwardWindowController.h"
#include "ui/chat/QBIMConversationInputViewController.h"
#include "ui/chat/QBIMConversationViewModel.h"
#include "ui/groups/QBIMGroupSidebarViewController.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

using Verdict = QBIMSendPermission::Verdict;

struct Case {
    const char* name;
    QString groupId;
    // The group's ban status: 1 all but the owner and the administrators, -1 some members.
    int banned;
    // Bob's member entry on the service, as his client stored it.
    QJsonObject bob;
    // Whether bob's member rows survive in the store (else only the group row does).
    bool rowsStored;
    Verdict verdict;
    // Bob's entry changed on the service while his client was off (empty: unchanged).
    QJsonObject bobWhileOff = {};
    // Whether he opens the group's chat (its input and its sidebar) before he answers.
    bool chatOpened = false;
};

class QBIMGroupRightsAfterRestartTest : public QBChatListTestWorld,
                                        public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        delete window.data();
        sidebar.reset();
        input.reset();
        model.reset();
        // The restarted client goes before the engine whose store it opened.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        std::erase_if(engines, [this](const auto& engine) { return engine.get() == bobAgain; });
        reachability.reset();
        QBChatListTestWorld::TearDown();
    }

    // Bob's client again, over the databases engine b wrote.
    QBIMTestEngine* restartBob() {
        const QString serverId = QStringLiteral("device-b");
        auto engine = std::make_unique<QBIMTestEngine>(
            serverId, stack->brokerPassword(serverId), stack->mqttEndpoint(), *api, nullptr,
            QDir(workDir).filePath(QStringLiteral("device-b-again")), b);
        if (!engine->start({kBob})) {
            ADD_FAILURE() << "bob's second start did not connect";
            return nullptr;
        }
        engines.push_back(std::move(engine));
        bobAgain = engines.back().get();
        return bobAgain;
    }

    QBIMConversationListEnvironment environmentOf(QBIMTestEngine* engine) {
        QBIMConversationListEnvironment environment = bobsEnvironment();
        const auto data = engine->data(kBob);
        environment.search.account = data->account();
        environment.search.notifications = &engine->center;
        environment.data = data;
        environment.groupOperations = {};
        environment.reachability = reachability.get();
        return environment;
    }

    // Whether the service's chat log holds a message of bob's in the group with that text.
    static bool bobSaidInGroup(const QString& groupId, const QString& text) {
        const QJsonArray messages = stack->control(QStringLiteral("state"), {}, false)
                                        .value(QStringLiteral("state"))
                                        .toObject()
                                        .value(QStringLiteral("messages"))
                                        .toArray();
        for (const auto& value : messages) {
            const QJsonObject body = value.toObject().value(QStringLiteral("b")).toObject();
            if (body.value(QStringLiteral("f")).toString() == kBob &&
                body.value(QStringLiteral("to")).toString() == groupId &&
                body.value(QStringLiteral("p")).toObject().value(QStringLiteral("c")).toString() ==
                    text) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<QBReachabilityManager> reachability =
        std::make_unique<QBReachabilityManager>(false);
    // Opens the group's chat on the restarted client: the input and the sidebar take the group.
    // The sidebar's own fetch fails, so only what they read themselves can tell who may speak.
    void openChat(const std::shared_ptr<QBIMAccountData>& data, const ConversationPtr& group,
                  const std::shared_ptr<QBIMGroupModel>& kept) {
        QBIMChatEnvironment chat;
        chat.data = data;
        chat.reachability = reachability.get();
        input = std::make_unique<QBIMConversationInputViewController>(chat);
        input->view()->setParent(&mainWindow);
        input->setupConversation(group);
        addBehavior(
            QJsonObject{{"path", QBGroupEndpoints::kGroupPath}, {"mode", "fail"}, {"once", true}});
        const qsizetype before = requests(QBGroupEndpoints::kGroupPath).size();
        QBIMGroupEnvironment groups;
        groups.data = data;
        sidebar = std::make_unique<QBIMGroupSidebarViewController>(groups);
        sidebar->view()->setParent(&mainWindow);
        sidebar->setConversationModel(group);
        sidebar->setupWithModel(kept);
        ASSERT_TRUE(
            eventually([&] { return requests(QBGroupEndpoints::kGroupPath).size() > before; }));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QBIMConversationViewModel> model;
    std::unique_ptr<QBIMConversationInputViewController> input;
    std::unique_ptr<QBIMGroupSidebarViewController> sidebar;
    QWidget mainWindow;
    QPointer<QBIMChatForwardWindowController> window;
    QBIMTestEngine* bobAgain = nullptr;
};

TEST_P(QBIMGroupRightsAfterRestartTest, RightsUnknownAfterARestartAreLearntNeverAssumed) {
    const Case& c = GetParam();
    const QJsonObject alice{{"email", kAlice}};
    const ConversationPtr seeded =
        seedGroup(c.groupId, QString::fromUtf8(c.name), c.banned, QJsonArray{alice, c.bob});
    ASSERT_TRUE(seeded);
    const auto stored = b->data(kBob)->groupMgr()->getGroupWithGroupId(c.groupId);
    ASSERT_TRUE(stored && stored->members());
    if (!c.rowsStored) {
        ASSERT_TRUE(
            QBIMGroupMemberTable(b->databases.queueFor(kBob)).deleteByGroupId(stored->uid()));
    }
    if (!c.bobWhileOff.isEmpty()) {
        seedStack(QJsonObject{
            {"groups",
             QJsonObject{{c.groupId, QJsonObject{{"name", QString::fromUtf8(c.name)},
                                                 {"creator", kAlice},
                                                 {"banned", c.banned},
                                                 {"members", QJsonArray{alice, c.bobWhileOff}},
                                                 {"invite", QJsonArray{}}}}}}});
    }

    QBIMTestEngine* again = restartBob();
    ASSERT_TRUE(again);
    const auto data = again->data(kBob);
    const auto kept = data->groupMgr()->getGroupWithGroupId(c.groupId);
    ASSERT_TRUE(kept);
    // As every group kept from the store starts: who may speak is not known.
    ASSERT_FALSE(kept->members().has_value());
    const ConversationPtr group = data->conversationMgr()->conversationForGroup(kept);
    ASSERT_TRUE(group);
    if (c.chatOpened) {
        openChat(data, group, kept);
    }

    // Alice writes into the group; bob's restarted client shows it and he answers inline.
    model = std::make_unique<QBIMConversationViewModel>(environmentOf(again),
                                                        QBIMConversationViewModel::Mode::Main);
    const auto aliceGroup = outcome<std::shared_ptr<QBIMGroupModel>>();
    a->data(kAlice)->groupMgr()->updateGroupInfoWithGroupId(c.groupId, true, ok(aliceGroup),
                                                            fail(aliceGroup));
    ASSERT_TRUE(done(aliceGroup));
    const auto sent = outcome();
    a->sender(kAlice)->sendText(
        QStringLiteral("who is there?"),
        a->data(kAlice)->conversationMgr()->conversationForGroup(aliceGroup->value), ok(sent),
        fail(sent));
    ASSERT_TRUE(done(sent));
    const qsizetype fetchesBefore = requests(QBGroupEndpoints::kGroupPath).size();
    const auto shown = shownNumber(1);
    const QString reply = QStringLiteral("reply from ") + QString::fromUtf8(c.name);
    server->reply(shown.id, reply);

    // The forward window of the restarted client, the same group pressed.
    mainWindow.resize(500, 400);
    mainWindow.show();
    QBIMChatForwardViewController::Environment forward;
    forward.chat.data = data;
    forward.chat.reachability = reachability.get();
    forward.operatorDomains = QStringList();
    auto chosen = QBIMDataModel::create<QBIMTextModel>();
    chosen->setContent(QStringLiteral("forwarded by ") + QString::fromUtf8(c.name));
    chosen->setFrom(kAlice);
    chosen->setTo(kBob);
    window = QBIMChatForwardWindowController::open({chosen}, QBCreateChatRequest::kOneByOne, kAlice,
                                                   forward, &mainWindow);
    ASSERT_TRUE(window);
    window->contentViewController()->sendMessageToConversation(group);

    if (c.verdict == Verdict::Allowed) {
        EXPECT_TRUE(eventually([&] { return bobSaidInGroup(c.groupId, reply); }));
        EXPECT_TRUE(eventually([&] { return bobSaidInGroup(c.groupId, chosen->content()); }));
        return;
    }
    const QString why = QBLocalized(QBIMSendPermission::alertKey(c.verdict));
    EXPECT_EQ(shownNumber(2).body, why);
    EXPECT_TRUE(eventually([&] { return hudSays(ZRHudAlert::kTypeError, why); }));
    EXPECT_TRUE(window && window->isVisible());
    // Stored rows or not, the group is fetched first: the rows may be out of date.
    EXPECT_GT(requests(QBGroupEndpoints::kGroupPath).size(), fetchesBefore);
    // Nothing reached the broker: a marker of bob's sent after them is logged alone.
    const auto marker = outcome();
    const auto last =
        again->sender(kBob)->sendText(QStringLiteral("marker"), group, ok(marker), fail(marker));
    ASSERT_TRUE(done(marker));
    ASSERT_TRUE(eventually([&] { return recorded(last->messageId()); }));
    EXPECT_FALSE(bobSaidInGroup(c.groupId, reply));
    EXPECT_FALSE(bobSaidInGroup(c.groupId, chosen->content()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QBIMGroupRightsAfterRestartTest,
    ::testing::Values(
        Case{"member with stored rows", QStringLiteral("00000000000000000000000000000a01"), 1,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}}, true, Verdict::BannedByAll},
        Case{"member without stored rows", QStringLiteral("00000000000000000000000000000a02"), 1,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}}, false,
             Verdict::BannedByAll},
        Case{"muted member without stored rows", QStringLiteral("00000000000000000000000000000a03"),
             -1, QJsonObject{{"email", QStringLiteral("bob@example.com")}, {"banned", true}}, false,
             Verdict::Banned},
        Case{"administrator without stored rows",
             QStringLiteral("00000000000000000000000000000a04"), 1,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}, {"is_admin", true}}, false,
             Verdict::Allowed},
        Case{"member muted while off with stored rows",
             QStringLiteral("00000000000000000000000000000a05"), -1,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}}, true, Verdict::Banned,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}, {"banned", true}}},
        Case{"member without stored rows, chat opened first",
             QStringLiteral("00000000000000000000000000000a06"),
             1,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}},
             false,
             Verdict::BannedByAll,
             {},
             true},
        Case{"member muted while off with stored rows, chat opened first",
             QStringLiteral("00000000000000000000000000000a07"), -1,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}}, true, Verdict::Banned,
             QJsonObject{{"email", QStringLiteral("bob@example.com")}, {"banned", true}}, true}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

}  // namespace
