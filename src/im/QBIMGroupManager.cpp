#include "im/QBIMGroupManager.h"

#include <algorithm>
#include <utility>

#include "foundation/QBBackground.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMGroupSyncResponse.h"
#include "server/QBGroupEndpoints.h"
#include "server/QBServerAPI.h"
#include "storage/QBDatabaseHelper.h"

namespace {

std::shared_ptr<QBDatabaseQueue> accountQueue(const QBAccount& account) {
    return QBDatabaseHelper::shared().queueWithAccount(account.email(), account.dataFolder());
}

// Whether the description is the server's word that the group is gone for this user: it then
// names the group and its state only.
bool describesRemoval(const QBIMGroupModel& described) {
    return described.state() == QBIMGroupState::Removed;
}

// The fields a server description of a group decides. The notice, the saved flag and the row
// id are the kept group's own; a removal keeps everything but the state, since the server sent
// nothing else.
void copyServerFields(const QBIMGroupModel& from, QBIMGroupModel& to) {
    if (describesRemoval(from)) {
        // The server says only that the group is gone; a group kept as dismissed already says
        // more (why it is gone), which a later fetch must not turn into a removal.
        if (to.state() == QBIMGroupState::Normal) {
            to.setState(from.state());
        }
        return;
    }
    to.setState(from.state());
    to.setGroupName(from.groupName());
    to.setAvatar(from.avatar());
    to.setCreator(from.creator());
    to.setBanStatus(from.banStatus());
}

bool sameMember(const QBIMGroupMember& a, const QBIMGroupMember& b) {
    return a.userId() == b.userId() && a.nickName() == b.nickName() &&
           a.isOwner() == b.isOwner() && a.isAdmin() == b.isAdmin() &&
           a.joinState() == b.joinState() && a.isBan() == b.isBan();
}

bool sameMembers(const std::optional<QList<QBIMGroupMember>>& a,
                 const std::optional<QList<QBIMGroupMember>>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    if (!a) {
        return true;
    }
    return std::equal(a->cbegin(), a->cend(), b->cbegin(), b->cend(), sameMember);
}

// The fields a group fetched on its own decides besides those: its settings and, when it
// carries one, its notice.
bool fetchedFieldsDiffer(const QBIMGroupModel& from, const QBIMGroupModel& kept) {
    return from.add() != kept.add() || from.internal() != kept.internal() ||
           (!from.notice().isNull() &&
            (from.notice() != kept.notice() || from.noticeEmail() != kept.noticeEmail() ||
             from.noticeCreateTime() != kept.noticeCreateTime()));
}

void copyFetchedFields(const QBIMGroupModel& from, QBIMGroupModel& to) {
    to.setAdd(from.add());
    to.setInternal(from.internal());
    // A group fetched on its own carries its notice: a member learns of a notice changed by
    // the owner only this way (the notice command does not carry it). A description without
    // one leaves the kept notice.
    if (!from.notice().isNull()) {
        to.setNotice(from.notice());
        to.setNoticeEmail(from.noticeEmail());
        to.setNoticeCreateTime(from.noticeCreateTime());
    }
}

// Whether the description would change any field copyServerFields (and, for a group fetched on
// its own, copyFetchedFields) takes.
bool changesServerFields(const QBIMGroupModel& from, const QBIMGroupModel& kept, bool fetched) {
    if (describesRemoval(from)) {
        return kept.state() == QBIMGroupState::Normal;
    }
    return from.state() != kept.state() || from.groupName() != kept.groupName() ||
           from.avatar() != kept.avatar() || from.creator() != kept.creator() ||
           from.banStatus() != kept.banStatus() || (fetched && fetchedFieldsDiffer(from, kept));
}

}  // namespace

std::shared_ptr<QBIMGroupManager> QBIMGroupManager::initWithAccount(
    std::shared_ptr<QBAccount> account) {
    std::shared_ptr<QBDatabaseQueue> queue = account ? accountQueue(*account) : nullptr;
    return initWithAccount(std::move(account), std::move(queue), QBServerAPI::shared());
}

