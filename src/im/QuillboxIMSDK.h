#pragma once

#include "im/QBIMSDKConfig.h"

#include <QList>

#include <functional>
#include <memory>

class QBAccount;
class QBIMAccountData;
class QBIMAccountDataPool;
class QBIMClient;
class QBIMService;
class QBIMTopicManager;
class QBNotificationCenter;

// The entry to the IM engine: configured with the broker credentials, it takes accounts in and
// out, starts, reconnects and stops the connection, and hands out each account's IM data.
//
// The process has one (shared(), over the shared client, pool and topic manager); a second
// engine in the same process (tests, benchmarks) is made over its own three.
//
// Threads: everything but dataForAccount belongs to the main thread; the receive handlers call
// dataForAccount on the message processor.
class QuillboxIMSDK {
public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using ReadyHandler = std::function<void()>;

    static QuillboxIMSDK& shared();

    // All three (and the center) must outlive the facade. Creates the IM service, which listens
    // to the client; center: where received payloads are announced (null: the shared center).
    QuillboxIMSDK(QBIMClient& client, QBIMAccountDataPool& pool, QBIMTopicManager& topicManager,
                  QBNotificationCenter* center = nullptr);
    ~QuillboxIMSDK();

    QuillboxIMSDK(const QuillboxIMSDK&) = delete;
    QuillboxIMSDK& operator=(const QuillboxIMSDK&) = delete;

    // Keeps the configuration and gives its credentials to the client for the next connect.
    void configure(const QBIMSDKConfig& config);
    const QBIMSDKConfig& config() const { return m_config; }

    // Records the accounts and subscribes their topics; then tells the ready handlers when the
    // engine runs.
    void addAccounts(const QList<AccountPtr>& accounts);
    // Forgets the accounts (their data stays) and unsubscribes what no remaining account needs.
    void removeAccounts(const QList<AccountPtr>& accounts);
    // The accounts added and not removed since.
    QList<AccountPtr> accounts() const;

    void run();
    void reconnect();
    void stop();

    // The account's IM data: also for an account removed since its data was built; null for one
    // never added.
    std::shared_ptr<QBIMAccountData> dataForAccount(const AccountPtr& account) const;

    // Called on the main thread whenever the engine runs with at least one account: after run
    // or reconnect when it has accounts, and after addAccounts while it runs. Publishing is
    // possible from then on (queued until the connection is up).
    void addReadyHandler(ReadyHandler handler);

    QBIMClient& client() const { return m_client; }
    QBIMService& service() const { return *m_service; }
    QBIMAccountDataPool& accountDataPool() const { return m_pool; }
    QBIMTopicManager& topicManager() const { return m_topicManager; }

private:
    QBIMClient& m_client;
    QBIMAccountDataPool& m_pool;
    QBIMTopicManager& m_topicManager;
    std::shared_ptr<QBIMService> m_service;
    QBIMSDKConfig m_config;
    void notifyReadyIfRunning();

    QList<ReadyHandler> m_readyHandlers;
};
