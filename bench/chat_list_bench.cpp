// Chat tab benchmark: the conversation list page over 2,000 conversations (one-to-one ones with
// named people and groups, Chinese and Latin names, 20 pinned, some muted, some unread) held by
// an account's conversation manager on a fresh account database, in a list-only page (no
// server, no desktop notifications), offscreen at 300x700:
//  - the page made and shown until its first frame of rows is painted;
//  - a received message: a conversation near the bottom (or a random one) gets a newer last
//    message and one more unread, then the model hears of it as it does from the manager: the
//    call (re-sort and rebind) and to painted; against std::stable_sort of the same rows with
//    the plain comparator after the same change;
//  - scrolling a page and 3 px at a time, each step to painted; against a QListView with a
//    painting delegate over the same rows (title, last message, time) in a QStandardItemModel.
// Every figure is a counter in milliseconds; a table of them all follows at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "QBBenchChatWorld.h"
#include "QBBenchStats.h"
#include "QBBenchUi.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBDate.h"
#include "foundation/QBDateText.h"
#include "foundation/QBLog.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/chat/QBChatListCellView.h"
#include "ui/chat/QBIMConversationListEnvironment.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/chat/QBIMConversationViewModel.h"
#include "ui/kit/QBBaseTableView.h"

namespace {

using namespace QBBenchUi;
using Stats = QBBenchStats::Percentiles;
using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

constexpr int kConversations = 2000;
constexpr int kBuilds = 10;
constexpr qint64 kPaintDeadlineMs = 5000;
constexpr int kMessages = 600;
constexpr int kScrollSteps = 1500;
constexpr int kSmallStep = 3;
constexpr int kRowHeight = QBIMConversationListViewController::kRowHeight;

// Aims.
constexpr double kBuildAimMs = 50;
constexpr double kMessageP99AimMs = 5;
constexpr double kScrollP99AimMs = 6;

QBBenchChatWorld* g_world = nullptr;

// A list-only page in a window of the benchmark's size, painted.
struct ShownPage {
    std::unique_ptr<QBIMConversationListViewController> page;
    std::unique_ptr<QWidget> window;

    ShownPage() {
        page = std::make_unique<QBIMConversationListViewController>(
            g_world->environment(), QBIMConversationViewModel::Mode::ListOnly);
        window = makeWindow(page->view());
    }
    ~ShownPage() {
        // The page before the window that holds its view.
        page.reset();
        window.reset();
    }
    QBBaseTableView* table() const { return page->tableView(); }
};

// ---- The baseline list ---------------------------------------------------------------------

// A row as a plain Qt list paints it: an avatar disc, the name and the time on the first line,
// the last message under them.
class ConversationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kSubtitleRole = Qt::UserRole + 1;
    static constexpr int kTimeRole = Qt::UserRole + 2;
    static constexpr int kAvatar = 36;
    static constexpr int kInset = 10;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x4a, 0x90, 0xe2));
        const int top = r.top() + (r.height() - kAvatar) / 2;
        painter->drawEllipse(r.left() + kInset, top, kAvatar, kAvatar);
        const QString time = index.data(kTimeRole).toString();
        const int timeWidth = option.fontMetrics.horizontalAdvance(time);
        const int textLeft = r.left() + kInset * 2 + kAvatar;
        const int timeLeft = r.right() - kInset - timeWidth;
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(QRect(timeLeft, top, timeWidth, kAvatar / 2), Qt::AlignRight, time);
        const QString title = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                            timeLeft - textLeft - kInset);
        painter->drawText(QRect(textLeft, top, timeLeft - textLeft, kAvatar / 2), Qt::AlignLeft,
                          title);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        const QString subtitle = option.fontMetrics.elidedText(
            index.data(kSubtitleRole).toString(), Qt::ElideRight, r.right() - kInset - textLeft);
        painter->drawText(QRect(textLeft, top + kAvatar / 2, r.right() - textLeft, kAvatar / 2),
                          Qt::AlignLeft, subtitle);
        painter->restore();
    }
    // As wide as the viewport lays the row out.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {1, kRowHeight};
    }
};

// The engine's conversations in the list's order, each a row of a QStandardItemModel (name, last
// message, time) in a QListView that paints them with the delegate above.
QListView* makeBaselineList() {
    auto listed = g_world->data->conversationMgr()->getAllConversations();
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return QBIMConversationViewModel::conversationPrecedes(*a, *b);
    });
    auto* list = new QListView();
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* model = new QStandardItemModel(list);
    QList<QStandardItem*> items;
    items.reserve(listed.size());
    for (const ConversationPtr& conversation : listed) {
        const auto& peer = conversation->peer();
        auto* item = new QStandardItem(peer ? peer->peerName() : conversation->peerId());
        item->setData(conversation->content(), ConversationDelegate::kSubtitleRole);
        item->setData(QBDateText::formatSocialShortTime(QDateTime::fromMSecsSinceEpoch(
                          static_cast<qint64>(conversation->lastMsgTime() * 1000.0))),
                      ConversationDelegate::kTimeRole);
        items.append(item);
    }
    model->invisibleRootItem()->appendRows(items);
    list->setModel(model);
    list->setItemDelegate(new ConversationDelegate(list));
    return list;
}

