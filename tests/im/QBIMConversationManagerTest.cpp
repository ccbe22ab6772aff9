#include <gtest/gtest.h>

#include <QDateTime>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <mutex>
#include <utility>

#include "contacts/QBContactCacheManager.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountConfig.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMTestNames.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMSystemModel.h"
#include "server/QBStackFixture.h"
#include "storage/QBDatabaseQueue.h"
#include "storage/StorageTestDatabase.h"

namespace {

using ConversationPtr = QBIMConversationManager::ConversationPtr;

const QString kHelper = QStringLiteral("helper@example.com");
const QString kAppPeer = QStringLiteral("oa@example.com");

// Records what the manager reported, in order, as "inserted:peer" and so on.
class RecordingDelegate : public QBIMConversationProtocol {
public:
    void conversationDidInserted(const ConversationPtr& c) override { add("inserted", c); }
    void conversationDidDeleted(const ConversationPtr& c) override { add("deleted", c); }
    void conversationDidUpdated(const ConversationPtr& c) override { add("updated", c); }

    QStringList take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

private:
    void add(const char* what, const ConversationPtr& c) {
        std::lock_guard lock(mutex);
        events.append(QString::fromLatin1(what) + QLatin1Char(':') + c->peerId());
    }
    std::mutex mutex;
    QStringList events;
};

std::shared_ptr<QBIMMessageModel> message(const QString& from, const QString& to, quint64 type,
                                          const QString& content, bool isSender = false,
                                          quint64 conversationType = QBIMConversationType::Single) {
    auto model = std::make_shared<QBIMMessageModel>();
    static int next = 0;
    model->setMessageId(QStringLiteral("m-%1").arg(++next));
    model->setTime(1700000000 + next);
    model->setFrom(from);
    model->setTo(to);
    model->setType(type);
    model->setContent(content);
    model->setIsSender(isSender);
    model->setConversationType(conversationType);
    return model;
}

// The stand-in's client, except that it keeps back what goes to one path: its requests (the
// server answers with what it holds when they are let go) or its replies (the server answered
// at once, the client hears it when they are let go).
class HoldingServerAPI : public QBServerAPI {
public:
    enum class Hold { Nothing, Requests, Replies };

    using QBServerAPI::QBServerAPI;

    void hold(const QString& path, Hold what) {
        m_path = path;
        m_hold = what;
    }
    int heldCount() const { return static_cast<int>(m_held.size()); }
    // Lets go what was kept back, in order, and stops holding.
    void release() {
        m_hold = Hold::Nothing;
        for (const auto& letGo : std::exchange(m_held, {})) {
            letGo();
        }
    }

    void request(Method method, const QString& path, const QVariantMap& parameters, ResultTest test,
                 JsonSuccess success, Failure failure) override {
        if (path != m_path || m_hold == Hold::Nothing) {
            QBServerAPI::request(method, path, parameters, test, std::move(success),
                                 std::move(failure));
            return;
        }
        if (m_hold == Hold::Requests) {
            m_held.push_back([this, method, path, parameters, test, success, failure] {
                QBServerAPI::request(method, path, parameters, test, success, failure);
            });
            return;
        }
        QBServerAPI::request(
            method, path, parameters, test,
            [this, success](const QJsonObject& reply) {
                m_held.push_back([success, reply] { success(reply); });
            },
            [this, failure](const QBError& error) {
                m_held.push_back([failure, error] { failure(error); });
            });
    }

private:
    QString m_path;
    Hold m_hold = Hold::Nothing;
    std::vector<std::function<void()>> m_held;
};

class QBIMConversationManagerTest : public QBStackFixture {
protected:
    void SetUp() override {
        QBStackFixture::SetUp();
        account = std::make_shared<QBAccount>();
        account->setEmail(kOwner);
        queue = QBStorageTest::openAccountQueue(QStringLiteral("conversations"));
        ASSERT_TRUE(queue);
        defaults = std::make_shared<QBUserDefaults>(
            QBTest::makeTempDir(QStringLiteral("defaults")) + QStringLiteral("/defaults.ini"));
        config = std::make_shared<QBIMAccountConfig>(account, queue);
        groups = QBIMGroupManager::initWithAccount(account, queue, *api);
        caches = std::make_unique<QBContactCacheManager>();
        delegate = std::make_shared<RecordingDelegate>();
    }

    void TearDown() override {
        manager.reset();
        QBStackFixture::TearDown();
    }

    // addressesFromDeployment: the helper and app addresses are left to the deployment file.
    // endpoints: another app-server client than the stand-in's.
    std::shared_ptr<QBIMConversationManager> makeManager(bool addressesFromDeployment = false,
                                                         QBChatEndpoints* endpoints = nullptr) {
        QBIMConversationDependencies deps;
        deps.database = queue;
        deps.config = config;
        deps.groupMgr = groups;
        deps.contacts = contactContext();
        deps.api = endpoints ? endpoints : api.get();
        deps.userDefaults = defaults;
        deps.notifications = &notifications;
        deps.sendSysCommand = sysCommands;
        if (!addressesFromDeployment) {
            deps.helperAddress = kHelper;
            deps.appPeerAddress = kAppPeer;
        }
        auto made = QBIMConversationManager::initWithAccount(account, deps);
        made->setDelegate(delegate);
        // Reports can arrive after the test: they go to a record of their own.
        made->setErrorHandler([record = errorRecord](const QBError& error) {
            record->errors.append(error);
            record->onMain = record->onMain && QBMainThread::isMainThread();
        });
        return made;
    }

