#include "im/QBIMTopicManager.h"

#include <algorithm>

#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMClient.h"
#include "im/QBIMGroupManager.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMGroupModel.h"

namespace {

bool hasTopicSyntax(const QString& text) {
    return text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('#')) ||
           text.contains(QLatin1Char('/')) || text.contains(QChar(u'\0'));
}

// The mail domain: the text after the last at sign; null without one.
QString mailDomain(const QString& email) {
    const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
    return at < 0 ? QString() : email.mid(at + 1);
}

bool allSubscribable(const QStringList& topics) {
    return std::all_of(topics.begin(), topics.end(), [](const QString& topic) {
        return QBIMClient::validateSubscribeTopic(topic).isNull();
    });
}

// The group's two topics, or none when its id cannot be a topic level.
QStringList groupTopics(const QBIMGroupModel& group) {
    const QString groupId = group.groupId();
    if (!QBIMTopicManager::isTopicSafeLevel(groupId)) {
        QB_LOG_ERROR("im", "group topics skipped: the group id \"{}\" cannot be part of a topic",
                     groupId);
        return {};
    }
    QStringList topics = {group.topic(), group.sysTopic()};
    if (!allSubscribable(topics)) {
        QB_LOG_ERROR("im", "group topics skipped: the group id \"{}\" makes an invalid topic",
                     groupId);
        return {};
    }
    return topics;
}

QStringList sorted(const QSet<QString>& topics) {
    QStringList list(topics.begin(), topics.end());
    list.sort();
    return list;
}

}  // namespace

QBIMTopicManager& QBIMTopicManager::shared() {
    static QBIMTopicManager manager(QBIMAccountDataPool::shared(), QBIMClient::shared());
    return manager;
}

QBIMTopicManager::QBIMTopicManager(QBIMAccountDataPool& pool, QBIMClient& client)
    : m_pool(pool), m_client(client), m_self(std::make_shared<QBIMTopicManager*>(this)) {}

QBIMTopicManager::~QBIMTopicManager() = default;

// ---- accounts ----

void QBIMTopicManager::addAccounts(const QList<AccountPtr>& accounts) {
    std::lock_guard lock(m_mutex);
    for (const AccountPtr& account : accounts) {
        if (account && !account->email().isEmpty()) {
            m_accounts.insert(account->email(), account);
        }
    }
    resetLocked(m_accounts.values());
}

void QBIMTopicManager::removeAccounts(const QList<AccountPtr>& accounts) {
    std::lock_guard lock(m_mutex);
    for (const AccountPtr& account : accounts) {
        if (account) {
            m_accounts.remove(account->email());
        }
    }
    resetLocked(m_accounts.values());
}

QList<QBIMTopicManager::AccountPtr> QBIMTopicManager::accounts() const {
    std::lock_guard lock(m_mutex);
    return m_accounts.values();
}

QSet<QString> QBIMTopicManager::topics() const {
    std::lock_guard lock(m_mutex);
    return m_topics;
}

// ---- recomputing ----

void QBIMTopicManager::resetTopicsForAccounts(const QList<AccountPtr>& accounts) {
    std::lock_guard lock(m_mutex);
    resetLocked(accounts);
}

void QBIMTopicManager::resetAll() {
    std::lock_guard lock(m_mutex);
    resetLocked(m_accounts.values());
}

void QBIMTopicManager::resetLocked(const QList<AccountPtr>& accounts) {
    QSet<QString> next;
    const std::weak_ptr<QBIMTopicManager*> weak = m_self;
    for (const AccountPtr& account : accounts) {
        if (!account) {
            continue;
        }
        const QStringList own = topicsWithEmail(account->email());
        next.unite(QSet<QString>(own.begin(), own.end()));
        const QBIMAccountDataPool::DataPtr data = m_pool.dataForAccount(account);
        if (!data) {
            continue;
        }
        const std::shared_ptr<QBIMGroupManager> groups = data->groupMgr();
        groups->setGroupsChangedHandler([weak](const QBIMGroupManager::Groups&) {
            if (const auto self = weak.lock()) {
                (*self)->resetAll();
            }
        });
        for (const GroupPtr& group : groups->getAllGroups()) {
            if (group && group->state() == QBIMGroupState::Normal) {
                const QStringList topics = groupTopics(*group);
                next.unite(QSet<QString>(topics.begin(), topics.end()));
            }
        }
    }
    m_topics = next;
    const QBError error = m_client.setTopics(sorted(m_topics));
    if (!error.isNull()) {
        QB_LOG_ERROR("im", "the subscription map was not fully set: {}", error.text());
    }
}

void QBIMTopicManager::updateGroupTopics() {
    QBMainThread::assertMainThread("QBIMTopicManager::updateGroupTopics");
    QList<std::shared_ptr<QBIMGroupManager>> managers;
    for (const AccountPtr& account : accounts()) {
        if (const QBIMAccountDataPool::DataPtr data = m_pool.dataForAccount(account)) {
            managers.append(data->groupMgr());
        }
    }
    if (managers.isEmpty()) {
        return;
    }
    // Every callback runs on the main thread, so the tally needs no lock.
    struct Tally {
        qsizetype outstanding = 0;
        bool groupsArrived = false;
    };
    const auto tally = std::make_shared<Tally>();
    tally->outstanding = managers.size();
    const std::weak_ptr<QBIMTopicManager*> weak = m_self;
    const auto finishOne = [tally, weak] {
        if (--tally->outstanding > 0 || !tally->groupsArrived) {
            return;
        }
        if (const auto self = weak.lock()) {
            (*self)->resetAll();
        }
    };
    for (const std::shared_ptr<QBIMGroupManager>& manager : managers) {
        manager->updateUserGroupsSuccess(
            [tally, finishOne](const QBIMGroupManager::Groups& changed) {
                if (!changed.isEmpty()) {
                    tally->groupsArrived = true;
                }
                finishOne();
            },
            // A failed sync leaves the topics as they are; the next connection tries again.
            [finishOne](const QBError&) { finishOne(); });
    }
}

