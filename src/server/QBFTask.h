#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/QBError.h"

// The result type of a task that carries no value.
struct QBFNone {};

template <typename T>
class QBFTaskCompletionSource;

// A task of the object-storage layer: it completes exactly once, with a result or with an error.
// Continuations run on the thread that completes it, or at once on the caller's thread when it
// has already completed. Copies share one state.
template <typename T>
class QBFTask {
public:
    using Continuation = std::function<void(const QBFTask<T>&)>;

    // A task that completes only through its source.
    QBFTask() : m_state(std::make_shared<State>()) {}

    static QBFTask withResult(T value) {
        QBFTask task;
        task.m_state->result = std::move(value);
        task.m_state->completed = true;
        return task;
    }
    static QBFTask withError(QBError error) {
        QBFTask task;
        task.m_state->error = std::move(error);
        task.m_state->completed = true;
        return task;
    }

    bool isCompleted() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->completed;
    }
    bool isFaulted() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->completed && !m_state->result.has_value();
    }
    // The result of a task that completed without an error, else a default value.
    T result() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->result.value_or(T{});
    }
    QBError error() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->error;
    }

    void continueWith(Continuation continuation) const {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->completed) {
                m_state->continuations.push_back(std::move(continuation));
                return;
            }
        }
        continuation(*this);
    }

    // Blocks until the task completes or the time-out passes. Never call it on the thread that
    // would complete the task.
    bool waitFor(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(m_state->mutex);
        return m_state->condition.wait_for(lock, timeout, [this] { return m_state->completed; });
    }
    void wait() const {
        std::unique_lock lock(m_state->mutex);
        m_state->condition.wait(lock, [this] { return m_state->completed; });
    }

private:
    friend class QBFTaskCompletionSource<T>;

    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        bool completed = false;
        std::optional<T> result;
        QBError error;
        std::vector<Continuation> continuations;
    };

    bool complete(std::optional<T> result, QBError error) {
        std::vector<Continuation> continuations;
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->completed) {
                return false;
            }
            m_state->completed = true;
            m_state->result = std::move(result);
            m_state->error = std::move(error);
            continuations.swap(m_state->continuations);
        }
        m_state->condition.notify_all();
        for (auto& continuation : continuations) {
            continuation(*this);
        }
        return true;
    }

    std::shared_ptr<State> m_state;
};

// The one party that completes a task. The first completion wins; later ones return false.
template <typename T>
class QBFTaskCompletionSource {
public:
    QBFTask<T> task() const { return m_task; }
    bool trySetResult(T value) const { return m_task.complete(std::move(value), QBError()); }
    bool trySetError(QBError error) const {
        return m_task.complete(std::nullopt, std::move(error));
    }
    // Completes with the outcome of another, completed task.
    bool trySetOutcomeOf(const QBFTask<T>& other) const {
        return other.isFaulted() ? trySetError(other.error()) : trySetResult(other.result());
    }

private:
    mutable QBFTask<T> m_task;
};
