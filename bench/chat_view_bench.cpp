// Chat view benchmark: a group chat of 10,000 stored messages of every kind (texts short and
// long, Chinese and Latin, emoji, quotes, pictures, files, merged records, notices) in an
// account database of its own, shown in the chat tab's right-hand pane offscreen at 600x700.
// No app server answers (the newest-sync fails at once and the stored messages stay).
//  - opening the chat: the click (the pane given the conversation) until its newest rows are
//    painted, against a QListView painting the same ten newest rows read from the database;
//  - switching back to the kept chat from another one, until painted;
//  - older pages: a wheel turn at the top until the ten older rows are in and painted (100 pages);
//  - scrolling the 1,010 rows so loaded, a page and 3 px a step, each to painted, with every row
//    measured once beforehand; against a QListView over the same rows;
//  - a burst of 1,000 live messages announced by the engine's thread: the main thread's longest
//    stall until every row is in; against the same burst appended to a QListView's model one by
//    one.
// Every figure is a counter in milliseconds; a table of them all follows at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "QBBenchStats.h"
#include "QBBenchUi.h"
#include "QBStallMeter.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMNotifications.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMTextModel.h"
#include "server/QBServerAPI.h"
#include "storage/QBAccountDatabase.h"
#include "storage/QBIMMessageTable.h"
#include "support/QBMessageRowsHarness.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/kit/QBBaseTableView.h"

namespace {

using namespace QBBenchUi;
using Stats = QBBenchStats::Percentiles;
using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
using MessagePtr = std::shared_ptr<QBIMMessageModel>;

constexpr int kStored = 10000;
constexpr int kOtherChatMessages = 30;
constexpr int kOpens = 10;
constexpr int kSwitches = 20;
// Each page brings ten older rows, so with the ten newest rows already there 10 + 100 x 10 gives
// 1,010 rows. The scroll labels carry that total as plain text and must be changed together with
// this count.
constexpr int kPages = 100;
constexpr int kScrollSteps = 600;
constexpr int kSmallStep = 3;
// The burst labels spell out 1,000 as text, so they need the same change as this number.
constexpr int kBurst = 1000;
constexpr int kPaneWidth = 600;
constexpr int kPaneHeight = 700;
constexpr qint64 kSyncRun = 777;
const QString kAccount = QStringLiteral("bench.user@corp.example.com");

// Aims.
constexpr double kOpenAimMs = 50;
constexpr double kSwitchAimMs = 16;
constexpr double kScrollP99AimMs = 6;
constexpr double kPageAimMs = 5;
constexpr double kStallAimMs = 16;

// Builds a 32-digit hexadecimal id: the salt in the first 8 digits, the index in the last 24, both
// padded with zeros. For i = 10 and salt = 1 it is 00000001 followed by 23 zeros and an a. The
// salt keeps batches apart, since each batch counts its index from 0; the stored chats use 1 and
// 2, the live bursts 3 and 4.
QString hexId(int i, int salt) {
    return QStringLiteral("%1%2")
        .arg(salt, 8, 16, QLatin1Char('0'))
        .arg(i, 24, 16, QLatin1Char('0'));
}

// The account's IM data on a fresh database, an app server nobody answers at, and two group
// chats: a long one and a short one.
struct ChatViewWorld {
    // Members are destroyed in reverse order of declaration. The folder stands first so that it is
    // removed last, after this struct has let go of the database queue and the account data. The
    // api and the center stand before the data because the data's services are given plain
    // pointers to them.
    QTemporaryDir folder;
    QBServerAPI api{QUrl(QStringLiteral("http://127.0.0.1:9"))};
    QBNotificationCenter center;
    QBReachabilityManager reachability{false};
    std::shared_ptr<QBDatabaseQueue> queue;
    std::shared_ptr<QBIMAccountData> data;
    std::shared_ptr<QBAccount> account;
    ConversationPtr longChat;
    ConversationPtr shortChat;
    // The greatest message time so far, over both stored chats and the live batches made since.
    // New live messages are dated from it.
    double newest = 0;