std::shared_ptr<QBIMGroupManager> QBIMGroupManager::initWithAccount(
    std::shared_ptr<QBAccount> account, std::shared_ptr<QBDatabaseQueue> queue,
    QBGroupEndpoints& api) {
    std::shared_ptr<QBIMGroupManager> manager(
        new QBIMGroupManager(std::move(account), std::move(queue), api));
    manager->commonInit();
    return manager;
}

QBIMGroupManager::QBIMGroupManager(std::shared_ptr<QBAccount> account,
                                   std::shared_ptr<QBDatabaseQueue> queue, QBGroupEndpoints& api)
    : m_account(std::move(account)),
      m_email(m_account ? m_account->email() : QString()),
      m_api(api),
      m_db(queue),
      m_memberDb(queue),
      m_search(queue),
      m_ownConfig(m_account, queue) {}

QBIMGroupManager::~QBIMGroupManager() = default;

void QBIMGroupManager::commonInit() {
    const QBIMGroupTable::Groups rows = m_db.allModels();
    std::lock_guard lock(m_groupsMutex);
    // In row order, so a later row of the same group wins.
    for (const GroupPtr& group : rows) {
        m_groups.insert(group->groupId(), group);
    }
}

// ---- kept groups ----

QBIMGroupManager::Groups QBIMGroupManager::getAllGroups() const {
    std::lock_guard lock(m_groupsMutex);
    return m_groups.values();
}

QBIMGroupManager::GroupPtr QBIMGroupManager::getGroupWithGroupId(const QString& groupId) const {
    std::lock_guard lock(m_groupsMutex);
    return m_groups.value(groupId);
}

QBIMGroupManager::Groups QBIMGroupManager::getSavedGroupModels() const {
    std::lock_guard lock(m_groupsMutex);
    Groups saved;
    for (const GroupPtr& group : m_groups) {
        if (group->state() != QBIMGroupState::Removed) {
            saved.append(group);
        }
    }
    return saved;
}

// ---- server ----

void QBIMGroupManager::getInvitationsSuccess(InvitationsSuccess success, Failure failure) {
    m_api.getInvitationsWithEmail(m_email, std::move(success), std::move(failure));
}

void QBIMGroupManager::joinGroupWithGroupId(const QString& groupId, GroupSuccess success,
                                            Failure failure) {
    const QString key = QBString::qb_lowercaseStringAndTrim(groupId);
    {
        std::lock_guard lock(m_groupsMutex);
        const auto out = m_joining.find(key);
        if (out != m_joining.end()) {
            out->append(Joiner{std::move(success), std::move(failure)});
            return;
        }
        m_joining.insert(key, {Joiner{std::move(success), std::move(failure)}});
    }
    const std::weak_ptr<QBIMGroupManager> weak = weak_from_this();
    const auto takeJoiners = [weak, key] {
        const auto self = weak.lock();
        if (!self) {
            return QList<Joiner>();
        }
        std::lock_guard lock(self->m_groupsMutex);
        return self->m_joining.take(key);
    };
    m_api.joinGroupWithEmail(
        m_email, groupId,
        [takeJoiners](const GroupPtr& group) {
            for (const Joiner& joiner : takeJoiners()) {
                if (joiner.success) {
                    joiner.success(group);
                }
            }
        },
        [takeJoiners](const QBError& error) {
            for (const Joiner& joiner : takeJoiners()) {
                if (joiner.failure) {
                    joiner.failure(error);
                }
            }
        });
}

bool QBIMGroupManager::updatingGroup() const {
    std::lock_guard lock(m_syncMutex);
    return m_updatingGroup;
}

void QBIMGroupManager::updateUserGroupsSuccess(GroupsSuccess success, Failure failure) {
    {
        std::lock_guard lock(m_syncMutex);
        m_waiters.append(Waiter{std::move(success), std::move(failure)});
        if (m_updatingGroup) {
            // Answered by the request already out.
            return;
        }
        m_updatingGroup = true;
    }
    const double since = groupSyncTime();
    QB_LOG_INFO("im", "group sync since {:f}", since);
    const std::weak_ptr<QBIMGroupManager> weak = weak_from_this();
    const quint64 ticket = takeTicket();
    m_api.getGroupsWithEmail(
        m_email, since, false,
        [weak, ticket](const QBIMGroupSyncResponse& response) {
            // The merge writes rows; it stays off the main thread.
            QBBackground::startOnPool([weak, ticket, response] {
                if (const auto self = weak.lock()) {
                    self->mergeSyncReply(response, ticket);
                }
            });
        },
        [weak](const QBError& error) {
            if (const auto self = weak.lock()) {
                QB_LOG_WARN("im", "group sync failed: {}", error.description());
                self->invokeCallbacks({}, error);
            }
        });
}

