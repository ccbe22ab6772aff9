#include "foundation/QBClock.h"

#include <mutex>

namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

QBClock::Source& installedSource() {
    static QBClock::Source source;
    return source;
}

}  // namespace

QDateTime QBClock::now() {
    Source source;
    {
        std::lock_guard lock(sourceMutex());
        source = installedSource();
    }
    // The source runs outside the lock so it may itself read or replace the clock.
    if (source) {
        return source().toLocalTime();
    }
    return QDateTime::currentDateTime();
}

double QBClock::nowSeconds() {
    return static_cast<double>(now().toMSecsSinceEpoch()) / 1000.0;
}

void QBClock::setSourceForTesting(Source source) {
    std::lock_guard lock(sourceMutex());
    installedSource() = std::move(source);
}

void QBClock::resetSource() {
    setSourceForTesting(nullptr);
}
