// Message rows benchmark: measuring chat messages and scrolling a long mixed chat, offscreen.
//  - measuring one text message of up to 500 characters with emoji tokens (about four) and links
//    through the layout manager, uncached (a message it has not measured) and cached (the same
//    message and width again), and an emoji-heavy mix (about six) uncached; against
//    QFontMetrics::boundingRect of the same text with word wrap;
//  - scrolling the harness window over a 10,000-row mixed chat (texts, quotes, pictures, files,
//    merged records, notices; the pictures' thumbnails in the cache) whose rows are all measured
//    first, a page and 3 px at a time, each
//    step to painted; against a QListView with a painting delegate over the same texts;
//  - binding and painting a screen of 20 mixed rows, measured before, given other messages of
//    the same kinds each step.
//  - a peer's hostile texts (a megabyte of words, of emoji, of emoji tokens, of short lines):
//    measuring its row uncached and binding and painting it, the first time and the median of a
//    few; against
//    QFontMetrics::boundingRect of the whole text with word wrap.
// Figures are counters in milliseconds (microseconds where the name says us); a table of them
// all follows at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "QBBenchStats.h"
#include "QBBenchUi.h"
#include "foundation/QBImageCache.h"
#include "foundation/QBLog.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMTextModel.h"
#include "support/QBMessageRowsHarness.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/cells/QBIMConversationTextCellViewLayoutModel.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/kit/QBBaseTableView.h"

namespace {

using namespace QBBenchUi;
using Stats = QBBenchStats::Percentiles;

constexpr int kTexts = 2000;
constexpr int kMaxLength = 500;
constexpr double kBubbleWidth = 720 * 0.7;
constexpr int kChatRows = 10000;
constexpr int kChatWidth = 720;
constexpr int kScrollSteps = 1500;
constexpr int kSmallStep = 3;

// Aims.
constexpr double kUncachedP50AimUs = 100;
constexpr double kCachedP50AimUs = 1;
constexpr double kScrollP99AimMs = 6;
constexpr double kBindScreenAimMs = 8;
constexpr int kScreenRows = 20;
constexpr int kScreenHeight = 2400;
constexpr int kScreens = 8;
constexpr int kBindSteps = 400;
// A row may cost at most a frame, whatever a peer sends.
constexpr double kHostileRowAimMs = 16;
constexpr int kHostileRepeats = 7;
constexpr qsizetype kMegabyte = 1024 * 1024;

double usSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e3;
}

// Chat-like texts up to 500 characters: words, CJK runs, an address now and then, and an emoji
// token for one word in emojiEvery.
std::vector<QString> makeTexts(int emojiEvery) {
    const QStringList words{QStringLiteral("build"),    QStringLiteral("green"),
                            QStringLiteral("meeting"),  QStringLiteral("tomorrow"),
                            QStringLiteral("report"),   QStringLiteral("会议"),
                            QStringLiteral("明天上午"), QStringLiteral("工作总结"),
                            QStringLiteral("please"),   QStringLiteral("https://example.com/a?b=1"),
                            QStringLiteral("ok"),       QStringLiteral("thanks,")};
    const QStringList tokens = QBIMUtility::quillBoxEmojiDict().keys();
    std::mt19937 random(17);
    std::vector<QString> texts;
    texts.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
        const int length = 20 + static_cast<int>(random() % (kMaxLength - 20));
        QString text;
        while (text.size() < length) {
            if (!tokens.isEmpty() && random() % emojiEvery == 0) {
                text += tokens[static_cast<int>(random() % tokens.size())];
            } else {
                text += words[static_cast<int>(random() % words.size())];
            }
            text += QLatin1Char(' ');
        }
        texts.push_back(text.left(kMaxLength));
    }
    return texts;
}

std::vector<std::shared_ptr<QBIMTextModel>> makeMessages(const std::vector<QString>& texts) {
    std::vector<std::shared_ptr<QBIMTextModel>> messages;
    for (size_t i = 0; i < texts.size(); ++i) {
        auto message = std::make_shared<QBIMTextModel>();
        message->setType(QBIMMessageType::Text);
        message->setContent(texts[i]);
        message->setFrom(QBMessageRowsHarness::kAliceAddress);
        message->setConversationType(1);
        message->setConversationId(99);
        message->setMessageId(QStringLiteral("bench-%1").arg(i));
        messages.push_back(message);
    }
    return messages;
}

// About four emoji in a message of average length; the heavy mix has about six.
constexpr int kEmojiEvery = 10;
constexpr int kHeavyEmojiEvery = 6;

