#pragma once

#include <QString>

#include <functional>

#include "foundation/QBError.h"

// The corrected clock: the local clock plus the measured offset to the app server's clock.
// New messages are stamped with now(), so peers with skewed clocks still sort them together.
class QBDate {
public:
    static inline const QString kErrorDomain = QBError::kMailApiDomain;
    static inline const QString kMessageKey = QStringLiteral("msg");
    static inline const QString kSlowReplyText = QStringLiteral("Api response more than 2 seconds");
    // A reply slower than this says too little about when the server read its clock.
    static constexpr double kMaxRoundTripSeconds = 2.0;

    using ServerTimeReply = std::function<void(double serverSeconds)>;
    using ServerTimeFailure = std::function<void(const QBError&)>;
    // Asks the app server for its time (seconds since 1970) and answers through exactly one of
    // the two callbacks.
    using ServerTimeFetcher = std::function<void(ServerTimeReply reply, ServerTimeFailure fail)>;

    // Seconds since 1970: the local clock plus the server-clock offset.
    static double now();
    static double serverClockOffset();

    // Measures the server clock and, when the reply came back within kMaxRoundTripSeconds, sets
    // the offset. Transport errors reach failure unchanged. Both callbacks may be empty; they
    // run where the fetcher delivers its reply.
    static void syncTimeSuccess(const ServerTimeFetcher& fetchServerTime,
                                std::function<void()> success,
                                std::function<void(const QBError&)> failure);

    // Puts the offset back to its launch value of 0.
    static void resetForTesting();
};
