#include "foundation/QBMainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

// A closure for the main thread, carried by an event of our own so that its hand-over can be
// declared to ThreadSanitizer (the distribution's Qt is not instrumented).
class MainTask final : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    explicit MainTask(std::function<void()> work) : QEvent(eventType()), m_work(std::move(work)) {
        QBMainThread::releaseHandOver(this);
    }

    void run() {
        std::function<void()> work = std::move(m_work);
        work();
    }

private:
    std::function<void()> m_work;
};

class MainReceiver final : public QObject {
public:
    bool event(QEvent* event) override {
        // Before anything of the event is read; harmless for events that are not ours.
        QBMainThread::acquireHandOver(event);
        if (event->type() == MainTask::eventType()) {
            static_cast<MainTask*>(event)->run();
            return true;
        }
        return QObject::event(event);
    }
};

// Made on whichever thread asks first, then handed to the main thread for good.
MainReceiver* mainReceiver(QCoreApplication* app) {
    static MainReceiver* const receiver = [app] {
        auto* made = new MainReceiver;
        made->moveToThread(app->thread());
        return made;
    }();
    return receiver;
}

}  // namespace

namespace QBMainThread {

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) {
        return;
    }
    QCoreApplication::postEvent(mainReceiver(app), new MainTask(std::move(fn)));
}

void runOnMainNowOrLater(std::function<void()> fn) {
    if (isMainThread()) {
        if (fn) {
            fn();
        }
        return;
    }
    runOnMain(std::move(fn));
}

void releaseHandOver([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(object));
#endif
}

void acquireHandOver([[maybe_unused]] const void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(object));
#endif
}

void assertMainThread([[maybe_unused]] const char* where) {
#ifndef NDEBUG
    if (QCoreApplication::instance() && !isMainThread()) {
        std::fprintf(stderr, "%s must run on the main thread\n", where);
        std::abort();
    }
#endif
}

}  // namespace QBMainThread