const std::vector<QString>& texts() {
    static const std::vector<QString> all = makeTexts(kEmojiEvery);
    return all;
}

const std::vector<QString>& heavyTexts() {
    static const std::vector<QString> all = makeTexts(kHeavyEmojiEvery);
    return all;
}

void BM_Measure_Quillbox(benchmark::State& state) {
    QBMessageRowsHarness harness;  // its sender environment
    auto& manager = QBIMLayoutManager::sharedManager();
    manager.shouldInvalidLayout();
    const auto messages = makeMessages(texts());
    std::vector<double> uncached;
    std::vector<double> cached;
    std::vector<double> heavy;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (const auto& message : messages) {
            timer.start();
            auto model = manager.cellViewLayoutModelForMessage(*message, kBubbleWidth);
            uncached.push_back(usSince(timer));
            benchmark::DoNotOptimize(model.get());
        }
        for (int round = 0; round < 5; ++round) {
            for (const auto& message : messages) {
                timer.start();
                auto model = manager.cellViewLayoutModelForMessage(*message, kBubbleWidth);
                cached.push_back(usSince(timer));
                benchmark::DoNotOptimize(model.get());
            }
        }
        for (const auto& message : makeMessages(heavyTexts())) {
            message->setMessageId(message->messageId() + QStringLiteral("-heavy"));
            timer.start();
            auto model = manager.cellViewLayoutModelForMessage(*message, kBubbleWidth);
            heavy.push_back(usSince(timer));
            benchmark::DoNotOptimize(model.get());
        }
        state.SetIterationTime(QBBenchStats::percentiles(uncached).p50 / 1e6);
    }
    const Stats heavyStats = QBBenchStats::percentiles(heavy);
    line("measure one emoji-heavy text, uncached p50 (us)").ours = heavyStats.p50;
    const Stats first = QBBenchStats::percentiles(uncached);
    const Stats again = QBBenchStats::percentiles(cached);
    report(state, "uncached_p50_us", first.p50);
    report(state, "uncached_p99_us", first.p99);
    report(state, "cached_p50_us", again.p50);
    line("measure one text, uncached p50 (us)").ours = first.p50;
    line("measure one text, uncached p50 (us)").aim = kUncachedP50AimUs;
    line("measure one text, uncached p99 (us)").ours = first.p99;
    line("measure one text, cached p50 (us)").ours = again.p50;
    line("measure one text, cached p50 (us)").aim = kCachedP50AimUs;
    line("measure one text, cached p99 (us)").ours = again.p99;
}

// The plain measure: the font's bounding rectangle of the same text with word wrap.
void BM_Measure_BoundingRect(benchmark::State& state) {
    const QFont font = QBIMConversationTextCellViewLayoutModel::templateFont();
    const QFontMetrics metrics(font);
    const QRect box(0, 0, static_cast<int>(kBubbleWidth - 68), 1 << 20);
    std::vector<double> us;
    std::vector<double> heavy;
    for (auto _ : state) {
        QElapsedTimer timer;
        for (const QString& text : texts()) {
            timer.start();
            const QRect rect = metrics.boundingRect(box, Qt::TextWordWrap, text);
            us.push_back(usSince(timer));
            benchmark::DoNotOptimize(rect);
        }
        for (const QString& text : heavyTexts()) {
            timer.start();
            const QRect rect = metrics.boundingRect(box, Qt::TextWordWrap, text);
            heavy.push_back(usSince(timer));
            benchmark::DoNotOptimize(rect);
        }
        state.SetIterationTime(QBBenchStats::percentiles(us).p50 / 1e6);
    }
    line("measure one emoji-heavy text, uncached p50 (us)").baseline =
        QBBenchStats::percentiles(heavy).p50;
    const Stats stats = QBBenchStats::percentiles(us);
    report(state, "p50_us", stats.p50);
    line("measure one text, uncached p50 (us)").baseline = stats.p50;
    line("measure one text, uncached p99 (us)").baseline = stats.p99;
}

