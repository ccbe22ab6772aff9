// The tests' own wait: it must see conditions changed by other threads, and it must not burn a
// core while it waits (tests run side by side on two-core machines).
#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "support/QBTestSupport.h"

namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

TEST(QBTestWait, IdleWaitSleepsAndSeesAnotherThreadsChange) {
    std::atomic<bool> done = false;
    constexpr auto kDelay = 400ms;
    std::thread setter([&] {
        std::this_thread::sleep_for(kDelay);
        done = true;  // no event is posted: the wait must notice by itself
    });
    const auto wallStart = std::chrono::steady_clock::now();
    const auto cpuStart = threadCpuTime();
    const bool seen = QBTest::waitUntil([&] { return done.load(); }, 10s);
    const auto cpu = threadCpuTime() - cpuStart;
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    setter.join();

    ASSERT_TRUE(seen);
    EXPECT_GE(wall, kDelay);
    // A spinning wait uses the whole interval; a sleeping one a few per cent at most.
    EXPECT_LT(cpu, wall / 4) << "cpu "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()
                             << " ms of "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()
                             << " ms";
}

TEST(QBTestWait, EventsRunWhileWaitingAndTheDeadlineEndsTheWait) {
    bool fired = false;
    QTimer::singleShot(50ms, [&] { fired = true; });
    EXPECT_TRUE(QBTest::waitUntil([&] { return fired; }, 10s));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(QBTest::waitUntil([] { return false; }, 100ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 5s);
}
