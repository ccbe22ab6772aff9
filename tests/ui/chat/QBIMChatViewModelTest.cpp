// The chat view model of bob's chat with alice on bob's engine, against the local service: what
// the chat view is handed when it opens, pages, takes live messages and recalls, and what quote
// texts and merged records fill in. The view's own copy of the list is kept here as the chat
// view keeps it, and must always be the model's list.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "QBChatListTestWorld.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBClock.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBUDID.h"
#include "im/QBIMMessageManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMFileACKModel.h"
#include "model/im/QBIMMergeModel.h"
#include "model/im/QBIMTextModel.h"
#include "ui/chat/QBIMChatViewModel.h"

namespace {

using Messages = QBIMChatViewModel::Messages;

// Test fixture built on the two-engine world: open() makes a model whose callbacks write into
// view, syncs, inserted and updated, and the tests compare those records with the model's own
// list. The callbacks capture this fixture, so no model may outlive it.
class QBIMChatViewModelTest : public QBChatListTestWorld {
protected:
    void SetUp() override {
        QBChatListTestWorld::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so without this
        // check the lines below would run on a world that is half built.
        if (HasFatalFailure()) {
            return;
        }
        conversation = b->conversationWith(kBob, kAlice);
        // store() writes this uid into each message as its conversation id, so a conversation
        // without a positive uid would make the stored rows useless to the tests.
        ASSERT_TRUE(conversation && conversation->uid() > 0);
        // One hour back, on a whole second. The tests add offsets of less than a minute, so built
        // messages keep a known order among themselves and stay older than anything sent live
        // during a test.
        base = std::floor(QBClock::nowSeconds()) - 3600;
    }

    void TearDown() override {
        // Models go first, while the engines and the members their callbacks write to still exist.
        // Left to the destructor, they would outlive view and the id lists, which are declared
        // after them and so destroyed before them.
        models.clear();
        QBClock::resetSource();
        QBChatListTestWorld::TearDown();
    }

    // Pins the clock to the current second; returns it.
    static qint64 pinClock() {
        // The second is captured by value, so time stands still until TearDown resets the source.
        // Tests that check sync runs rely on this: the first sync is stamped with exactly this
        // value.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QBClock::setSourceForTesting([now] { return QDateTime::fromSecsSinceEpoch(now); });
        return now;
    }

    // Builds a message as bob's side would hold it, neither stored nor sent. The sender decides
    // the rest: from kBob it goes to alice with isSender true, from kAlice it goes to bob with
    // isSender false.
    MessagePtr text(double time, const QString& content, const QString& from = kAlice) const {
        auto message = QBIMDataModel::create<QBIMTextModel>();
        message->setContent(content);
        message->setFrom(from);
        message->setTo(from == kBob ? kAlice : kBob);
        message->setConversationType(QBIMConversationType::Single);
        message->setIsSender(from == kBob);
        message->setTime(time);
        return message;
    }

    // Only the history id is filled in. The users, the messages and the chat key stay unset, which
    // is what gives the model something to fetch.
    MessagePtr merged(double time, const QString& historyId) const {
        auto message = QBIMDataModel::create<QBIMMergeModel>();
        message->setHistory_id(historyId);
        message->setFrom(kAlice);
        message->setTo(kBob);
        message->setConversationType(QBIMConversationType::Single);
        message->setIsSender(false);
        message->setTime(time);
        return message;
    }

    QBIMMessageManager bobsMessages() const { return b->data(kBob)->makeMessageManager(); }

    // Stored in bob's database as part of the sync run.
    MessagePtr store(const MessagePtr& message, qint64 syncId) const {
        // Both ids are set on the object passed in, and that same object is returned, so a
        // caller's list holds the messages with their final ids. Tests use syncId 0 for a row that
        // no sync has brought in.
        message->setConversationId(conversation->uid());
        message->setSyncId(syncId);
        EXPECT_TRUE(bobsMessages().insertMessage(*message));
        return message;
    }

    // Put on the service's chat log.
    void log(const Messages& messages) {
        QJsonArray envelopes;
        for (const MessagePtr& message : messages) {
            envelopes.append(message->toJson());
        }
        seedStack(QJsonObject{{"messages", envelopes}});
    }

