/*
 * Turns closures into pool tasks: constructing a task releases the hand-over, and running it
 * acquires it on the pool thread. Both shorter startOnPool overloads end in the one with a
 * priority, which ignores empty work.
 */
#include "foundation/QBBackground.h"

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

namespace QBBackground {

void startOnPool(std::function<void()> work) {
    startOnPool(*QThreadPool::globalInstance(), std::move(work));
}

void startOnPool(QThreadPool& pool, std::function<void()> work) {
    startOnPool(pool, 0, std::move(work));
}

void startOnPool(QThreadPool& pool, int priority, std::function<void()> work) {
    if (work) {
        // The pool takes ownership and deletes the task after run, since QRunnable's autoDelete is
        // on by default.
        pool.start(new PoolTask(std::move(work)), priority);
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
    // A failed tryStart leaves the task with the caller, so its closure is taken back before the
    // delete.
    work = task->take();
    delete task;
    work();
}

}  // namespace QBBackground
