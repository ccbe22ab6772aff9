/*
 * Keeps one process-wide offset between the local and the server clock. now() adds it to QBClock's
 * time, and syncTimeSuccess replaces it when a reply arrives in time; a slow or failed request
 * leaves the old offset.
 */
#include "foundation/QBDate.h"

#include <QVariantMap>

#include <atomic>
#include <utility>

#include "foundation/QBClock.h"

namespace {

// Relaxed access is enough: the offset is a single value, and no other data is published through
// it.
std::atomic<double> g_serverClockOffset{0.0};

}  // namespace

double QBDate::now() {
    return QBClock::nowSeconds() + serverClockOffset();
}

double QBDate::serverClockOffset() {
    return g_serverClockOffset.load(std::memory_order_relaxed);
}

void QBDate::syncTimeSuccess(const ServerTimeFetcher& fetchServerTime,
                             std::function<void()> success,
                             std::function<void(const QBError&)> failure) {
    Q_ASSERT(fetchServerTime);
    if (!fetchServerTime) {
        return;
    }
    // Both times come from the uncorrected clock, so an earlier offset does not enter the new one.
    const double t0 = QBClock::nowSeconds();
    auto onReply = [t0, success, failure](double serverSeconds) {
        const double t1 = QBClock::nowSeconds();
        // Sent at 100 and answered at 101 with 200, the offset becomes 200 + 0.5 - 101 = 99.5.
        const double roundTrip = t1 - t0;
        if (roundTrip > kMaxRoundTripSeconds) {
            if (failure) {
                failure(QBError(kErrorDomain, 0, kSlowReplyText,
                                QVariantMap{{kMessageKey, kSlowReplyText}}));
            }
            return;
        }
        // The server read its clock, on average, halfway through the round trip.
        g_serverClockOffset.store(serverSeconds + roundTrip / 2.0 - t1, std::memory_order_relaxed);
        if (success) {
            success();
        }
    };
    // Moved only now, after onReply has copied it for the slow-reply case.
    auto onFailure = [failure = std::move(failure)](const QBError& error) {
        if (failure) {
            failure(error);
        }
    };
    fetchServerTime(std::move(onReply), std::move(onFailure));
}

void QBDate::resetForTesting() {
    g_serverClockOffset.store(0.0, std::memory_order_relaxed);
}
