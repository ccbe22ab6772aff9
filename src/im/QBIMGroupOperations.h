#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

#include "foundation/QBBoundedText.h"
#include "foundation/QBError.h"
#include "model/im/QBIMInvitationModel.h"
#include "storage/QBIMGroupChangeTable.h"

class QBAccount;
class QBContactManager;
class QBContactModel;
class QBGroupEndpoints;
class QBIMAccountData;
class QBIMCommandModel;
class QBIMConversationManager;
class QBIMGroupManager;
class QBIMGroupModel;
class QBIMMessageSender;
class QBIMTopicManager;
class QBNotificationCenter;

// Every change to one account's groups: the changes its user makes and those that arrive from
// other clients as group commands.
//
// A user change asks the app server first; nothing local changes before it agrees. Then, on
// the main thread: the kept group is brought up to date, the other members hear of it through
// a group command, the change is written as a tips line into the group's chat, the pages are
// told, and the caller's success runs. Changes received as commands are only applied locally.
//
// A removal, a leave and a dismissal are recorded in the account's database before their
// request goes out and forgotten once their follow-up has run: a client that ends in between
// finishes them at its next connection (finishRecordedChanges), as far as the server holds
// them.
//
// Cheap and made per use; it holds no state between operations. Its requests hold it until
// they have answered. Every operation calls exactly one of its callbacks, once.
//
// Threads: user operations on the main thread (their callbacks run there too); the
// received-change operations synchronously on their caller's thread (the message processor).
class QBIMGroupOperations : public std::enable_shared_from_this<QBIMGroupOperations> {
public:
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using Groups = QList<GroupPtr>;
    using ContactPtr = std::shared_ptr<QBContactModel>;
    using Contacts = QList<ContactPtr>;
    using Success = std::function<void()>;
    using GroupSuccess = std::function<void(const GroupPtr&)>;
    using GroupsSuccess = std::function<void(const Groups&)>;
    using Failure = std::function<void(const QBError&)>;
    // Posts an app notification (name, object); the account data's center by default.
    using Poster = std::function<void(const QString&, const QVariant&)>;

    static inline const QString kGroupTransferChanged =
        QStringLiteral("com.quillbox.notfy.groupTransferChanged");
    static inline const QString kGroupDismissChanged =
        QStringLiteral("com.quillbox.notfy.groupDismissChanged");
    static inline const QString kGroupBannedChanged =
        QStringLiteral("com.quillbox.notfy.groupBannedChanged");
    // Object: a QVariantList of the group and the address concerned.
    static inline const QString kKickedOut = QStringLiteral("com.quillbox.notfy.KickedOut");

    // A received change for a group the account does not keep.
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.group");
    static constexpr int kUnknownGroupCode = 2;
    static inline const QString kUnknownGroupTextKey = QStringLiteral("PM_Group_Unknown");

    // Localized keys and formats of the tips lines.
    static inline const QString kLeavedGroupKey = QStringLiteral("LeavedGroup");
    static inline const QString kDismissGroupKey = QStringLiteral("DismissGroup");
    static inline const QString kChangedGroupNameKey = QStringLiteral("ChangedGroupName");
    static inline const QString kChangedGroupNoticeKey = QStringLiteral("ChangedGroupNotice");
    static inline const QString kInvitedKey = QStringLiteral("Invited");
    static inline const QString kJoinGroupKey = QStringLiteral("JoinGroup");
    static inline const QString kInvitesYouKey = QStringLiteral("InvitesYou");
    // Lines written when this account is out of a group it did not leave itself.
    static inline const QString kRemovedYouFormat = QStringLiteral("PM_IMChat_RemovedYou");
    static inline const QString kNoLongerMemberKey = QStringLiteral("PM_IMChat_NoLongerMember");
    static inline const QString kAddMembersFormat = QStringLiteral("PM_IMChat_AddMembers");
    static inline const QString kRemoveMembersFormat = QStringLiteral("PM_IMChat_RemoveMembers");
    static inline const QString kBanAllEnableFormat = QStringLiteral("PM_IMChat_BanAllEnable");
    static inline const QString kBanAllDisableFormat = QStringLiteral("PM_IMChat_BanAllDisable");
    static inline const QString kUpdateSettingFormat =
        QStringLiteral("PM_IMChat_UpdateGroupSetting");
    static inline const QString kTransferFormat = QStringLiteral("PM_IMChat_TransferGroupTo");
    static inline const QString kBanFormat = QStringLiteral("%@ 将 %@ 禁言");
    static inline const QString kUnbanFormat = QStringLiteral("%@ 将 %@ 解除禁言");
    static inline const QString kBanCountFormat = QStringLiteral("%@ 等%ld个用户");
    // Names in a default group name and in a tips line: a comma as any list is written, with
    // no space before it.
    static inline const QString kMemberSeparator = QStringLiteral(", ");
    static inline const QString kPauseSeparator = QStringLiteral("、");
    static constexpr qsizetype kMaxDefaultNameLength = 36;
    // A tips line quotes no more of a notice than a message row lays out: the line goes to
    // every member, and the notice window has the whole notice.
    static constexpr qsizetype kMaxNoticeInTips = QBBoundedText::kMaxCharacters;

