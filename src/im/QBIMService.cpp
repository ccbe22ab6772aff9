#include "im/QBIMService.h"

#include <pthread.h>

#include "im/QBIMAccountDataPool.h"
#include "im/QBIMClient.h"
#include "im/QBIMGroupCommandHandler.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMTopicManager.h"

namespace {
// Thread names are 15 characters at most.
constexpr const char* kQueueThreadName = "msg.processor";
}  // namespace

std::shared_ptr<QBIMService> QBIMService::create(QBIMClient& client, QBIMTopicManager& topicManager,
                                                 QBIMAccountDataPool& pool,
                                                 QBNotificationCenter* center) {
    auto service = std::make_shared<QBIMService>(client, topicManager, pool, center);
    client.addDelegate(service);
    service->m_registered = true;
    return service;
}

QBIMService::QBIMService(QBIMClient& client, QBIMTopicManager& topicManager,
                         QBIMAccountDataPool& pool, QBNotificationCenter* center)
    : m_client(client), m_topicManager(topicManager), m_pool(pool), m_processor(pool, center) {
    m_processor.insertHandler(QBIMProcessor::kGroupCommandPosition,
                              std::make_shared<QBIMGroupCommandHandler>(pool, topicManager));
    m_queueThread = std::thread([this] { runQueue(); });
}

QBIMService::~QBIMService() {
    if (m_running) {
        stop();
    }
    if (m_registered) {
        m_client.removeDelegate(this);
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_stopQueue = true;
    }
    m_queueWake.notify_all();
    if (m_queueThread.joinable()) {
        m_queueThread.join();
    }
}

void QBIMService::run() {
    m_running = true;
    m_client.connect();
}

void QBIMService::stop() {
    m_client.disconnect();
    m_running = false;
}

void QBIMService::reconnect() {
    m_running = true;
    m_client.reconnect();
}

void QBIMService::imclientDidReceiveData(QBIMClient&, const QByteArray& data, const QString& topic,
                                         bool) {
    enqueue(data, topic);
}

void QBIMService::imclientConnectionStateChanged(QBIMClient&, int state) {
    if (state != QBIMClient::Connected) {
        return;
    }
    m_topicManager.updateGroupTopics();
    for (const auto& account : m_pool.getAllAccounts()) {
        if (const auto data = m_pool.dataForAccount(account)) {
            QBIMGroupOperations::initWithAccount(account, *data, m_topicManager)
                ->finishRecordedChanges();
        }
    }
}

void QBIMService::enqueue(const QByteArray& data, const QString& topic) {
    bool wake = false;
    {
        std::lock_guard lock(m_queueMutex);
        wake = m_waiting.isEmpty();
        m_waiting.append({data, topic});
        ++m_queued;
    }
    // A queue that is not empty is being worked through already.
    if (wake) {
        m_queueWake.notify_one();
    }
}

bool QBIMService::waitUntilIdle(std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_queueMutex);
    const quint64 target = m_queued;
    return m_queueIdle.wait_for(lock, deadline, [&] { return m_handled >= target; });
}

void QBIMService::runQueue() {
    pthread_setname_np(pthread_self(), kQueueThreadName);
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_queueWake.wait(lock, [&] { return m_stopQueue || !m_waiting.isEmpty(); });
        if (m_waiting.isEmpty()) {
            return;
        }
        QList<QBIMProcessor::Payload> run;
        if (m_waiting.size() <= kMaxRunLength) {
            run.swap(m_waiting);
        } else {
            run = m_waiting.first(kMaxRunLength);
            m_waiting.remove(0, kMaxRunLength);
        }
        lock.unlock();
        m_processor.processPayloads(run);
        lock.lock();
        m_handled += static_cast<quint64>(run.size());
        m_queueIdle.notify_all();
    }
}
