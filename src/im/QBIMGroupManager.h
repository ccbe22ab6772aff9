#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/QBError.h"
#include "im/QBIMAccountConfig.h"
#include "model/contacts/QBSearchContactItem.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMInvitationModel.h"
#include "storage/QBIMGroupMemberTable.h"
#include "storage/QBIMGroupTable.h"
#include "storage/QBSearchContactTable.h"

class QBAccount;
class QBContactModel;
class QBDatabaseQueue;
class QBGroupEndpoints;
class QBIMGroupModel;
class QBIMGroupSyncResponse;

// The keeper of one account's groups: every known group in memory (whatever its state), backed
// by the account's group and member tables and its full-text index; the incremental sync of the
// user's groups with the app server; single-group fetches and the pending invitations.
//
// The group objects it hands out are the kept instances: every caller asking for one group id
// gets the same object, and the manager's changes show through it.
//
// Group sync: every caller that arrives while a sync request is out joins that request instead
// of sending another, and each caller gets exactly one of its callbacks, once, on the main
// thread, with the outcome of the request it joined. The waiting callbacks run after the sync
// has ended, so a callback may start the next sync itself.
//
// Threads: callable from any thread (the main thread, the message processor, background work).
// Two locks: the kept groups and the sync's waiting list; neither is taken while the other is
// held. Table statements run synchronously on the account's database queue.
//
// Own it through std::shared_ptr (initWithAccount()): requests in flight hold it weakly, so a
// manager that is gone when its reply arrives drops the reply.
class QBIMGroupManager : public std::enable_shared_from_this<QBIMGroupManager> {
public:
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using Groups = QList<GroupPtr>;
    using Failure = std::function<void(const QBError&)>;
    using GroupsSuccess = std::function<void(const Groups& changed)>;
    using GroupSuccess = std::function<void(const GroupPtr& group)>;
    using InvitationsSuccess = std::function<void(const QList<QBIMInvitationModel>&)>;
    using ContactPtr = std::shared_ptr<QBContactModel>;

    // AccountConfig key of the time stamp of the last group sync ("%f" text; 0 before the first).
    static inline const QString kGroupSyncTimeKey = QBIMAccountConfig::kGroupSyncTimeKey;
    // A group reply that named no group.
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.group");
    static constexpr int kNoGroupErrorCode = 1;
    static inline const QString kNoGroupErrorText = QStringLiteral("The server sent no group");
    // Failures that arrive without a text of their own still read as failures.
    static inline const QString kSyncFailedErrorText = QStringLiteral("Group sync failed");

    // The manager of the account, on the account's database and the shared app-server client.
    static std::shared_ptr<QBIMGroupManager> initWithAccount(std::shared_ptr<QBAccount> account);
    // The same on a given database queue and app-server client (which must outlive the manager).
    static std::shared_ptr<QBIMGroupManager> initWithAccount(std::shared_ptr<QBAccount> account,
                                                             std::shared_ptr<QBDatabaseQueue> queue,
                                                             QBGroupEndpoints& api);

    QBIMGroupManager(const QBIMGroupManager&) = delete;
    QBIMGroupManager& operator=(const QBIMGroupManager&) = delete;
    ~QBIMGroupManager();

    const std::shared_ptr<QBAccount>& account() const { return m_account; }

    // ---- kept groups (never touch the database) ----
    // Every kept group, of every state, in no defined order.
    Groups getAllGroups() const;
    GroupPtr getGroupWithGroupId(const QString& groupId) const;
    // The kept groups that are not removed.
    Groups getSavedGroupModels() const;