    // The operations of the account on its IM data; topics: the engine's topic manager.
    // Both must outlive the object.
    static std::shared_ptr<QBIMGroupOperations> initWithAccount(std::shared_ptr<QBAccount> account,
                                                                QBIMAccountData& data,
                                                                QBIMTopicManager& topics);
    // The same on the process's own pool and topic manager; null for an account not added.
    static std::shared_ptr<QBIMGroupOperations> initWithAccount(std::shared_ptr<QBAccount> account);

    QBIMGroupOperations(std::shared_ptr<QBAccount> account, QBIMAccountData& data,
                        QBIMTopicManager& topics);
    ~QBIMGroupOperations();
    QBIMGroupOperations(const QBIMGroupOperations&) = delete;
    QBIMGroupOperations& operator=(const QBIMGroupOperations&) = delete;

    // ---- user changes (main thread) ----
    // members: the chosen members, the creator not among them; an empty name makes one.
    void createGroupWithGroupName(const QString& name, const Contacts& members,
                                  GroupSuccess success, Failure failure);
    void inviteContacts(const Contacts& contacts, const GroupPtr& toGroup, Success success,
                        Failure failure);
    void removeMembers(const Contacts& members, const GroupPtr& fromGroup, Success success,
                       Failure failure);
    void leaveGroup(const GroupPtr& group, GroupSuccess success, Failure failure);
    void dismissGroup(const GroupPtr& group, GroupSuccess success, Failure failure);
    void changeGroupName(const GroupPtr& group, const QString& newName, Success success,
                         Failure failure);
    void setGroupNotice(const GroupPtr& group, const QString& newNotice, Success success,
                        Failure failure);
    // The group is stored as normal before its topics are subscribed, also when it was kept
    // as left or removed, so its messages flow at once.
    void joinGroupWithInvitation(const QBIMInvitationModel& invitation, GroupSuccess success,
                                 Failure failure);
    void joinGroupsWithInvitations(const QList<QBIMInvitationModel>& invitations,
                                   GroupsSuccess success, Failure failure);
    // banAll: only admins may speak.
    void groupBanAll(const GroupPtr& group, bool banAll, Success success, Failure failure);
    // add: only admins may add members.
    void groupAdd(const GroupPtr& group, bool add, Success success, Failure failure);
    void groupInternal(const GroupPtr& group, bool internal, Success success, Failure failure);
    // Bans and unbans the listed members; the tips lines follow the command's publish.
    void groupBanPart(const GroupPtr& group, const QStringList& ban, const QStringList& unban,
                      Success success, Failure failure);
    // Nobody is marked owner before the server agrees.
    void transferGroup(const GroupPtr& group, const QString& newOwner, Success success,
                       Failure failure);

    // The recorded changes a client that ended left without their follow-up. The server's
    // group decides each: a change it holds gets its command, its tips line and its local
    // state; one it does not hold is dropped. A change whose group cannot be fetched now stays
    // for the next connection. done runs once every change has been looked at.
    void finishRecordedChanges(Success done = {});

    // ---- received changes (no server call, no command; tips lines local only) ----
    // Left by this account from another client: state 1, the conversation deleted.
    void groupDeleted(const QString& groupId, GroupSuccess success, Failure failure);
    // This account was removed by the member named by: state 2, and it is off its own member
    // list. The chat stays, read-only, with a local line saying who removed the user.
    void beKickedOffGroup(const QString& groupId, const QString& by, GroupSuccess success,
                          Failure failure);
    // The server no longer has this account in the group and nothing says why (a command
    // that does not match, or a sync after the client was away): state 2 as the server said,
    // off its own member list, and the chat stays, read-only, with a local line saying so.
    void groupGone(const QString& groupId, GroupSuccess success, Failure failure);
    // The owner (by) dismissed the group: state 1. A conversation of the group stays, with a
    // local tips line saying who dismissed it.
    void groupDismissed(const QString& groupId, const QString& by, GroupSuccess success,
                        Failure failure);
    // Another member left (the caller has checked with the server): a local tips line naming
    // her, and she is gone from the list.
    void userLeaveGroup(const QString& user, const QString& groupId, Success success,
                        Failure failure);
    // The owner handed the group over: newOwner becomes owner and only admin. A group already
    // owned by newOwner (as the server described it) keeps its roles.
    void groupTransferred(const QString& groupId, const QString& newOwner, GroupSuccess success,
                          Failure failure);
    // Only the members listed in ban and unban change.
    void groupBanStatus(const QString& groupId, qint64 banStatus, const QStringList& wasBanned,
                        const QStringList& wasUnbanned, GroupSuccess success, Failure failure);