// ---- Build -------------------------------------------------------------------------------------

// Notes the first paint of a row (of what isRow says is one): the frame it belongs to is then
// painted.
class RowPaintWatch : public QObject {
public:
    explicit RowPaintWatch(std::function<bool(QObject*)> isRow) : m_isRow(std::move(isRow)) {
        qApp->installEventFilter(this);
    }
    ~RowPaintWatch() override { qApp->removeEventFilter(this); }

    bool painted = false;

    // Runs the event loop until a row is painted; false when none was within the deadline.
    bool waitForPaint() {
        QElapsedTimer waited;
        waited.start();
        while (!painted && waited.elapsed() < kPaintDeadlineMs) {
            QCoreApplication::processEvents();
        }
        return std::exchange(painted, false);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_isRow(watched)) {
            painted = true;
        }
        return false;
    }

private:
    std::function<bool(QObject*)> m_isRow;
};

// A window of the benchmark's size holding content, shown but not yet painted.
std::unique_ptr<QWidget> windowFor(QWidget* content) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(kWidth, kHeight);
    window->show();
    return window;
}

void BM_Build_Quillbox(benchmark::State& state) {
    std::vector<double> ms;
    int rows = 0;
    int bound = 0;
    bool painted = true;
    RowPaintWatch watch([](QObject* object) { return qobject_cast<QBChatListCellView*>(object); });
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kBuilds; ++i) {
            timer.start();
            auto page = std::make_unique<QBIMConversationListViewController>(
                g_world->environment(), QBIMConversationViewModel::Mode::ListOnly);
            auto window = windowFor(page->view());
            // A window just shown is painted from the event loop, once the platform has
            // exposed it.
            painted = watch.waitForPaint() && painted;
            ms.push_back(msSince(timer));
            rows = page->tableView()->numberOfRows();
            const auto [first, last] = page->tableView()->rowsInViewport();
            bound = last - first + 1;
            settle();
            page.reset();
            window.reset();
            settle();
        }
        state.SetIterationTime(ms.front() / 1000);
    }
    if (!painted) {
        state.SkipWithError("a page was not painted");
        return;
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    report(state, "build_first", ms.front());
    report(state, "build_p50", stats.p50);
    report(state, "build_max", stats.max);
    state.counters["rows"] = rows;
    state.counters["rows_painted"] = bound;
    line("page built and painted, first").ours = ms.front();
    line("page built and painted, first").aim = kBuildAimMs;
    line("page built and painted, p50").ours = stats.p50;
    line("page built and painted, p50").aim = kBuildAimMs;
}

void BM_Build_QListView(benchmark::State& state) {
    std::vector<double> ms;
    bool painted = true;
    QWidget* viewport = nullptr;
    RowPaintWatch watch([&viewport](QObject* object) { return object == viewport; });
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kBuilds; ++i) {
            timer.start();
            QListView* list = makeBaselineList();
            viewport = list->viewport();
            auto window = windowFor(list);
            painted = watch.waitForPaint() && painted;
            ms.push_back(msSince(timer));
            settle();
            window.reset();
            settle();
        }
        state.SetIterationTime(ms.front() / 1000);
    }
    if (!painted) {
        state.SkipWithError("a list was not painted");
        return;
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    report(state, "build_first", ms.front());
    report(state, "build_p50", stats.p50);
    report(state, "build_max", stats.max);
    line("page built and painted, first").baseline = ms.front();
    line("page built and painted, p50").baseline = stats.p50;
}

// ---- A received message ------------------------------------------------------------------------

// Which row a message goes to: every other one to one of the bottom ten rows, the others to a
// random row; the same sequence for ours and the baseline.
int pickRow(int i, int rows, std::mt19937& random) {
    if (i % 2 == 0) {
        return rows - 1 - (i / 2) % 10;
    }
    return std::uniform_int_distribution<int>(0, rows - 1)(random);
}

// What a received message changes.
void receive(const ConversationPtr& conversation, int i, double now) {
    conversation->setLastMsgTime(now + i);
    conversation->setContent(QStringLiteral("新消息 %1: the build is green again").arg(i));
    conversation->setUnreadCount(conversation->unreadCount() + 1);
}