    // The groups need the account data, and the data needs its services filled in first, so the
    // order here is fixed: queue, account, services, data, conversations, messages.
    ChatViewWorld() {
        queue = QBAccountDatabase(QString(), folder.path()).dbQueue();
        account = std::make_shared<QBAccount>();
        account->setEmail(kAccount);
        QBIMAccountServices services;
        // A local copy lets the lambda own a share of the queue instead of capturing this. The
        // lambda ignores its account argument, as this world has a single account.
        const auto database = queue;
        services.databaseQueue = [database](const QBAccount&) { return database; };
        services.groupApi = &api;
        services.chatApi = &api;
        services.notifications = &center;
        data = QBIMAccountData::initWithAccount(account, services);
        longChat = makeGroup(QStringLiteral("g-long"), QStringLiteral("研发中心 Release train"));
        shortChat = makeGroup(QStringLiteral("g-short"), QStringLiteral("Support on call"));
        store(longChat, kStored, 1);
        store(shortChat, kOtherChatMessages, 2);
        settle();
    }

    // Gets the conversation for a new group from the manager, sets its unread count to 0 and hands
    // the change back to the manager. The returned pointer is the one the panes are later given.
    ConversationPtr makeGroup(const QString& id, const QString& name) {
        auto group = std::make_shared<QBIMGroupModel>();
        group->setGroupId(id);
        group->setGroupName(name);
        auto conversation = data->conversationMgr()->conversationForGroup(group);
        conversation->setUnreadCount(0);
        data->conversationMgr()->updateConversation(conversation);
        return conversation;
    }

    // The rows' fixtures, every kind, with ids of the table's shape, one sync run.
    void store(const ConversationPtr& conversation, int count, int salt) {
        QBIMMessageTable::Messages messages;
        for (const MessagePtr& message : QBMessageRowsHarness::mixedChat(count)) {
            // The size before the append is the message's index, so the ids run from 0 to count -
            // 1 within the salt.
            message->setMessageId(hexId(static_cast<int>(messages.size()), salt));
            message->setConversationId(conversation->uid());
            message->setConversationType(1);
            message->setTo(conversation->peerId());
            message->setSyncId(kSyncRun);
            // Taken over every stored message of both chats, so a later live message is newer than
            // all of them, whatever order the fixtures come in.
            newest = std::max(newest, message->time());
            messages.append(message);
        }
        if (!QBIMMessageTable(queue).insertModels(messages)) {
            std::fprintf(stderr, "messages of %s not stored\n", qPrintable(conversation->peerId()));
        }
    }

    // The data is shared, but reachability is a pointer to a member of this world, so a pane made
    // from this environment must be gone before the world is.
    QBIMChatEnvironment environment() {
        QBIMChatEnvironment environment;
        environment.data = data;
        environment.reachability = &reachability;
        return environment;
    }

    // Live texts of the long chat, newer than everything stored, from two senders.
    QList<MessagePtr> liveMessages(int count, int salt) {
        QList<MessagePtr> messages;
        for (int i = 0; i < count; ++i) {
            auto text = QBIMDataModel::create<QBIMTextModel>();
            text->setMessageId(hexId(i, salt));
            // Every third text is Chinese and the sender changes with each message, so the mix of
            // language and sender repeats every six messages.
            text->setContent(i % 3 == 0 ? QStringLiteral("收到，马上处理 %1").arg(i)
                                        : QStringLiteral("Live message number %1").arg(i));
            text->setFrom(i % 2 == 0 ? QBMessageRowsHarness::kAliceAddress
                                     : QBMessageRowsHarness::kCjkAddress);
            text->setTo(longChat->peerId());
            text->setConversationType(1);
            text->setConversationId(longChat->uid());
            // Times rise by one per message and start 60 past the newest. With newest at 1000 and
            // a count of 1000 they run from 1060 to 2059.
            text->setTime(newest + 60 + i);
            messages.append(text);
        }
        // Moves past the batch just made: in the same example newest becomes 2060, so the next
        // batch starts at 2120 and never overlaps this one.
        newest += 60 + count;
        return messages;
    }
};

// Benchmark functions receive only their state, so they reach the world through this pointer. It
// doesn't own the world: main sets it before the benchmarks run and clears it before the world is
// destroyed.
ChatViewWorld* g_world = nullptr;

// The chat pane alone in a window of the pane's size.
struct Pane {
    std::unique_ptr<QBIMConversationContainerViewController> controller;
    std::unique_ptr<QWidget> window;

