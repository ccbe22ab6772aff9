/*
 * Fronts the IM engine: it passes accounts to the pool and the topic manager, drives the service,
 * and calls the registered handlers when the service runs with at least one account. Accounts may
 * come before or after the start, so adding accounts, running and reconnecting each check for that
 * state. Handlers can therefore be called many times and have to cope with repeats.
 */
#include "im/QuillboxIMSDK.h"

#include "model/accounts/QBAccount.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMClient.h"
#include "im/QBIMService.h"
#include "im/QBIMTopicManager.h"

QuillboxIMSDK& QuillboxIMSDK::shared() {
    static QuillboxIMSDK* const instance = new QuillboxIMSDK(
        QBIMClient::shared(), QBIMAccountDataPool::shared(), QBIMTopicManager::shared());
    return *instance;
}

QuillboxIMSDK::QuillboxIMSDK(QBIMClient& client, QBIMAccountDataPool& pool,
                             QBIMTopicManager& topicManager, QBNotificationCenter* center)
    : m_client(client),
      m_pool(pool),
      m_topicManager(topicManager),
      m_service(QBIMService::create(client, topicManager, pool, center)) {}

QuillboxIMSDK::~QuillboxIMSDK() = default;

void QuillboxIMSDK::configure(const QBIMSDKConfig& config) {
    m_config = config;
    m_client.configureWithClientId(config.clientId, config.userName, config.password);
}

// Null accounts and those without an address are left out. The handlers are called last, so they
// find the new accounts already in the pool.
void QuillboxIMSDK::addAccounts(const QList<AccountPtr>& accounts) {
    QList<AccountPtr> added;
    for (const AccountPtr& account : accounts) {
        if (account && !account->email().isEmpty()) {
            added.append(account);
        }
    }
    m_pool.addAccounts(added);
    m_topicManager.addAccounts(added);
    if (!added.isEmpty()) {
        notifyReadyIfRunning();
    }
}

void QuillboxIMSDK::notifyReadyIfRunning() {
    if (!m_service->isRunning() || m_pool.getAllAccounts().isEmpty()) {
        return;
    }
    // Copied: a handler may add another.
    const QList<ReadyHandler> handlers = m_readyHandlers;
    for (const ReadyHandler& handler : handlers) {
        handler();
    }
}

void QuillboxIMSDK::removeAccounts(const QList<AccountPtr>& accounts) {
    m_pool.removeAccounts(accounts);
    m_topicManager.removeAccounts(accounts);
}

QList<QuillboxIMSDK::AccountPtr> QuillboxIMSDK::accounts() const {
    return m_pool.getAllAccounts();
}

void QuillboxIMSDK::run() {
    m_service->run();
    notifyReadyIfRunning();
}

void QuillboxIMSDK::reconnect() {
    m_service->reconnect();
    notifyReadyIfRunning();
}

void QuillboxIMSDK::stop() {
    m_service->stop();
}

std::shared_ptr<QBIMAccountData> QuillboxIMSDK::dataForAccount(const AccountPtr& account) const {
    return m_pool.dataForAccount(account);
}

// A handler added while the engine is already running is not called at once, but at the next run,
// reconnect or added account. Empty handlers are dropped, so the notifying loop needs no check.
void QuillboxIMSDK::addReadyHandler(ReadyHandler handler) {
    if (handler) {
        m_readyHandlers.append(std::move(handler));
    }
}