    QBContactContext contactContext() const {
        QBContactContext context;
        context.database = queue;
        context.caches = caches.get();
        return context;
    }

    QBIMConversationTable table() const { return QBIMConversationTable(queue); }
    std::shared_ptr<QBIMConversationModel> row(const QString& peerId) const {
        return table().getModelByPeerId(peerId);
    }

    // A stored one-to-one conversation with bob, as an earlier run left it.
    void storeBob(double onTopTime = 0) {
        QBIMConversationModel bob(kBob);
        bob.setContent(QStringLiteral("old"));
        bob.setLastMsgTime(100);
        bob.setOnTopTime(onTopTime);
        ASSERT_TRUE(table().insertModel(bob));
    }

    void breakTable() {
        queue->inDatabase([](QBDatabase& db) {
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("DROP TABLE IMConversation"), {}));
        });
    }

    // One asynchronous call: which callback ran, how often, and on which thread.
    ProbePtr run(const std::function<void(QBIMConversationManager::Success,
                                          QBIMConversationManager::Failure)>& call) {
        const ProbePtr p = probe();
        call([p] { markSuccess(p); }, failInto(p));
        EXPECT_TRUE(wait(p));
        // A second answer would arrive through the same event loop.
        QBTest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(p->calls, 1);
        EXPECT_TRUE(p->onMainThread);
        return p;
    }

    std::shared_ptr<ValueProbe<bool>> sync() {
        auto p = std::make_shared<ValueProbe<bool>>();
        manager->syncConversationsSuccess(successInto<bool>(p), failInto(p));
        EXPECT_TRUE(wait(p));
        EXPECT_EQ(p->calls, 1);
        EXPECT_TRUE(p->onMainThread);
        return p;
    }

    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBDatabaseQueue> queue;
    std::shared_ptr<QBUserDefaults> defaults;
    std::shared_ptr<QBIMAccountConfig> config;
    std::shared_ptr<QBIMGroupManager> groups;
    std::unique_ptr<QBContactCacheManager> caches;
    std::shared_ptr<RecordingDelegate> delegate;
    QBNotificationCenter notifications;
    std::shared_ptr<QBIMConversationManager> manager;
    // Set before makeManager: how the manager publishes system commands.
    QBIMConversationDependencies::SysCommandSender sysCommands;
    struct ErrorRecord {
        QList<QBError> errors;
        bool onMain = true;
    };
    std::shared_ptr<ErrorRecord> errorRecord = std::make_shared<ErrorRecord>();
    QList<QBError>& errors = errorRecord->errors;
};

TEST_F(QBIMConversationManagerTest, LoadsStoredConversationsAndAddsTheHelper) {
    storeBob();
    QBIMConversationModel removed(kCarol);
    removed.setState(QBIMConversationState::Removed);
    QBIMConversationModel app(kAppPeer, QBIMConversationType::App);
    QBIMConversationModel unknownGroup(QStringLiteral("g-unknown"), QBIMConversationType::Group);
    for (QBIMConversationModel* c : {&removed, &app, &unknownGroup}) {
        ASSERT_TRUE(table().insertModel(*c));
    }

    manager = makeManager();
    const auto all = manager->conversationDict();
    EXPECT_EQ(all.size(), 5);
    ASSERT_TRUE(all.value(kBob));
    ASSERT_TRUE(all.value(kBob)->peer());
    const auto bobContact = std::dynamic_pointer_cast<QBContactModel>(all.value(kBob)->peer());
    ASSERT_TRUE(bobContact);
    EXPECT_EQ(bobContact->account(), kBob);
    EXPECT_EQ(all.value(kBob)->accountEmail(), kOwner);
    EXPECT_TRUE(all.value(kAppPeer)->peer());
    EXPECT_FALSE(all.value(QStringLiteral("g-unknown"))->peer());
    // The helper chat is stored with a contact of its own name.
    ASSERT_TRUE(row(kHelper));
    const auto helper = std::dynamic_pointer_cast<QBContactModel>(all.value(kHelper)->peer());
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->emailNickName(), QStringLiteral("Quillbox iOS helper"));

    QStringList shown;
    for (const ConversationPtr& c : manager->getAllConversations()) {
        shown.append(c->peerId());
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{kBob, QStringLiteral("g-unknown"), kHelper}));

    // A second start finds the helper stored and adds nothing.
    manager = makeManager();
    EXPECT_EQ(table().allModels().size(), 5);
}

TEST_F(QBIMConversationManagerTest, TheHelperAddressComesFromTheDeployment) {
    const QBDeployment saved = QBDeployment::shared();
    QJsonObject values = saved.values();
    values.insert(QBIMConversationManager::kHelperAddressKey,
                  QStringLiteral("aide@deployed.example"));
    QBDeployment::setShared(QBDeployment(values));
    manager = makeManager(true);
    QBDeployment::setShared(saved);
    EXPECT_TRUE(manager->conversationDict().contains(QStringLiteral("aide@deployed.example")));
    EXPECT_FALSE(manager->conversationDict().contains(kHelper));
}