    Pane() {
        controller =
            std::make_unique<QBIMConversationContainerViewController>(g_world->environment());
        window = makeWindow(controller->view());
        window->resize(kPaneWidth, kPaneHeight);
        // Painting the still empty window here keeps its first paint out of the timings taken
        // later.
        repaintNow(window.get());
        settle();
    }
    ~Pane() {
        // The view belongs to the window.
        window.reset();
        controller.reset();
    }
    // Asks the controller each time, so the answer changes with setupConversation. A pointer taken
    // from it earlier may belong to a chat that is no longer the current one.
    QBIMChatViewController* chat() const { return controller->currentChatViewController(); }
};

// Waits (running the event loop) until the chat's newest-sync has answered.
void waitForSync(QBIMChatViewController* chat) {
    // Polls in slices of at most 5 ms, because the answer can only arrive while events are
    // processed. After 5 seconds it returns without telling the caller, so a sync that never ends
    // can't hang the run.
    QElapsedTimer deadline;
    deadline.start();
    while (chat->isSyncing() && deadline.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// ---- Opening -----------------------------------------------------------------------------------

void BM_OpenChat_Quillbox(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < kOpens; ++i) {
            // Nothing measured before: a chat never opened in this run.
            QBIMLayoutManager::sharedManager().shouldInvalidLayout();
            // A new pane for each sample has no chat view kept from the sample before. It is built
            // before the timer starts, so building it isn't counted.
            Pane pane;
            QElapsedTimer timer;
            timer.start();
            pane.controller->setupConversation(g_world->longChat);
            repaintNow(pane.window.get());
            ms.push_back(msSince(timer));
            // The sample is already taken. Waiting here keeps the sync's remaining work from
            // running into the next sample.
            waitForSync(pane.chat());
            settle();
        }
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    // The benchmark library takes seconds while the samples are in milliseconds: a median of 12 ms
    // is passed as 0.012.
    state.SetIterationTime(stats.p50 / 1000);
    report(state, "open_p50", stats.p50);
    report(state, "open_max", stats.max);
    // The result table's row is found by its text, and each field is set by a call of its own. The
    // baseline benchmark must use exactly the same text for its figure to land in the same row.
    line("open a 10k-message chat, to painted (p50)").ours = stats.p50;
    line("open a 10k-message chat, to painted (p50)").aim = kOpenAimMs;
    line("open a 10k-message chat, to painted (max)").ours = stats.max;
    line("open a 10k-message chat, to painted (max)").aim = kOpenAimMs;
}

// What the rows of the baseline paint: sender, text, time.
class MessageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints one filled rectangle with the message text wrapped inside it and doesn't call the
    // base class, so no selection or focus is drawn. In a 600x64 row the rectangle is 520x52 and
    // the text gets 504x44.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect r = option.rect.adjusted(60, 6, -20, -6);
        painter->fillRect(r, QColor(0xe8, 0xf0, 0xfe));
        painter->drawText(r.adjusted(8, 4, -8, -4), Qt::TextWordWrap,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
    // One fixed size for every row, whatever its text, so the baseline never measures text to lay
    // out its rows.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kPaneWidth, 64};
    }
};

// Returns a list without a parent, so the caller has to place it in a window or layout that takes
// it over. The model and the delegate are children of the list and are deleted with it.
QListView* makeBaselineList(const QList<MessagePtr>& messages) {
    auto* model = new QStandardItemModel();
    for (const MessagePtr& message : messages) {
        model->appendRow(new QStandardItem(message->content()));
    }
    auto* list = new QListView();
    // A view doesn't take ownership of the model it is given, so the parent is set by hand.
    model->setParent(list);
    list->setModel(model);
    // Lets the view take one row's size for all of them, which holds because the delegate's size
    // hint is constant.
    list->setUniformItemSizes(true);
    list->setItemDelegate(new MessageDelegate(list));
    return list;
}

void BM_OpenChat_QListView(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < kOpens; ++i) {
            auto window = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            window->resize(kPaneWidth, kPaneHeight);
            window->show();
            repaintNow(window.get());
            settle();
            QElapsedTimer timer;
            timer.start();
            // Inside the timing are the database read, the model, the view and its first paint;
            // the window was shown and painted before.
            QListView* list = makeBaselineList(
                QBIMMessageTable(g_world->queue)
                    .getLatestMessagesWithConversationId(g_world->longChat->uid(), 10));
            // The layout makes the list a child of the window, so the window deletes it at the end
            // of each round.
            layout->addWidget(list);
            list->scrollToBottom();
            repaintNow(window.get());
            ms.push_back(msSince(timer));
            settle();
        }
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    state.SetIterationTime(stats.p50 / 1000);
    report(state, "open_p50", stats.p50);
    line("open a 10k-message chat, to painted (p50)").baseline = stats.p50;
    line("open a 10k-message chat, to painted (max)").baseline = stats.max;
}

