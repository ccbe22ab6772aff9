/*
 * Runs posted functions one after another on a thread that starts with the first successful post.
 * Functions reach it as queued calls on a context object living in that thread. stop is final: it
 * ends the thread and makes later posts return false. It runs from the destructor or, for workers
 * that have started, when the application object goes away.
 */
#include "foundation/QBWorkerThread.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QThread>

namespace {

// Every worker that has started, stopped together when the application object goes away.
// Never destroyed: workers are statics whose destructors may run after any other static's.
std::mutex& registryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

QList<QBWorkerThread*>& registry() {
    static auto* workers = new QList<QBWorkerThread*>;
    return *workers;
}

void stopAllAtExit() {
    QList<QBWorkerThread*> workers;
    {
        std::lock_guard lock(registryMutex());
        // Works on a copy so the registry lock is free during stop: startLocked takes the worker's
        // mutex first and this one second, and the opposite order could deadlock.
        workers = registry();
    }
    for (QBWorkerThread* worker : workers) {
        worker->stop();
    }
}

}  // namespace

QBWorkerThread::QBWorkerThread(QString name) : m_name(std::move(name)) {}

QBWorkerThread::~QBWorkerThread() {
    stop();
    std::lock_guard lock(registryMutex());
    registry().removeAll(this);
}

bool QBWorkerThread::post(std::function<void()> function) {
    std::lock_guard lock(m_mutex);
    if (!startLocked()) {
        return false;
    }
    // Still under the lock, so stop cannot take the context away between the start check and the
    // posting.
    return QMetaObject::invokeMethod(m_context, std::move(function), Qt::QueuedConnection);
}

bool QBWorkerThread::isCurrentThread() const {
    std::lock_guard lock(m_mutex);
    return m_thread && QThread::currentThread() == m_thread;
}

QObject* QBWorkerThread::context() const {
    std::lock_guard lock(m_mutex);
    return m_context;
}

bool QBWorkerThread::startLocked() {
    if (m_thread) {
        return true;
    }
    // Without an application object the post fails, but a later one can still start the thread;
    // after stop none can.
    if (m_stopped || !QCoreApplication::instance()) {
        return false;
    }
    m_thread = new QThread;
    m_thread->setObjectName(m_name);
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
    if (!m_stopRegistered) {
        m_stopRegistered = true;
        std::lock_guard registryLock(registryMutex());
        static const bool routineAdded = [] {
            qAddPostRoutine(&stopAllAtExit);
            return true;
        }();
        (void)routineAdded;
        registry().append(this);
    }
    return true;
}

void QBWorkerThread::stop() {
    QThread* thread = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        thread = m_thread;
        m_thread = nullptr;
        m_context = nullptr;
    }
    // Waits outside the lock, since a function still running on the worker may call post or
    // isCurrentThread, which need it.
    if (thread) {
        thread->quit();
        thread->wait();
        delete thread;
    }
}