TEST_F(QBIMConversationManagerTest, EveryListHearsOfChangesBesideTheDelegate) {
    manager = makeManager();
    delegate->take();
    auto list = std::make_shared<RecordingDelegate>();
    auto picker = std::make_shared<RecordingDelegate>();
    auto gone = std::make_shared<RecordingDelegate>();
    manager->addObserver(list);
    manager->addObserver(list);  // once
    manager->addObserver(picker);
    manager->addObserver(gone);
    manager->addObserver(delegate);  // the delegate hears once all the same
    gone.reset();

    const QStringList inserted{QStringLiteral("inserted:") + kBob};
    ASSERT_TRUE(manager->conversationForMessage(
        *message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("hi"))));
    EXPECT_EQ(delegate->take(), inserted);
    EXPECT_EQ(list->take(), inserted);
    EXPECT_EQ(picker->take(), inserted);

    // A list that goes hears nothing more; the others still do.
    manager->removeObserver(picker.get());
    ASSERT_TRUE(manager->conversationForMessage(
        *message(kCarol, kOwner, QBIMMessageType::Text, QStringLiteral("hello"))));
    EXPECT_EQ(list->take(), QStringList{QStringLiteral("inserted:") + kCarol});
    EXPECT_TRUE(picker->take().isEmpty());
    EXPECT_EQ(delegate->take(), QStringList{QStringLiteral("inserted:") + kCarol});
}

TEST_F(QBIMConversationManagerTest, AppliesMessagesWithUnreadCountsAndReportsInOrder) {
    manager = makeManager();
    delegate->take();

    struct Step {
        const char* name;
        std::shared_ptr<QBIMMessageModel> message;
        bool chatting;
        qint64 unread;
        bool notice;
        bool becomesLast;
    };
    auto first = message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("一"));
    auto own = message(kOwner, kBob, QBIMMessageType::Text, QStringLiteral("二"), true);
    const Step steps[] = {
        {"received", first, false, 1, false, true},
        {"own", own, false, 1, false, true},
        {"while chatting", message(kBob, kOwner, QBIMMessageType::Text, "三"), true, 1, false,
         true},
        {"recall of an older one",
         message(kBob, kOwner, QBIMMessageType::Recall, first->messageId()), false, 1, false,
         false},
        {"bulletin", message(kBob, kOwner, QBIMMessageType::Bulletin, "公告"), false, 2, true,
         true},
        {"text after bulletin", message(kBob, kOwner, QBIMMessageType::Text, "四"), false, 3, true,
         true},
    };
    ConversationPtr conversation;
    for (const Step& step : steps) {
        conversation = manager->conversationForMessage(*step.message);
        ASSERT_TRUE(conversation) << step.name;
        conversation->setIsChatting(step.chatting);
        const QString before = conversation->content();
        ASSERT_TRUE(manager->updateConversation(conversation, step.message)) << step.name;
        EXPECT_EQ(conversation->unreadCount(), step.unread) << step.name;
        EXPECT_EQ(conversation->hasUnreadNotice(), step.notice) << step.name;
        EXPECT_EQ(conversation->content(),
                  step.becomesLast ? step.message->shortDescription() : before)
            << step.name;
        EXPECT_EQ(step.message->conversationId(), step.becomesLast ? conversation->uid() : 0)
            << step.name;
        const auto stored = row(kBob);
        ASSERT_TRUE(stored) << step.name;
        EXPECT_EQ(stored->unreadCount(), step.unread) << step.name;
        EXPECT_EQ(stored->content(), conversation->content()) << step.name;
    }
    // A recall of the last message takes its place in the list.
    const auto last = conversation->lastMessage();
    auto recall = message(kBob, kOwner, QBIMMessageType::Recall, last->messageId());
    ASSERT_TRUE(manager->updateConversation(conversation, recall));
    EXPECT_EQ(conversation->content(), recall->shortDescription());
    EXPECT_EQ(conversation->unreadCount(), 3);

    const QStringList events = delegate->take();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.first(), QStringLiteral("inserted:") + kBob);
    EXPECT_EQ(events.count(QStringLiteral("updated:") + kBob), 6);
    EXPECT_EQ(events.size(), 7);

    // A message to oneself goes to the file-transfer chat.
    auto self = message(kOwner, kOwner, QBIMMessageType::Text, QStringLiteral("note"), true);
    const ConversationPtr fileTransfer = manager->conversationForMessage(*self);
    ASSERT_TRUE(fileTransfer);
    const auto fileContact = std::dynamic_pointer_cast<QBContactModel>(fileTransfer->peer());
    ASSERT_TRUE(fileContact);
    EXPECT_EQ(fileContact->emailNickName(), QBLocalized(QStringLiteral("File Transfer")));
}