    // ---- texts ----
    QString groupNameWithMembers(const Contacts& members) const;
    QString buildCreateGroupInfo(const Contacts& members) const;
    QString buildAddMembersNotice(const Contacts& members) const;
    QString buildRemoveMembersNotice(const Contacts& members) const;
    QString memberStringWithMembers(const Contacts& members) const;
    // The acting user's name: the display name when it has 2 or more characters, else the
    // address.
    QString groupNoticeContact() const;
    QString buildBanMembersNotice(const QStringList& addresses) const;
    // The line saying that actor changed the notice, with the start of the notice (at most
    // kMaxNoticeInTips characters, and an ellipsis when cut).
    static QString buildChangedNoticeTips(const QString& actor, const QString& notice);
    QString memberPauseSymbolStringWithMembers(const QStringList& addresses) const;
    // A local tips line (never published): the inviter invites this user into the group.
    void sendJoinMessageWithInvitation(const QBIMInvitationModel& invitation,
                                       const GroupPtr& group);
    // format with each "%@" (and "%ld") replaced by the next argument.
    static QString format(const QString& format, const QStringList& arguments);

    void setPoster(Poster poster) { m_post = std::move(poster); }

    const std::shared_ptr<QBAccount>& account() const { return m_account; }
    const std::shared_ptr<QBIMGroupManager>& groupMgr() const { return m_groupMgr; }
    const std::shared_ptr<QBIMConversationManager>& conversationMgr() const {
        return m_conversationMgr;
    }
    QBIMTopicManager& topicMgr() const { return m_topicMgr; }
    const std::shared_ptr<QBIMMessageSender>& msgSender() const { return m_msgSender; }

private:
    using Change = QBIMGroupChangeTable::Change;

    QString email() const;
    // Written before the change's request goes out; a change that cannot be written is still
    // asked for (uid 0), only not finished after a restart.
    Change recordChange(quint64 cmd, const GroupPtr& group, const QStringList& members,
                        const QString& tips);
    // The failure callback of a recorded change's request, then failure: a refusal by the
    // server drops the record; a request that got no answer leaves it to the next connection,
    // where the server decides.
    Failure failedRequest(const Change& change, Failure failure);
    // Leave (or dismiss, by cmd) at the server, then afterLeaving.
    void askToLeave(const GroupPtr& group, quint64 cmd, GroupSuccess success, Failure failure);
    void forget(const Change& change);
    // server: the group as the server describes it now; null when the server refused to
    // describe it.
    void finishChange(const Change& change, const GroupPtr& server);
    // The follow-up of a removal the server holds.
    void completeRemoval(const GroupPtr& group, const QStringList& addresses,
                         const Change& change);
    std::shared_ptr<QBIMCommandModel> command(quint64 cmd, const GroupPtr& group) const;
    // One publish per contact, to the contact's own system topic.
    void sendToEach(const std::shared_ptr<QBIMCommandModel>& command, const QStringList& to);
    void sendToGroup(const std::shared_ptr<QBIMCommandModel>& command, const GroupPtr& group);
    // messageId: the line's id (a new one when empty); a line already stored under it is not
    // written again.
    void tips(const GroupPtr& group, const QString& text, const QString& messageId = {});
    // A tips line stored in the group's chat and never published.
    void localTips(const GroupPtr& group, const QString& text);
    void post(const QString& name, const QVariant& object) const;
    // The kept group, or the failure for a group this account does not keep.
    GroupPtr keptGroup(const QString& groupId, const Failure& failure) const;
    // Subscribes the group after storing it as normal; returns the kept object.
    GroupPtr keepJoined(const GroupPtr& group);
    // keepJoined, and the local line that says who invited this account, for a group it had
    // not joined yet.
    GroupPtr keepJoinedWithInvitation(const GroupPtr& group, const QBIMInvitationModel& invitation);
    // Leave and dismiss once the server agreed.
    void afterLeaving(const GroupPtr& group, const Change& change, const GroupSuccess& success);
    // The text of the line a leave or dismissal writes.
    QString leavingLine(quint64 cmd) const;
    void afterSetting(const GroupPtr& group, const Success& success);
    void deleteConversationOf(const GroupPtr& group);
    // Stops listening to a group this account is no longer in and keeps why.
    void leaveGroupAs(const GroupPtr& kept, quint64 state);
    // Out of a group it stays in the list of: off its own member list, the chat kept with the
    // line, the pages told.
    void keepChatOfEndedGroup(const GroupPtr& kept, const QString& line);
    QString displayNameOf(const QString& address) const;

    const std::shared_ptr<QBAccount> m_account;
    const std::shared_ptr<QBIMGroupManager> m_groupMgr;
    const std::shared_ptr<QBIMConversationManager> m_conversationMgr;
    QBIMTopicManager& m_topicMgr;
    const std::shared_ptr<QBIMMessageSender> m_msgSender;
    std::unique_ptr<QBContactManager> m_contactManager;
    QBGroupEndpoints& m_api;
    QBNotificationCenter& m_center;
    const QBIMGroupChangeTable m_changes;
    Poster m_post;
};
