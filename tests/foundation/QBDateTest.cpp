/*
 * Checks how a server-time sync changes the offset that QBDate::now() adds to the local clock, and
 * how QBClock swaps its time source. A sync test starts a request whose callbacks it controls,
 * moves a hand-driven clock by the wanted round trip, then finishes the request and looks at the
 * offset. Source and offset outlive a single test, so each test holds an Environment, directly or
 * through its fixture, and it exists before any ManualClock so that it cleans up last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/QBClock.h"
#include "foundation/QBDate.h"
#include "foundation/QBDateTestSupport.h"
#include "foundation/QBMainThread.h"

using QBDateTesting::at;
using QBDateTesting::CaseName;
using QBDateTesting::Environment;

namespace {

using QBDateTesting::PrintTo;

// A local clock the test moves by hand, in milliseconds since 1970.
class ManualClock {
public:
    explicit ManualClock(qint64 startMSecs) : m_msecs(startMSecs) {
        // The source reads through this, so the object must stay in place until the destructor
        // removes the source. The atomic member also makes the class non-copyable, which rules out
        // a copy whose destructor would reset the clock early.
        QBClock::setSourceForTesting(
            [this] { return QDateTime::fromMSecsSinceEpoch(m_msecs.load()); });
    }
    ~ManualClock() { QBClock::resetSource(); }

    void advance(qint64 msecs) { m_msecs += msecs; }
    double seconds() const { return static_cast<double>(m_msecs.load()) / 1000.0; }

private:
    std::atomic<qint64> m_msecs;
};

// Stands in for the app server's time endpoint: keeps the callbacks so the test decides when
// and how the request ends.
struct PendingServerTime {
    QBDate::ServerTimeReply reply;
    QBDate::ServerTimeFailure fail;
    int requests = 0;

    QBDate::ServerTimeFetcher fetcher() {
        // Nothing is answered here; the request stays open until the test calls reply or fail. A
        // second request through the same object overwrites the first one's callbacks.
        return [this](QBDate::ServerTimeReply r, QBDate::ServerTimeFailure f) {
            ++requests;
            reply = std::move(r);
            fail = std::move(f);
        };
    }
};

// Counts what a sync reports. Both callbacks write through this, so the object must outlive the
// request they are handed to.
struct SyncOutcome {
    int successes = 0;
    std::vector<QBError> failures;

    std::function<void()> success() {
        return [this] { ++successes; };
    }
    std::function<void(const QBError&)> failure() {
        return [this](const QBError& error) { failures.push_back(error); };
    }
};

constexpr qint64 kStartMSecs = 1'715'754'600'000;  // 2024-05-15 14:30 in Shanghai
// Differs from zero and from each serverAhead below, so an offset that was kept can be told from
// one that was cleared or replaced.
constexpr double kPriorOffset = 7.0;
// Doubles near 1.7e9 seconds lie about 2.4e-7 apart, so sums of clock readings can't be compared
// exactly.
constexpr double kTolerance = 1e-6;

// Runs one synchronisation that replies at once with the server kPriorOffset seconds ahead.
void establishPriorOffset(ManualClock& clock) {
    PendingServerTime server;
    QBDate::syncTimeSuccess(server.fetcher(), nullptr, nullptr);
    // Calling an empty std::function throws, so stop here if the fetcher was never run.
    ASSERT_TRUE(server.reply);
    // The clock has not moved since the request began, so the round trip is zero and the offset is
    // the plain difference, 7.
    server.reply(clock.seconds() + kPriorOffset);
    ASSERT_NEAR(QBDate::serverClockOffset(), kPriorOffset, kTolerance);
}

struct SyncCase {
    const char* name;
    qint64 roundTripMSecs;
    double serverAhead;  // how far the server clock runs ahead of ours, in seconds
    bool accepted;
};

const SyncCase kSyncCases[] = {
    {"InstantReply", 0, 120.5, true},         {"OneSecondBehind", 1000, -30.0, true},
    {"ExactlyTwoSeconds", 2000, 45.25, true}, {"JustOverTwoSeconds", 2001, 45.25, false},
    {"TenSeconds", 10'000, 45.25, false},
};

using QBDateSyncTest = QBDateTesting::CaseTest<SyncCase>;

// The limit is inclusive: 2000 ms is accepted and 2001 ms is refused. A refused reply must report
// an error and leave the earlier offset in force.
TEST_P(QBDateSyncTest, SetsOffsetOnlyForQuickReplies) {
    const SyncCase& c = GetParam();
    ManualClock clock(kStartMSecs);
    establishPriorOffset(clock);

    PendingServerTime server;
    SyncOutcome outcome;
    QBDate::syncTimeSuccess(server.fetcher(), outcome.success(), outcome.failure());
    ASSERT_EQ(server.requests, 1);
    const double t0 = clock.seconds();
    clock.advance(c.roundTripMSecs);
    // The server reads its clock halfway through the round trip.
    const double serverSeconds =
        t0 + static_cast<double>(c.roundTripMSecs) / 2000.0 + c.serverAhead;
    // The offset is measured against the middle of the round trip. For OneSecondBehind the server
    // says t0 + 0.5 - 30, and the expected offset is -30, not the -30.5 that comparing with the
    // arrival time would give.
    server.reply(serverSeconds);

    if (c.accepted) {
        EXPECT_EQ(outcome.successes, 1);
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_NEAR(QBDate::serverClockOffset(), c.serverAhead, kTolerance);
        EXPECT_NEAR(QBDate::now(), clock.seconds() + c.serverAhead, kTolerance);
    } else {
        EXPECT_EQ(outcome.successes, 0);
        // An assertion rather than an expectation, because front() on an empty vector is
        // undefined.
        ASSERT_EQ(outcome.failures.size(), 1u);
        const QBError& error = outcome.failures.front();
        EXPECT_EQ(error.domain(), QStringLiteral("com.quillbox.error.mail-api"));
        EXPECT_EQ(error.code(), 0);
        EXPECT_EQ(error.text(), QStringLiteral("Api response more than 2 seconds"));
        EXPECT_EQ(error.userInfo().value(QStringLiteral("msg")).toString(),
                  QStringLiteral("Api response more than 2 seconds"));
        EXPECT_NEAR(QBDate::serverClockOffset(), kPriorOffset, kTolerance);
        EXPECT_NEAR(QBDate::now(), clock.seconds() + kPriorOffset, kTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QBDateSyncTest, ::testing::ValuesIn(kSyncCases), CaseName());

TEST(QBDateSyncFailureTest, TransportErrorPassesThroughAndKeepsOffset) {
    Environment env;
    ManualClock clock(kStartMSecs);
    establishPriorOffset(clock);

    PendingServerTime server;
    SyncOutcome outcome;
    QBDate::syncTimeSuccess(server.fetcher(), outcome.success(), outcome.failure());
    const QBError transport(QStringLiteral("network"), 99, QStringLiteral("Host unreachable"),
                            QVariantMap{{QStringLiteral("url"), QStringLiteral("/time")}});
    clock.advance(100);
    server.fail(transport);

    EXPECT_EQ(outcome.successes, 0);
    ASSERT_EQ(outcome.failures.size(), 1u);
    // The whole error must arrive unchanged, including its code and the url entry, not wrapped in
    // the mail-api error used for slow replies.
    EXPECT_EQ(outcome.failures.front(), transport);
    EXPECT_NEAR(QBDate::serverClockOffset(), kPriorOffset, kTolerance);
}

TEST(QBDateSyncFailureTest, EmptyCallbacksAreSkipped) {
    Environment env;
    ManualClock clock(kStartMSecs);
    const struct {
        qint64 roundTripMSecs;
        bool transportFails;
        double expectedOffset;
    } cases[] = {{500, false, 3.0}, {2500, false, 3.0}, {100, true, 3.0}};
    // Set once, outside the loop, because the cases share one offset and depend on their order:
    // the first replaces 7 with 3, and the slow reply and the transport error then expect to find
    // 3.
    establishPriorOffset(clock);
    for (const auto& c : cases) {
        PendingServerTime server;
        QBDate::syncTimeSuccess(server.fetcher(), nullptr, nullptr);
        const double t0 = clock.seconds();
        clock.advance(c.roundTripMSecs);
        if (c.transportFails) {
            server.fail(QBError(QStringLiteral("network"), 1, QStringLiteral("down")));
        } else {
            server.reply(t0 + static_cast<double>(c.roundTripMSecs) / 2000.0 + 3.0);
        }
        EXPECT_NEAR(QBDate::serverClockOffset(), c.expectedOffset, kTolerance);
    }
}

TEST(QBDateSyncAsyncTest, ReplyArrivingOnALaterTurnOfTheLoop) {
    Environment env;
    ManualClock clock(kStartMSecs);
    SyncOutcome outcome;
    QBDate::syncTimeSuccess(
        [&clock](QBDate::ServerTimeReply reply, QBDate::ServerTimeFailure) {
            const double serverNow = clock.seconds() + 60.0;
            // The reply is captured by value because the fetcher's parameter is gone by the time
            // the queued task runs. The clock can be captured by reference since the test is still
            // waiting below.
            QBMainThread::runOnMain([&clock, reply, serverNow] {
                clock.advance(400);
                // The clock moves 0.4 s during the request, so its middle is 0.2 s after the start
                // and the offset comes out as 60.
                reply(serverNow + 0.2);
            });
        },
        outcome.success(), outcome.failure());
    // Still zero here, which shows that the reply was queued and not run inside the call.
    EXPECT_EQ(outcome.successes, 0);
    ASSERT_TRUE(QBTest::waitUntil([&] { return outcome.successes == 1; }));
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_NEAR(QBDate::serverClockOffset(), 60.0, kTolerance);
}

TEST(QBDateNowTest, IsTheClockUntilASyncSucceeds) {
    Environment env;
    ManualClock clock(kStartMSecs);
    // Relies on the reset in Environment, as an earlier test in the same process may have left an
    // offset behind.
    EXPECT_EQ(QBDate::serverClockOffset(), 0.0);
    EXPECT_DOUBLE_EQ(QBDate::now(), clock.seconds());
    clock.advance(1234);
    EXPECT_DOUBLE_EQ(QBDate::now(), clock.seconds());
}

// ---- The clock ----

TEST(QBDateClockTest, InstalledSourceReplacesTheSystemClock) {
    Environment env;
    const QDateTime pinned = at("2001-02-03 04:05:06");
    QBClock::setSourceForTesting([pinned] { return pinned; });
    EXPECT_EQ(QBClock::now(), pinned);

    QBClock::resetSource();
    // The system clock can't be predicted, so the reading is bracketed between two others.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = QBClock::now();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);

    // Installed again first, so that passing nullptr is what has to bring the system clock back.
    QBClock::setSourceForTesting([pinned] { return pinned; });
    QBClock::setSourceForTesting(nullptr);
    EXPECT_NE(QBClock::now(), pinned);
}

TEST(QBDateClockTest, SourcesInOtherZonesAreReadAsLocalTime) {
    Environment env;
    const QDateTime utc(QDate(2024, 5, 14), QTime(20, 0), Qt::UTC);
    QBClock::setSourceForTesting([utc] { return utc; });
    const QDateTime now = QBClock::now();
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
    // QDateTime compares instants whatever their zones, so this alone would not show the
    // conversion; the time spec, date and time checks do.
    EXPECT_EQ(now, utc);
    EXPECT_EQ(now.date(), QDate(2024, 5, 15));
    EXPECT_EQ(now.time(), QTime(4, 0));
}

TEST(QBDateClockTest, ReadsWhileAnotherThreadSwapsSources) {
    Environment env;
    const QDateTime first = at("2020-01-01 00:00");
    const QDateTime second = at("2030-01-01 00:00");
    // A source must be in place before the readers start, or they would see the system time and
    // count it as unexpected.
    QBClock::setSourceForTesting([first] { return first; });
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QDateTime now = QBClock::now();
                // A reading is either of the two pinned dates. Anything else would mean that a
                // swap exposed a half-changed source or a moment without one.
                if (now != first && now != second) {
                    ++unexpected;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        const QDateTime pinned = i % 2 == 0 ? first : second;
        QBClock::setSourceForTesting([pinned] { return pinned; });
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