TEST_F(QBIMConversationManagerTest, MessageWithoutAConversationIsDroppedWithoutWrites) {
    manager = makeManager();
    delegate->take();
    const qsizetype rows = table().allModels().size();
    const auto unknownGroup = message(kBob, QStringLiteral("g-unknown"), QBIMMessageType::Text, "x",
                                      false, QBIMConversationType::Group);
    const auto otherApp = message(QStringLiteral("other@example.com"), kOwner,
                                  QBIMMessageType::Text, "x", false, QBIMConversationType::App);
    const auto noPeer = message(QString(), kOwner, QBIMMessageType::Text, "x");
    for (const auto& m : {unknownGroup, otherApp, noPeer}) {
        EXPECT_FALSE(manager->conversationForMessage(*m));
    }
    EXPECT_EQ(table().allModels().size(), rows);
    EXPECT_TRUE(delegate->take().isEmpty());
    EXPECT_FALSE(QBContactManager(account, contactContext()).getContactWithEmail(QString()));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(QBIMConversationManagerTest, PinsOnlyWhenTheServerAgrees) {
    storeBob();
    manager = makeManager();
    const ConversationPtr bob = manager->getConversationWithPeerId(kBob);
    ASSERT_TRUE(bob);

    addBehavior(QJsonObject{{"path", "chat/set_top"}, {"mode", "fail"}});
    EXPECT_FALSE(run([&](auto s, auto f) { manager->updateOnTop(true, bob, s, f); })->succeeded);
    EXPECT_EQ(bob->onTopTime(), 0.0);
    EXPECT_EQ(row(kBob)->onTopTime(), 0.0);
    clearBehaviors();

    const double asked = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    EXPECT_TRUE(run([&](auto s, auto f) { manager->updateOnTop(true, bob, s, f); })->succeeded);
    EXPECT_GE(bob->onTopTime(), asked);
    EXPECT_EQ(row(kBob)->onTopTime(), bob->onTopTime());
    const QJsonObject sent = lastRequest(QStringLiteral("chat/set_top"))["keys"].toObject();
    EXPECT_EQ(sent["pid"].toString(), kBob);
    EXPECT_EQ(sent["op"].toString(), QStringLiteral("1"));

    EXPECT_TRUE(run([&](auto s, auto f) { manager->updateOnTop(false, bob, s, f); })->succeeded);
    EXPECT_EQ(row(kBob)->onTopTime(), 0.0);
}

TEST_F(QBIMConversationManagerTest, RemovesAndDeletesAtOnceAndOnlyLogsTheServersRefusal) {
    enum class Server { Agrees, Refuses, Unreachable };
    struct Case {
        const char* name;
        bool permanently;
        Server server;
    };
    const Case cases[] = {{"remove", false, Server::Agrees},
                          {"remove, refused", false, Server::Refuses},
                          {"remove, offline", false, Server::Unreachable},
                          {"delete", true, Server::Agrees},
                          {"delete, refused", true, Server::Refuses},
                          {"delete, offline", true, Server::Unreachable}};
    auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    QBLog::addSink(lines);
    const auto timesLogged = [&lines](const std::string& text) {
        int times = 0;
        for (const std::string& line : lines->last_formatted()) {
            times += line.find(text) != std::string::npos ? 1 : 0;
        }
        return times;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Nothing listens on the discard port of the loopback address.
        QBServerAPI offline(QUrl(QStringLiteral("https://127.0.0.1:9")));
        offline.setCredentialsProvider([] {
            return QBDeviceCredentials{kDevice, kDevicePassword};
        });
        storeBob();
        manager = makeManager(false, c.server == Server::Unreachable ? &offline : nullptr);
        const ConversationPtr bob = manager->conversationDict().value(kBob);
        ASSERT_TRUE(bob);
        delegate->take();
        if (c.server == Server::Refuses) {
            addBehavior(QJsonObject{{"path", "chat/delete_chat"}, {"mode", "fail"}});
        }
        const std::string refusal = c.permanently
                                        ? "server did not take the deletion of a conversation"
                                        : "server did not take the removal of a conversation";
        const int refusalsBefore = timesLogged(refusal);
        const ProbePtr p = probe();
        if (c.permanently) {
            manager->deleteConversationPermantelyWithPeerId(
                kBob, [p] { markSuccess(p); }, failInto(p));
        } else {
            manager->removeConversation(
                bob, [p] { markSuccess(p); }, failInto(p));
        }
        // The local change is made before the call returns.
        EXPECT_EQ(delegate->take(), QStringList{QStringLiteral("deleted:") + kBob});
        if (c.permanently) {
            EXPECT_FALSE(row(kBob));
            EXPECT_FALSE(manager->conversationDict().contains(kBob));
        } else {
            EXPECT_EQ(bob->state(), QBIMConversationState::Removed);
            ASSERT_TRUE(row(kBob));
            EXPECT_EQ(row(kBob)->state(), QBIMConversationState::Removed);
            EXPECT_TRUE(manager->conversationDict().contains(kBob));
            EXPECT_FALSE(manager->getAllConversations().contains(bob));
        }
        ASSERT_TRUE(wait(p));
        EXPECT_TRUE(p->succeeded);
        EXPECT_TRUE(p->onMainThread);

        if (c.server == Server::Agrees) {
            ASSERT_TRUE(QBTest::waitUntil(
                [this] { return !lastRequest(QStringLiteral("chat/delete_chat")).isEmpty(); }));
            const QJsonObject sent =
                lastRequest(QStringLiteral("chat/delete_chat"))["keys"].toObject();
            EXPECT_EQ(sent["pid"].toString(), kBob);
        } else {
            EXPECT_TRUE(QBTest::waitUntil([&] { return timesLogged(refusal) > refusalsBefore; }));
        }
        // The server's answer changes nothing here and is not reported.
        QBTest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(p->calls, 1);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(delegate->take().isEmpty());
        if (!c.permanently) {
            EXPECT_EQ(row(kBob)->state(), QBIMConversationState::Removed);
            // Opening the chat again brings it back, row included.
            EXPECT_EQ(manager->getConversationWithPeerId(kBob), bob);
            EXPECT_EQ(row(kBob)->state(), QBIMConversationState::Shown);
        }
        clearBehaviors();
        TearDown();
    }
    QBLog::removeSink(lines);
}

// Deleting a pinned chat drops its pin, here and on the server: neither a new message that
// shows it again nor the next sync brings the pin back.
TEST_F(QBIMConversationManagerTest, ADeletedPinnedChatComesBackUnpinned) {
    resetStack(json(R"({"conversations": {"owner@example.com": [
        {"chat_type": 0, "peer_id": "bob@example.com", "last_type": 1, "last_mid": "m1",
         "last_message": "pinned", "last_sender": "bob@example.com", "last_ts": 1700000000900,
         "unread": 0, "top": true, "top_ts": 1700000000, "mts": 1700000005001}]}})"));
    manager = makeManager();
    ASSERT_TRUE(sync()->succeeded);
    const ConversationPtr bob = manager->conversationDict().value(kBob);
    ASSERT_TRUE(bob);
    ASSERT_GT(bob->onTopTime(), 0.0);

    const ProbePtr removed = probe();
    manager->removeConversation(
        bob, [removed] { markSuccess(removed); }, failInto(removed));
    ASSERT_TRUE(wait(removed));
    EXPECT_EQ(bob->onTopTime(), 0.0);
    EXPECT_EQ(row(kBob)->onTopTime(), 0.0);
    ASSERT_TRUE(QBTest::waitUntil(
        [this] { return !lastRequest(QStringLiteral("chat/delete_chat")).isEmpty(); }));

    auto later = message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("later"));
    later->setTime(1700000100);
    ASSERT_TRUE(manager->updateConversation(bob, later));
    EXPECT_EQ(bob->state(), QBIMConversationState::Shown);
    EXPECT_EQ(bob->onTopTime(), 0.0);
    ASSERT_TRUE(sync()->succeeded);
    EXPECT_EQ(bob->onTopTime(), 0.0);
    EXPECT_EQ(row(kBob)->onTopTime(), 0.0);
}

