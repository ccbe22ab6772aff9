#pragma once

// Two IM engines on the local service (app server, mosquitto, chat recorder) for the tests of
// the conversation list: engine a holds alice and carol, engine b holds bob, whose list is
// shown. Desktop notifications go to a notification service of the tests' own on the private
// session bus the chat tests run under.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>

#include <memory>

#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMServiceFixture.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMDataModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMReadStateModel.h"
#include "server/QBFAliyunClient.h"
#include "support/QBFakeNotificationServer.h"
#include "support/QBIMTestEngine.h"
#include "ui/chat/QBIMConversationListEnvironment.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBDBusNotificationTransport.h"
#include "ui/shell/QBNotificationManager.h"

class QBChatListTestWorld : public QBIMServiceFixture {
protected:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;

    static inline const QString kAlice = QStringLiteral("alice@example.com");
    static inline const QString kBob = QStringLiteral("bob@example.com");
    static inline const QString kCarol = QStringLiteral("carol@example.com");

    void SetUp() override {
        QBIMServiceFixture::SetUp();
        // Do-not-remind is kept per peer in the process's user defaults: a test muting a chat
        // must not leave it muted for the next.
        for (const QString& peer : {kAlice, kBob, kCarol}) {
            QBUserDefaults::standard()->remove(peer);
        }
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "no session bus: run under dbus-run-session";
        server = QBFakeNotificationServer::make(QStringList{
            QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("inline-reply")});
        ASSERT_TRUE(server->start());
        const auto objectStore = [this]() -> std::shared_ptr<QBFAliyunClient> {
            return withObjectStore ? std::make_shared<QBFAliyunClient>(objectStoreSettings())
                                   : nullptr;
        };
        a = startEngine(QStringLiteral("device-a"), {kAlice, kCarol}, objectStore());
        b = startEngine(QStringLiteral("device-b"), {kBob}, objectStore());
        ASSERT_TRUE(a && b);
        notifications = std::make_unique<QBNotificationManager>(
            std::make_unique<QBDBusNotificationTransport>());
        notifications->setShowMainWindowHandler([] {});
        // Bob's engine hears back every unread-clear his account publishes.
        b->center.addObserver(QBIMNotifications::kClearUnread, &clearsContext,
                              [this](const QBNotification& notification) {
                                  const auto clear = std::dynamic_pointer_cast<QBIMReadStateModel>(
                                      notification.object.value<std::shared_ptr<QBIMDataModel>>());
                                  if (clear) {
                                      clearedPeers << clear->peerId();
                                      clears << clear;
                                  }
                              });
    }

    void TearDown() override {
        if (b != nullptr) {
            b->center.removeObserver(&clearsContext);
        }
        notifications.reset();
        server.reset();
        QBIMServiceFixture::TearDown();
    }

    // Bob's list: his IM data on engine b, this test's notifications, no online report.
    QBIMConversationListEnvironment bobsEnvironment() {
        QBIMConversationListEnvironment environment;
        const auto data = b->data(kBob);
        environment.search.account = data->account();
        environment.search.notifications = &b->center;
        environment.data = data;
        QBIMTestEngine* engine = b;
        environment.groupOperations = [engine, data] {
            return std::make_shared<QBIMGroupOperations>(data->account(), *data, *engine->topics);
        };
        environment.notificationManager = notifications.get();
        environment.sendOnline = [](const QString&) {};
        return environment;
    }

    std::shared_ptr<QBIMConversationManager> bobsConversations() const {
        return b->data(kBob)->conversationMgr();
    }

    // from (alice or carol) writes to bob; the message once bob's engine has announced it.
    MessagePtr sendToBob(const QString& from, const QString& text) {
        const auto o = outcome();
        const MessagePtr message =
            a->sender(from)->sendText(text, a->conversationWith(from, kBob), ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        if (!message) {
            return nullptr;
        }
        const QString id = message->messageId();
        EXPECT_TRUE(eventually([&] { return b->announcedCount(id) > 0; }));
        return message;
    }

    // Bob's conversation with the peer as his manager holds it.
    ConversationPtr bobsConversationWith(const QString& peer) const {
        return b->storedConversation(kBob, peer);
    }

    // Waits for the n-th notification the service shows.
    QBFakeNotificationServer::Shown shownNumber(qsizetype n) {
        EXPECT_TRUE(eventually([&] { return server->shown().size() >= n; }));
        return server->shown().value(n - 1);
    }

    // Whether bob's account told the server (and his other clients) he read the conversation.
    // The stored count is no evidence: a conversation sync that crossed the clear can bring the
    // server's older count back.
    bool clearedOnServer(const QString& peer) {
        return eventually([&] { return clearedPeers.contains(peer); });
    }

    // Waits until bob's account published a clear of a conversation of nobody's, and so every
    // clear asked for before it.
    void waitForAClearAfterAllBefore() {
        auto marker = std::make_shared<QBIMConversationModel>(QStringLiteral("marker@example.com"),
                                                              QBIMConversationType::Single);
        marker->setLastMsgTime(++markers);
        const qsizetype seen = clearedPeers.count(marker->peerId());
        const auto o = outcome();
        bobsConversations()->clearUnreadCountWithConversation(marker, ok(o), fail(o));
        ASSERT_TRUE(done(o));
        ASSERT_TRUE(eventually([&] { return clearedPeers.count(marker->peerId()) > seen; }));
    }

    // Whether the HUD says that text in that kind (ZRHudAlert::kType...) right now.
    static bool hudSays(int type, const QString& text) {
        return ZRHudAlert::shared().alertType() == type && ZRHudAlert::shared().messageField() &&
               ZRHudAlert::shared().messageField()->text() == text;
    }
    static void forgetHud() {
        if (QLabel* field = ZRHudAlert::shared().messageField()) {
            field->clear();
        }
    }

    // A group alice made, on the service and in bob's engine, with bob's conversation of it.
    // invited: people asked in who have not joined (they may look at the group).
    ConversationPtr seedGroup(const QString& id, const QString& name, int banned,
                              const QJsonArray& members, const QJsonArray& invited = {}) {
        seedStack(QJsonObject{{"groups", QJsonObject{{id, QJsonObject{{"name", name},
                                                                      {"creator", kAlice},
                                                                      {"banned", banned},
                                                                      {"members", members},
                                                                      {"invite", invited}}}}}});
        const auto o = outcome<std::shared_ptr<QBIMGroupModel>>();
        b->data(kBob)->groupMgr()->updateGroupInfoWithGroupId(id, true, ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        return o->value ? bobsConversations()->conversationForGroup(o->value) : nullptr;
    }

    // Set before SetUp: the engines send files and pictures through the service's object store.
    bool withObjectStore = false;
    QBFakeNotificationServer::Ptr server;
    QObject clearsContext;
    QStringList clearedPeers;
    int markers = 0;
    QList<std::shared_ptr<QBIMReadStateModel>> clears;
    std::unique_ptr<QBNotificationManager> notifications;
    QBIMTestEngine* a = nullptr;
    QBIMTestEngine* b = nullptr;
};