void BM_SwitchBack_Quillbox(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        Pane pane;
        // Both chats are opened and synced before timing, so the loop below only returns to chats
        // the pane has already shown. The short chat comes last, so the first timed switch, to the
        // long one, is a real change.
        pane.controller->setupConversation(g_world->longChat);
        waitForSync(pane.chat());
        pane.controller->setupConversation(g_world->shortChat);
        waitForSync(pane.chat());
        repaintNow(pane.window.get());
        settle();
        for (int i = 0; i < kSwitches; ++i) {
            // Even rounds go to the long chat and odd ones to the short, so the 20 samples hold
            // ten switches to each.
            const ConversationPtr& to = i % 2 == 0 ? g_world->longChat : g_world->shortChat;
            QElapsedTimer timer;
            timer.start();
            pane.controller->setupConversation(to);
            repaintNow(pane.window.get());
            ms.push_back(msSince(timer));
            settle();
        }
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    state.SetIterationTime(stats.p50 / 1000);
    report(state, "switch_p50", stats.p50);
    report(state, "switch_max", stats.max);
    line("switch back to a kept chat, to painted (max)").ours = stats.max;
    line("switch back to a kept chat, to painted (max)").aim = kSwitchAimMs;
}

// ---- Older pages and scrolling -----------------------------------------------------------------