// ---- single groups ----

void QBIMTopicManager::subscribeGroup(const GroupPtr& group, const QString& email) {
    std::lock_guard lock(m_mutex);
    if (addGroupTopicLocked(group, email)) {
        const QBError error = m_client.subscribeTopics({group->topic(), group->sysTopic()});
        if (!error.isNull()) {
            QB_LOG_ERROR("im", "group topics not subscribed: {}", error.text());
        }
    }
}

void QBIMTopicManager::unsubscribeGroup(const GroupPtr& group, const QString& email) {
    std::lock_guard lock(m_mutex);
    if (removeGroupTopicLocked(group, email)) {
        const QBError error = m_client.unsubscribeTopics({group->topic(), group->sysTopic()});
        if (!error.isNull()) {
            QB_LOG_ERROR("im", "group topics not unsubscribed: {}", error.text());
        }
    }
}

bool QBIMTopicManager::addGroupTopic(const GroupPtr& group, const QString& email) {
    std::lock_guard lock(m_mutex);
    return addGroupTopicLocked(group, email);
}

bool QBIMTopicManager::removeGroupTopic(const GroupPtr& group, const QString& email) {
    std::lock_guard lock(m_mutex);
    return removeGroupTopicLocked(group, email);
}

bool QBIMTopicManager::addGroupTopicLocked(const GroupPtr& group, const QString& email) {
    if (!group) {
        return false;
    }
    if (!m_accounts.contains(email)) {
        QB_LOG_WARN("im", "group {} not subscribed: {} is not an added account", group->groupId(),
                    email);
        return false;
    }
    if (group->state() != QBIMGroupState::Normal) {
        QB_LOG_WARN("im", "group {} not subscribed: its state is {}", group->groupId(),
                    group->state());
        return false;
    }
    const QStringList topics = groupTopics(*group);
    if (topics.isEmpty() || m_topics.contains(topics.first())) {
        return false;
    }
    m_topics.insert(topics[0]);
    m_topics.insert(topics[1]);
    return true;
}

bool QBIMTopicManager::removeGroupTopicLocked(const GroupPtr& group, const QString& email) {
    if (!group) {
        return false;
    }
    const QStringList topics = groupTopics(*group);
    if (topics.isEmpty() || !m_topics.contains(topics.first())) {
        return false;
    }
    const QString groupId = group->groupId();
    for (auto it = m_accounts.cbegin(); it != m_accounts.cend(); ++it) {
        if (it.key() == email) {
            continue;
        }
        const QBIMAccountDataPool::DataPtr data = m_pool.dataForAccount(it.value());
        if (!data) {
            continue;
        }
        const GroupPtr kept = data->groupMgr()->getGroupWithGroupId(groupId);
        if (kept && kept->state() == QBIMGroupState::Normal) {
            return false;
        }
    }
    m_topics.remove(topics[0]);
    m_topics.remove(topics[1]);
    return true;
}

// ---- topic names ----

bool QBIMTopicManager::isTopicSafeLevel(const QString& text) {
    // The client's check adds what a level must not hold either: control characters, text
    // that is not valid UTF-8, more than a topic's length.
    return !text.isEmpty() && !hasTopicSyntax(text) &&
           QBIMClient::validatePublishTopic(text).isNull();
}

QStringList QBIMTopicManager::topicsWithEmail(const QString& email) {
    const QString domain = mailDomain(email);
    if (!isTopicSafeLevel(email) || domain.isEmpty()) {
        QB_LOG_ERROR("im", "account topics skipped: the address \"{}\" cannot be part of a topic",
                     email);
        return {};
    }
    const QString first = email.left(1);
    const QStringList topics = {
        kAccountSysTopicFormat.arg(first, email), kAccountPushTopicFormat.arg(first, email),
        kBroadcastTopicFormat.arg(domain),        kReceivedChatTopicFormat.arg(email),
        kSentChatTopicFormat.arg(first, email),
    };
    // Too long or not valid UTF-8 (a lone surrogate) still makes no valid topic.
    if (!allSubscribable(topics)) {
        QB_LOG_ERROR("im", "account topics skipped: the address \"{}\" makes an invalid topic",
                     email);
        return {};
    }
    return topics;
}

QString QBIMTopicManager::chatTopic(const QString& from, const QString& to) {
    if (!isTopicSafeLevel(from) || !isTopicSafeLevel(to)) {
        return QString();
    }
    return kChatTopicFormat.arg(QBString::firstCharacter(from), from, to);
}

QString QBIMTopicManager::accountSysTopic(const QString& email) {
    if (!isTopicSafeLevel(email)) {
        return QString();
    }
    return kAccountSysTopicFormat.arg(QBString::firstCharacter(email), email);
}

QString QBIMTopicManager::groupChatTopic(const QString& groupId) {
    if (!isTopicSafeLevel(groupId)) {
        return QString();
    }
    return QBIMGroupModel::kChatTopicFormat.arg(QBString::firstCharacter(groupId), groupId);
}

QString QBIMTopicManager::groupSysTopic(const QString& groupId) {
    if (!isTopicSafeLevel(groupId)) {
        return QString();
    }
    return QBIMGroupModel::kSysTopicFormat.arg(QBString::firstCharacter(groupId), groupId);
}
