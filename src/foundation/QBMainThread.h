#pragma once

#include <functional>

// The thread that runs the Qt event loop of the application object. Results of asynchronous
// work, app notifications and observer callbacks are delivered there.
namespace QBMainThread {

bool isMainThread();

// Schedules fn on the main thread's event loop. Always asynchronous, also when called on the
// main thread; calls made from one thread run in the order they were made.
void runOnMain(std::function<void()> fn);
// Runs fn at once when called on the main thread, else schedules it there like runOnMain.
void runOnMainNowOrLater(std::function<void()> fn);

// Declares to ThreadSanitizer that what this thread wrote so far is seen by the next thread
// that calls acquireHandOver with the same object. For hand-overs it cannot look into (Qt's
// queues and the standard library's condition variables are not instrumented here); nothing
// in other builds.
void releaseHandOver(const void* object);
void acquireHandOver(const void* object);

// Debug builds abort when a main-thread-only operation runs elsewhere.
void assertMainThread(const char* where);

}  // namespace QBMainThread
