// Search benchmark: search as you type over a 100k-person directory (the stand-in's generator,
// merged as a sync merges it). A typist enters people's full pinyin names one key at a time,
// a key every 80 ms, into the search bar of a list pane; for every key the time from the key
// press to the result list painted for that text is taken, and a 1 ms timer on the main thread
// records its longest stall. The same keys are then typed against the baseline in the same run:
// the plain query run synchronously on the main thread, its rows then shown and painted.
// Between keys the main thread runs an event loop, as the application's, which wakes as soon as
// an answer is posted to it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "QBBenchDirectory.h"
#include "QBBenchStats.h"
#include "QBStallMeter.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactContext.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBEnterpriseManager.h"
#include "contacts/QBSearchContact.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBEnterpriseSyncResponse.h"
#include "storage/QBAccountDatabase.h"
#include "storage/QBSearchContactTable.h"
#include "ui/shell/QBBaseSearchViewController.h"
#include "ui/shell/QBSearchAndChatView.h"
#include "ui/shell/QBSearchField.h"

namespace {

constexpr int kEmployees = 100000;
constexpr int kBranches = 800;
constexpr int kWords = 30;
constexpr int kKeyIntervalMs = 80;
// From this many letters on, a full pinyin name narrows to a handful of people.
constexpr int kSelectiveLength = 6;
constexpr int kPaneWidth = 300;
constexpr int kPaneHeight = 640;
const QString kAccount = QStringLiteral("e000001@corp.example.com");

// Paints what is dirty now, as the event loop would.
void flushPaint(QWidget* window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

// Runs the main thread's event loop for ms milliseconds, or until done() holds. Not QTest::qWait:
// that sleeps up to 10 ms between passes over the events, and an answer posted meanwhile would
// wait out the sleep, which the application's event loop does not.
void runEventLoop(int ms, const std::function<bool()>& done = {}) {
    if (done && done()) {
        return;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done && done()) {
            loop.quit();
        }
    });
    deadline.start(ms);
    if (done) {
        poll.start();
    }
    loop.exec();
}

struct Run {
    std::vector<double> selective;  // keys at kSelectiveLength letters and later
    std::vector<double> every;      // every key whose answer was shown
    double longestStall = 0;
    int keys = 0;
};

// Types the words into the pane's field, a key every kKeyIntervalMs, and times each key until
// the answer for its text has been painted.
Run type(QBBaseSearchViewController& pane, const QStringList& words) {
    QWidget* window = pane.view()->window();
    QBSearchField* field = pane.searchAndChatView()->searchField();
    Run run;
    QElapsedTimer clock;
    clock.start();
    struct Pending {
        double pressedAt;
        int length;
    };
    QHash<QString, Pending> pending;
    const auto connection = QObject::connect(
        &pane, &QBBaseSearchViewController::searchResultShown, [&](const QString& text, int) {
            const auto it = pending.find(text);
            if (it == pending.end()) {
                return;
            }
            flushPaint(window);
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6 - it->pressedAt;
            run.every.push_back(ms);
            if (it->length >= kSelectiveLength) {
                run.selective.push_back(ms);
            }
            pending.erase(it);
        });
    QBStallMeter stalls;
    stalls.start();
    for (const QString& word : words) {
        pane.searchAndChatView()->clearSearchText();
        pending.clear();
        for (int i = 0; i < word.size(); ++i) {
            const QString text = word.left(i + 1);
            pending.insert(text, {static_cast<double>(clock.nsecsElapsed()) / 1e6,
                                  static_cast<int>(text.size())});
            QTest::keyClick(field, word.at(i).toLatin1());
            ++run.keys;
            runEventLoop(kKeyIntervalMs);
        }
        // The last key's answer, however long the query behind it.
        runEventLoop(10000, [&] { return !pending.contains(word); });
    }
    run.longestStall = stalls.stop();
    QObject::disconnect(connection);
    return run;
}