    // ---- server ----
    // The account's pending invitations, straight from the server; nothing is stored.
    void getInvitationsSuccess(InvitationsSuccess success, Failure failure);
    // Joins the group at the server as the account and hands on the group the server
    // described (not yet kept: the caller keeps it). One join per group is out at a time: a
    // join asked meanwhile (invitations arriving in a storm) shares its answer.
    void joinGroupWithGroupId(const QString& groupId, GroupSuccess success, Failure failure);
    // The coalesced sync of the groups changed since the last sync (see the class comment).
    // success gets the changed kept groups; a group the reply lists is merged by name, avatar,
    // state, creator and ban status, and its stored members are left alone (the sync asks
    // without members). A group the reply marks removed takes only that state. A joined group
    // that is new here, or kept without its name, is fetched again with its members: no group
    // stays without them.
    void updateUserGroupsSuccess(GroupsSuccess success, Failure failure);
    // Fetches one group and merges it into the kept group, which success receives. Without
    // details the reply carries no members, so the kept members and member rows stay.
    // Every fetch and sync of a group takes its place in line when it is asked: a reply asked
    // before the last one merged into the group (or before a change made here) is dropped, so
    // the one asked last wins, whichever lands last. The merge runs off the main thread and
    // writes nothing when the group did not change; success runs on the main thread.
    void updateGroupInfoWithGroupId(const QString& groupId, bool includeDetailInfos,
                                    GroupSuccess success, Failure failure);
    // Fetches one group with its members for a received group command and merges it like
    // updateGroupInfoWithGroupId. changed gets a copy of the kept group as it was just before the
    // merge (state, creator, ban status, members; nothing when it was not kept) and the kept
    // group. Requests answered by one fetch share that copy.
    // One such fetch per group is out at a time: a request made meanwhile waits and is answered
    // by the next fetch, so answers are merged in the order they were asked for.
    using RefreshSuccess = std::function<void(const GroupPtr& before, const GroupPtr& kept)>;
    void refreshGroupWithGroupId(const QString& groupId, RefreshSuccess changed, Failure failure);
    // True while a group sync request is out.
    bool updatingGroup() const;
    // The groups that the server's word (a sync, a fetch) found gone for this user while they
    // were kept as joined, and that nobody has told of yet (dismissed, or the user removed,
    // while the client was not running or before a command said so). Taking them tells them.
    Groups takeGroupsEndedAtSync();
    // Whether the group was among them; it is no longer.
    bool takeEndedGroup(const QString& groupId);
    // A command this client published to a group's members after the server took the change
    // (it already keeps the server's answer). Its echo, taken once, needs no fetch.
    void noteOwnCommand(const QString& messageId);
    bool takeOwnCommand(const QString& messageId);
    // Fetches, with their members, those of the groups (the peers of group chats) that are not
    // kept, or kept as joined without a name or a row.
    void completeGroups(const QStringList& groupIds);

    // ---- local changes ----
    // The stored members of the group with that row id, in row order.
    QList<QBIMGroupMember> groupMembersWithGroupuid(qint64 groupUid) const;
    // The group's members as the server told them since this sign-in, the owner first and
    // counted as joined: the one list every window and the send check read. None until a fetch
    // with members has landed: groups kept from the table start without one, and the rows an
    // earlier sign-in stored may miss a ban made while the client was off. A dismissed group
    // has none.
    std::optional<QList<QBIMGroupMember>> knownMembers(const GroupPtr& group) const;
    // The members known since this sign-in, else as an earlier one stored them: what a received
    // change is told against (who left, whose ban changed), never what a right is decided with.
    QList<QBIMGroupMember> lastKnownMembers(const GroupPtr& group) const;
    // Marks the group removed, deletes its row and its search rows; it stays kept (state 2)
    // and its member rows stay. A later store of the group (joined again) writes a new row.
    void deleteGroup(const GroupPtr& group);
    // Writes the group's row and replaces its search rows; members are not written.
    void updateGroup(const GroupPtr& group);
    // Stores one member row per contact (invited, no flags) and appends them to the members
    // when those are known; unknown members stay unknown.
    void addContacts(const QList<ContactPtr>& contacts, const GroupPtr& group);
    // Deletes those members' rows (addresses compared exactly) and takes them off the members
    // when those are known; unknown members stay unknown.
    void removeMembers(const QStringList& addresses, const GroupPtr& group);
    // Stores a group the server described (or a kept group itself) and returns the kept
    // object, which callers must use from then on. A kept group takes the model's name, avatar,
    // state, creator, ban status and settings, and its members only when the model carries a
    // member list; a model that marks the group removed changes only the state. Null for a
    // model without a group id, which cannot be kept.
    GroupPtr insertOrUpdateGroup(const GroupPtr& group);
    // The group's search rows: its name, the name's initials and its full pinyin; none for an
    // empty name.
    static QList<QBSearchContactItem> searchItemsForGroup(const QBIMGroupModel& group);

    // ---- group sync time ----
    double groupSyncTime() const;
    void setGroupSyncTime(double groupSyncTime);

