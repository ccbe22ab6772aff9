#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class QBAccount;
class QBIMAccountDataPool;
class QBIMClient;
class QBIMGroupModel;

// The topics of the one MQTT connection: the union of the topics of every account added to the
// IM engine and of each account's normal groups (state 0). Adding or removing accounts and
// each group sync after a connection recompute the whole set and replace the client's
// subscription map with it; single groups come and go in between without replacing the map.
//
// An address or group id that cannot be one topic level (empty, "+", "#", "/" or a control
// character in it) never reaches the broker: its topics are left out with a logged error and
// every other account and group keeps its topics. A wildcard in an address would otherwise
// subscribe to other people's messages.
//
// A group's topics stay subscribed while any added account keeps the group in state 0.
//
// Threads: called from the main thread and the message processor. The manager's lock guards
// the set and the accounts, and is held while it asks the pool for account data, reads group
// managers and changes the client's map, so the set and the map never disagree. Lock order:
// this manager, then the pool, a group manager or the client; none of them calls back in here
// while holding its own lock.
class QBIMTopicManager {
public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;

    // Account topics; %1 is the address's first character, %2 (or the lone %1) the address.
    static inline const QString kAccountSysTopicFormat = QStringLiteral("quillbox/mail/%1/%2/sys");
    static inline const QString kAccountPushTopicFormat =
        QStringLiteral("quillbox/mail/%1/%2/push");
    // %1: the address's mail domain.
    static inline const QString kBroadcastTopicFormat = QStringLiteral("quillbox/broadcast/%1");
    // A one-to-one message: the sender's first character, the sender, the receiver.
    static inline const QString kChatTopicFormat = QStringLiteral("quillbox/msg/%1/%2/%3/chat");
    // One-to-one messages to the account from anybody.
    static inline const QString kReceivedChatTopicFormat =
        QStringLiteral("quillbox/msg/+/+/%1/chat");
    // One-to-one messages the account sent from any of its clients.
    static inline const QString kSentChatTopicFormat = QStringLiteral("quillbox/msg/%1/%2/+/chat");

    // The manager of this process, over the shared pool and the shared client.
    static QBIMTopicManager& shared();

    // Both must outlive the manager.
    QBIMTopicManager(QBIMAccountDataPool& pool, QBIMClient& client);
    ~QBIMTopicManager();

    QBIMTopicManager(const QBIMTopicManager&) = delete;
    QBIMTopicManager& operator=(const QBIMTopicManager&) = delete;

    // Adds the accounts (a new object for a known address replaces it) and recomputes.
    void addAccounts(const QList<AccountPtr>& accounts);
    // Removes the accounts by address and recomputes for the rest (also for an empty list).
    void removeAccounts(const QList<AccountPtr>& accounts);

    // Subscribes the group's two topics at the client when addGroupTopic adds them.
    void subscribeGroup(const GroupPtr& group, const QString& email);
    // Unsubscribes the group's two topics at the client when removeGroupTopic removes them.
    void unsubscribeGroup(const GroupPtr& group, const QString& email);

    // Syncs every added account's groups with the app server and, when any sync brought
    // groups, recomputes. Main thread; the IM service calls it on every connection.
    void updateGroupTopics();

    // Recomputes the set from these accounts and their normal groups and replaces the client's
    // map with it. Also installs itself as each account's groups-changed handler, so a group
    // sync that changes groups (a group dismissed elsewhere) recomputes too.
    void resetTopicsForAccounts(const QList<AccountPtr>& accounts);

    // The five topics of an account, in a fixed order; empty (with a logged error) for an
    // address that cannot be part of a topic.
    static QStringList topicsWithEmail(const QString& email);
    // Whether text may stand as one topic level: not empty, no "+", "#", "/", NUL or other
    // control characters, valid UTF-8.
    // Publishers check the addresses they put in a topic with it.
    static bool isTopicSafeLevel(const QString& text);

    // The topics payloads are published on; each is empty when an address or group id in it
    // cannot stand as one topic level. Publishers use them, and the receive path checks a
    // payload's own addresses against the topic it came on with the same ones.
    // A one-to-one message from `from` to `to`.
    static QString chatTopic(const QString& from, const QString& to);
    // The account's own system topic.
    static QString accountSysTopic(const QString& email);
    static QString groupChatTopic(const QString& groupId);
    static QString groupSysTopic(const QString& groupId);

    // Adds the group's chat and system topics to the set; true when they were not there yet.
    // False, changing nothing, for a group that is not normal, a group id that cannot be a
    // topic level, or an address that is not an added account.
    bool addGroupTopic(const GroupPtr& group, const QString& email);
    // Removes the group's topics from the set; true when removed. False, keeping them, when
    // they are not in the set or another added account keeps the group in state 0.
    bool removeGroupTopic(const GroupPtr& group, const QString& email);

    QSet<QString> topics() const;
    QBIMAccountDataPool& accountDataPool() const { return m_pool; }
    QList<AccountPtr> accounts() const;

private:
    // Recomputes from every added account.
    void resetAll();
    void resetLocked(const QList<AccountPtr>& accounts);
    bool addGroupTopicLocked(const GroupPtr& group, const QString& email);
    bool removeGroupTopicLocked(const GroupPtr& group, const QString& email);

    QBIMAccountDataPool& m_pool;
    QBIMClient& m_client;
    // Handed weakly to callbacks that may outlive the manager.
    const std::shared_ptr<QBIMTopicManager*> m_self;

    mutable std::mutex m_mutex;
    QSet<QString> m_topics;
    QMap<QString, AccountPtr> m_accounts;
};