void BM_Scroll_Quillbox(benchmark::State& state) {
    QBMessageRowsHarness harness;
    harness.resize(kChatWidth, kHeight);
    harness.show();
    repaintNow(&harness);
    harness.setMessages(QBMessageRowsHarness::mixedChat(kChatRows));
    QBBaseTableView* table = harness.table();
    // Every row measured before the timed scroll, as after reading through the chat once.
    std::vector<int> rows(kChatRows);
    for (int row = 0; row < kChatRows; ++row) {
        rows[static_cast<size_t>(row)] = row;
    }
    QElapsedTimer measuring;
    measuring.start();
    table->noteHeightOfRowsWithIndexesChanged(rows);
    const double measureAllMs = msSince(measuring);
    std::map<QBIMMessageModel*, QBIMMessageTableDataSource::LayoutModel> measured;
    for (const auto& message : harness.dataSource()->messages()) {
        measured[message.get()] = QBIMLayoutManager::sharedManager().cellViewLayoutModelForMessage(
            *message, harness.dataSource()->preferedWidthForMessage(*message));
    }
    repaintNow(&harness);
    settle();
    scrollSteps(state, table, kScrollSteps, kSmallStep, "scroll 10k chat", false, kScrollP99AimMs);
    // The rows on screen still show the models measured before the scroll.
    int remeasured = 0;
    const auto [first, last] = table->rowsInViewport();
    for (int row = first; row >= 0 && row <= last; ++row) {
        auto* cell = dynamic_cast<QBIMConversationBaseCellView*>(table->viewAtRow(row));
        const auto& message = harness.dataSource()->messages()[row];
        if (cell != nullptr && cell->layoutModel() &&
            cell->layoutModel() != measured[message.get()]) {
            ++remeasured;
        }
    }
    report(state, "measure_all", measureAllMs);
    state.counters["rows"] = table->numberOfRows();
    state.counters["row_views"] = table->rowViewCount();
    state.counters["remeasured_on_screen"] = remeasured;
    line("measure all 10,000 rows once").ours = measureAllMs;
}

// Binding and painting a screen of 20 mixed rows (texts, quotes, emoji, images, files, merged
// records, notices) whose models are measured: the whole screen is given other messages of the
// same kinds each step, so every cell binds anew (its text laid out again, its views placed).
void BM_BindScreen_Quillbox(benchmark::State& state) {
    QBMessageRowsHarness harness;
    // Tall enough for the whole screen of rows.
    harness.resize(kChatWidth, kScreenHeight);
    harness.show();
    repaintNow(&harness);
    QBBaseTableView* table = harness.table();
    const auto chat = QBMessageRowsHarness::mixedChat(kScreenRows * kScreens);
    std::vector<QBMessageRowsHarness::Messages> screens(kScreens);
    for (int i = 0; i < kScreens * kScreenRows; ++i) {
        screens[static_cast<size_t>(i / kScreenRows)].append(chat[i]);
    }
    // Measured once, as rows a chat has shown before.
    for (const auto& screen : screens) {
        harness.setMessages(screen);
        repaintNow(&harness);
    }
    settle();
    std::vector<double> ms;
    std::vector<double> bindMs;
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int i = 0; i < kBindSteps; ++i) {
            timer.start();
            harness.setMessages(screens[static_cast<size_t>(i % kScreens)]);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            bindMs.push_back(msSince(timer));
            harness.repaint();
            ms.push_back(msSince(timer));
            settle();
        }
        state.SetIterationTime(0.001);
    }
    const Stats binding = QBBenchStats::percentiles(bindMs);
    state.counters["bind_p50_ms"] = binding.p50;
    line("bind a screen of 20 rows (no paint), p50").ours = binding.p50;
    const Stats stats = QBBenchStats::percentiles(ms);
    state.counters["p50_ms"] = stats.p50;
    state.counters["p99_ms"] = stats.p99;
    state.counters["rows_shown"] =
        table->rowsInViewport().second - table->rowsInViewport().first + 1;
    line("bind + paint a screen of 20 rows, p50").ours = stats.p50;
    Line& p99 = line("bind + paint a screen of 20 rows, p99");
    p99.ours = stats.p99;
    p99.aim = kBindScreenAimMs;
}

struct HostileText {
    const char* label;
    QString text;
};

// What a hostile peer sends: a megabyte of words, of emoji, of emoji tokens and of short lines.
const std::vector<HostileText>& hostileTexts() {
    static const std::vector<HostileText> all = [] {
        const auto filled = [](const QString& piece) {
            return piece.repeated(kMegabyte / piece.size());
        };
        const QString token = QBIMUtility::quillBoxEmojiDict().keys().value(0);
        // Eighty different faces: each drawn once into the glyph cache, as a real mix would be.
        QString faces;
        for (char32_t face = 0x1F600; face < 0x1F650; ++face) {
            faces += QString::fromUcs4(&face, 1);
        }
        return std::vector<HostileText>{
            {"a 1 MiB text", filled(QStringLiteral("tomorrow's meeting "))},
            {"a 1 MiB text of emoji", filled(faces)},
            {"a 1 MiB text of emoji tokens", filled(token.isEmpty() ? QStringLiteral("x") : token)},
            {"a 1 MiB text of short lines", filled(QStringLiteral("ok\n"))},
        };
    }();
    return all;
}

