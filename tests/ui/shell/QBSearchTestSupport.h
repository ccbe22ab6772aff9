/*
 * Seeds one account's database through the contact and group managers and hands the result to the
 * search code as a QBSearchEnvironment. The constructor works in order of dependence: account and
 * queue first, then people, then groups, and last the conversation manager, which is given the
 * groups. All of them share one database queue, so a DatabaseGate that holds it stalls any search
 * that needs the database. Environments carry plain pointers into the world, which must therefore
 * outlive them.
 */
#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "model/accounts/QBAccount.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactContext.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBSearchContact.h"
#include "model/contacts/QBContactModel.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountConfig.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBServerAPI.h"
#include "storage/QBDatabaseQueue.h"
#include "storage/QBSearchContactTable.h"
#include "storage/StorageTestDatabase.h"
#include "support/QBTestSupport.h"
#include "ui/shell/QBSearchEnvironment.h"

// One account with a seeded directory for the search bar: people with Chinese and Latin names,
// two group chats, and the account's group and conversation managers on its own database. The
// app server is unreachable: nothing here waits for it.
struct QBSearchTestWorld {
    static inline const QString kOwner = QStringLiteral("owner@quill.test");

    struct Person {
        QString email;
        QString name;
        QString department;
    };
    // The names overlap on purpose of choice: zhang and zhao both begin with zh, and Alice, Alan
    // and Alpha Team with Al, so one short prefix fits several entries.
    static inline const Person kZhangSan{QStringLiteral("zhang.san@quill.test"),
                                         QStringLiteral("张三"), QStringLiteral("研发部")};
    static inline const Person kZhaoLiu{QStringLiteral("zhao.liu@quill.test"),
                                        QStringLiteral("赵六"), QStringLiteral("市场部")};
    static inline const Person kAlice{QStringLiteral("alice.walker@quill.test"),
                                      QStringLiteral("Alice Walker"), QStringLiteral("Design")};
    static inline const Person kAlan{QStringLiteral("alan.turing@quill.test"),
                                     QStringLiteral("Alan Turing"),
                                     QStringLiteral("Research and Development of Long Names")};
    static inline const QString kProjectGroup = QStringLiteral("g-1001");
    static inline const QString kProjectGroupName = QStringLiteral("项目组");
    static inline const QString kAlphaGroup = QStringLiteral("g-1002");
    static inline const QString kAlphaGroupName = QStringLiteral("Alpha Team");

    QBSearchTestWorld()
        : account(std::make_shared<QBAccount>()),
          queue(QBStorageTest::openAccountQueue(QStringLiteral("search-world"))),
          api(QUrl(QStringLiteral("https://127.0.0.1:9"))) {
        account->setEmail(kOwner);
        contacts.database = queue;
        // A plain pointer to a member, so every copy of contacts, including the one in
        // environment(), is valid only while this world exists.
        contacts.caches = &caches;
        // Needed only for seeding and gone after the constructor; environment() makes new managers
        // on the same context.
        QBContactManager manager(account, contacts);
        for (const Person& person : {kZhangSan, kZhaoLiu, kAlice, kAlan}) {
            // Created with an empty name; the person's name is set as the enterprise user name
            // instead.
            auto contact = QBContactModel::contactWithEmail(person.email, QString());
            contact->setEnterpriseUserName(person.name);
            contact->setEnterpriseDepartMent(person.department);
            manager.insertContact(*contact);
        }
        groups = QBIMGroupManager::initWithAccount(account, queue, api);
        for (const auto& [id, name] : {std::pair{kProjectGroup, kProjectGroupName},
                                       std::pair{kAlphaGroup, kAlphaGroupName}}) {
            auto group = std::make_shared<QBIMGroupModel>(id);
            group->setGroupName(name);
            // The update gets the object that insertOrUpdateGroup returned, not the local one.
            groups->updateGroup(groups->insertOrUpdateGroup(group));
        }
        QBIMConversationDependencies deps;
        deps.database = queue;
        deps.config = std::make_shared<QBIMAccountConfig>(account, queue);
        deps.groupMgr = groups;
        deps.contacts = contacts;
        deps.api = &api;
        // A settings file in a temporary directory, so the tests leave the user's own settings
        // alone.
        deps.userDefaults = std::make_shared<QBUserDefaults>(
            QBTest::makeTempDir(QStringLiteral("search-defaults")) +
            QStringLiteral("/defaults.ini"));
        deps.notifications = &center;
        deps.helperAddress = QStringLiteral("helper@quill.test");
        deps.appPeerAddress = QStringLiteral("oa@quill.test");
        conversations = QBIMConversationManager::initWithAccount(account, deps);
    }

    QBSearchEnvironment environment() {
        QBSearchEnvironment env;
        env.account = account;
        env.search = std::make_shared<QBSearchContact>(
            account, std::make_shared<QBSearchContactTable>(queue));
        // Makes a new contact manager at each call, while the two functions below hand out the
        // world's shared instances. Captured by copy, so the account and managers stay alive with
        // the function.
        env.contactManager = [account = account, context = contacts] {
            return QBContactManager(account, context);
        };
        env.groupManager = [groups = groups] { return groups; };
        env.conversationManager = [conversations = conversations] { return conversations; };
        env.notifications = &center;
        return env;
    }

    // Holds the account's database queue until release(), so searches wait in the pool.
    class DatabaseGate {
    public:
        // Returns only when the queue is really held: m_held is set inside the database block, so
        // no search started after the constructor can slip in ahead of it.
        explicit DatabaseGate(std::shared_ptr<QBDatabaseQueue> queue) {
            m_thread = std::thread([this, queue] {
                queue->inDatabase([this](QBDatabase&) {
                    m_held = true;
                    std::unique_lock lock(m_mutex);
                    // The condition covers both a release that comes before the wait begins and a
                    // spurious wake-up.
                    m_open.wait(lock, [this] { return m_released; });
                });
            });
            while (!m_held) {
                std::this_thread::yield();
            }
        }
        // Lets the thread finish even if the test returns early; destroying a thread that is still
        // joinable would end the process.
        ~DatabaseGate() { release(); }
        void release() {
            {
                // The lock ends with this block, before the join: the waiting thread needs the
                // mutex to leave its wait, so joining while holding it would deadlock.
                std::lock_guard lock(m_mutex);
                m_released = true;
            }
            m_open.notify_all();
            // Makes a second release(), such as the destructor's after an explicit one, harmless.
            if (m_thread.joinable()) {
                m_thread.join();
            }
        }

    private:
        // Started in the constructor's body, when the members declared below it exist already; an
        // initialiser here would run the thread before they do.
        std::thread m_thread;
        std::mutex m_mutex;
        std::condition_variable m_open;
        bool m_released = false;
        // Atomic because the constructor polls it without the mutex; m_released is only touched
        // under the mutex.
        std::atomic<bool> m_held{false};
    };

    // Members are destroyed from the bottom up, so the world lets go of its managers before the
    // center, caches and api they were given pointers to.
    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBDatabaseQueue> queue;
    QBServerAPI api;
    QBContactCacheManager caches;
    QBContactContext contacts;
    QBNotificationCenter center;
    std::shared_ptr<QBIMGroupManager> groups;
    std::shared_ptr<QBIMConversationManager> conversations;
};
