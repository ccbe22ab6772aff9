#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QBAccount;
class QBDatabaseQueue;
class QBChatEndpoints;
class QBGroupEndpoints;
class QBIMConversationManager;
class QBIMAccountConfig;
class QBIMGroupManager;
class QBIMClient;
class QBIMMessageManager;
struct QBContactContext;

// Where an account's IM members find its database and the app server. Tests and a second
// engine in one process give their own; empty fields mean the account's own database (opened
// on first use) and the shared app-server client.
struct QBIMAccountServices {
    std::function<std::shared_ptr<QBDatabaseQueue>(const QBAccount&)> databaseQueue;
    // Must outlive every account data built with it.
    QBGroupEndpoints* groupApi = nullptr;
    QBChatEndpoints* chatApi = nullptr;
    // The MQTT connection the account's sender publishes on; null: the process's own.
    QBIMClient* client = nullptr;
};

// The IM engine's per-account objects, each built on first use and exactly once: two threads
// asking at the same time (the message processor and the main thread) get the same object.
// Every member has a guard of its own, because building one member may ask for another of the
// same account (the group manager reads its sync time through the configuration).
//
// Once built, the members live as long as this object; the pool keeps it for the life of the
// process, so an account added again gets the same managers back.
class QBIMAccountData {
public:
    using Services = QBIMAccountServices;

    static std::shared_ptr<QBIMAccountData> initWithAccount(std::shared_ptr<QBAccount> account,
                                                            Services services = {});
    QBIMAccountData(std::shared_ptr<QBAccount> account, Services services = {});
    ~QBIMAccountData();

    QBIMAccountData(const QBIMAccountData&) = delete;
    QBIMAccountData& operator=(const QBIMAccountData&) = delete;

    const std::shared_ptr<QBAccount>& account() const { return m_account; }

    // The account's two sync time stamps.
    std::shared_ptr<QBIMAccountConfig> config();
    // The account's groups. Its group sync time lives in config(), so both always agree.
    std::shared_ptr<QBIMGroupManager> groupMgr();

    // The account's conversations; built with its own contact manager, this account's
    // configuration and group manager.
    std::shared_ptr<QBIMConversationManager> conversationMgr();

    // A message manager on the account's database and app server (it holds no state of its
    // own, so every user makes one).
    QBIMMessageManager makeMessageManager();
    // The contacts the account's managers work with.
    QBContactContext contactContext();
    // The connection the account publishes on.
    QBIMClient& client() const;

    // Still to come, with its own guard and built the same way on first use:
    // - imMessageSender(): the message sender of the account; building it asks for
    //   conversationMgr(), which the separate guards allow.

private:
    std::shared_ptr<QBDatabaseQueue> databaseQueue();

    const std::shared_ptr<QBAccount> m_account;
    const Services m_services;

    std::mutex m_queueMutex;
    bool m_queueResolved = false;
    std::shared_ptr<QBDatabaseQueue> m_queue;

    std::mutex m_configMutex;
    std::shared_ptr<QBIMAccountConfig> m_config;

    std::mutex m_groupMgrMutex;
    std::shared_ptr<QBIMGroupManager> m_groupMgr;

    std::mutex m_conversationMgrMutex;
    std::shared_ptr<QBIMConversationManager> m_conversationMgr;
};
