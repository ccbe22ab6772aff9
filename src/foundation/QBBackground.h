#pragma once

#include <functional>

class QThreadPool;

// Work for the global thread pool, handed over through an object of our own whose hand-over
// is declared to ThreadSanitizer (see QBMainThread::releaseHandOver): the distribution's Qt is
// not instrumented, so a closure passed through Qt's own queue would look like a data race.
namespace QBBackground {

// Runs work on the global thread pool.
void startOnPool(std::function<void()> work);
// Runs work on a pool of the caller's own (work that blocks on the network, for example).
void startOnPool(QThreadPool& pool, std::function<void()> work);
// The same; while the pool is busy, work of a higher priority starts before waiting work of a
// lower one.
void startOnPool(QThreadPool& pool, int priority, std::function<void()> work);

// Runs work on a pool thread that is free right now, else at once on the calling thread.
// Never queued: a queued task could wait behind work that waits for the caller.
void runOnFreePoolThreadOrHere(std::function<void()> work);

}  // namespace QBBackground
