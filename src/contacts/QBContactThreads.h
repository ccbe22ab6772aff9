#pragma once

#include <functional>

// How the contact classes hand work to the global pool and results back to the main thread.
// The hand-over goes through objects of our own and is declared to ThreadSanitizer: the
// distribution's Qt is not instrumented, so a closure passed through Qt's own queues looks to
// it like a data race, and real races would drown among those.
namespace QBContactThreads {

// Runs work on the global thread pool.
void startOnPool(std::function<void()> work);

// Runs work on a pool thread that is free right now, else at once on the calling thread.
// Never queued: a queued task could wait behind work that waits for the caller.
void runOnFreePoolThreadOrHere(std::function<void()> work);

// Runs work on the main thread's event loop, after everything this thread queued there
// before. Nothing runs without an application object.
void runOnMain(std::function<void()> work);

// Declares to ThreadSanitizer that what this thread wrote so far is seen by the next thread
// that calls acquireHandOver with the same object. For waits it cannot look into (a condition
// variable waits inside the uninstrumented standard library); nothing in other builds.
void releaseHandOver(const void* object);
void acquireHandOver(const void* object);

}  // namespace QBContactThreads