void QBIMGroupManager::mergeSyncReply(const QBIMGroupSyncResponse& response, quint64 ticket) {
    setGroupSyncTime(response.syncTime());
    Groups changed;
    QStringList incomplete;
    for (const GroupPtr& described : response.changeGroups()) {
        const QString groupId = described ? described->groupId() : QString();
        if (groupId.isEmpty()) {
            QB_LOG_WARN("im", "group sync: a group without an id is skipped");
            continue;
        }
        const bool joined = !describesRemoval(*described);
        // Asked without members, so the list is not known yet (not empty), and the kept list
        // and the member rows stay as they are.
        described->setMembers(std::nullopt);
        std::unique_lock lock(m_groupsMutex);
        if (const GroupPtr kept = m_groups.value(groupId)) {
            // Joined again elsewhere, or kept without a row or a name: its members are stale.
            const bool stale = joined && (kept->state() != QBIMGroupState::Normal ||
                                          kept->groupName().isEmpty() || kept->uid() == 0);
            const bool updated =
                mergeDescriptionLocked(*described, *kept, m_order[groupId], ticket, false);
            lock.unlock();
            changed.append(kept);
            if (updated) {
                tellUpdated(kept);
            }
            if (stale) {
                incomplete.append(groupId);
            }
        } else {
            lock.unlock();
            changed.append(mergeFetched(described, ticket));
            if (joined) {
                incomplete.append(groupId);
            }
        }
    }
    QB_LOG_INFO("im", "group sync: {} changed", changed.size());
    invokeCallbacks(changed, std::nullopt);
    for (const QString& groupId : incomplete) {
        updateGroupInfoWithGroupId(groupId, true, {}, [groupId](const QBError& error) {
            QB_LOG_WARN("im", "group {} not fetched after the sync: {}", groupId, error.text());
        });
    }
}

void QBIMGroupManager::completeGroups(const QStringList& groupIds) {
    for (const QString& groupId : groupIds) {
        const GroupPtr kept = getGroupWithGroupId(groupId);
        if (kept && (kept->state() != QBIMGroupState::Normal ||
                     (!kept->groupName().isEmpty() && kept->uid() != 0))) {
            continue;
        }
        QB_LOG_INFO("im", "group {} is kept without its name or row: fetching it", groupId);
        updateGroupInfoWithGroupId(groupId, true, {}, [groupId](const QBError& error) {
            QB_LOG_WARN("im", "group {} not fetched: {}", groupId, error.text());
        });
    }
}

QBIMGroupManager::Groups QBIMGroupManager::takeGroupsEndedAtSync() {
    std::lock_guard lock(m_groupsMutex);
    Groups ended;
    for (const GroupPtr& group : std::exchange(m_endedUntold, {})) {
        // One joined again since is not ended.
        if (group->state() != QBIMGroupState::Normal) {
            ended.append(group);
        }
    }
    return ended;
}

bool QBIMGroupManager::takeEndedGroup(const QString& groupId) {
    std::lock_guard lock(m_groupsMutex);
    return m_endedUntold.remove(groupId) > 0;
}

void QBIMGroupManager::noteOwnCommand(const QString& messageId) {
    // An echo that never comes (the publish failed) must not make the list grow for ever.
    constexpr qsizetype kKeptOwnCommands = 64;
    if (messageId.isEmpty()) {
        return;
    }
    std::lock_guard lock(m_groupsMutex);
    m_ownCommands.append(messageId);
    if (m_ownCommands.size() > kKeptOwnCommands) {
        m_ownCommands.removeFirst();
    }
}

bool QBIMGroupManager::takeOwnCommand(const QString& messageId) {
    if (messageId.isEmpty()) {
        return false;
    }
    std::lock_guard lock(m_groupsMutex);
    return m_ownCommands.removeOne(messageId);
}

