/*
 * Checks how objects are told of events without being kept alive for it. A base manager calls
 * those of its observers that implement an interface, the reachability manager turns raw platform
 * reports into such calls, and a weak proxy forwards calls until its target is gone.
 * CountingObserver keeps each status in the order received, so the tests can compare whole
 * sequences of calls.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/QBBaseManager.h"
#include "foundation/QBReachabilityManager.h"
#include "foundation/QBWeakProxy.h"

namespace {

// The manager's list holds QObject pointers, so an observer has to be a QObject as well as
// implement the callback interface.
class CountingObserver : public QObject, public QBReachabilityObserver {
public:
    void reachabilityNetworkStatusChangedWithStatus(int status) override {
        statuses.push_back(status);
    }
    std::vector<int> statuses;
};

// report() sets off notifyObservers, whose template argument names the interface an observer must
// have to be called.
class TestManager : public QBBaseManager {
public:
    void report(int status) {
        notifyObservers<QBReachabilityObserver>(
            [status](QBReachabilityObserver* o) { o->reachabilityNetworkStatusChangedWithStatus(status); });
    }
};

TEST(QBBaseManagerTest, AddingTwiceKeepsOneEntry) {
    TestManager manager;
    CountingObserver observer;
    manager.addObserver(&observer);
    manager.addObserver(&observer);
    EXPECT_EQ(manager.observers().size(), 1);
    manager.report(1);
    EXPECT_EQ(observer.statuses, std::vector<int>{1});
}

TEST(QBBaseManagerTest, DestroyedObserverDropsOut) {
    TestManager manager;
    auto observer = std::make_unique<CountingObserver>();
    CountingObserver survivor;
    manager.addObserver(observer.get());
    manager.addObserver(&survivor);
    // No removeObserver call is made: the list has to notice the destruction by itself.
    observer.reset();
    EXPECT_EQ(manager.observers().size(), 1);
    manager.report(0);  // must not touch the destroyed one
    EXPECT_EQ(survivor.statuses, std::vector<int>{0});
}

TEST(QBBaseManagerTest, ObserversWithoutTheCallbackAreSkipped) {
    TestManager manager;
    QObject plain;
    CountingObserver observer;
    // Any QObject may join the list. One without the interface is passed over when report() runs,
    // and the others are still called.
    manager.addObserver(&plain);
    manager.addObserver(&observer);
    manager.report(1);
    EXPECT_EQ(observer.statuses.size(), 1u);
    manager.removeObserver(&observer);
    manager.report(1);
    EXPECT_EQ(observer.statuses.size(), 1u);
    // Replaces the list instead of adding to it: plain was still in there and is gone afterwards.
    manager.setObservers({&observer});
    EXPECT_EQ(manager.observers(), QList<QObject*>{&observer});
}

// rawReports are fed in order, and expectedCalls is what the observer hears. Raw 1 and 2 both
// reach it as 1, but changes are judged on the raw value, so 1 then 2 still gives a call. For 1,
// 0, 2, 0 the first is stored and the rest give 0, 1, 0.
struct ReachabilityCase {
    std::vector<int> rawReports;
    std::vector<int> expectedCalls;
    int finalStatus;
};

TEST(QBReachabilityManagerTest, ReportsOnlyChangesAfterTheFirstReport) {
    const ReachabilityCase cases[] = {
        {{}, {}, 0},               // nothing known yet counts as not reachable
        {{2}, {}, 1},              // the first report is only stored
        {{2, 0}, {0}, 0},          // Wi-Fi lost
        {{1, 2}, {1}, 1},          // wide-area to Wi-Fi reports reachable again
        {{0, 0, 1, 1}, {1}, 1},    // repeats are not changes
        {{1, 0, 2, 0}, {0, 1, 0}, 0},
    };
    for (const ReachabilityCase& c : cases) {
        // Each case needs a new manager, because the first report is handled apart and an earlier
        // case would have used it up.
        QBReachabilityManager manager(false);
        CountingObserver observer;
        manager.addObserver(&observer);
        EXPECT_EQ(manager.currentReachabilityStatus(), QBReachabilityManager::kUnknown);
        for (int raw : c.rawReports) {
            manager.handlePlatformStatus(raw);
        }
        EXPECT_EQ(observer.statuses, c.expectedCalls);
        EXPECT_EQ(manager.reachabilityStatus(), c.finalStatus);
    }
}

TEST(QBReachabilityManagerTest, SharedWatcherHasAStatusOnceStarted) {
    // With or without a platform backend, the first status is known after start.
    EXPECT_NE(QBReachabilityManager::sharedManager().currentReachabilityStatus(),
              QBReachabilityManager::kUnknown);
}

// ping() returns the new count, at least 1, so a forwarded result differs from the default of 0.
struct Listener {
    int calls = 0;
    int ping() { return ++calls; }
};

TEST(QBWeakProxyTest, ForwardsWhileTheTargetLivesAndYieldsDefaultsAfter) {
    auto listener = std::make_shared<Listener>();
    auto proxy = QBWeakProxy<Listener>::proxyWithTarget(listener);
    EXPECT_EQ(proxy->invoke([](Listener& l) { return l.ping(); }), 1);
    proxy->invoke([](Listener& l) { l.ping(); });
    EXPECT_EQ(listener->calls, 2);
    // Two separate proxies are equal when they share a live target.
    QBWeakProxy<Listener> same(listener);
    EXPECT_TRUE(proxy->isEqual(same));
    listener.reset();  // the proxy did not keep it alive
    EXPECT_EQ(proxy->target(), nullptr);
    // The callable is not run once the target is gone, and invoke gives the default value of its
    // return type, 0 for int.
    EXPECT_EQ(proxy->invoke([](Listener& l) { return l.ping(); }), 0);
    // Neither proxy has a target now, and that does not make them equal.
    EXPECT_FALSE(proxy->isEqual(same));
}

}  // namespace
