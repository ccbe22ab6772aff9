/*
 * Builds one account's IM objects on demand and wires them to each other. A first request runs
 * down a chain, from sender to conversation manager, group manager, configuration and database
 * queue, with each caller's lock still held. The locks must therefore be taken in that order;
 * building a lower member must not ask for a higher one. The one link back up, from conversation
 * manager to sender, is a callback resolved when it is called.
 */
#include "im/QBIMAccountData.h"

#include <QPointer>

#include "contacts/QBContactContext.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountConfig.h"
#include "im/QBIMClient.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMSystemModel.h"
#include "server/QBServerAPI.h"
#include "storage/QBDatabaseHelper.h"
#include "storage/QBIMGroupChangeTable.h"

std::shared_ptr<QBIMAccountData> QBIMAccountData::initWithAccount(
    std::shared_ptr<QBAccount> account, Services services) {
    return std::make_shared<QBIMAccountData>(std::move(account), std::move(services));
}

QBIMAccountData::QBIMAccountData(std::shared_ptr<QBAccount> account, Services services)
    : m_account(std::move(account)), m_services(std::move(services)) {}

QBIMAccountData::~QBIMAccountData() = default;

std::shared_ptr<QBDatabaseQueue> QBIMAccountData::databaseQueue() {
    std::lock_guard lock(m_queueMutex);
    // The flag, not the pointer, marks the work as done: a null queue from the provider or the
    // helper is remembered and not asked for again. Without an account the flag stays false and
    // the result is null.
    if (!m_queueResolved && m_account) {
        if (m_services.databaseQueue) {
            m_queue = m_services.databaseQueue(*m_account);
        } else {
            m_queue = QBDatabaseHelper::shared().queueWithAccount(m_account->email(),
                                                                  m_account->dataFolder());
        }
        m_queueResolved = true;
    }
    return m_queue;
}

std::shared_ptr<QBIMAccountConfig> QBIMAccountData::config() {
    std::lock_guard lock(m_configMutex);
    if (!m_config) {
        // Takes m_queueMutex under m_configMutex. With no account the queue is null, and the
        // configuration then works from memory alone.
        m_config = std::make_shared<QBIMAccountConfig>(m_account, databaseQueue());
    }
    return m_config;
}

std::shared_ptr<QBIMGroupManager> QBIMAccountData::groupMgr() {
    std::lock_guard lock(m_groupMgrMutex);
    if (!m_groupMgr) {
        m_groupMgr = QBIMGroupManager::initWithAccount(m_account, databaseQueue(), groupApi());
        // The configuration holds the stamp; the manager reads and writes it there. It holds
        // the configuration, never this object, so nothing keeps itself alive.
        const std::shared_ptr<QBIMAccountConfig> accountConfig = config();
        m_groupMgr->setGroupSyncTimeStore(
            [accountConfig] { return accountConfig->groupSyncTime(); },
            [accountConfig](double time) { accountConfig->setGroupSyncTime(time); });
        // The windows showing a group follow what is kept of it.
        const QPointer<QBNotificationCenter> center(&notifications());
        // The handler may outlive the center, so it holds a guarded pointer: once the center is
        // destroyed, an update is dropped instead of posted to a dead object.
        m_groupMgr->setGroupUpdatedHandler([center](const QBIMGroupManager::GroupPtr& group) {
            if (center) {
                center->post(QBIMNotifications::kGroupUpdated, QVariant::fromValue(group));
            }
        });
    }
    return m_groupMgr;
}