    // The two-argument arg() replaces both %1 marks and %2 in one pass, so text inside the line is
    // not substituted again. The line goes into the JSON unescaped and must hold no quote or
    // backslash. The chat key becomes "key-" plus the id, which tests later look for in bob's
    // rows.
    void seedHistory(const QString& historyId, const QString& line) {
        seedStack(json(QStringLiteral(R"({"histories": {"%1": {"chat_key": "key-%1",
            "expire": 0, "users": [{"email": "alice@example.com", "name": "Alice"}],
            "messages": [{"mid": "m", "ts": 1000, "b": {"t": 1, "f": "alice@example.com",
            "tt": 0, "to": "bob@example.com", "p": {"c": "%2"}}}]}}})")
                           .arg(historyId, line)
                           .toUtf8()
                           .constData()));
    }

    // The model of bob's chat, with the chat view's copy of its list kept beside it.
    QBIMChatViewModel& open(ConversationPtr shown = nullptr,
                            std::shared_ptr<QBIMAccountData> data = nullptr, bool withData = true) {
        // A null conversation stands for the chat with alice.
        if (!shown) {
            shown = conversation;
        }
        // Null data normally means bob's account, so a separate flag is needed to ask for a model
        // with no account at all.
        if (!data && withData) {
            data = b->data(kBob);
        }
        auto model = std::make_unique<QBIMChatViewModel>(
            shown, data,
            [this](const Messages& list) {
                // A finished newest-sync hands over a whole list, which replaces the view's copy
                // rather than being merged into it. The count lets tests wait for a particular
                // sync.
                ++syncs;
                view = list;
            },
            [this](const MessagePtr& message, int index) {
                // The index is checked against the view before the insertion; an index equal to
                // the size is an append. The assertion can return early because the lambda returns
                // nothing.
                ASSERT_TRUE(index >= 0 && index <= view.size()) << index;
                inserted.append(message->messageId());
                view.insert(index, message);
            });
        // An update must name an existing row, so here the index has to be below the size. The
        // message is compared by pointer: an equal copy of the row would fail.
        model->setDidUpdateMessageBlock([this](const MessagePtr& message, int index) {
            EXPECT_TRUE(index >= 0 && index < view.size() && view.at(index) == message)
                << "row " << index << " is not that message in the view";
            updated.append(message->messageId());
        });
        // The stored messages are already in the model when its constructor returns, without a
        // sync callback, so the view has to take its first copy here.
        view = model->dataArray();
        models.push_back(std::move(model));
        return *models.back();
    }

    QBIMChatViewModel& openAndSync() {
        QBIMChatViewModel& model = open();
        // Waits for the callback and for the flag, so a later forceSyncMsg() does not meet a run
        // still under way. In a test with one model syncs is 1 afterwards, which is why later
        // waits look for 2 or 3.
        EXPECT_TRUE(eventually([&] { return syncs >= 1 && !model.isSyncing(); }));
        return model;
    }

    // Lists are compared by id where the objects differ, for example a message built by the test
    // and the one bob's engine made from the service's answer.
    static QStringList ids(const Messages& messages) {
        QStringList list;
        for (const MessagePtr& message : messages) {
            list << message->messageId();
        }
        return list;
    }

    // The view and the model hold the same objects in the same order.
    void expectViewIsModel(const QBIMChatViewModel& model) const {
        EXPECT_EQ(view, model.dataArray())
            << ids(view).join(QLatin1Char(',')).toStdString() << "\n"
            << ids(model.dataArray()).join(QLatin1Char(',')).toStdString();
    }

    // Quote texts start with the name bob has for the sender, so the expected name is read from
    // his contacts instead of being written out in the tests.
    QString contactName(const QString& email) const {
        const auto data = b->data(kBob);
        QBContactManager contacts(data->account(), data->contactContext());
        return contacts.getOrCreateContactWithEmail(email, email)->peerName();
    }

    static QJsonObject json(const char* text) { return QBStackFixture::json(text); }

    // A control call runs the event loop, so callbacks may arrive while it waits.
    void clearRequests() { stack->control(QStringLiteral("requests/clear")); }

    // Sends from alice's engine and returns her object, not the one in bob's list, so compare it
    // by id. The quote text is passed empty, which leaves bob's model to find the text from
    // quoteId.
    MessagePtr send(const QString& content, const QString& quoteId = {}) {
        const auto o = outcome();
        const MessagePtr message = a->sender(kAlice)->sendText(
            content, {}, quoteId, QString(), a->conversationWith(kAlice, kBob), ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        EXPECT_TRUE(message);
        if (message) {
            const QString id = message->messageId();
            // Returning only after bob's engine has announced the message lets callers look at the
            // model's list straight away.
            EXPECT_TRUE(eventually([&] { return b->announcedCount(id) > 0; }));
        }
        return message;
    }

    // The announced message of that id, as bob's engine made it.
    MessagePtr announcedRecallOf(const QString& recalledId) const {
        // A recall arrives as a message of its own, with the type Recall and the recalled
        // message's id as its content. A null result means it has not come yet, so this can be
        // polled.
        for (const MessagePtr& message : b->announced) {
            if (message && message->type() == QBIMMessageType::Recall &&
                message->content() == recalledId) {
                return message;
            }
        }
        return nullptr;
    }

    void recall(const MessagePtr& message) {
        const auto o = outcome();
        a->sender(kAlice)->recallMessage(message, a->conversationWith(kAlice, kBob), ok(o),
                                         fail(o));
        // A failure here ends only this helper; the calling test goes on and has to notice through
        // its own checks.
        ASSERT_TRUE(done(o));
        ASSERT_TRUE(eventually([&] { return announcedRecallOf(message->messageId()) != nullptr; }));
    }

    ConversationPtr conversation;
    double base = 0;
    // Held through pointers so that a reference returned by open() stays valid when a second model
    // is added and the vector grows.
    std::vector<std::unique_ptr<QBIMChatViewModel>> models;
    Messages view;
    // Counts the sync callbacks of all models opened in the test, not of one model.
    int syncs = 0;
    // Ids in the order of the insert callbacks. A sync that replaces the view adds nothing here.
    QStringList inserted;
    QStringList updated;
};