void wheelUpAtTop(QBBaseTableView* table) {
    // With the bar already at its minimum the wheel turn can't scroll any further, which makes it
    // a request for older rows. The angle delta of 120 is one notch away from the user.
    table->verticalScrollBar()->setValue(0);
    const QPointF at(20, 20);
    QWheelEvent event(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the viewport, where a scroll area takes its wheel events. The call returns
    // only after the event has been handled, so the caller's timer covers that work.
    QCoreApplication::sendEvent(table->viewport(), &event);
}

// Filled by the older-pages benchmark and read by the list's scroll benchmark, which therefore has
// to run after it.
QList<MessagePtr> g_loadedRows;

void BM_OlderPages_Quillbox(benchmark::State& state) {
    std::vector<double> ms;
    for (auto _ : state) {
        QBIMLayoutManager::sharedManager().shouldInvalidLayout();
        Pane pane;
        pane.controller->setupConversation(g_world->longChat);
        waitForSync(pane.chat());
        settle();
        QBBaseTableView* table = pane.chat()->tableView();
        for (int page = 0; page < kPages; ++page) {
            // Going to the top is painted and settled before the timer starts, so the sample holds
            // the wheel turn, the new rows and their paint, but not the jump.
            table->verticalScrollBar()->setValue(0);
            flushPaint(pane.window.get());
            settle();
            QElapsedTimer timer;
            timer.start();
            wheelUpAtTop(table);
            flushPaint(pane.window.get());
            ms.push_back(msSince(timer));
            settle();
        }
        // The list holds shared pointers, so the messages stay alive after this pane is destroyed.
        g_loadedRows = pane.chat()->dataArray();
        state.counters["rows"] = static_cast<double>(g_loadedRows.size());

        // Every row measured once, then scrolled: no measuring on the way.
        table->scrollToBottom();
        // Goes up from the bottom by half the pane's height, 350 px, painting at each stop. Stops
        // overlap as long as the viewport is taller than that, so no row between two of them is
        // passed over.
        for (int top = table->verticalScrollBar()->maximum(); top > 0; top -= kPaneHeight / 2) {
            table->verticalScrollBar()->setValue(top);
            flushPaint(pane.window.get());
        }
        settle();
        // A step of a full viewport replaces all the visible rows, while the 3 px step below
        // leaves nearly all of them in place.
        const Stats page = timeSteps(table, table->viewport()->height(), kScrollSteps);
        const Stats small = timeSteps(table, kSmallStep, kScrollSteps);
        report(state, "page_step_p99", page.p99);
        report(state, "small_step_p99", small.p99);
        line("scroll 1,010 rows, page step (p99)").ours = page.p99;
        line("scroll 1,010 rows, page step (p99)").aim = kScrollP99AimMs;
        line("scroll 1,010 rows, 3 px step (p99)").ours = small.p99;
        line("scroll 1,010 rows, 3 px step (p99)").aim = kScrollP99AimMs;
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    state.SetIterationTime(stats.p50 / 1000);
    report(state, "older_page_p50", stats.p50);
    report(state, "older_page_p99", stats.p99);
    line("older page of 10 in, to painted (p50)").ours = stats.p50;
    line("older page of 10 in, to painted (p99)").ours = stats.p99;
    line("older page of 10 in, to painted (p99)").aim = kPageAimMs;
}

void BM_Scroll_QListView(benchmark::State& state) {
    for (auto _ : state) {
        QListView* list = makeBaselineList(g_loadedRows);
        auto window = makeWindow(list);
        window->resize(kPaneWidth, kPaneHeight);
        settle();
        const Stats page = timeSteps(list, list->viewport()->height(), kScrollSteps);
        const Stats small = timeSteps(list, kSmallStep, kScrollSteps);
        state.SetIterationTime(page.p50 / 1000);
        report(state, "page_step_p99", page.p99);
        report(state, "small_step_p99", small.p99);
        line("scroll 1,010 rows, page step (p99)").baseline = page.p99;
        line("scroll 1,010 rows, 3 px step (p99)").baseline = small.p99;
    }
}

// ---- A burst of live messages ------------------------------------------------------------------

// Announces the messages from a thread of its own, as the engine's processor does.
void announceFromAnotherThread(QBNotificationCenter& center, const QList<MessagePtr>& messages) {
    // The messages are copied into the thread's function, but the center is captured by reference,
    // which holds because this function waits for the thread to end.
    QThread* thread = QThread::create([&center, messages] {
        for (const MessagePtr& message : messages) {
            // The pointer is cast to the base type because a QVariant gives back a value only for
            // the type it was stored as, and the baseline's observer asks for a shared pointer to
            // QBIMDataModel.
            center.post(QBIMNotifications::kReceiveMessage,
                        QVariant::fromValue(std::static_pointer_cast<QBIMDataModel>(message)));
        }
    });
    thread->start();
    // Blocks the calling thread until every post has returned. A post must therefore not wait for
    // that thread, or neither would go on.
    thread->wait();
    delete thread;
}

struct Burst {
    double stallMs = 0;
    double totalMs = 0;
};

// Posts the batch, then runs the event loop until rows() reaches expected, a total that includes
// rows there before the burst. After 20 seconds it stops waiting and returns the figures it has.
// The meter starts before the posting, so the wait for the announcing thread falls within its span
// too.
Burst burstInto(const std::function<int()>& rows, int expected, const QList<MessagePtr>& live,
                QWidget* window) {
    QBStallMeter meter;
    meter.start();
    QElapsedTimer timer;
    timer.start();
    announceFromAnotherThread(g_world->center, live);
    while (rows() < expected && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The last rows' paint belongs to the burst, so it comes before both figures are read.
    flushPaint(window);
    Burst burst;
    burst.totalMs = msSince(timer);
    burst.stallMs = meter.stop();
    return burst;
}

void BM_Burst_Quillbox(benchmark::State& state) {
    for (auto _ : state) {
        Pane pane;
        pane.controller->setupConversation(g_world->longChat);
        waitForSync(pane.chat());
        settle();
        const QList<MessagePtr> live = g_world->liveMessages(kBurst, 3);
        // Stored ahead of the burst, so writing them to the database isn't part of the measured
        // time.
        QBIMMessageTable(g_world->queue).insertModels(live);
        QBIMChatViewController* chat = pane.chat();
        // The chat already shows rows, so the goal is relative: from 10 rows the wait ends at
        // 1,010.
        const int expected = chat->tableView()->numberOfRows() + kBurst;
        const Burst burst = burstInto([chat] { return chat->tableView()->numberOfRows(); },
                                      expected, live, pane.window.get());
        state.SetIterationTime(burst.totalMs / 1000);
        report(state, "stall", burst.stallMs);
        report(state, "total", burst.totalMs);
        line("burst of 1,000 live messages: longest stall").ours = burst.stallMs;
        line("burst of 1,000 live messages: longest stall").aim = kStallAimMs;
        line("burst of 1,000 live messages: all in").ours = burst.totalMs;
    }
}

void BM_Burst_QListView(benchmark::State& state) {
    for (auto _ : state) {
        QListView* list = makeBaselineList({});
        auto window = makeWindow(list);
        // The cast is sound because makeBaselineList always installs a QStandardItemModel.
        auto* model = static_cast<QStandardItemModel*>(list->model());
        // Declared after the window, so it is destroyed first, while the list and model captured
        // by the observer still exist.
        QObject context;
        g_world->center.addObserver(
            QBIMNotifications::kReceiveMessage, &context,
            [model, list](const QBNotification& notification) {
                // Gives null for a notification whose object is not a message, and the check below
                // then skips it.
                const auto message = std::dynamic_pointer_cast<QBIMMessageModel>(
                    notification.object.value<std::shared_ptr<QBIMDataModel>>());
                if (message) {
                    model->appendRow(new QStandardItem(message->content()));
                    list->scrollToBottom();
                }
            });
        // Salt 4 keeps these ids apart from the other burst's. This batch is only announced, not
        // stored, as the list is fed by the notifications alone.
        const QList<MessagePtr> live = g_world->liveMessages(kBurst, 4);
        const Burst burst =
            burstInto([model] { return model->rowCount(); }, kBurst, live, window.get());
        state.SetIterationTime(burst.totalMs / 1000);
        report(state, "stall", burst.stallMs);
        report(state, "total", burst.totalMs);
        line("burst of 1,000 live messages: longest stall").baseline = burst.stallMs;
        line("burst of 1,000 live messages: all in").baseline = burst.totalMs;
    }
}

}  // namespace

// Each function takes its samples in loops of its own, so one iteration is enough, and the time
// shown is the one passed to SetIterationTime.
BENCHMARK(BM_OpenChat_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OpenChat_QListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_SwitchBack_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OlderPages_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
// Must stay registered after the older-pages benchmark: benchmarks run in the order of
// registration, and this one scrolls the rows that one loaded.
BENCHMARK(BM_Scroll_QListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Burst_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Burst_QListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::warn);
    QBContactsSetup::installAvatarProvider();
    // The pictures go into the shared image cache before any chat is shown, so the picture rows
    // find them there.
    QBMessageRowsHarness::installPictures(QBImageCache::shared());
    QElapsedTimer timer;
    timer.start();
    auto world = std::make_unique<ChatViewWorld>();
    g_world = world.get();
    std::printf("platform %s, pane %dx%d; %d + %d messages stored in %.0f ms; counters in ms\n",
                qPrintable(QGuiApplication::platformName()), kPaneWidth, kPaneHeight, kStored,
                kOtherChatMessages, msSince(timer));
    std::fflush(stdout);
    const int status = runBenchmarks(argc, argv);
    g_world = nullptr;
    // The world goes while the QApplication still exists, since its members include objects that
    // work with Qt's event loop.
    world.reset();
    return status;
}
