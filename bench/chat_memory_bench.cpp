// Chat tab memory: one account with 1,000 conversations stored (QBBenchChatWorld: no server),
// 20 of them with 50 stored text messages each (Chinese and Latin, sent and received, 10 to 300
// characters). The resident set size (VmRSS) is read before any window, after the conversation
// list page is shown beside the chat pane in the main window's split (1,000x700, offscreen),
// and after the pane was opened on each of the 20 conversations in turn (each until painted),
// so that it keeps 20 chat views. The baseline, in the same run: a child process of this program
// that makes a bare QApplication, shows one empty QWidget of the same size and reads its own VmRSS.
//
// Usage: quillbox_bench_chat_memory [--bare]
#include <QApplication>
#include <QFile>
#include <QProcess>

#include <malloc.h>

#include <cstdio>
#include <memory>

#include "QBBenchChatTab.h"
#include "QBBenchChatWorld.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBLog.h"
#include "im/QBIMAccountData.h"
#include "model/im/QBIMConversationModel.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationContainerViewController.h"

namespace {

using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

constexpr int kConversations = 1000;
constexpr int kOpened = 20;
constexpr int kMessagesEach = 50;
constexpr int kWidth = QBBenchChatTab::kWidth;
constexpr int kHeight = QBBenchChatTab::kHeight;
constexpr double kTargetMiB = 150;
const QLatin1String kBareFlag("--bare");

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// The resident set and its parts: anonymous memory (heap, stacks, pixel buffers) and pages of
// mapped files (libraries, fonts) and shared memory.
struct Rss {
    qint64 total = -1;
    qint64 anon = -1;
    qint64 files = -1;
};

Rss readRss() {
    return {statusKiB("VmRSS"), statusKiB("RssAnon"), statusKiB("RssFile") + statusKiB("RssShmem")};
}

double mib(qint64 kib) {
    return static_cast<double>(kib) / 1024.0;
}

// The baseline's own run: an empty window shown and painted.
int runBare() {
    QWidget window;
    window.resize(kWidth, kHeight);
    window.show();
    QBBenchChatTab::repaintNow(&window);
    QBBenchChatTab::settle();
    const Rss rss = readRss();
    std::printf("%lld %lld %lld\n", static_cast<long long>(rss.total),
                static_cast<long long>(rss.anon), static_cast<long long>(rss.files));
    return 0;
}

// The baseline run as a child process; -1s when it failed.
Rss bareRss() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {kBareFlag});
    if (!child.waitForFinished(30000) || child.exitCode() != 0) {
        return {};
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3) {
        return {};
    }
    return {fields[0].toLongLong(), fields[1].toLongLong(), fields[2].toLongLong()};
}

void printRow(const char* what, const Rss& rss) {
    std::printf("  %-58s %7.1f MiB  (%5.1f anonymous, %5.1f files)\n", what, mib(rss.total),
                mib(rss.anon), mib(rss.files));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (app.arguments().contains(kBareFlag)) {
        return runBare();
    }
    // No app server answers: every chat's newest-sync fails, each with a warning.
    QBLog::setLevel(spdlog::level::err);
    QBContactsSetup::installAvatarProvider();
    const Rss bare = bareRss();
    const Rss atStart = readRss();

    auto world = std::make_unique<QBBenchChatWorld>(kConversations);
    const QList<ConversationPtr> opened =
        QBBenchChatTab::storeChats(*world, kOpened, kMessagesEach);
    if (opened.size() != kOpened) {
        return 1;
    }
    const Rss before = readRss();

    auto tab = std::make_unique<QBBenchChatTab>(*world, true);
    QWidget* window = tab->window();
    QBIMConversationContainerViewController* pane = tab->pane();
    const Rss afterList = readRss();
    const qsizetype listWidgets = window->findChildren<QWidget*>().size();

    std::vector<Rss> afterChats;
    tab->open(opened, [&] { afterChats.push_back(readRss()); });
    const Rss afterAll = afterChats.back();
    const qsizetype kept = pane->keptChatViewControllers().size();
    const qsizetype allWidgets = window->findChildren<QWidget*>().size();
    qsizetype rows = 0;
    for (const QBIMChatViewController* chat : pane->keptChatViewControllers()) {
        rows += chat->dataArray().size();
    }

    std::printf(
        "Chat tab memory: %d conversations (%d groups), list page and chat pane %dx%d on %s; "
        "%d chats of %d stored texts opened, %lld chat views kept holding %lld rows\n",
        kConversations, world->groups, kWidth, kHeight, qPrintable(QGuiApplication::platformName()),
        kOpened, kMessagesEach, static_cast<long long>(kept), static_cast<long long>(rows));
    printRow("baseline: bare QApplication, one empty QWidget shown", bare);
    printRow("QApplication made, nothing else", atStart);
    printRow("before the window (account and conversations loaded)", before);
    printRow("after the conversation list page is shown", afterList);
    for (const int n : {1, 5, 10}) {
        char what[64];
        std::snprintf(what, sizeof what, "after %d chat view%s", n, n == 1 ? "" : "s");
        printRow(what, afterChats[static_cast<size_t>(n - 1)]);
    }
    printRow("after 20 chat views are open", afterAll);
    std::printf("  %-58s %7.1f MiB\n", "peak (VmHWM)", mib(statusKiB("VmHWM")));
    // What of it is freed memory the allocator keeps (the setup's and the first paints').
    malloc_trim(0);
    printRow("after 20 chat views, the allocator's free pages returned", readRss());
    std::printf(
        "  the list page: +%.1f MiB; 20 chat views: +%.1f MiB (%.2f MiB each); "
        "target %.0f MiB: %s\n",
        mib(afterList.total - before.total), mib(afterAll.total - afterList.total),
        mib(afterAll.total - afterList.total) / kOpened, kTargetMiB,
        mib(afterAll.total) < kTargetMiB ? "met" : "MISSED");
    std::printf("  widgets in the window: %lld with the list page, %lld with 20 chat views\n",
                static_cast<long long>(listWidgets), static_cast<long long>(allWidgets));
    std::fflush(stdout);

    tab.reset();
    world.reset();
    return 0;
}