TEST_F(QBIMChatViewModelTest, OpensWithTheStoredMessagesThenTheNewestTenOfTheServer) {
    const qint64 now = pinClock();
    Messages stored;
    for (int i = 0; i < 3; ++i) {
        // Stored at base to base + 2, before the server's messages at base + 10 to base + 21, so
        // none of these three belongs to the newest ten.
        stored << store(text(base + i, QStringLiteral("stored %1").arg(i)), 0);
    }
    Messages onServer;
    for (int i = 0; i < 12; ++i) {
        onServer << text(base + 10 + i, QStringLiteral("server %1").arg(i),
                         i % 2 == 0 ? kAlice : kBob);
    }
    log(onServer);

    QBIMChatViewModel& model = open();
    // Nothing has run the event loop since open(), so this list can only have come from the store.
    EXPECT_EQ(ids(model.dataArray()), ids(stored)) << "the store is shown without waiting";
    EXPECT_EQ(syncs, 0);
    ASSERT_TRUE(eventually([&] { return syncs == 1; }));

    // Of the twelve on the server, mid(2) drops numbers 0 and 1 and leaves 2 to 11. The three
    // stored messages leave the list as well, since the synced ten replace it.
    EXPECT_EQ(ids(model.dataArray()), ids(onServer.mid(2)));
    expectViewIsModel(model);
    const QJsonArray fetches = requests(QStringLiteral("chat/fetch_chat_log"));
    ASSERT_EQ(fetches.size(), 1);
    const QJsonObject keys = fetches.first().toObject().value("keys").toObject();
    // The upper bound goes out as a string in milliseconds and lies kSyncAheadSeconds past the
    // present. It can be compared exactly only because the clock is pinned.
    EXPECT_DOUBLE_EQ(keys.value("msg_max_ts").toString().toDouble(),
                     (now + QBIMChatViewModel::kSyncAheadSeconds) * 1000.0);
    EXPECT_EQ(keys.value("msg_count").toString(), QStringLiteral("10"));
    for (const MessagePtr& message : onServer.mid(2)) {
        EXPECT_EQ(b->row(kBob, message->messageId())->syncId(), now) << "stamped with the sync";
    }
}

TEST_F(QBIMChatViewModelTest, AnEmptyConversationOrNoAccountGivesAnEmptyList) {
    QBIMChatViewModel& model = open();
    EXPECT_TRUE(model.dataArray().isEmpty());
    ASSERT_TRUE(eventually([&] { return syncs == 1; }));
    EXPECT_TRUE(model.dataArray().isEmpty());
    EXPECT_TRUE(view.isEmpty());

    // The counter is shared, so this model's sync is the second. Even without an account the sync
    // callback and the paging callback must come, or a view waiting on them would never finish.
    QBIMChatViewModel& without = open(nullptr, nullptr, false);
    EXPECT_TRUE(without.dataArray().isEmpty());
    ASSERT_TRUE(eventually([&] { return syncs == 2 && !without.isSyncing(); }));
    bool paged = false;
    // The flag turns true only if the callback comes and its list is empty, so one wait checks
    // both.
    without.loadHistoryData([&](const Messages& list) { paged = list.isEmpty(); });
    EXPECT_TRUE(eventually([&] { return paged; }));
}

// ---- paging ----

struct PageCase {
    // Used for the test's name as well as for the printed parameter.
    const char* name;
    // The stored messages older than the anchor, oldest first, by their sync runs.
    std::vector<qint64> olderRuns;
    // The run of all ten newest rows. The oldest of them is the anchor that the page has to
    // continue.
    qint64 anchorRun;
    bool fromServer;
    // The run the page's rows belong to afterwards; -1: a new one, after the newest-sync's.
    qint64 pageRun;
};

// GoogleTest finds this through the parameter's namespace; without it, a failure would print the
// struct as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

class QBIMChatViewModelPagingTest : public QBIMChatViewModelTest,
                                    public ::testing::WithParamInterface<PageCase> {};