void QBIMGroupManager::invokeCallbacks(const Groups& changed, const std::optional<QBError>& error) {
    QList<Waiter> waiters;
    GroupsSuccess groupsChanged;
    {
        std::lock_guard lock(m_syncMutex);
        waiters.swap(m_waiters);
        m_updatingGroup = false;
        groupsChanged = m_groupsChanged;
    }
    std::optional<QBError> outcome = error;
    if (outcome && outcome->text().isEmpty()) {
        outcome =
            QBError(outcome->domain(), outcome->code(), kSyncFailedErrorText, outcome->userInfo());
    }
    // Outside the lock, so that a waiter may start the next sync.
    QBMainThread::runOnMain(
        [waiters = std::move(waiters), changed, outcome, groupsChanged = std::move(groupsChanged)] {
            if (!outcome && groupsChanged && !changed.isEmpty()) {
                groupsChanged(changed);
            }
            for (const Waiter& waiter : waiters) {
                if (outcome) {
                    if (waiter.failure) {
                        waiter.failure(*outcome);
                    }
                } else if (waiter.success) {
                    waiter.success(changed);
                }
            }
        });
}

void QBIMGroupManager::updateGroupInfoWithGroupId(const QString& groupId, bool includeDetailInfos,
                                                  GroupSuccess success, Failure failure) {
    const std::weak_ptr<QBIMGroupManager> weak = weak_from_this();
    const quint64 ticket = takeTicket();
    m_api.getGroupWithGroupId(
        groupId, m_email, includeDetailInfos,
        [weak, ticket, includeDetailInfos, success, failure](const GroupPtr& described) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!described || described->groupId().isEmpty()) {
                // A caller waiting for the group must hear that none came.
                if (failure) {
                    failure(QBError(kErrorDomain, kNoGroupErrorCode, kNoGroupErrorText));
                }
                return;
            }
            if (!includeDetailInfos) {
                described->setMembers(std::nullopt);
            }
            // The merge may write a long notice and many member rows: off the main thread.
            QBBackground::startOnPool([weak, ticket, described, success] {
                const auto self = weak.lock();
                if (!self) {
                    return;
                }
                const GroupPtr kept = self->mergeFetched(described, ticket);
                if (success) {
                    QBMainThread::runOnMain([success, kept] { success(kept); });
                }
            });
        },
        failure);
}

void QBIMGroupManager::refreshGroupWithGroupId(const QString& groupId, RefreshSuccess changed,
                                               Failure failure) {
    {
        std::lock_guard lock(m_groupsMutex);
        const auto out = m_refreshing.find(groupId);
        if (out != m_refreshing.end()) {
            out->append(Refresher{std::move(changed), std::move(failure)});
            return;
        }
        m_refreshing.insert(groupId, {});
    }
    sendRefresh(groupId, {Refresher{std::move(changed), std::move(failure)}});
}

void QBIMGroupManager::sendRefresh(const QString& groupId, QList<Refresher> refreshers) {
    const std::weak_ptr<QBIMGroupManager> weak = weak_from_this();
    const auto waiting = std::make_shared<QList<Refresher>>(std::move(refreshers));
    const quint64 ticket = takeTicket();
    // After the answer: the refreshers that asked meanwhile are answered by the next fetch.
    const auto sendNext = [weak, groupId] {
        if (const auto self = weak.lock()) {
            if (auto next = self->nextRefresh(groupId); !next.isEmpty()) {
                self->sendRefresh(groupId, std::move(next));
            }
        }
    };
    m_api.getGroupWithGroupId(
        groupId, m_email, true,
        [weak, ticket, waiting, sendNext](const GroupPtr& described) {
            if (!weak.lock()) {
                return;
            }
            if (!described || described->groupId().isEmpty()) {
                for (const Refresher& refresher : *waiting) {
                    if (refresher.failure) {
                        refresher.failure(
                            QBError(kErrorDomain, kNoGroupErrorCode, kNoGroupErrorText));
                    }
                }
                sendNext();
                return;
            }
            // The merge may write a long notice and many member rows: off the main thread.
            QBBackground::startOnPool([weak, ticket, described, waiting, sendNext] {
                const auto self = weak.lock();
                if (!self) {
                    return;
                }
                const GroupPtr before = self->snapshotOf(described->groupId());
                const GroupPtr kept = self->mergeFetched(described, ticket);
                QBMainThread::runOnMain([waiting, before, kept, sendNext] {
                    for (const Refresher& refresher : *waiting) {
                        if (refresher.changed) {
                            refresher.changed(before, kept);
                        }
                    }
                    sendNext();
                });
            });
        },
        [waiting, sendNext](const QBError& error) {
            for (const Refresher& refresher : *waiting) {
                if (refresher.failure) {
                    refresher.failure(error);
                }
            }
            sendNext();
        });
}