void BM_HostileText_Quillbox(benchmark::State& state) {
    QBMessageRowsHarness harness;
    harness.resize(kChatWidth, kHeight);
    harness.show();
    repaintNow(&harness);
    auto& manager = QBIMLayoutManager::sharedManager();
    int id = 0;
    for (auto _ : state) {
        for (const HostileText& hostile : hostileTexts()) {
            std::vector<double> measureMs;
            std::vector<double> bindMs;
            for (int i = 0; i < kHostileRepeats; ++i) {
                auto message = QBMessageRowsHarness::textMessage(
                    hostile.text, QBMessageRowsHarness::kAliceAddress,
                    QStringLiteral("hostile-%1").arg(++id));
                QElapsedTimer timer;
                timer.start();
                auto model = manager.cellViewLayoutModelForMessage(*message, kBubbleWidth);
                measureMs.push_back(msSince(timer));
                benchmark::DoNotOptimize(model.get());
                // A chat opening on it: measured (cached now), bound and painted.
                timer.start();
                harness.setMessages({message});
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                harness.repaint();
                bindMs.push_back(msSince(timer));
                settle();
            }
            const std::string name = hostile.label;
            // The first of each pays for loading fonts and drawing glyphs once.
            const Stats measure = QBBenchStats::percentiles(measureMs);
            const Stats bind = QBBenchStats::percentiles(bindMs);
            line("measure " + name + ", first").ours = measureMs.front();
            Line& measureLine = line("measure " + name + ", p50");
            measureLine.ours = measure.p50;
            measureLine.aim = kHostileRowAimMs;
            line("bind + paint " + name + ", first").ours = bindMs.front();
            Line& bindLine = line("bind + paint " + name + ", p50");
            bindLine.ours = bind.p50;
            bindLine.aim = kHostileRowAimMs;
        }
        state.SetIterationTime(0.001);
    }
}

// The plain measure of the whole hostile text, once each (it is slow).
void BM_HostileText_BoundingRect(benchmark::State& state) {
    const QFont font = QBIMConversationTextCellViewLayoutModel::templateFont();
    const QFontMetrics metrics(font);
    const QRect box(0, 0, static_cast<int>(kBubbleWidth - 68), 1 << 30);
    for (auto _ : state) {
        for (const HostileText& hostile : hostileTexts()) {
            QElapsedTimer timer;
            timer.start();
            const QRect rect = metrics.boundingRect(box, Qt::TextWordWrap, hostile.text);
            benchmark::DoNotOptimize(rect);
            line("measure " + std::string(hostile.label) + ", first").baseline = msSince(timer);
        }
        state.SetIterationTime(0.001);
    }
}

// The baseline list: the same texts, each row painted with word wrap at a fixed height.
class TextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->drawText(option.rect.adjusted(58, 8, -10, -8), Qt::TextWordWrap,
                          index.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kChatWidth, 80};
    }
};

void BM_Scroll_QListView(benchmark::State& state) {
    QStringList rows;
    for (int i = 0; i < kChatRows; ++i) {
        rows.append(texts()[static_cast<size_t>(i) % texts().size()]);
    }
    auto* list = new QListView;
    list->setModel(new QStringListModel(rows, list));
    list->setItemDelegate(new TextDelegate(list));
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto window = makeWindow(list);
    window->resize(kChatWidth, kHeight);
    repaintNow(window.get());
    scrollSteps(state, list, kScrollSteps, kSmallStep, "scroll 10k chat", true);
}

}  // namespace

BENCHMARK(BM_Measure_Quillbox)->Unit(benchmark::kMicrosecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Measure_BoundingRect)->Unit(benchmark::kMicrosecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_HostileText_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_HostileText_BoundingRect)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_BindScreen_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Scroll_Quillbox)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Scroll_QListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    // The pictures' cache lives in a folder of the run's own.
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    QApplication app(argc, argv);
    QBMessageRowsHarness::installPictures(QBImageCache::shared());
    QBLog::setLevel(spdlog::level::warn);
    std::printf("platform %s; %d texts up to %d characters at %.0f points; a %d-row chat %dx%d\n",
                qPrintable(QGuiApplication::platformName()), kTexts, kMaxLength, kBubbleWidth,
                kChatRows, kChatWidth, kHeight);
    std::fflush(stdout);
    return runBenchmarks(argc, argv);
}