// A sync whose answer was on its way while the user changed a conversation: the change
// stands, in memory, in the list and in the stored row (so after a restart too). Removing,
// deleting, pinning, unpinning, showing a removed chat again, a message counted and a clear
// heard are alike. Only a message newer than a removal, shown by the server, brings the
// conversation back.
TEST_F(QBIMConversationManagerTest, ASyncAskedForBeforeALocalChangeNeverUndoesIt) {
    using Hold = HoldingServerAPI::Hold;
    enum class Change { Remove, Delete, Pin, Unpin, Open, Message, Read };
    struct Case {
        const char* name;
        bool pinnedBefore;
        bool removedBefore;
        Change change;
        Hold hold;
        // The server hears of a newer message before it answers.
        bool newerMessage;
        // Instead of the sync: the removal is held back (the server has not taken it when
        // the sync, asked for after it, is answered).
        bool removalHeld;
        // After the sync: none (no conversation), removed, or shown.
        enum { None, Removed, Shown } after;
        bool pinnedAfter;
        // The server counted one unread message when it answered.
        qint64 unreadAfter = 1;
    };
    const Case cases[] = {
        {"removed while the answer was on its way", true, false, Change::Remove, Hold::Replies,
         false, false, Case::Removed, false},
        {"deleted while the answer was on its way", true, false, Change::Delete, Hold::Replies,
         false, false, Case::None, false},
        {"removed, the server not told yet", true, false, Change::Remove, Hold::Requests, false,
         true, Case::Removed, false},
        {"deleted, the server not told yet", true, false, Change::Delete, Hold::Requests, false,
         true, Case::None, false},
        {"pinned while the answer was on its way", false, false, Change::Pin, Hold::Replies, false,
         false, Case::Shown, true},
        {"unpinned while the answer was on its way", true, false, Change::Unpin, Hold::Replies,
         false, false, Case::Shown, false},
        {"opened again while the answer was on its way", false, true, Change::Open, Hold::Replies,
         false, false, Case::Shown, false},
        {"a message while the answer was on its way", false, true, Change::Message, Hold::Replies,
         false, false, Case::Shown, false, 2},
        {"read while the answer was on its way", false, false, Change::Read, Hold::Replies, false,
         false, Case::Shown, false, 0},
        {"removed, then a newer message reached the server", true, false, Change::Remove,
         Hold::Requests, true, false, Case::Shown, false},
        {"deleted, then a newer message reached the server", true, false, Change::Delete,
         Hold::Requests, true, false, Case::Shown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        seedStack(QJsonObject{
            {"conversations", QJsonObject{{kOwner, QJsonArray{QJsonObject{
                                                       {"chat_type", 0},
                                                       {"peer_id", kBob},
                                                       {"last_type", 1},
                                                       {"last_mid", "m1"},
                                                       {"last_message", "before"},
                                                       {"last_sender", kBob},
                                                       {"last_ts", 1700000000900.0},
                                                       {"unread", 1},
                                                       {"deleted", c.removedBefore},
                                                       {"top", c.pinnedBefore},
                                                       {"top_ts", c.pinnedBefore ? 1700000000 : 0},
                                                       {"mts", 1700000005001.0}}}}}}});
        HoldingServerAPI server(QUrl(stack->appServerBaseUrl()));
        server.setExtraCaCertificates(QBServerAPI::certificatesFromFile(stack->caFile()));
        server.setCredentialsProvider([] { return QBDeviceCredentials{kDevice, kDevicePassword}; });
        manager = makeManager(false, &server);
        ASSERT_TRUE(sync()->succeeded);
        ConversationPtr bob = manager->conversationDict().value(kBob);
        ASSERT_TRUE(bob);
        ASSERT_EQ(bob->onTopTime() > 0, c.pinnedBefore);
        ASSERT_EQ(bob->state() == QBIMConversationState::Removed, c.removedBefore);

        // The next sync lists bob again.
        config->setConversationSyncTime(0);
        auto held = std::make_shared<ValueProbe<bool>>();
        if (c.removalHeld) {
            server.hold(QBChatEndpoints::kDeleteChatPath, c.hold);
        } else {
            server.hold(QBChatEndpoints::kGetChatsPath, c.hold);
            manager->syncConversationsSuccess(successInto<bool>(held), failInto(held));
            ASSERT_TRUE(QBTest::waitUntil([&] { return server.heldCount() == 1; }));
        }

        const auto waitFor =
            [&](const std::function<void(QBIMConversationManager::Success,
                                         QBIMConversationManager::Failure)>& call) {
                const ProbePtr p = probe();
                call([p] { markSuccess(p); }, failInto(p));
                EXPECT_TRUE(wait(p));
                EXPECT_TRUE(p->succeeded);
            };
        switch (c.change) {
            case Change::Remove:
                waitFor([&](auto s, auto f) { manager->removeConversation(bob, s, f); });
                break;
            case Change::Delete:
                waitFor([&](auto s, auto f) {
                    manager->deleteConversationPermantelyWithPeerId(kBob, s, f);
                });
                break;
            case Change::Pin:
            case Change::Unpin:
                waitFor([&](auto s, auto f) {
                    manager->updateOnTop(c.change == Change::Pin, bob, s, f);
                });
                break;
            case Change::Open:
                ASSERT_EQ(manager->getConversationWithPeerId(kBob), bob);
                break;
            case Change::Message:
                ASSERT_TRUE(manager->updateConversation(
                    bob, message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("new"))));
                break;
            case Change::Read:
                // As the clear's command, heard back, stores it.
                bob->setUnreadCount(0);
                ASSERT_TRUE(manager->updateUnreadCount(bob));
                break;
        }
        if (c.removalHeld) {
            ASSERT_EQ(server.heldCount(), 1);
            manager->syncConversationsSuccess(successInto<bool>(held), failInto(held));
        } else if (c.change == Change::Remove || c.change == Change::Delete) {
            // The server took the removal (its answer may still be on its way).
            ASSERT_TRUE(QBTest::waitUntil(
                [this] { return !lastRequest(QStringLiteral("chat/delete_chat")).isEmpty(); }));
        }
        if (c.newerMessage) {
            const double later = (QDateTime::currentMSecsSinceEpoch() + 60'000);
            const QJsonObject delivered =
                stack->control(QStringLiteral("deliver"),
                               QJsonObject{{"mid", "m2"},
                                           {"ts", later},
                                           {"t", 0},
                                           {"b", QJsonObject{{"t", 1},
                                                             {"f", kBob},
                                                             {"tt", 0},
                                                             {"to", kOwner},
                                                             {"p", QJsonObject{{"c", "after"}}}}}});
            ASSERT_TRUE(delivered.value(QStringLiteral("ok")).toBool());
        }
        if (!c.removalHeld) {
            server.release();
        }
        ASSERT_TRUE(wait(held));
        ASSERT_TRUE(held->succeeded);
        if (c.removalHeld) {
            server.release();
            ASSERT_TRUE(QBTest::waitUntil(
                [this] { return !lastRequest(QStringLiteral("chat/delete_chat")).isEmpty(); }));
        }

        bob = manager->conversationDict().value(kBob);
        const auto stored = row(kBob);
        switch (c.after) {
            case Case::None:
                EXPECT_FALSE(bob);
                EXPECT_FALSE(stored);
                break;
            case Case::Removed:
            case Case::Shown: {
                ASSERT_TRUE(bob);
                ASSERT_TRUE(stored);
                const quint64 state = c.after == Case::Shown ? QBIMConversationState::Shown
                                                             : QBIMConversationState::Removed;
                EXPECT_EQ(bob->state(), state);
                EXPECT_EQ(stored->state(), state);
                EXPECT_EQ(manager->getAllConversations().contains(bob), c.after == Case::Shown);
                EXPECT_EQ(bob->onTopTime() > 0, c.pinnedAfter);
                EXPECT_EQ(stored->onTopTime() > 0, c.pinnedAfter);
                if (!c.newerMessage) {
                    EXPECT_EQ(bob->unreadCount(), c.unreadAfter);
                    EXPECT_EQ(stored->unreadCount(), c.unreadAfter);
                }
                break;
            }
        }
        if (c.newerMessage && bob) {
            EXPECT_EQ(bob->content(), QStringLiteral("after"));
        }
        manager.reset();
        TearDown();
    }
}

TEST_F(QBIMConversationManagerTest, ARemovalOrDeletionThatCannotBeWrittenKeepsTheConversation) {
    for (const bool permanently : {false, true}) {
        SCOPED_TRACE(permanently ? "delete" : "remove");
        SetUp();
        storeBob();
        manager = makeManager();
        const ConversationPtr bob = manager->conversationDict().value(kBob);
        ASSERT_TRUE(bob);
        delegate->take();
        breakTable();
        const ProbePtr p = run([&](auto s, auto f) {
            if (permanently) {
                manager->deleteConversationPermantelyWithPeerId(kBob, s, f);
            } else {
                manager->removeConversation(bob, s, f);
            }
        });
        EXPECT_FALSE(p->succeeded);
        EXPECT_EQ(p->error.code(), QBIMConversationManager::kDatabaseErrorCode);
        EXPECT_EQ(bob->state(), QBIMConversationState::Shown);
        EXPECT_TRUE(manager->getAllConversations().contains(bob));
        EXPECT_TRUE(delegate->take().isEmpty());
        EXPECT_TRUE(requests(QStringLiteral("chat/delete_chat")).isEmpty());
        TearDown();
    }
}

TEST_F(QBIMConversationManagerTest, SyncWritesEachMergedConversationWhole) {
    storeBob();
    resetStack(json(R"({
      "server_time": 1700000000.5,
      "conversations": {"owner@example.com": [
        {"chat_type": 0, "peer_id": "bob@example.com", "last_type": 1, "last_mid": "m9",
         "last_message": "新消息", "last_sender": "bob@example.com", "last_ts": 1700000000900,
         "deleted": false, "remove": true, "unread": 4, "unread_notice": 1, "top": true,
         "top_ts": 1700000000, "mts": 1700000005001},
        {"chat_type": 0, "peer_id": "carol@example.com", "last_type": 1, "last_mid": "m8",
         "last_message": "hi", "last_sender": "carol@example.com", "last_ts": 1700000000800,
         "deleted": false, "remove": false, "unread": 2, "top": false, "top_ts": 0,
         "mts": 1700000005002}]}
    })"));
    manager = makeManager();
    delegate->take();

    const auto first = sync();
    ASSERT_TRUE(first->succeeded) << first->error.description().toStdString();
    EXPECT_TRUE(first->value);
    EXPECT_EQ(config->conversationSyncTime(), 1700000005002.0);

    const ConversationPtr bob = manager->conversationDict().value(kBob);
    ASSERT_TRUE(bob);
    const auto stored = row(kBob);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->unreadCount(), 4);
    EXPECT_EQ(stored->state(), QBIMConversationState::Removed);
    EXPECT_EQ(stored->content(), QStringLiteral("新消息"));
    EXPECT_EQ(stored->lastMsgTime(), bob->lastMsgTime());
    EXPECT_GT(stored->onTopTime(), 0.0);
    EXPECT_EQ(stored->onTopTime(), bob->onTopTime());
    EXPECT_TRUE(stored->hasUnreadNotice());
    ASSERT_TRUE(row(kCarol));
    EXPECT_EQ(row(kCarol)->unreadCount(), 2);
    EXPECT_TRUE(manager->conversationDict().value(kCarol)->peer());
    // The caller reloads the list itself.
    EXPECT_TRUE(delegate->take().isEmpty());

    // The last message the list counted, arriving after the sync, is not counted again; the
    // next one is.
    auto counted = message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("新消息"));
    counted->setMessageId(QStringLiteral("m9"));
    ASSERT_TRUE(manager->updateConversation(bob, counted));
    EXPECT_EQ(bob->unreadCount(), 4);
    ASSERT_TRUE(manager->updateConversation(
        bob, message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("newer"))));
    EXPECT_EQ(bob->unreadCount(), 5);
    EXPECT_EQ(row(kBob)->unreadCount(), 5);
    delegate->take();

    const auto second = sync();
    ASSERT_TRUE(second->succeeded);
    EXPECT_FALSE(second->value);
    EXPECT_EQ(config->conversationSyncTime(), 1700000005002.0);

    addBehavior(QJsonObject{{"path", "chat/get_chats"}, {"mode", "fail"}});
    EXPECT_FALSE(sync()->succeeded);
    EXPECT_EQ(config->conversationSyncTime(), 1700000005002.0);
}

