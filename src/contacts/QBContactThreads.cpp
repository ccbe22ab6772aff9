#include "contacts/QBContactThreads.h"

#include <QRunnable>
#include <QThreadPool>

#include "foundation/QBMainThread.h"

namespace {

class PoolTask final : public QRunnable {
public:
    explicit PoolTask(std::function<void()> work) : m_work(std::move(work)) {
        QBMainThread::releaseHandOver(this);
    }

    void run() override {
        QBMainThread::acquireHandOver(this);
        std::function<void()> work = std::move(m_work);
        work();
    }

    std::function<void()> take() { return std::move(m_work); }

private:
    std::function<void()> m_work;
};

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

void releaseHandOver(const void* object) { QBMainThread::releaseHandOver(object); }

void acquireHandOver(const void* object) { QBMainThread::acquireHandOver(object); }

void runOnMain(std::function<void()> work) { QBMainThread::runOnMain(std::move(work)); }

}  // namespace QBContactThreads