void print(const char* label, const Run& run) {
    const auto selective = QBBenchStats::percentiles(run.selective);
    const auto every = QBBenchStats::percentiles(run.every);
    std::printf(
        "%-44s %8.2f %8.2f %8.2f ms   every shown key %8.2f %8.2f ms   longest "
        "main-thread stall %7.1f ms   (%zu/%zu answers shown of %d keys)\n",
        label, selective.p50, selective.p99, selective.max, every.p50, every.p99, run.longestStall,
        every.count, run.every.size(), run.keys);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::warn);
    QTemporaryDir scratch;
    auto reply = QBBenchDirectory::decode(QBBenchDirectory::generateReply(
        scratch.path(), QStringLiteral("directory.zlib"), kEmployees, kBranches));
    if (!reply.ok()) {
        std::fprintf(stderr, "decode failed: %s\n", qPrintable(reply.error.text()));
        return 1;
    }
    // Words: the full pinyin of people picked at random (the same people every run).
    QStringList words;
    {
        const auto& people = reply.response->emplyoeeInfo().models();
        QRandomGenerator random(42);
        for (int attempt = 0; words.size() < kWords && attempt < 100 * kWords; ++attempt) {
            const auto& person = people.at(static_cast<qsizetype>(random.bounded(people.size())));
            const QString word =
                QBString::qb_pinyin(person->displayName()).toLower().remove(QLatin1Char(' '));
            if (word.size() >= kSelectiveLength + 2) {
                words.append(word);
            }
        }
    }

    auto account = std::make_shared<QBAccount>();
    account->setEmail(kAccount);
    QBAccountDatabase database(kAccount, QDir(scratch.path()).filePath(QStringLiteral("account")));
    QBContactCacheManager caches;
    QBContactContext context;
    context.database = database.dbQueue();
    context.caches = &caches;
    {
        auto merged = std::make_shared<QBBenchDirectory::Awaited>();
        bool ok = false;
        const auto enterprise = QBEnterpriseManager::create(account, context);
        enterprise->mergeSyncResponse(
            std::move(reply.response),
            [merged, &ok](QBEnterpriseManager::Response) {
                ok = true;
                merged->finish();
            },
            [merged](const QBError& error) {
                std::fprintf(stderr, "merge failed: %s\n", qPrintable(error.description()));
                merged->finish();
            });
        if (!merged->wait("merge") || !ok) {
            return 1;
        }
        QThreadPool::globalInstance()->waitForDone();
    }
    // The cache starts cold, as after a start; the merge filled it.
    caches.setCaches({});

    QBSearchEnvironment environment;
    environment.account = account;
    auto table = std::make_shared<QBSearchContactTable>(context.database);
    environment.search = std::make_shared<QBSearchContact>(account, table);
    environment.contactManager = [account, context] { return QBContactManager(account, context); };
    environment.groupManager = [] { return std::shared_ptr<QBIMGroupManager>(); };
    environment.conversationManager = [] { return std::shared_ptr<QBIMConversationManager>(); };

    std::printf("%d people, %d words typed, a key every %d ms, pane %dx%d (%s)\n", kEmployees,
                kWords, kKeyIntervalMs, kPaneWidth, kPaneHeight,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-44s %8s %8s %8s\n", "key press to result painted, selective prefix", "p50",
                "p99", "max");
    std::fflush(stdout);

    QBBaseSearchViewController pane(environment);
    pane.view()->resize(kPaneWidth, kPaneHeight);
    pane.view()->show();
    if (!QTest::qWaitForWindowExposed(pane.view())) {
        return 1;
    }
    // A first search loads fonts and the index's pages; not part of either run.
    type(pane, {words.first()});

    const Run async = type(pane, words);
    print("Quillbox (query on the pool)", async);

    // Baseline: the same pane, the plain query run on the main thread on every key.
    caches.setCaches({});
    QBBaseSearchViewController* panePtr = &pane;
    pane.searchAndChatView()->setTextDidChangeBlock([panePtr, table](const QString& text) {
        if (text.trimmed().isEmpty()) {
            panePtr->hiddenSearchContentVC();
            return;
        }
        panePtr->setupSearchContentVCItems(table->searchWithText(text));
        Q_EMIT panePtr->searchResultShown(text, 0);
    });
    const Run sync = type(pane, words);
    print("baseline (plain query on the main thread)", sync);
    return 0;
}