void BM_Message_Quillbox(benchmark::State& state) {
    ShownPage shown;
    QBIMConversationViewModel* model = shown.page->viewModel();
    std::vector<double> call;
    std::vector<double> painted;
    std::mt19937 random(29);
    const double now = QBDate::now();
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kMessages; ++i) {
            const auto& rows = model->conversations();
            const ConversationPtr conversation =
                rows[pickRow(i, static_cast<int>(rows.size()), random)];
            receive(conversation, i, now);
            timer.start();
            model->updateDataWithConversation(conversation);
            call.push_back(msSince(timer));
            flushPaint(shown.window.get());
            painted.push_back(msSince(timer));
            settle();
        }
        state.SetIterationTime(QBBenchStats::percentiles(call).p99 / 1000);
    }
    const Stats calls = QBBenchStats::percentiles(call);
    const Stats paints = QBBenchStats::percentiles(painted);
    report(state, "call_p50", calls.p50);
    report(state, "call_p99", calls.p99);
    report(state, "call_max", calls.max);
    report(state, "painted_p50", paints.p50);
    report(state, "painted_p99", paints.p99);
    report(state, "painted_max", paints.max);
    state.counters["messages"] = static_cast<double>(call.size());
    line("message: re-sort + rebind, p50").ours = calls.p50;
    line("message: re-sort + rebind, p99").ours = calls.p99;
    line("message: re-sort + rebind, p99").aim = kMessageP99AimMs;
    line("message: re-sort + rebind, max").ours = calls.max;
    line("message: to painted, p50").ours = paints.p50;
    line("message: to painted, p99").ours = paints.p99;
    line("message: to painted, p99").aim = kMessageP99AimMs;
    line("message: to painted, max").ours = paints.max;
}

// The plain sort of the same rows: pinned first, then the later last message.
void BM_Message_StableSort(benchmark::State& state) {
    const auto listed = g_world->data->conversationMgr()->getAllConversations();
    std::vector<ConversationPtr> rows(listed.begin(), listed.end());
    const auto precedes = [](const ConversationPtr& a, const ConversationPtr& b) {
        const bool aPinned = a->onTopTime() > 0;
        const bool bPinned = b->onTopTime() > 0;
        if (aPinned != bPinned) {
            return aPinned;
        }
        return a->lastMsgTime() > b->lastMsgTime();
    };
    std::stable_sort(rows.begin(), rows.end(), precedes);
    std::vector<double> ms;
    std::mt19937 random(29);
    // Later than every message of the page's run.
    const double now = QBDate::now() + kMessages;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (int i = 0; i < kMessages; ++i) {
            receive(rows[pickRow(i, static_cast<int>(rows.size()), random)], i, now);
            timer.start();
            std::stable_sort(rows.begin(), rows.end(), precedes);
            ms.push_back(msSince(timer));
            benchmark::DoNotOptimize(rows.data());
        }
        state.SetIterationTime(QBBenchStats::percentiles(ms).p99 / 1000);
    }
    const Stats stats = QBBenchStats::percentiles(ms);
    report(state, "sort_p50", stats.p50);
    report(state, "sort_p99", stats.p99);
    report(state, "sort_max", stats.max);
    line("message: re-sort + rebind, p50").baseline = stats.p50;
    line("message: re-sort + rebind, p99").baseline = stats.p99;
    line("message: re-sort + rebind, max").baseline = stats.max;
}

// ---- Scrolling ---------------------------------------------------------------------------------

void BM_Scroll_Quillbox(benchmark::State& state) {
    ShownPage shown;
    QBBaseTableView* table = shown.table();
    scrollSteps(state, table, kScrollSteps, kSmallStep, "scroll", false, kScrollP99AimMs);
    const int fit = (table->viewport()->height() + kRowHeight - 1) / kRowHeight + 1;
    state.counters["rows"] = table->numberOfRows();
    state.counters["row_views"] = table->rowViewCount();
    state.counters["rows_fit"] = fit;
}

void BM_Scroll_QListView(benchmark::State& state) {
    QListView* list = makeBaselineList();
    auto window = makeWindow(list);
    scrollSteps(state, list, kScrollSteps, kSmallStep, "scroll", true);
    state.counters["rows"] = list->model()->rowCount();
}

}  // namespace

BENCHMARK(BM_Build_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Build_QListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Message_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Message_StableSort)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Scroll_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Scroll_QListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::warn);
    // Letter avatars and avatar colours, as the application draws them.
    QBContactsSetup::installAvatarProvider();
    QElapsedTimer timer;
    timer.start();
    auto world = std::make_unique<QBBenchChatWorld>(kConversations);
    g_world = world.get();
    std::printf(
        "platform %s, window %dx%d; %d conversations (%d groups, %d pinned, %d muted, %d "
        "unread) stored in %.0f ms; counters in ms\n",
        qPrintable(QGuiApplication::platformName()), kWidth, kHeight, kConversations, world->groups,
        world->pinned, world->muted, world->unread, msSince(timer));
    std::fflush(stdout);
    const int status = runBenchmarks(argc, argv);
    g_world = nullptr;
    world.reset();
    return status;
}