// The line the list shows after a sync: the server's, unless this device has a newer one (a
// message sent again keeps its id and gets a new time; a sync crossing a send answers with the
// line before it).
TEST_F(QBIMConversationManagerTest, ASyncNeverPutsAnOlderLastLineInPlaceOfANewerOne) {
    const struct {
        const char* name;
        double localTime;
        double serverTime;
        bool sameMessage;
        bool serversLine;
    } cases[] = {
        {"a newer line of the server's", 1000, 2000, false, true},
        {"a line as old as this device's", 1000, 1000, false, true},
        {"an older line of the server's", 2000, 1000, false, false},
        {"the same message, with the time it was first sent", 2000, 1000, true, false},
    };
    manager = makeManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversationPtr bob =
            manager->conversationForContact(QBContactModel::contactWithEmail(kBob, QString()));
        ASSERT_TRUE(bob);
        auto local = message(kOwner, kBob, QBIMMessageType::Text, QStringLiteral("mine"), true);
        local->setTime(c.localTime);
        ASSERT_TRUE(manager->updateConversation(bob, local));
        auto last = message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("server's"));
        if (c.sameMessage) {
            last->setMessageId(local->messageId());
            last->setContent(local->content());
        }
        last->setTime(c.serverTime);
        auto server = std::make_shared<QBIMConversationModel>(kBob, QBIMConversationType::Single);
        server->setLastMessage(last);
        ASSERT_TRUE(manager->mergeServerConversation(server));
        const auto shown = c.serversLine ? last : local;
        EXPECT_EQ(bob->lastMessage(), shown);
        EXPECT_EQ(bob->content(), shown->content());
        EXPECT_EQ(bob->lastMsgTime(), shown->time());
        EXPECT_EQ(row(kBob)->lastMsgTime(), shown->time());
    }
}