TEST_P(QBIMChatViewModelPagingTest, AnOlderPageComesFromTheStoreOnlyWhenItContinuesTheAnchorsRun) {
    const PageCase& c = GetParam();
    const qint64 now = pinClock();
    Messages older;
    for (size_t i = 0; i < c.olderRuns.size(); ++i) {
        // base + 20 onwards lies below the newest rows at base + 40 onwards, so these rows stay
        // out of the opening list and are the first ones an older page reaches.
        older << store(text(base + 20 + static_cast<double>(i), QStringLiteral("older %1").arg(i)),
                       c.olderRuns[i]);
    }
    Messages newest;
    for (int i = 0; i < QBIMChatViewModel::kPageSize; ++i) {
        newest << store(text(base + 40 + i, QStringLiteral("newest %1").arg(i)), c.anchorRun);
    }
    // The service's log is still empty here, so the opening sync leaves the rows in the runs given
    // by the case, and the list is the ten newest.
    QBIMChatViewModel& model = openAndSync();
    ASSERT_EQ(ids(model.dataArray()), ids(newest));

    // The server's log holds the older messages (and more before them) only now, so the
    // newest-sync did not touch them.
    Messages page;
    // Fills the server's page up to ten. With nine older rows there is one earlier message at base
    // + 10; with ten there is none, and the page is just the older rows.
    for (int i = 0; i < QBIMChatViewModel::kPageSize - static_cast<int>(older.size()); ++i) {
        page << text(base + 10 + i, QStringLiteral("earlier %1").arg(i));
    }
    page << older;
    log(page);
    // Drops the opening sync's fetch, so that the counts below are about the page alone.
    clearRequests();

    bool done = false;
    Messages handed;
    model.loadHistoryData([&](const Messages& list) {
        done = true;
        handed = list;
    });
    // Read before anything runs the event loop (the control calls below do).
    const bool doneAtOnce = done;
    const bool loadingAtOnce = model.isLoadingHistory();
    const QJsonArray fetchesAtOnce = requests(QStringLiteral("chat/fetch_chat_log"));
    if (c.fromServer) {
        EXPECT_FALSE(doneAtOnce);
        EXPECT_TRUE(loadingAtOnce);
        ASSERT_TRUE(eventually([&] { return done; }));
        const QJsonArray fetches = requests(QStringLiteral("chat/fetch_chat_log"));
        ASSERT_EQ(fetches.size(), 1);
        // The page is asked for up to the time of the oldest listed message, in milliseconds.
        EXPECT_DOUBLE_EQ(fetches.first()["keys"]["msg_max_ts"].toString().toDouble(),
                         newest.first()->timeInMilliseconds());
    } else {
        EXPECT_TRUE(doneAtOnce) << "a page from the store completes at once";
        EXPECT_FALSE(loadingAtOnce);
        EXPECT_TRUE(fetchesAtOnce.isEmpty());
    }
    EXPECT_FALSE(model.isLoadingHistory());
    const Messages expectedPage = c.fromServer ? page : older;
    // The callback receives the whole list, with the page in front of the rows that were already
    // there, and not the page by itself.
    EXPECT_EQ(ids(handed), ids(expectedPage) + ids(newest));
    EXPECT_EQ(handed, model.dataArray());
    // The opening sync has already used the pinned second as its run, so a new run has to be now +
    // 1. With the clock standing still, reusing now would join the page to a run it has no proven
    // link with.
    const qint64 run = c.pageRun == -1 ? now + 1 : c.pageRun;
    for (const MessagePtr& message : expectedPage) {
        // Rows that were already stored are moved to the page's run too: in the case of another
        // run, the ten older rows start in run 3 and end in run 4.
        EXPECT_EQ(b->row(kBob, message->messageId())->syncId(), run);
    }
}

// Each case reads: older runs, anchor run, from the server or not, run afterwards. Ten rows of run
// 5 before an anchor of run 5 are enough; nine are not. In the case with two runs the five rows
// next to the anchor are in run 3, so the store has a break right before it. Run 0 does not count
// as a run, so ten zeros before a zero still go to the server.
INSTANTIATE_TEST_SUITE_P(
    Cases, QBIMChatViewModelPagingTest,
    ::testing::Values(
        PageCase{"ten older of the anchors run from the store", std::vector<qint64>(10, 5), 5,
                 false, 5},
        PageCase{"nine older stored", std::vector<qint64>(9, 5), 5, true, 5},
        PageCase{"ten older of another run", std::vector<qint64>(10, 3), 4, true, 4},
        PageCase{"ten older spanning two runs", {4, 4, 4, 4, 4, 3, 3, 3, 3, 3}, 4, true, 4},
        PageCase{"an anchor that never came from a sync gets a new run", std::vector<qint64>(10, 0),
                 0, true, -1}),
    [](const auto& info) { return QBTest::testNameFrom(info.param.name); });

TEST_F(QBIMChatViewModelTest, PagingAnEmptyListRunsTheNewestSync) {
    QBIMChatViewModel& model = openAndSync();
    ASSERT_TRUE(model.dataArray().isEmpty());
    Messages onServer{text(base, QStringLiteral("a")), text(base + 1, QStringLiteral("b"))};
    // Logged only after the opening sync, which therefore found nothing. With no row to serve as
    // an anchor, paging has to ask for the newest messages instead.
    log(onServer);
    Messages handed;
    bool done = false;
    model.loadHistoryData([&](const Messages& list) {
        done = true;
        handed = list;
    });
    EXPECT_TRUE(model.isLoadingHistory());
    ASSERT_TRUE(eventually([&] { return done; }));
    EXPECT_EQ(ids(handed), ids(onServer));
    EXPECT_EQ(syncs, 2) << "the view's list follows the newest-sync too";
    expectViewIsModel(model);
}

TEST_F(QBIMChatViewModelTest, APageThatComesAfterANewestSyncReplacedTheListIsNotPutInFront) {
    Messages newest;
    for (int i = 0; i < QBIMChatViewModel::kPageSize; ++i) {
        // Run 0 gives the anchor no run to continue, so the page must come from the server and can
        // be held up there.
        newest << store(text(base + 40 + i, QStringLiteral("newest %1").arg(i)), 0);
    }
    QBIMChatViewModel& model = openAndSync();
    clearRequests();
    // The delay applies to one request only: the page waits three seconds while the forced sync's
    // own fetch goes through.
    addBehavior(QJsonObject{
        {"path", "chat/fetch_chat_log"}, {"mode", "delay"}, {"seconds", 3}, {"once", true}});
    bool done = false;
    Messages handed;
    model.loadHistoryData([&](const Messages& list) {
        done = true;
        handed = list;
    });
    // The page's request must be the one held: two connections may reach the service in
    // either order, so the sync starts only once the page has arrived.
    ASSERT_TRUE(eventually(
        [&] { return requests(QStringLiteral("chat/fetch_chat_log")).size() == 1; }));
    model.forceSyncMsg();
    ASSERT_TRUE(eventually([&] { return syncs == 2; }));
    EXPECT_FALSE(done);
    ASSERT_TRUE(eventually([&] { return done; }));
    // The late page's callback still comes, so a caller waiting for it is released, but it is
    // handed the current list with nothing added.
    EXPECT_EQ(handed, model.dataArray());
    EXPECT_EQ(ids(handed), ids(newest));
    expectViewIsModel(model);
}

