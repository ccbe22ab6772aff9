/*
 * Checks that termination signals caught by a handler are passed on later, as a Qt signal from the
 * event loop. The tests raise real signals in their own process and wait with waitUntil, which
 * lets events run, until the spy has recorded them. Signal handlers belong to the whole process,
 * so a watcher must be gone before the next test installs its own.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

#include "foundation/QBTerminationSignals.h"
#include "support/QBTestSupport.h"

using namespace std::chrono_literals;

namespace {

// A signal handler may write to this type; an ordinary int gives no such promise.
volatile sig_atomic_t g_earlierHandlerCalls = 0;
void earlierHandler(int) {
    g_earlierHandlerCalls = g_earlierHandlerCalls + 1;
}

// The handler in place for a signal now.
void (*currentHandler(int signalNumber))(int) {
    // With a null new action, sigaction changes nothing and just reports the action in place.
    struct sigaction action {};
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

TEST(QBTerminationSignalsTest, EachSignalArrivesLaterThroughTheEventLoop) {
    QBTerminationSignals watcher;
    QString error;
    ASSERT_TRUE(watcher.install(&error)) << error.toStdString();
    QSignalSpy spy(&watcher, &QBTerminationSignals::received);
    for (const int signalNumber : QBTerminationSignals::kSignals) {
        SCOPED_TRACE(signalNumber);
        spy.clear();
        ASSERT_EQ(::raise(signalNumber), 0);
        // The handler only noted it; nothing ran inside it.
        EXPECT_EQ(spy.size(), 0);
        ASSERT_TRUE(QBTest::waitUntil([&] { return spy.size() == 1; }, 5s));
        EXPECT_EQ(spy.first().first().toInt(), signalNumber);
    }
}

TEST(QBTerminationSignalsTest, SignalsRaisedTogetherAreAllDelivered) {
    QBTerminationSignals watcher;
    ASSERT_TRUE(watcher.install());
    QSignalSpy spy(&watcher, &QBTerminationSignals::received);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(QBTest::waitUntil([&] { return spy.size() == 2; }, 5s));
    // Delivery keeps the order in which the signals were raised.
    EXPECT_EQ(spy.at(0).first().toInt(), SIGHUP);
    EXPECT_EQ(spy.at(1).first().toInt(), SIGTERM);
}

TEST(QBTerminationSignalsTest, EndingTheWatchRestoresTheEarlierHandlersAndLeavesFatalOnesAlone) {
    struct sigaction earlier {};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    // Keeps what the process had before the test, to be put back at the end.
    struct sigaction saved[QBTerminationSignals::kSignals.size()];
    for (size_t i = 0; i < QBTerminationSignals::kSignals.size(); ++i) {
        ASSERT_EQ(::sigaction(QBTerminationSignals::kSignals[i], &earlier, &saved[i]), 0);
    }
    // Compared with its own earlier value, because a sanitizer may have set a handler here before
    // the test began.
    const auto segvBefore = currentHandler(SIGSEGV);
    {
        QBTerminationSignals watcher;
        ASSERT_TRUE(watcher.install());
        for (const int signalNumber : QBTerminationSignals::kSignals) {
            EXPECT_NE(currentHandler(signalNumber), earlierHandler);
        }
        EXPECT_EQ(currentHandler(SIGSEGV), segvBefore);
    }
    for (const int signalNumber : QBTerminationSignals::kSignals) {
        EXPECT_EQ(currentHandler(signalNumber), earlierHandler);
    }
    g_earlierHandlerCalls = 0;
    ASSERT_EQ(::raise(SIGTERM), 0);
    // raise() returns after the handler has run in this thread, so the count can be read at once
    // without waiting.
    EXPECT_EQ(g_earlierHandlerCalls, 1);
    for (size_t i = 0; i < QBTerminationSignals::kSignals.size(); ++i) {
        ::sigaction(QBTerminationSignals::kSignals[i], &saved[i], nullptr);
    }
}

// The refusal must be complete: the second watcher reports an error, stays uninstalled and does
// not disturb the first.
TEST(QBTerminationSignalsTest, OnlyOneWatchAtATime) {
    QBTerminationSignals first;
    ASSERT_TRUE(first.install());
    EXPECT_TRUE(first.install());  // again: nothing changes
    QBTerminationSignals second;
    QString error;
    EXPECT_FALSE(second.install(&error));
    EXPECT_FALSE(second.isInstalled());
    EXPECT_FALSE(error.isEmpty());
    // The failed one left the first one's handlers in place.
    QSignalSpy spy(&first, &QBTerminationSignals::received);
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(QBTest::waitUntil([&] { return spy.size() == 1; }, 5s));
}

}  // namespace
