#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/QBBackground.h"
#include "foundation/QBMainThread.h"

// Work whose result the caller collects later: it runs on a pool thread that is free now
// (else at once on the caller's), so that a batch writer can go on with the next batch
// meanwhile. The caller owns the job; the worker touches it for the last time when it hands
// the result over, and the destructor waits for that.
template <typename Result>
class QBContactJob {
public:
    static std::unique_ptr<QBContactJob> start(std::function<Result()> work) {
        std::unique_ptr<QBContactJob> job(new QBContactJob);
        QBBackground::runOnFreePoolThreadOrHere(
            [job = job.get(), work = std::move(work)]() mutable {
                Result result = work();
                // Let go of what the work captured before the hand-over, so that nothing the
                // owner goes on to use is released on this thread afterwards.
                work = nullptr;
                std::lock_guard lock(job->m_mutex);
                QBMainThread::acquireHandOver(job);
                job->m_result = std::move(result);
                QBMainThread::releaseHandOver(job);
                job->m_finished.notify_all();
            });
        return job;
    }

    ~QBContactJob() { wait(); }
    QBContactJob(const QBContactJob&) = delete;
    QBContactJob& operator=(const QBContactJob&) = delete;

    // Waits for the result; once only.
    Result take() {
        wait();
        std::lock_guard lock(m_mutex);
        return std::move(*m_result);
    }

private:
    QBContactJob() = default;

    void wait() {
        std::unique_lock lock(m_mutex);
        while (!m_result) {
            QBMainThread::releaseHandOver(this);
            m_finished.wait(lock);
        }
        QBMainThread::acquireHandOver(this);
    }

    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::optional<Result> m_result;
};