TEST_F(QBIMChatViewModelTest, ThreeSyncCallsMakeTwoSyncs) {
    QBIMChatViewModel& model = openAndSync();
    clearRequests();
    // The first call starts a sync; the two made while it runs are folded into a single follow-up.
    // Together with the opening sync that makes three callbacks and two new fetches.
    model.forceSyncMsg();
    model.forceSyncMsg();
    model.forceSyncMsg();
    EXPECT_TRUE(model.isSyncing());
    ASSERT_TRUE(eventually([&] { return syncs == 3 && !model.isSyncing(); }));
    EXPECT_EQ(requests(QStringLiteral("chat/fetch_chat_log")).size(), 2);
    // Checked again because requests() has run the event loop in the meantime, which gives an
    // unwanted further sync the chance to show.
    EXPECT_EQ(syncs, 3);
}

// ---- live messages ----

TEST_F(QBIMChatViewModelTest, LiveMessagesOfThisChatAreAppendedInArrivalOrderOnce) {
    QBIMChatViewModel& model = openAndSync();
    const MessagePtr first = send(QStringLiteral("first"));
    ASSERT_EQ(ids(model.dataArray()), QStringList{first->messageId()});
    // Reaches bob's engine but belongs to carol's chat, so this model must pass over it.
    sendToBob(kCarol, QStringLiteral("another chat"));
    // Announced again (the engine does so when a message is sent once more).
    b->center.post(QBIMNotifications::kReceiveMessage,
                   QVariant::fromValue(std::static_pointer_cast<QBIMDataModel>(first)));
    // Sent after the repeated announcement, so once it is listed, a duplicate row would already
    // stand between the two.
    const MessagePtr second = send(QStringLiteral("second"));
    EXPECT_EQ(ids(model.dataArray()), (QStringList{first->messageId(), second->messageId()}));
    EXPECT_EQ(inserted, ids(model.dataArray()));
    expectViewIsModel(model);

    model.removeMessage(model.dataArray().first());
    EXPECT_EQ(ids(model.dataArray()), QStringList{second->messageId()});
    const MessagePtr shown = model.dataArray().first();
    // Marks the listed object and the row in bob's database, so the recall also holds after a
    // reload.
    model.recallMessage(shown);
    EXPECT_TRUE(shown->recall());
    EXPECT_TRUE(b->row(kBob, second->messageId())->recall());
}

TEST_F(QBIMChatViewModelTest, AGroupChatSkipsFileReceipts) {
    const QString groupId = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto group = std::make_shared<QBIMConversationModel>(groupId, QBIMConversationType::Group);
    QBIMChatViewModel& model = open(group);
    ASSERT_TRUE(eventually([&] { return syncs == 1; }));
    // The cast matters: QVariant stores the exact pointer type, so a message wrapped as its own
    // subclass pointer would not be read back as a QBIMDataModel pointer.
    const auto announce = [&](const std::shared_ptr<QBIMMessageModel>& message) {
        message->setFrom(kAlice);
        message->setTo(groupId);
        message->setConversationType(QBIMConversationType::Group);
        b->center.post(QBIMNotifications::kReceiveMessage,
                       QVariant::fromValue(std::static_pointer_cast<QBIMDataModel>(message)));
    };
    // Announced before the text, so when the text is in the list the receipt has had its turn, and
    // its absence means it was skipped and is not merely late.
    announce(QBIMDataModel::create<QBIMFileACKModel>());
    const auto line = QBIMDataModel::create<QBIMTextModel>();
    line->setContent(QStringLiteral("to the group"));
    announce(line);
    ASSERT_TRUE(eventually([&] { return !model.dataArray().isEmpty(); }));
    EXPECT_EQ(ids(model.dataArray()), QStringList{line->messageId()});
}

TEST_F(QBIMChatViewModelTest, ARecallMarksTheMessageAndEveryQuoteOfItAndFollowsIt) {
    QBIMChatViewModel& model = openAndSync();
    const MessagePtr quoted = send(QStringLiteral("quoted"));
    const MessagePtr firstQuote = send(QStringLiteral("re 1"), quoted->messageId());
    const MessagePtr secondQuote = send(QStringLiteral("re 2"), quoted->messageId());
    const MessagePtr last = send(QStringLiteral("last"));
    // The form is name, colon, text and a closing space: with the name Alice it would read "Alice:
    // quoted ". The closing space is part of what is compared.
    const QString quoteText = QStringLiteral("%1: quoted ").arg(contactName(kAlice));
    // The rows are there once send() returns, but their quote texts may be filled in later, so the
    // texts need a wait of their own.
    ASSERT_TRUE(eventually([&] {
        return model.dataArray().size() == 4 &&
               model.dataArray().at(1)->quoteMessage() == quoteText &&
               model.dataArray().at(2)->quoteMessage() == quoteText;
    })) << model.dataArray().value(1)->quoteMessage().toStdString();
    EXPECT_EQ(b->row(kBob, firstQuote->messageId())->quoteMessage(), quoteText);
    // Removes the updates that filled in the quote texts, so only those caused by the recall are
    // left for the check below.
    updated.clear();

    recall(quoted);
    ASSERT_TRUE(eventually([&] { return model.dataArray().size() == 5; }));
    const QString tip = QBLocalized(QStringLiteral("PM_RecallQuoteMsgTip"));
    const Messages& list = model.dataArray();
    EXPECT_TRUE(list.at(0)->recall());
    // The recall message goes directly behind the message it recalls and not at the end. The order
    // becomes quoted, recall, re 1, re 2, last, which moves last from index 3 to 4.
    EXPECT_EQ(list.at(1)->type(), QBIMMessageType::Recall);
    EXPECT_EQ(list.at(1)->content(), quoted->messageId());
    for (const MessagePtr& quote : {firstQuote, secondQuote}) {
        const int index = model.indexWithMessageId(quote->messageId());
        ASSERT_GE(index, 0);
        EXPECT_EQ(list.at(index)->quoteMessage(), tip);
        EXPECT_EQ(b->row(kBob, quote->messageId())->quoteMessage(), tip);
    }
    // The recalled row is reported first, then its quotes in list order, once each.
    EXPECT_EQ(updated, (QStringList{quoted->messageId(), firstQuote->messageId(),
                                    secondQuote->messageId()}));
    EXPECT_EQ(inserted.last(), list.at(1)->messageId());
    EXPECT_EQ(model.indexWithMessageId(last->messageId()), 4);
    expectViewIsModel(model);
}

