#pragma once

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupSyncResponse.h"
#include "model/im/QBIMInvitationModel.h"
#include "server/QBServerTransport.h"

class QBIMGroupModel;

// App-server calls for groups.
//
// email is the acting account's own address, sent in normal form; group ids are the server's
// ids (not row ids) and are sent in normal form except when a group is created. Lists of
// addresses or ids travel as one text joined with ",". Every call is tested for a true
// "result"; exactly one of the callbacks (when given) runs later on the main thread, and a
// failure always carries an error.
//
// The C++ names of the operations whose keyword names would clash as overloads carry their
// second keyword too (userAddMembers, groupBanAll, ...).
class QBGroupEndpoints : public virtual QBServerTransport {
public:
    static inline const QString kCreateGroupPath = QStringLiteral("chat/create_group");
    static inline const QString kInvitationsPath = QStringLiteral("user/invitations");
    static inline const QString kGroupsPath = QStringLiteral("chat/groups");
    static inline const QString kGroupPath = QStringLiteral("chat/group");
    static inline const QString kJoinGroupPath = QStringLiteral("chat/join_group");
    static inline const QString kJoinGroupsPath = QStringLiteral("chat/join_groups");
    static inline const QString kAddMemberPath = QStringLiteral("chat/add_member");
    static inline const QString kRemoveMemberPath = QStringLiteral("chat/remove_member");
    static inline const QString kLeaveGroupPath = QStringLiteral("chat/leave_group");
    static inline const QString kDeleteGroupPath = QStringLiteral("chat/delete_group");
    static inline const QString kRenameGroupPath = QStringLiteral("chat/rename_group");
    static inline const QString kSetNoticePath = QStringLiteral("chat/set_notice");
    static inline const QString kGroupBanPath = QStringLiteral("chat/group_ban");
    static inline const QString kGroupSettingPath = QStringLiteral("chat/group_setting");
    static inline const QString kTransferGroupPath = QStringLiteral("chat/transfer_group");

    // Keys of a group object.
    static inline const QString kGroupIdKey = QStringLiteral("gid");
    static inline const QString kGroupRemoveKey = QStringLiteral("remove");
    static inline const QString kGroupNoticeKey = QStringLiteral("notice");
    static inline const QString kGroupNoticeEmailKey = QStringLiteral("notice_email");
    static inline const QString kGroupNoticeTimeKey = QStringLiteral("notice_ts");
    static inline const QString kGroupNameKey = QStringLiteral("name");
    static inline const QString kGroupAvatarKey = QStringLiteral("avatar");
    static inline const QString kGroupCreatorKey = QStringLiteral("creator");
    static inline const QString kGroupBannedKey = QStringLiteral("banned");
    static inline const QString kGroupAddKey = QStringLiteral("add");
    static inline const QString kGroupInternalKey = QStringLiteral("internal");
    static inline const QString kGroupMembersKey = QStringLiteral("members");
    static inline const QString kGroupInviteKey = QStringLiteral("invite");
    // Keys of a member object.
    static inline const QString kMemberEmailKey = QStringLiteral("email");
    static inline const QString kMemberAdminKey = QStringLiteral("is_admin");
    static inline const QString kMemberNameKey = QStringLiteral("name");
    static inline const QString kMemberBannedKey = QStringLiteral("banned");
    // Keys of the invitation list and of an invitation.
    static inline const QString kInvitationsKey = QStringLiteral("invitations");
    static inline const QString kInvitationGroupKey = QStringLiteral("gid");
    static inline const QString kInvitationByKey = QStringLiteral("by");
    static inline const QString kInvitationTimeKey = QStringLiteral("ts");

    static inline const QString kListSeparator = QStringLiteral(",");

    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using GroupSuccess = std::function<void(const GroupPtr&)>;
    using GroupListSuccess = std::function<void(const QList<GroupPtr>&)>;
    using InvitationsSuccess = std::function<void(const QList<QBIMInvitationModel>&)>;
    using GroupSyncSuccess = std::function<void(const QBIMGroupSyncResponse&)>;