TEST_F(QBIMConversationManagerTest, DatabaseErrorsAreReported) {
    resetStack(json(R"({"conversations": {"owner@example.com": [
        {"chat_type": 0, "peer_id": "carol@example.com", "unread": 2, "mts": 1700000005002}]}})"));
    manager = makeManager();
    breakTable();

    EXPECT_FALSE(
        manager->conversationForMessage(*message(kBob, kOwner, QBIMMessageType::Text, "x")));
    EXPECT_FALSE(manager->conversationDict().contains(kBob));

    const auto failed = sync();
    EXPECT_FALSE(failed->succeeded);
    EXPECT_EQ(failed->error.code(), QBIMConversationManager::kDatabaseErrorCode);
    EXPECT_EQ(config->conversationSyncTime(), 0.0);

    ASSERT_TRUE(QBTest::waitUntil([this] { return errors.size() >= 2; }));
    EXPECT_TRUE(errorRecord->onMain);
    EXPECT_EQ(errors.first().domain(), QBIMConversationManager::kErrorDomain);
}

TEST_F(QBIMConversationManagerTest, DoNotRemindOutlivesTheConversation) {
    storeBob();
    manager = makeManager();
    const ConversationPtr bob = manager->conversationDict().value(kBob);
    ASSERT_TRUE(manager->setDoNotRemind(true, bob));
    EXPECT_TRUE(defaults->value(kBob).toBool());
    EXPECT_TRUE(row(kBob)->isShield());

    EXPECT_TRUE(run([&](auto s, auto f) {
                    manager->deleteConversationPermantelyWithPeerId(kBob, s, f);
                })->succeeded);
    ASSERT_FALSE(row(kBob));
    const ConversationPtr again =
        manager->conversationForMessage(*message(kBob, kOwner, QBIMMessageType::Text, "x"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isShield());
    EXPECT_FALSE(
        manager->conversationForMessage(*message(kCarol, kOwner, QBIMMessageType::Text, "x"))
            ->isShield());

    ASSERT_TRUE(manager->setDoNotRemind(false, again));
    EXPECT_FALSE(manager->doNotRemindForPeerId(kBob));
}

TEST_F(QBIMConversationManagerTest, PublicNoticeFromAKnownSenderAddsItsConversation) {
    manager = makeManager();
    QBContactManager contacts(account, contactContext());
    contacts.getOrCreateContactWithEmail(kCarol, QStringLiteral("Carol"));
    notifications.post(QBIMConversationManager::kPublicNoticeNotification,
                       QStringLiteral("nobody@example.com"));
    notifications.post(QBIMConversationManager::kPublicNoticeNotification, kCarol);
    ASSERT_TRUE(QBTest::waitUntil([this] { return row(kCarol) != nullptr; }));
    EXPECT_FALSE(row(QStringLiteral("nobody@example.com")));
}

TEST_F(QBIMConversationManagerTest, ClearingUnreadWithoutASenderFailsOnce) {
    manager = makeManager();
    const ConversationPtr helper = manager->conversationDict().value(kHelper);
    const ProbePtr p =
        run([&](auto s, auto f) { manager->clearUnreadCountWithConversation(helper, s, f); });
    EXPECT_FALSE(p->succeeded);
    EXPECT_EQ(p->error.code(), QBIMConversationManager::kNoSenderErrorCode);
}

// Unread-clears while one is out: an ask with no newer message joins it, an ask after a newer
// message goes out at once (the one out may reach the server before that message), and every
// caller hears the outcome of the clear it joined.
TEST_F(QBIMConversationManagerTest, AClearAskedAfterANewerMessageGoesOutWhileOneIsOut) {
    struct Published {
        std::shared_ptr<QBIMSystemModel> command;
        std::function<void()> success;
    };
    auto published = std::make_shared<QList<Published>>();
    sysCommands = [published](std::shared_ptr<QBIMSystemModel> command,
                              std::function<void()> success, std::function<void(const QBError&)>) {
        published->append({std::move(command), std::move(success)});
    };
    manager = makeManager();
    const ConversationPtr bob =
        manager->conversationForContact(QBContactModel::contactWithEmail(kBob, QString()));
    ASSERT_TRUE(manager->updateConversation(
        bob, message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("one"))));

    const struct {
        const char* name;
        bool newerMessage;
        int published;
    } asks[] = {
        {"the first ask", false, 1},
        {"again, nothing newer: joins it", false, 1},
        {"after a newer message: out at once", true, 2},
        {"again, nothing newer since: joins the second", false, 2},
    };
    QList<ProbePtr> callers;
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.name);
        if (ask.newerMessage) {
            ASSERT_TRUE(manager->updateConversation(
                bob, message(kBob, kOwner, QBIMMessageType::Text, QStringLiteral("two"))));
        }
        const ProbePtr p = probe();
        manager->clearUnreadCountWithConversation(
            bob, [p] { markSuccess(p); }, failInto(p));
        callers.append(p);
        EXPECT_EQ(published->size(), ask.published);
    }
    for (const auto& out : *published) {
        EXPECT_EQ(out.command->type(), QBIMSystemType::Unread);
        out.success();
    }
    for (const ProbePtr& p : callers) {
        EXPECT_TRUE(wait(p));
        EXPECT_TRUE(p->succeeded);
        EXPECT_EQ(p->calls, 1);
    }
    // Nothing is out any more: the next ask goes out.
    manager->clearUnreadCountWithConversation(bob, {}, {});
    EXPECT_EQ(published->size(), 3);
}

}  // namespace