QBIMGroupManager::GroupPtr QBIMGroupManager::snapshotOf(const QString& groupId) {
    const GroupPtr kept = getGroupWithGroupId(groupId);
    if (!kept) {
        return nullptr;
    }
    auto copy = std::make_shared<QBIMGroupModel>(kept->groupId());
    copy->setState(kept->state());
    copy->setCreator(kept->creator());
    copy->setBanStatus(kept->banStatus());
    copy->setMembers(lastKnownMembers(kept));
    return copy;
}

QList<QBIMGroupManager::Refresher> QBIMGroupManager::nextRefresh(const QString& groupId) {
    std::lock_guard lock(m_groupsMutex);
    QList<Refresher> next = m_refreshing.value(groupId);
    if (next.isEmpty()) {
        m_refreshing.remove(groupId);
    } else {
        m_refreshing.insert(groupId, {});
    }
    return next;
}

// ---- local changes ----

QList<QBIMGroupMember> QBIMGroupManager::groupMembersWithGroupuid(qint64 groupUid) const {
    return m_memberDb.getGroupMembersWithGroupId(groupUid);
}

std::optional<QList<QBIMGroupMember>> QBIMGroupManager::knownMembers(const GroupPtr& group) const {
    if (!group) {
        return std::nullopt;
    }
    // A dismissed group has nobody left at the server, whatever was learnt before.
    if (group->state() == QBIMGroupState::Dismissed) {
        return QList<QBIMGroupMember>();
    }
    std::optional<QList<QBIMGroupMember>> members;
    {
        std::lock_guard lock(m_groupsMutex);
        members = group->members();
    }
    if (!members) {
        return std::nullopt;
    }
    std::stable_partition(members->begin(), members->end(),
                          [](const QBIMGroupMember& member) { return member.isOwner(); });
    for (QBIMGroupMember& member : *members) {
        if (member.isOwner()) {
            // The owner has joined, whatever the list says.
            member.setJoinState(QBIMGroupMemberJoinState::Joined);
        }
    }
    return members;
}

QList<QBIMGroupMember> QBIMGroupManager::lastKnownMembers(const GroupPtr& group) const {
    if (auto known = knownMembers(group)) {
        return *std::move(known);
    }
    return group && group->uid() > 0 ? groupMembersWithGroupuid(group->uid())
                                     : QList<QBIMGroupMember>();
}

void QBIMGroupManager::deleteGroup(const GroupPtr& group) {
    if (!group) {
        return;
    }
    noteLocalChange(group->groupId(), false);
    std::lock_guard lock(m_groupsMutex);
    group->setState(QBIMGroupState::Removed);
    m_db.deleteById(group->uid());
    // No row any more: a store must insert one, or a group joined again would live only in
    // memory and come back after a restart without its name and members.
    group->setUid(0);
    m_search.deleteItemsById(group->groupId(), QBSearchContactItem::kGroupType);
    m_indexedNames.remove(group->groupId());
}

void QBIMGroupManager::updateGroup(const GroupPtr& group) {
    if (!group) {
        return;
    }
    noteLocalChange(group->groupId(), false);
    {
        std::lock_guard lock(m_groupsMutex);
        m_db.updateModel(*group);
        replaceSearchItems(*group);
    }
    tellUpdated(group);
}

void QBIMGroupManager::addContacts(const QList<ContactPtr>& contacts, const GroupPtr& group) {
    if (!group) {
        return;
    }
    std::optional<QList<QBIMGroupMember>> members = group->members();
    for (const ContactPtr& contact : contacts) {
        if (!contact) {
            continue;
        }
        QBIMGroupMember member(contact->account());
        member.setGroupId(group->uid());
        member.setJoinState(QBIMGroupMemberJoinState::Invited);
        m_memberDb.insertModel(member);
        if (members) {
            members->append(member);
        }
    }
    // A list of the invited alone would read as everyone there: unknown stays unknown.
    if (members) {
        noteLocalChange(group->groupId(), true);
        group->setMembers(std::move(members));
        tellUpdated(group);
    }
}