    ~QBGroupEndpoints() override = default;

    // Creates the group groupId (sent as given) with its creator and invites members (the
    // creator not among them). Hands on the group the server made.
    void createGroupWithEmail(const QString& email, const QString& groupId,
                              const QStringList& members, const QString& groupName,
                              GroupSuccess success, Failure failure);
    // The pending invitations, in reply order.
    void getInvitationsWithEmail(const QString& email, InvitationsSuccess success, Failure failure);
    // The groups changed since timeStamp (0 before the first sync), with their members when
    // includeMembers. The reply is read on the global thread pool and handed on on the main
    // thread: the new sync stamp as the server gives it (timeStamp again when the reply has
    // none) and the changed groups in reply order.
    void getGroupsWithEmail(const QString& email, double timeStamp, bool includeMembers,
                            GroupSyncSuccess success, Failure failrue);
    // One group, with members and invitees when includeDetailInfos. The reply is read on the
    // global thread pool and handed on on the main thread.
    void getGroupWithGroupId(const QString& groupId, const QString& email, bool includeDetailInfos,
                             GroupSuccess success, Failure failrue);
    void joinGroupWithEmail(const QString& email, const QString& groupId, GroupSuccess success,
                            Failure failure);
    // Joins several groups; hands on those joined (a group the server refused is left out).
    void josinGroupsWithEmail(const QString& email, const QStringList& groupIds,
                              GroupListSuccess success, Failure failure);
    void userAddMembers(const QString& user, const QStringList& addMembers, const QString& toGroup,
                        std::function<void()> success, Failure failure);
    void userRemoveMembers(const QString& user, const QStringList& removeMembers,
                           const QString& fromGroup, std::function<void()> success,
                           Failure failure);
    void leaveGroupWithEmail(const QString& email, const QString& groupId,
                             std::function<void()> success, Failure failure);
    // Dissolves the group.
    void deleteGroupWithEmail(const QString& email, const QString& groupId,
                              std::function<void()> success, Failure failure);
    void renameGroup(const QString& group, const QString& email, const QString& withNewName,
                     std::function<void()> success, Failure failure);
    void setGroupNotice(const QString& group, const QString& email, const QString& withNewNotice,
                        std::function<void()> success, Failure failure);

    // Reading replies; absent or wrong-typed keys leave fields empty, false or 0.
    static QList<QBIMInvitationModel> invitationsWithResponseObj(const QJsonObject& reply);
    static GroupPtr groupWithObj(const QJsonObject& json);
    // uid, groupId, joinState and isOwner are left for the caller.
    static QBIMGroupMember groupMemberWithObj(const QJsonObject& json);
    static QString stringParameterWithArray(const QStringList& array);

    // banAll: only admins may speak; false lifts it.
    void groupBanAll(const QString& group, const QString& email, bool banAll,
                     std::function<void()> success, Failure failure);
    // Add: only admins may add members.
    void groupAdd(const QString& group, const QString& email, bool Add,
                  std::function<void()> success, Failure failure);
    void groupInternal(const QString& group, const QString& email, bool Internal,
                       std::function<void()> success, Failure failure);
    // Bans some members from speaking and lifts the ban of others.
    void groupBans(const QString& group, const QString& email, const QStringList& bans,
                   const QStringList& unban, std::function<void()> success, Failure failure);
    // Hands the group to withNewOwn (sent as given).
    void transferGroup(const QString& group, const QString& email, const QString& withNewOwn,
                       std::function<void()> success, Failure failure);

private:
    // The common keys, "e" in normal form and, when given, the group id under idKey in normal form.
    QVariantMap groupParameters(const QString& email, const QString& idKey = {},
                                const QString& groupId = {}) const;
    void groupSetting(const QString& group, const QString& email, const QString& option, bool value,
                      std::function<void()> success, Failure failure);
    // A reply whose group is under "data".
    static JsonSuccess groupFromData(GroupSuccess success);
    // The same, read on the global thread pool and handed on on the main thread.
    static JsonSuccess groupFromDataOnPool(GroupSuccess success);
};