TEST_F(QBIMChatViewModelTest, ARecallOfAMessageThatIsNotListedChangesNothing) {
    const MessagePtr old = send(QStringLiteral("old"));
    // Eleven messages in all, sent before the model is opened: the list of ten leaves out the old
    // one, and no insert callback has been recorded yet.
    for (int i = 0; i < QBIMChatViewModel::kPageSize; ++i) {
        send(QStringLiteral("newer %1").arg(i));
    }
    QBIMChatViewModel& model = openAndSync();
    ASSERT_EQ(model.dataArray().size(), QBIMChatViewModel::kPageSize);
    ASSERT_EQ(model.indexWithMessageId(old->messageId()), -1);
    const Messages before = model.dataArray();
    recall(old);
    // Compares pointers, so this also shows that no row was replaced by a new object. recall() has
    // already waited until bob's engine announced the recall.
    EXPECT_EQ(model.dataArray(), before);
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(updated.isEmpty());
}

// ---- quotes and merged records ----

TEST_F(QBIMChatViewModelTest, AQuoteThatCannotBeFetchedShowsItsPlaceholderUntilALaterLoad) {
    // The quoted message is on the server only, older than the newest ten.
    const MessagePtr quoted = text(base, QStringLiteral("only on the server"));
    Messages onServer{quoted};
    for (int i = 0; i < QBIMChatViewModel::kPageSize; ++i) {
        onServer << text(base + 1 + i, QStringLiteral("filler %1").arg(i));
    }
    log(onServer);
    QBIMChatViewModel& model = openAndSync();
    // Fails only the first fetch of the quoted message, so the load after the forced sync can
    // succeed.
    addBehavior(QJsonObject{{"path", "chat/get_message"}, {"mode", "fail"}, {"once", true}});

    const MessagePtr quote = send(QStringLiteral("about that"), quoted->messageId());
    const QString loading = QBLocalized(QStringLiteral("PM_QuoteLoading"));
    ASSERT_EQ(model.dataArray().size(), QBIMChatViewModel::kPageSize + 1);
    EXPECT_EQ(model.dataArray().last()->messageId(), quote->messageId());
    EXPECT_EQ(model.dataArray().last()->quoteMessage(), loading);
    ASSERT_TRUE(
        eventually([&] { return requests(QStringLiteral("chat/get_message")).size() == 1; }));
    // Looked at again after the request reached the service, since the wait has run the event
    // loop.
    EXPECT_EQ(model.dataArray().last()->quoteMessage(), loading);
    EXPECT_TRUE(b->row(kBob, quote->messageId())->quoteMessage().isEmpty())
        << "the placeholder is not stored";

    // Loading the list again is what retries the quote. The newest ten are now nine fillers and
    // the quoting message, so the quoted one is still not listed and has to be fetched.
    model.forceSyncMsg();
    const QString quoteText = QStringLiteral("%1: only on the server ").arg(contactName(kAlice));
    ASSERT_TRUE(eventually([&] {
        const int index = model.indexWithMessageId(quote->messageId());
        return syncs == 2 && index >= 0 && model.dataArray().at(index)->quoteMessage() == quoteText;
    }));
    EXPECT_EQ(b->row(kBob, quote->messageId())->quoteMessage(), quoteText);
    EXPECT_TRUE(updated.contains(quote->messageId()));
    expectViewIsModel(model);
}

