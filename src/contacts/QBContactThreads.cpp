#include "contacts/QBContactThreads.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

// Everything written to a hand-over object before release() is visible to the thread that
// calls acquire() on it.
void release([[maybe_unused]] void* handOver) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(handOver);
#endif
}

void acquire([[maybe_unused]] void* handOver) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(handOver);
#endif
}

class PoolTask final : public QRunnable {
public:
    explicit PoolTask(std::function<void()> work) : m_work(std::move(work)) { release(this); }

    void run() override {
        acquire(this);
        std::function<void()> work = std::move(m_work);
        work();
    }

    std::function<void()> take() { return std::move(m_work); }

private:
    std::function<void()> m_work;
};

class MainTask final : public QEvent {
public:
    static QEvent::Type eventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    explicit MainTask(std::function<void()> work) : QEvent(eventType()), m_work(std::move(work)) {
        release(this);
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
        acquire(event);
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

namespace QBContactThreads {

void startOnPool(std::function<void()> work) {
    if (work) {
        QThreadPool::globalInstance()->start(new PoolTask(std::move(work)));
    }
}

void runOnFreePoolThreadOrHere(std::function<void()> work) {
    if (!work) {
        return;
    }
    auto* task = new PoolTask(std::move(work));
    if (QThreadPool::globalInstance()->tryStart(task)) {
        return;
    }
    work = task->take();
    delete task;
    work();
}

void releaseHandOver(const void* object) {
    release(const_cast<void*>(object));
}

void acquireHandOver(const void* object) {
    acquire(const_cast<void*>(object));
}

void runOnMain(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work) {
        return;
    }
    QCoreApplication::postEvent(mainReceiver(app), new MainTask(std::move(work)));
}

}  // namespace QBContactThreads