void QBIMGroupManager::removeMembers(const QStringList& addresses, const GroupPtr& group) {
    if (!group) {
        return;
    }
    for (const QString& address : addresses) {
        m_memberDb.deleteByGroupId(group->uid(), address);
    }
    // The rows may be an earlier sign-in's: only a known list is taken down.
    std::optional<QList<QBIMGroupMember>> members = group->members();
    if (members) {
        members->removeIf([&addresses](const QBIMGroupMember& member) {
            return addresses.contains(member.userId());
        });
        noteLocalChange(group->groupId(), true);
        group->setMembers(std::move(members));
        tellUpdated(group);
    }
}

QBIMGroupManager::GroupPtr QBIMGroupManager::insertOrUpdateGroup(const GroupPtr& group) {
    // Stored now: newer than any fetch still out.
    return mergeFetched(group, takeTicket());
}

QBIMGroupManager::GroupPtr QBIMGroupManager::mergeFetched(const GroupPtr& group, quint64 ticket) {
    if (!group || group->groupId().isEmpty()) {
        QB_LOG_WARN("im", "a group without an id cannot be kept");
        return nullptr;
    }
    const std::optional<QList<QBIMGroupMember>> described = group->members();
    GroupPtr kept;
    bool changed = false;
    {
        std::lock_guard lock(m_groupsMutex);
        kept = m_groups.value(group->groupId());
        Order& order = m_order[group->groupId()];
        if (!kept) {
            kept = group;
            order = Order{ticket, ticket};
            if (m_db.insertModel(*kept)) {
                // A new group's rows hold exactly the members described, none when none were.
                QList<QBIMGroupMember> members = described.value_or(QList<QBIMGroupMember>());
                if (m_memberDb.updateGroupMembers(members, kept->uid()) && described) {
                    kept->setMembers(std::move(members));
                }
            }
            m_groups.insert(kept->groupId(), kept);
            replaceSearchItems(*kept);
            changed = true;
        } else if (kept == group) {
            // The kept group itself, changed here after the server took the change.
            order = Order{ticket, ticket};
            storeGroupLocked(*kept);
            if (described) {
                QList<QBIMGroupMember> members = *described;
                m_memberDb.updateGroupMembers(members, kept->uid());
                kept->setMembers(std::move(members));
            }
            changed = true;
        } else {
            changed = mergeDescriptionLocked(*group, *kept, order, ticket, true);
        }
    }
    if (changed) {
        tellUpdated(kept);
    }
    return kept;
}

bool QBIMGroupManager::mergeDescriptionLocked(const QBIMGroupModel& described, QBIMGroupModel& kept,
                                              Order& order, quint64 ticket, bool fetched) {
    // Of two descriptions the one asked later wins, whichever lands last; the members count
    // apart, since a description without them says nothing about them.
    const std::optional<QList<QBIMGroupMember>> members = described.members();
    const bool fieldsNewer = ticket > order.fields;
    const bool membersNewer = members.has_value() && ticket > order.members;
    if (!fieldsNewer && !membersNewer) {
        QB_LOG_INFO("im", "group {}: a reply asked before the last one merged is dropped",
                    kept.groupId());
        return false;
    }
    bool fieldsChanged = false;
    if (fieldsNewer) {
        order.fields = ticket;
        if (!describesRemoval(described)) {
            m_endedUntold.remove(kept.groupId());
        } else if (kept.state() == QBIMGroupState::Normal) {
            m_endedUntold.insert(kept.groupId(), m_groups.value(kept.groupId()));
        }
        fieldsChanged = changesServerFields(described, kept, fetched);
        if (fieldsChanged) {
            copyServerFields(described, kept);
            if (fetched && !describesRemoval(described)) {
                copyFetchedFields(described, kept);
            }
        }
    }
    bool membersChanged = false;
    if (membersNewer) {
        order.members = ticket;
        membersChanged = !sameMembers(members, kept.members());
    }
    // An unchanged group is not written again (a long notice would cost a write per fetch).
    const bool stored = kept.uid() != 0;
    if (fieldsChanged || !stored) {
        storeGroupLocked(kept);
    }
    if (membersNewer && (membersChanged || !stored)) {
        // Stored members are replaced only by a list the description actually carried.
        QList<QBIMGroupMember> list = *members;
        m_memberDb.updateGroupMembers(list, kept.uid());
        kept.setMembers(std::move(list));
    }
    return fieldsChanged || membersChanged;
}