    // ---- hooks for the code that owns and watches the manager ----
    // Where the sync time lives. By default the AccountConfig table of the account, read
    // through a cache; the account's IM configuration installs itself here so that both agree.
    void setGroupSyncTimeStore(std::function<double()> read, std::function<void(double)> write);
    // Called on the main thread after a sync that changed groups, before its waiting callbacks
    // (the topic manager rebuilds the group topics from it).
    void setGroupsChangedHandler(GroupsSuccess handler);
    // Called on the main thread with the kept group whenever what is kept of it changed: a
    // fetch, a sync or a command brought a new name, notice, state, owner, bans, settings or
    // members, or a change was made here (the windows follow it).
    void setGroupUpdatedHandler(GroupSuccess handler);

private:
    struct Waiter {
        GroupsSuccess success;
        Failure failure;
    };
    struct Refresher {
        RefreshSuccess changed;
        Failure failure;
    };
    struct Joiner {
        GroupSuccess success;
        Failure failure;
    };
    // Sends one fetch for the group that answers the refreshers.
    void sendRefresh(const QString& groupId, QList<Refresher> refreshers);
    // A copy of the kept group's state, owner, ban status and members; null when not kept.
    GroupPtr snapshotOf(const QString& groupId);
    // After a fetch: the refreshers that asked meanwhile, now to be sent (none: it is over).
    QList<Refresher> nextRefresh(const QString& groupId);

    // Where the last merged reply of a group stood in line: its fields, and its members.
    struct Order {
        quint64 fields = 0;
        quint64 members = 0;
    };
    // A place in line for a fetch or sync asked now (or a change made now).
    quint64 takeTicket();
    // A change made here to the group's fields (and members) is newer than any reply out.
    void noteLocalChange(const QString& groupId, bool members);
    // insertOrUpdateGroup() with the place in line of the description.
    GroupPtr mergeFetched(const GroupPtr& group, quint64 ticket);
    // Merges a server description into a different kept object when it is newer than what was
    // merged; writes only what changed. A sync's description (not fetched on its own) gives
    // only the name, avatar, state, owner and ban status. Whether anything changed. With the
    // cache lock held.
    bool mergeDescriptionLocked(const QBIMGroupModel& described, QBIMGroupModel& kept,
                                Order& order, quint64 ticket, bool fetched);
    // Runs the updated handler on the main thread.
    void tellUpdated(const GroupPtr& group);

    QBIMGroupManager(std::shared_ptr<QBAccount> account, std::shared_ptr<QBDatabaseQueue> queue,
                     QBGroupEndpoints& api);
    // Fills the kept groups from the table.
    void commonInit();
    // Applies a successful sync reply (off the main thread) and ends the sync.
    void mergeSyncReply(const QBIMGroupSyncResponse& response, quint64 ticket);
    // Ends a sync: empties the waiting list, then calls each waiter on the main thread.
    void invokeCallbacks(const Groups& changed, const std::optional<QBError>& error);
    // Writes a kept group's row (inserting it when it was never stored) and its search rows.
    // With the cache lock held.
    void storeGroupLocked(QBIMGroupModel& group);
    // Makes the group's search rows again when its name is not the one they were made of.
    // With the cache lock held.
    void replaceSearchItems(const QBIMGroupModel& group);

    std::shared_ptr<QBAccount> m_account;
    QString m_email;
    QBGroupEndpoints& m_api;
    QBIMGroupTable m_db;
    QBIMGroupMemberTable m_memberDb;
    QBSearchContactTable m_search;
    // The name each group's search rows were made of in this run (guarded by the cache lock).
    QHash<QString, QString> m_indexedNames;
    // The sync time's store until another is installed.
    QBIMAccountConfig m_ownConfig;

    // The cache lock: the kept groups. Re-entrant, since a store holds it across its writes.
    mutable std::recursive_mutex m_groupsMutex;
    QHash<QString, GroupPtr> m_groups;
    QHash<QString, GroupPtr> m_endedUntold;
    QHash<QString, Order> m_order;
    // The groups with a join out, and who waits for its answer.
    QHash<QString, QList<Joiner>> m_joining;
    std::atomic<quint64> m_nextTicket{0};
    // The groups with a refresh out, and who asked while it was.
    QHash<QString, QList<Refresher>> m_refreshing;
    // The ids of this client's own group commands whose echo has not come back, oldest first.
    QStringList m_ownCommands;

    // The sync lock: the waiting callbacks and whether a request is out.
    mutable std::mutex m_syncMutex;
    QList<Waiter> m_waiters;
    bool m_updatingGroup = false;
    GroupsSuccess m_groupsChanged;
    GroupSuccess m_groupUpdated;

    mutable std::mutex m_syncTimeMutex;
    std::function<double()> m_readSyncTime;
    std::function<void(double)> m_writeSyncTime;
};