std::shared_ptr<QBIMConversationManager> QBIMAccountData::conversationMgr() {
    std::lock_guard lock(m_conversationMgrMutex);
    if (!m_conversationMgr) {
        QBIMConversationDependencies dependencies;
        dependencies.database = databaseQueue();
        dependencies.config = config();
        dependencies.groupMgr = groupMgr();
        dependencies.contacts = contactContext();
        // These two are handed on as given and may be null, unlike the sender's client below,
        // which is resolved here.
        dependencies.api = m_services.chatApi;
        dependencies.notifications = m_services.notifications;
        // Resolved at each call: the sender is built on first use and holds this manager.
        const std::weak_ptr<QBIMAccountData> weak = weak_from_this();
        // The weak pointer is empty when no shared_ptr owns this object, for example when it was
        // built on the stack. sendSysCommand then stays unset.
        if (!weak.expired()) {
            dependencies.sendSysCommand = [weak](std::shared_ptr<QBIMSystemModel> command,
                                                 std::function<void()> success,
                                                 std::function<void(const QBError&)> failure) {
                const auto self = weak.lock();
                // This may build the sender, which asks for conversationMgr() and so takes
                // m_conversationMgrMutex. The command must not be called while the manager is
                // still being built, or the same thread would wait on itself. Holding self keeps
                // the account data alive until the call returns.
                const auto sender = self ? self->imMessageSender() : nullptr;
                if (!sender) {
                    // Reached when the account data is gone or gave no sender; success is not
                    // called on this path.
                    QBCallbackUtils::reportErrorOnMainThread(
                        std::move(failure), QBError(QBIMConversationManager::kErrorDomain,
                                                    QBIMConversationManager::kNoSenderErrorCode,
                                                    QBIMConversationManager::kNoSenderErrorText));
                    return;
                }
                sender->sendSysCommand(std::move(command), std::move(success), std::move(failure));
            };
        }
        m_conversationMgr = QBIMConversationManager::initWithAccount(m_account, dependencies);
    }
    return m_conversationMgr;
}

// The outermost lock of the chain: the first call can build every other kept member too, so
// nothing built below may call back into this method.
std::shared_ptr<QBIMMessageSender> QBIMAccountData::imMessageSender() {
    std::lock_guard lock(m_senderMutex);
    if (!m_sender) {
        QBIMMessageSenderDependencies dependencies;
        dependencies.client = &client();
        dependencies.fileTransfer = m_services.fileTransfer;
        dependencies.aliyunClient = m_services.aliyunClient;
        dependencies.imageCache = m_services.imageCache;
        dependencies.notifications = m_services.notifications;
        // The two arguments may be evaluated in either order, which is fine because neither call
        // needs m_senderMutex.
        m_sender = QBIMMessageSender::initWithAccount(m_account, makeMessageManager(),
                                                      conversationMgr(), dependencies);
    }
    return m_sender;
}

QBContactContext QBIMAccountData::contactContext() {
    QBContactContext contacts;
    // A given database means a stand-alone engine: nothing of the process's own.
    if (m_account && !m_services.databaseQueue) {
        contacts = QBContactContext::forAccount(*m_account);
    }
    // Replaces whatever queue the context came with, so contacts go through the same queue as the
    // account's other members.
    contacts.database = databaseQueue();
    // A null field keeps the context's own choice.
    if (m_services.contactApi != nullptr) {
        contacts.api = m_services.contactApi;
    }
    return contacts;
}

QBIMGroupChangeTable QBIMAccountData::makeGroupChangeTable() {
    return QBIMGroupChangeTable(databaseQueue());
}

// Each call makes a new manager and a new contact context, but the queue in them is the one shared
// by the whole account.
QBIMMessageManager QBIMAccountData::makeMessageManager() {
    QBChatEndpoints& api = m_services.chatApi ? *m_services.chatApi : QBServerAPI::shared();
    return QBIMMessageManager(m_account, databaseQueue(), api, contactContext());
}

QBIMClient& QBIMAccountData::client() const {
    return m_services.client ? *m_services.client : QBIMClient::shared();
}

QBGroupEndpoints& QBIMAccountData::groupApi() const {
    return m_services.groupApi ? *m_services.groupApi : QBServerAPI::shared();
}

QBNotificationCenter& QBIMAccountData::notifications() const {
    return m_services.notifications ? *m_services.notifications : QBNotificationCenter::shared();
}