quint64 QBIMGroupManager::takeTicket() {
    return m_nextTicket.fetch_add(1) + 1;
}

void QBIMGroupManager::noteLocalChange(const QString& groupId, bool members) {
    const quint64 ticket = takeTicket();
    std::lock_guard lock(m_groupsMutex);
    Order& order = m_order[groupId];
    order.fields = ticket;
    if (members) {
        order.members = ticket;
    }
}

void QBIMGroupManager::tellUpdated(const GroupPtr& group) {
    GroupSuccess handler;
    {
        std::lock_guard lock(m_syncMutex);
        handler = m_groupUpdated;
    }
    if (handler && group) {
        QBMainThread::runOnMain([handler = std::move(handler), group] { handler(group); });
    }
}

void QBIMGroupManager::storeGroupLocked(QBIMGroupModel& group) {
    if (group.uid() == 0) {
        m_db.insertModel(group);
    } else {
        m_db.updateModel(group);
    }
    replaceSearchItems(group);
}

void QBIMGroupManager::replaceSearchItems(const QBIMGroupModel& group) {
    // Every fetch stores the group again: its rows are made again only for a new name.
    const auto indexed = m_indexedNames.constFind(group.groupId());
    if (indexed != m_indexedNames.constEnd() && *indexed == group.groupName()) {
        return;
    }
    const QList<QBSearchContactItem> items = searchItemsForGroup(group);
    // An empty list would replace nothing anyway; a group whose name went empty keeps its rows.
    if (!items.isEmpty() && m_search.updateSearchItems(items)) {
        m_indexedNames.insert(group.groupId(), group.groupName());
    }
}

QList<QBSearchContactItem> QBIMGroupManager::searchItemsForGroup(const QBIMGroupModel& group) {
    // Kept bounded by the group: never more to transliterate than a name may hold.
    const QString name = group.groupName();
    if (name.isEmpty()) {
        return {};
    }
    const QString groupId = group.groupId();
    return {
        QBSearchContactItem(groupId, QBSearchContactItem::kGroupType, name),
        QBSearchContactItem(groupId, QBSearchContactItem::kGroupType,
                            QBString::qb_pinyinShort(name)),
        QBSearchContactItem(groupId, QBSearchContactItem::kGroupType, QBString::qb_pinyin(name)),
    };
}

// ---- group sync time ----

double QBIMGroupManager::groupSyncTime() const {
    std::function<double()> read;
    {
        std::lock_guard lock(m_syncTimeMutex);
        read = m_readSyncTime;
    }
    return read ? read() : m_ownConfig.groupSyncTime();
}

void QBIMGroupManager::setGroupSyncTime(double groupSyncTime) {
    std::function<void(double)> write;
    {
        std::lock_guard lock(m_syncTimeMutex);
        write = m_writeSyncTime;
    }
    if (write) {
        write(groupSyncTime);
    } else {
        m_ownConfig.setGroupSyncTime(groupSyncTime);
    }
}

// ---- hooks ----

void QBIMGroupManager::setGroupSyncTimeStore(std::function<double()> read,
                                             std::function<void(double)> write) {
    std::lock_guard lock(m_syncTimeMutex);
    m_readSyncTime = std::move(read);
    m_writeSyncTime = std::move(write);
}

void QBIMGroupManager::setGroupsChangedHandler(GroupsSuccess handler) {
    std::lock_guard lock(m_syncMutex);
    m_groupsChanged = std::move(handler);
}

void QBIMGroupManager::setGroupUpdatedHandler(GroupSuccess handler) {
    std::lock_guard lock(m_syncMutex);
    m_groupUpdated = std::move(handler);
}
