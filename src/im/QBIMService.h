#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "im/QBIMClientDelegate.h"
#include "im/QBIMProcessor.h"

class QBIMAccountDataPool;
class QBIMClient;
class QBIMTopicManager;
class QBNotificationCenter;

// Listens to the MQTT client and moves every received payload off the main thread onto one
// serial processing queue (kProcessQueueLabel), where the processor parses and handles it in
// arrival order. The main thread only appends to the queue. The queue takes whatever has
// gathered since its last run (at most kMaxRunLength payloads) and handles it as one run: one
// transaction per account database, notifications after the commit.
//
// On every connection the topic manager syncs the groups and re-subscribes their topics, and
// each account finishes the group changes a client that ended left without their follow-up.
//
// The client holds its listeners weakly, so the service registers itself in create(); it
// works only with the client, topic manager and pool it is given, so several engines can live
// in one process.
class QBIMService : public QBIMClientDelegate, public std::enable_shared_from_this<QBIMService> {
public:
    static inline const QString kProcessQueueLabel = QStringLiteral("com.quillbox.msg.processor");
    // Payloads handled in one run at most: bounds how long a notification waits for its commit.
    static constexpr qsizetype kMaxRunLength = 500;

    // A service registered as the client's listener. All must outlive it; center null: the
    // shared notification center.
    static std::shared_ptr<QBIMService> create(QBIMClient& client, QBIMTopicManager& topicManager,
                                               QBIMAccountDataPool& pool,
                                               QBNotificationCenter* center = nullptr);

    // Not yet a listener: use create().
    QBIMService(QBIMClient& client, QBIMTopicManager& topicManager, QBIMAccountDataPool& pool,
                QBNotificationCenter* center = nullptr);
    // Stops the client, leaves its listeners, and finishes what is queued.
    ~QBIMService() override;
    QBIMService(const QBIMService&) = delete;
    QBIMService& operator=(const QBIMService&) = delete;

    // Main thread.
    void run();
    void stop();
    void reconnect();
    // True after run or reconnect, false after stop.
    bool isRunning() const { return m_running.load(); }

    // Queues a payload as if it had arrived on topic (any thread).
    void enqueue(const QByteArray& data, const QString& topic);
    // Waits until everything queued before the call has been handled and its notifications
    // posted (they reach observers through the main thread's event loop); false at the
    // deadline.
    bool waitUntilIdle(std::chrono::milliseconds deadline);

    // Belongs to the processing queue: touch it only while nothing is queued.
    QBIMProcessor& processor() { return m_processor; }
    QBIMClient& client() const { return m_client; }
    QBIMTopicManager& topicManager() const { return m_topicManager; }

    void imclientDidReceiveData(QBIMClient& client, const QByteArray& data, const QString& topic,
                                bool retain) override;
    void imclientConnectionStateChanged(QBIMClient& client, int state) override;

private:
    void runQueue();

    QBIMClient& m_client;
    QBIMTopicManager& m_topicManager;
    QBIMAccountDataPool& m_pool;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_registered{false};
    QBIMProcessor m_processor;

    // The processing queue: payloads waiting, and whether a run is under way.
    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::condition_variable m_queueIdle;
    QList<QBIMProcessor::Payload> m_waiting;
    quint64 m_queued = 0;
    quint64 m_handled = 0;
    bool m_stopQueue = false;
    std::thread m_queueThread;
};
