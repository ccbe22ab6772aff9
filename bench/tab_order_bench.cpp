// A Tab press in the main window: the chat tab's split with the conversation list page of 1,000
// conversations beside the chat pane (1,000x700, offscreen), which was opened on 20 chats of 50
// stored texts each in turn and so keeps 20 chat views, the last one shown full of messages.
// From the input, Tab after Tab round the window (each timed from the key event sent to the
// focus having moved, the event loop run untimed between them), measured three ways in one
// run:
//   - as the window has it now: its stops ordered when its panes change, not on a press;
//   - each press after ordering the whole tree of the panes again (ordering on every press);
//   - baseline: a plain Qt press on the same tree, nothing of ours watching the events.
// Also the cost of one ordering, which a change of the panes (a chat swapped in) pays once.
//
// Usage: quillbox_bench_tab_order
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "QBBenchChatTab.h"
#include "QBBenchChatWorld.h"
#include "QBBenchStats.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBLog.h"
#include "model/im/QBIMConversationModel.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/chat/QBIMConversationInputViewController.h"
#include "ui/chat/QBInputTextView.h"
#include "ui/kit/QBTabOrder.h"
#include "ui/kit/QBTabOrderKeeper.h"

namespace {

using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

constexpr int kConversations = 1000;
constexpr int kOpened = 20;
constexpr int kMessagesEach = 50;
constexpr int kPresses = 400;
constexpr int kOrderings = 50;
constexpr double kFrameMs = 1000.0 / 60.0;

double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Tab after Tab from the input, round the window again and again, each preceded by `before`
// (timed with it).
std::vector<double> presses(QWidget* from, const std::function<void()>& before) {
    from->setFocus(Qt::TabFocusReason);
    QBBenchChatTab::settle();
    std::vector<double> times;
    times.reserve(kPresses);
    for (int i = 0; i < kPresses; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QElapsedTimer timer;
        timer.start();
        if (before) {
            before();
        }
        QTest::keyClick(focus, Qt::Key_Tab);
        times.push_back(msSince(timer));
        if (QApplication::focusWidget() == focus) {
            std::fprintf(stderr, "press %d moved no focus\n", i);
        }
        QBBenchChatTab::settle();
    }
    return times;
}

void printRow(const char* what, const std::vector<double>& times) {
    const QBBenchStats::Percentiles p = QBBenchStats::percentiles(times);
    std::printf("  %-62s p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, p.p50, p.p99, p.max);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // No app server answers: every chat's newest-sync fails, each with a warning.
    QBLog::setLevel(spdlog::level::err);
    QBContactsSetup::installAvatarProvider();

    auto world = std::make_unique<QBBenchChatWorld>(kConversations);
    const QList<ConversationPtr> opened =
        QBBenchChatTab::storeChats(*world, kOpened, kMessagesEach);
    if (opened.size() != kOpened) {
        return 1;
    }
    auto tab = std::make_unique<QBBenchChatTab>(*world, true);
    QWidget* window = tab->window();
    QBIMConversationContainerViewController* pane = tab->pane();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        std::fprintf(stderr, "the window did not become active\n");
        return 1;
    }
    tab->open(opened, nullptr);
    QBTabOrderKeeper* keeper = QBTabOrderKeeper::of(window);
    QBIMConversationInputViewController* input = pane->inputViewController();
    if (keeper == nullptr || input == nullptr) {
        std::fprintf(stderr, "no keeper or no input\n");
        return 1;
    }
    QWidget* from = input->intputTextView();
    const qsizetype widgets = window->findChildren<QWidget*>().size();
    const qsizetype stops = QBTabOrder::stopsInReadingOrder(window).size();
    const qsizetype rows = pane->currentChatViewController()->dataArray().size();

    const int orderingsBefore = keeper->orderings();
    const std::vector<double> now = presses(from, nullptr);
    const int orderingsDuring = keeper->orderings() - orderingsBefore;
    const std::vector<double> everyPress =
        presses(from, [window] { QBTabOrder::followReadingOrder(window); });
    std::vector<double> orderings;
    for (int i = 0; i < kOrderings; ++i) {
        QElapsedTimer timer;
        timer.start();
        QBTabOrder::followReadingOrder(window);
        orderings.push_back(msSince(timer));
        QBBenchChatTab::settle();
    }
    // Nothing of ours watches the presses any more; the chain stays as it was ordered.
    delete keeper;
    const std::vector<double> plain = presses(from, nullptr);

    std::printf(
        "Tab press in the main window: %d conversations listed, %lld chat views kept (%d texts "
        "each, %lld rows in the one shown), %dx%d on %s; %lld widgets, %lld Tab stops shown; "
        "%d presses each (Tab round the window from the input)\n",
        kConversations, static_cast<long long>(pane->keptChatViewControllers().size()),
        kMessagesEach, static_cast<long long>(rows), QBBenchChatTab::kWidth,
        QBBenchChatTab::kHeight, qPrintable(QGuiApplication::platformName()),
        static_cast<long long>(widgets), static_cast<long long>(stops), kPresses);
    printRow("baseline: a plain Qt press on the same tree", plain);
    printRow("a press now (ordered when the panes change)", now);
    printRow("a press ordering the whole tree first (on every press)", everyPress);
    printRow("one ordering of the whole tree (once per change of the panes)", orderings);
    const QBBenchStats::Percentiles p = QBBenchStats::percentiles(now);
    std::printf(
        "  orderings made during the %d presses now: %d; a press's p99 is %.1f%% of a "
        "60 Hz frame (%.1f ms): %s\n",
        kPresses, orderingsDuring, 100.0 * p.p99 / kFrameMs, kFrameMs,
        p.p99 < kFrameMs / 4 ? "well under a frame" : "NOT well under a frame");
    std::fflush(stdout);

    tab.reset();
    world.reset();
    return 0;
}
