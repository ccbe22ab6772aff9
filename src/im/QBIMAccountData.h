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
class QBIMGroupChangeTable;
class QBIMGroupManager;
class QBIMClient;
class QBIMFileTransfer;
class QBIMMessageManager;
class QBIMMessageSender;
class QBFAliyunClient;
class QBImageCache;
class QBContactEndpoints;
class QBNotificationCenter;
struct QBContactContext;

// Where an account's IM members find its database and the app server. Tests and a second
// engine in one process give their own; empty fields mean the account's own database (opened
// on first use) and the shared app-server client.
struct QBIMAccountServices {
    std::function<std::shared_ptr<QBDatabaseQueue>(const QBAccount&)> databaseQueue;
    // Must outlive every account data built with it.
    QBGroupEndpoints* groupApi = nullptr;
    QBChatEndpoints* chatApi = nullptr;
    // Where the account's contacts are looked up; null: the account's own context decides
    // (none for an engine with a database of its own).
    QBContactEndpoints* contactApi = nullptr;
    // The MQTT connection the account's sender publishes on; null: the process's own.
    QBIMClient* client = nullptr;
    // The sender's file uploads; null: the process's own. Must outlive the account data.
    QBIMFileTransfer* fileTransfer = nullptr;
    // The sender's image uploads; null: a client on the deployment's object-storage settings.
    std::shared_ptr<QBFAliyunClient> aliyunClient;
    // Where the sender puts the pictures it sends; null: the process's own.
    QBImageCache* imageCache = nullptr;
    // Where the account's sends and conversation changes are announced; null: the shared
    // center. Must outlive the account data.
    QBNotificationCenter* notifications = nullptr;
};

// The IM engine's per-account objects, each built on first use and exactly once: two threads
// asking at the same time (the message processor and the main thread) get the same object.
// Every member has a guard of its own, because building one member may ask for another of the
// same account (the group manager reads its sync time through the configuration).
//
// Once built, the members live as long as this object; the pool keeps it for the life of the
// process, so an account added again gets the same managers back.
class QBIMAccountData : public std::enable_shared_from_this<QBIMAccountData> {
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
    // The account's record of group changes whose follow-up may still be due (it holds no
    // state of its own, so every user makes one).
    QBIMGroupChangeTable makeGroupChangeTable();
    // The contacts the account's managers work with.
    QBContactContext contactContext();
    // The connection the account publishes on.
    QBIMClient& client() const;
    // The app server the account's group changes go to.
    QBGroupEndpoints& groupApi() const;
    // Where the account's changes are announced.
    QBNotificationCenter& notifications() const;

    // The account's message sender, on client(), this account's message manager and
    // conversationMgr(). The conversation manager publishes its system commands through it,
    // reaching it through this object (held weakly), so the two never keep each other alive.
    std::shared_ptr<QBIMMessageSender> imMessageSender();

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

    std::mutex m_senderMutex;
    std::shared_ptr<QBIMMessageSender> m_sender;
};
