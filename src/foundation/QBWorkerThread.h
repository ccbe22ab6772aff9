#pragma once

#include <QString>

#include <functional>
#include <mutex>

class QObject;
class QThread;

// A named thread with an event loop of its own, for Qt objects that must live on one thread
// and need events (keyring jobs, network requests). It starts on first use and stops when the
// application object goes away (a post routine); after that post() refuses work.
//
// Instances are meant to be function-local statics, one per purpose.
class QBWorkerThread {
public:
    explicit QBWorkerThread(QString name);
    ~QBWorkerThread();
    QBWorkerThread(const QBWorkerThread&) = delete;
    QBWorkerThread& operator=(const QBWorkerThread&) = delete;

    // Runs the function on the thread's event loop; false when the thread cannot run (no
    // application object, or the application is gone).
    bool post(std::function<void()> function);
    bool isCurrentThread() const;
    // The object that lives on the thread, for use on it: objects made there as its children
    // are deleted when the thread stops. Null once stopped.
    QObject* context() const;
    // Stops the thread and waits for it; later posts are refused.
    void stop();

private:
    bool startLocked();

    const QString m_name;
    mutable std::mutex m_mutex;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
    bool m_stopped = false;
    bool m_stopRegistered = false;
};