// A peer who knows the id of a message of another chat cannot bring it into this one: the
// quote shows as not found and nothing is stored under the quoting message.
TEST_F(QBIMChatViewModelTest, AQuoteOfAnotherConversationShowsAsNotFound) {
    const auto o = outcome();
    // Bob sends this himself, so it is in his own database. A lookup by id alone would find it,
    // which makes the conversation the thing that must be checked.
    const MessagePtr secret = b->sender(kBob)->sendText(
        QStringLiteral("for carol only"), b->conversationWith(kBob, kCarol), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(b->row(kBob, secret->messageId()));
    QBIMChatViewModel& model = openAndSync();

    const MessagePtr quote = send(QStringLiteral("remember this?"), secret->messageId());
    const QString notFound = QBLocalized(QStringLiteral("PM_QuoteNotFound"));
    ASSERT_TRUE(eventually([&] {
        const int index = model.indexWithMessageId(quote->messageId());
        return index >= 0 && model.dataArray().at(index)->quoteMessage() == notFound;
    })) << model.dataArray().last()->quoteMessage().toStdString();
    EXPECT_TRUE(b->row(kBob, quote->messageId())->quoteMessage().isEmpty());
    EXPECT_TRUE(updated.contains(quote->messageId()));
}

TEST_F(QBIMChatViewModelTest, AQuoteKeepsTheTextItWasSentWithAndNeverShowsARecalledText) {
    const MessagePtr gone = text(base, QStringLiteral("recalled text"));
    // Set before storing, so bob's database holds the message as already recalled, while its
    // original text is still in the object.
    gone->setRecall(true);
    store(gone, 0);
    for (int i = 0; i < QBIMChatViewModel::kPageSize; ++i) {
        store(text(base + 1 + i, QStringLiteral("newer %1").arg(i)), 0);
    }
    QBIMChatViewModel& model = openAndSync();
    ASSERT_EQ(model.indexWithMessageId(gone->messageId()), -1);
    clearRequests();

    // Bob's own reply carries the text his input showed; the sender stores that text.
    const QString ownText = QStringLiteral("Alice: newer 9 ");
    const auto o = outcome();
    // Quotes the last listed message and passes the text along, so the model has nothing to look
    // up for this row.
    const MessagePtr own = b->sender(kBob)->sendText(
        QStringLiteral("my reply"), {}, model.dataArray().last()->messageId(), ownText,
        b->conversationWith(kBob, kAlice), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_EQ(model.indexWithMessageId(own->messageId()), QBIMChatViewModel::kPageSize);
    EXPECT_EQ(model.dataArray().last()->quoteMessage(), ownText);
    EXPECT_TRUE(
        eventually([&] { return b->row(kBob, own->messageId())->quoteMessage() == ownText; }));

    // The recalled message is not listed but is in bob's store, so the quote can be settled there.
    const MessagePtr quote = send(QStringLiteral("about that"), gone->messageId());
    const QString tip = QBLocalized(QStringLiteral("PM_RecallQuoteMsgTip"));
    ASSERT_TRUE(eventually([&] {
        const int index = model.indexWithMessageId(quote->messageId());
        return index >= 0 && model.dataArray().at(index)->quoteMessage() == tip;
    }));
    // Unlike the loading and not-found placeholders, this text is final and is written to the row.
    EXPECT_EQ(b->row(kBob, quote->messageId())->quoteMessage(), tip);
    // Covers both quotes: one came with its text and the other was answered by the store, so
    // neither needed the service.
    EXPECT_TRUE(requests(QStringLiteral("chat/get_message")).isEmpty());
    expectViewIsModel(model);
}

TEST_F(QBIMChatViewModelTest, ANewestSyncWhileAQuoteAndAMergedRecordAreFetchedKeepsOneRowEach) {
    const MessagePtr quoted = text(base, QStringLiteral("quoted long ago"));
    Messages onServer{quoted};
    for (int i = 0; i < QBIMChatViewModel::kPageSize; ++i) {
        onServer << text(base + 1 + i, QStringLiteral("filler %1").arg(i));
    }
    log(onServer);
    const QString historyId = QStringLiteral("fedcba9876543210fedcba9876543210");
    seedHistory(historyId, QStringLiteral("inside the record"));
    QBIMChatViewModel& model = openAndSync();
    // One held request for each path, long enough for a whole newest-sync to pass while both
    // answers are outstanding.
    for (const char* path : {"chat/get_message", "chat/get_history"}) {
        addBehavior(QJsonObject{{"path", path}, {"mode", "delay"}, {"seconds", 3}, {"once", true}});
    }

    const MessagePtr quote = send(QStringLiteral("about that"), quoted->messageId());
    const auto o = outcome();
    const MessagePtr record = a->sender(kAlice)->sendMergeMessage(
        QVariantMap{{QBIMMessageSender::kMergeHistoryIdKey, historyId},
                    {QBIMMessageSender::kMergeSummaryKey, QStringLiteral("Alice: inside")}},
        a->conversationWith(kAlice, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o));
    ASSERT_TRUE(eventually([&] { return model.indexWithMessageId(record->messageId()) >= 0; }));
    ASSERT_TRUE(eventually([&] {
        return requests(QStringLiteral("chat/get_message")).size() == 1 &&
               requests(QStringLiteral("chat/get_history")).size() == 1;
    }));

    // Replaces the list while both fetches are pending. Their answers must then reach the rows now
    // listed, and the reload must not ask a second time.
    model.forceSyncMsg();
    ASSERT_TRUE(eventually([&] { return syncs == 2; }));
    // The newest ten are eight fillers, the quote at index 8 and the record at index 9, so mid(8)
    // leaves exactly the last two.
    ASSERT_EQ(ids(model.dataArray()).mid(QBIMChatViewModel::kPageSize - 2),
              (QStringList{quote->messageId(), record->messageId()}));
    const QString quoteText = QStringLiteral("%1: quoted long ago ").arg(contactName(kAlice));
    ASSERT_TRUE(eventually([&] {
        const Messages& list = model.dataArray();
        return list.at(8)->quoteMessage() == quoteText && !list.at(9)->messagesJson().isEmpty();
    }));
    EXPECT_TRUE(model.dataArray().at(9)->messagesJson().contains(QStringLiteral("inside")));
    EXPECT_EQ(model.dataArray().size(), QBIMChatViewModel::kPageSize);
    EXPECT_EQ(requests(QStringLiteral("chat/get_message")).size(), 1);
    EXPECT_EQ(requests(QStringLiteral("chat/get_history")).size(), 1);
    EXPECT_EQ(b->row(kBob, record->messageId())->chat_key(), QStringLiteral("key-") + historyId);
    expectViewIsModel(model);
}

TEST_F(QBIMChatViewModelTest, MergedRecordsAreAskedForOncePerRecordAndFillEveryRow) {
    const QString first = QStringLiteral("11111111111111111111111111111111");
    const QString second = QStringLiteral("22222222222222222222222222222222");
    seedHistory(first, QStringLiteral("first record"));
    seedHistory(second, QStringLiteral("second record"));
    // Two rows share the first record and one has the second, so three rows should cost two
    // requests.
    const Messages rows{store(merged(base, first), 0), store(merged(base + 1, first), 0),
                        store(merged(base + 2, second), 0)};
    // Slow answers: the rows of the store and those of the newest-sync all wait for them.
    addBehavior(QJsonObject{{"path", "chat/get_history"}, {"mode", "delay"}, {"seconds", 3}});
    QBIMChatViewModel& model = open();
    // Waits for the sync as well as the texts, because the sync may replace the rows that first
    // asked; the rows listed afterwards must be filled too.
    ASSERT_TRUE(eventually([&] {
        const Messages& list = model.dataArray();
        return syncs == 1 && list.size() == 3 &&
               std::all_of(list.begin(), list.end(),
                           [](const MessagePtr& row) { return !row->usersJosn().isEmpty(); });
    }));
    const QJsonArray asked = requests(QStringLiteral("chat/get_history"));
    ASSERT_EQ(asked.size(), 2);
    // The two requests may arrive in either order, so only their difference is checked.
    EXPECT_NE(asked[0]["keys"]["id"].toString(), asked[1]["keys"]["id"].toString());
    // The same answer has to be stored under every row that shows the record, not just the one
    // that asked first.
    for (const MessagePtr& row : rows) {
        const MessagePtr stored = b->row(kBob, row->messageId());
        EXPECT_FALSE(stored->messagesJson().isEmpty());
        EXPECT_EQ(stored->chat_key(), QStringLiteral("key-") + row->history_id());
    }
    EXPECT_TRUE(model.dataArray().at(2)->messagesJson().contains(QStringLiteral("second")));
    expectViewIsModel(model);
}

TEST_F(QBIMChatViewModelTest, AMalformedMergedRecordIsLeftOutUntilALaterLoad) {
    const QString historyId = QStringLiteral("33333333333333333333333333333333");
    seedHistory(historyId, QStringLiteral("the record"));
    QBIMChatViewModel& model = openAndSync();
    // The body is valid JSON for the right history id, but users is a string and messages an
    // object where lists are expected. It therefore gets past the parser and has to be turned down
    // by its shape.
    addBehavior(
        QJsonObject{{"path", "chat/get_history"},
                    {"mode", "nonjson"},
                    {"once", true},
                    {"content_type", "application/json"},
                    {"body", QStringLiteral(R"({"result": true, "chat_key": "k", "history_id": "%1",
                   "expire": 0, "users": "not a list", "messages": {"not": "a list"}})")
                                 .arg(historyId)}});
    // Stored before it is announced, so that the later sync can find the row in bob's database;
    // the service's log does not hold it.
    const MessagePtr record = store(merged(base, historyId), 0);
    b->center.post(QBIMNotifications::kReceiveMessage,
                   QVariant::fromValue(std::static_pointer_cast<QBIMDataModel>(record)));
    ASSERT_TRUE(
        eventually([&] { return requests(QStringLiteral("chat/get_history")).size() == 1; }));
    EXPECT_EQ(ids(model.dataArray()), QStringList{record->messageId()}) << "shown at once";
    EXPECT_TRUE(record->usersJosn().isEmpty());

    // The rejected answer must not count as having the record: the next load asks again, which
    // makes the two requests counted below.
    model.forceSyncMsg();
    ASSERT_TRUE(eventually([&] {
        return syncs == 2 && !model.dataArray().isEmpty() &&
               !model.dataArray().first()->usersJosn().isEmpty();
    }));
    EXPECT_EQ(requests(QStringLiteral("chat/get_history")).size(), 2);
    EXPECT_FALSE(b->row(kBob, record->messageId())->usersJosn().isEmpty());
    expectViewIsModel(model);
}

TEST_F(QBIMChatViewModelTest, ClearingTheUnreadCountTellsTheServer) {
    sendToBob(kAlice, QStringLiteral("unread"));
    // Waits for a count above zero before opening the chat, since otherwise there would be nothing
    // to clear.
    ASSERT_TRUE(eventually([&] {
        const auto shown = bobsConversationWith(kAlice);
        return shown && shown->unreadCount() > 0;
    }));
    QBIMChatViewModel& model = openAndSync();
    model.shoudClearUnreadCount();
    EXPECT_TRUE(clearedOnServer(kAlice));
}

}  // namespace
