/*
 * Binds a callback and its result into one closure and posts it through QBMainThread::runOnMain.
 * Empty callbacks are dropped before anything is posted.
 */
#pragma once

#include <functional>
#include <utility>

#include "foundation/QBError.h"
#include "foundation/QBMainThread.h"

// Hands results of asynchronous work to callbacks on the main thread, always asynchronously.
// An empty callback does nothing.
class QBCallbackUtils {
public:
    // Response is deduced from the callback alone, as decay_t blocks deduction from the second
    // argument. It also makes the closure own a plain value when Response is a const reference, so
    // nothing dangles before the callback runs.
    template <typename Response>
    static void reportSuccessOnMainThread(std::function<void(Response)> success,
                                          std::decay_t<Response> response) {
        if (!success) {
            return;
        }
        QBMainThread::runOnMain([success = std::move(success), response = std::move(response)] {
            success(response);
        });
    }

    static void reportSuccessOnMainThread(std::function<void()> success) {
        if (success) {
            QBMainThread::runOnMain(std::move(success));
        }
    }

    static void reportErrorOnMainThread(std::function<void(const QBError&)> failure,
                                        QBError error) {
        if (!failure) {
            return;
        }
        QBMainThread::runOnMain(
            [failure = std::move(failure), error = std::move(error)] { failure(error); });
    }
};
