/*
 * Sends the group calls to the server and turns their replies into group, member and invitation
 * models. Each call builds its parameters with groupParameters(), adds its own fields and hands
 * them to request() with a wrapper around the caller's success callback. Calls that only change
 * something drop the reply, while the others parse it through groupWithObj() or
 * invitationsWithResponseObj(). The group sync and the single-group read parse on a pool thread,
 * move the models to the application's thread and only then report back on the main thread.
 */
#include "server/QBGroupEndpoints.h"

#include <QCoreApplication>
#include <QJsonArray>

#include "foundation/QBBackground.h"
#include "foundation/QBJson.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "model/im/QBIMGroupModel.h"

namespace {

// The keys are shared by all calls below. "ts" travels both ways: the group sync sends it and
// reads the next stamp from the same key of the reply.
const QString kEmailKey = QStringLiteral("e");
const QString kIdKey = QStringLiteral("id");
const QString kIdsKey = QStringLiteral("ids");
const QString kGidKey = QStringLiteral("gid");
const QString kNameKey = QStringLiteral("name");
const QString kMembersKey = QStringLiteral("members");
const QString kNoticeKey = QStringLiteral("notice");
const QString kModeKey = QStringLiteral("m");
const QString kTimeStampKey = QStringLiteral("ts");
const QString kOptionKey = QStringLiteral("opt");
const QString kValueKey = QStringLiteral("val");
const QString kBanKey = QStringLiteral("ban");
const QString kUnbanKey = QStringLiteral("unban");
const QString kToKey = QStringLiteral("to");
const QString kDataKey = QStringLiteral("data");

// "m" of the changed-groups call and of the one-group call.
constexpr int kGroupsWithMembers = 1;
// The two calls number their modes differently: the changed-groups call uses 1 or 3, the one-group
// call 2 or 0, so the constants cannot be swapped between them.
constexpr int kGroupsWithoutMembers = 3;
constexpr int kGroupWithDetails = 2;
constexpr int kGroupWithoutDetails = 0;
// "opt" of the ban call and of the settings call.
const QString kBanAllOption = QStringLiteral("0");
// Both ban options go to the same path. "0" is sent with a single flag in "val", "1" with the
// address lists in "ban" and "unban".
const QString kBanMembersOption = QStringLiteral("1");
const QString kAddOption = QStringLiteral("add");
const QString kInternalOption = QStringLiteral("internal");

// Groups read on a pool thread belong to the main thread, where their users live.
void handToMainThread(const QList<QBGroupEndpoints::GroupPtr>& groups) {
    // Without an application object there is no thread to move to, and the groups stay where they
    // were created.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    for (const QBGroupEndpoints::GroupPtr& group : groups) {
        // Qt lets an object be pushed only from the thread it currently lives in, so this has to
        // run on the pool thread that built the group, not in the later main-thread callback.
        group->moveToThread(app->thread());
    }
}

}  // namespace

// Builds the part common to all calls: the authentication fields, the account's address under "e"
// and, if idKey is given, the group id under that key. The key is a parameter because some calls
// name the group "id" and others "gid". The address and the id are normalised here, so callers
// pass them as they have them; fields that callers add themselves are sent unnormalised.
QVariantMap QBGroupEndpoints::groupParameters(const QString& email, const QString& idKey,
                                              const QString& groupId) const {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(email));
    if (!idKey.isEmpty()) {
        parameters.insert(idKey, QBString::qb_lowercaseStringAndTrim(groupId));
    }
    return parameters;
}

QBServerTransport::JsonSuccess QBGroupEndpoints::groupFromData(GroupSuccess success) {
    // An empty callback gives an empty handler. A wrapper around it would throw
    // std::bad_function_call when the reply arrives.
    if (!success) {
        return {};
    }
    return [success = std::move(success)](const QJsonObject& reply) {
        // The group is parsed and delivered within the reply callback, with no change of thread.
        success(groupWithObj(QBJson::object(reply.value(kDataKey))));
    };
}

// Does the same as groupFromData(), but in three steps: parse on the pool, move the model to the
// application's thread, then call success on the main thread.
QBServerTransport::JsonSuccess QBGroupEndpoints::groupFromDataOnPool(GroupSuccess success) {
    if (!success) {
        return {};
    }
    return [success = std::move(success)](const QJsonObject& reply) {
        // A group may carry a long notice and many members: it is read off the main thread.
        QBBackground::startOnPool([reply = QJsonObject(reply), success]() mutable {
            const GroupPtr group = groupWithObj(QBJson::object(reply.value(kDataKey)));
            // Releases this task's hold on the JSON before the result is posted. The init-capture
            // and "mutable" are there for this: a plain capture of the const reference would be
            // const and could not be assigned.
            reply = QJsonObject();
            if (group) {
                handToMainThread({group});
            }
            // The closure holds the shared pointer, so the group outlives the pool task until
            // success has run.
            QBMainThread::runOnMain([success, group] { success(group); });
        });
    };
}

void QBGroupEndpoints::createGroupWithEmail(const QString& email, const QString& groupId,
                                            const QStringList& members, const QString& groupName,
                                            GroupSuccess success, Failure failure) {
    QVariantMap parameters = groupParameters(email);
    parameters.insert(kIdKey, groupId);
    parameters.insert(kNameKey, groupName);
    // The addresses travel as one joined text, not as a JSON array.
    parameters.insert(kMembersKey, stringParameterWithArray(members));
    request(Method::Post, kCreateGroupPath, parameters, ResultTest::True,
            groupFromData(std::move(success)), std::move(failure));
}

void QBGroupEndpoints::getInvitationsWithEmail(const QString& email, InvitationsSuccess success,
                                               Failure failure) {
    // Stays empty when the caller wants no result, so that an empty success is never wrapped and
    // called.
    JsonSuccess onReply;
    if (success) {
        onReply = [success = std::move(success)](const QJsonObject& reply) {
            // Takes the whole reply, because the invitations sit under their own key and not under
            // "data".
            success(invitationsWithResponseObj(reply));
        };
    }
    request(Method::Post, kInvitationsPath, groupParameters(email), ResultTest::True,
            std::move(onReply), std::move(failure));
}

// Asks for the groups changed since timeStamp. The response carries the stamp for the next call,
// so a caller keeps getSyncTime's value from one sync and passes it to the next.
void QBGroupEndpoints::getGroupsWithEmail(const QString& email, double timeStamp,
                                          bool includeMembers, GroupSyncSuccess success,
                                          Failure failrue) {
    QVariantMap parameters = groupParameters(email);
    parameters.insert(kModeKey, includeMembers ? kGroupsWithMembers : kGroupsWithoutMembers);
    parameters.insert(kTimeStampKey, timeStamp);
    JsonSuccess onReply;
    if (success) {
        // timeStamp is captured because it is also the fallback when the reply has no usable
        // stamp.
        onReply = [timeStamp, success = std::move(success)](const QJsonObject& reply) {
            // The list can be long; reading it must not hold up the main thread.
            QBBackground::startOnPool([reply, timeStamp, success] {
                QBIMGroupSyncResponse response;
                // Without a new stamp the next sync starts where this one did, so nothing is
                // missed.
                response.setSyncTime(numberField(reply.value(kTimeStampKey)).value_or(timeStamp));
                QList<GroupPtr> groups;
                const QJsonArray data = QBJson::array(reply.value(kDataKey));
                groups.reserve(data.size());
                for (const QJsonValue& element : data) {
                    // Skips anything that is not an object; groupWithObj() would otherwise add a
                    // group without an id. A "data" of one object and the number 5 gives one
                    // group.
                    if (element.isObject()) {
                        groups.append(groupWithObj(element.toObject()));
                    }
                }
                // Has to come before the list is moved into the response, which leaves it
                // unspecified, and before the main thread can see the groups.
                handToMainThread(groups);
                response.setChangeGroups(std::move(groups));
                // The response is copied into the closure because the local one ends with this
                // pool task.
                QBMainThread::runOnMain([success, response] { success(response); });
            });
        };
    }
    request(Method::Post, kGroupsPath, parameters, ResultTest::True, std::move(onReply),
            std::move(failrue));
}

// Reads one group; includeDetailInfos selects mode 2 instead of 0. The result is parsed on the
// pool, so success arrives later than the reply itself.
void QBGroupEndpoints::getGroupWithGroupId(const QString& groupId, const QString& email,
                                           bool includeDetailInfos, GroupSuccess success,
                                           Failure failrue) {
    QVariantMap parameters = groupParameters(email, kIdKey, groupId);
    parameters.insert(kModeKey, includeDetailInfos ? kGroupWithDetails : kGroupWithoutDetails);
    request(Method::Post, kGroupPath, parameters, ResultTest::True,
            groupFromDataOnPool(std::move(success)), std::move(failrue));
}

void QBGroupEndpoints::joinGroupWithEmail(const QString& email, const QString& groupId,
                                          GroupSuccess success, Failure failure) {
    request(Method::Post, kJoinGroupPath, groupParameters(email, kIdKey, groupId), ResultTest::True,
            groupFromData(std::move(success)), std::move(failure));
}

// Joins several groups in one call. "data" is here an object keyed by group id, and each entry has
// its own result and its own nested "data".
void QBGroupEndpoints::josinGroupsWithEmail(const QString& email, const QStringList& groupIds,
                                            GroupListSuccess success, Failure failure) {
    QVariantMap parameters = groupParameters(email);
    parameters.insert(kIdsKey, stringParameterWithArray(groupIds));
    JsonSuccess onReply;
    if (success) {
        onReply = [groupIds, success = std::move(success)](const QJsonObject& reply) {
            const QJsonObject data = QBJson::object(reply.value(kDataKey));
            // The entries in the order the groups were asked for, then any the server added.
            QStringList order;
            // Tries the id as given, then its normalised form, and takes the first key not yet
            // listed. If "B" normalises to "b", asking for "B" and "a" against the keys "a", "b"
            // and "c" gives b, a, and the next loop adds c. An id that was asked for twice is
            // listed once when both spellings are the same.
            for (const QString& id : groupIds) {
                for (const QString& key : {id, QBString::qb_lowercaseStringAndTrim(id)}) {
                    if (data.contains(key) && !order.contains(key)) {
                        order.append(key);
                        break;
                    }
                }
            }
            // keys() comes back sorted, so the entries that nobody asked for follow in a stable
            // order.
            for (const QString& key : data.keys()) {
                if (!order.contains(key)) {
                    order.append(key);
                }
            }
            QList<GroupPtr> joined;
            for (const QString& key : order) {
                const QJsonObject entry = QBJson::object(data.value(key));
                // Each entry must pass the same test as the reply as a whole. One that fails is
                // left out without calling failure, so the result can be shorter than groupIds.
                if (passes(ResultTest::True, entry)) {
                    joined.append(groupWithObj(QBJson::object(entry.value(kDataKey))));
                }
            }
            // Also called with an empty list when no entry passed.
            success(joined);
        };
    }
    request(Method::Post, kJoinGroupsPath, parameters, ResultTest::True, std::move(onReply),
            std::move(failure));
}

// user is the account that acts and goes out under "e"; the people to be added go into "members"
// as one joined text.
void QBGroupEndpoints::userAddMembers(const QString& user, const QStringList& addMembers,
                                      const QString& toGroup, std::function<void()> success,
                                      Failure failure) {
    QVariantMap parameters = groupParameters(user, kIdKey, toGroup);
    parameters.insert(kMembersKey, stringParameterWithArray(addMembers));
    request(Method::Post, kAddMemberPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// Mirrors userAddMembers() with the same parameters; only the path tells the server to remove
// instead of add.
void QBGroupEndpoints::userRemoveMembers(const QString& user, const QStringList& removeMembers,
                                         const QString& fromGroup, std::function<void()> success,
                                         Failure failure) {
    QVariantMap parameters = groupParameters(user, kIdKey, fromGroup);
    parameters.insert(kMembersKey, stringParameterWithArray(removeMembers));
    request(Method::Post, kRemoveMemberPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// The leaving member is the account in email itself, so no member list is sent.
void QBGroupEndpoints::leaveGroupWithEmail(const QString& email, const QString& groupId,
                                           std::function<void()> success, Failure failure) {
    request(Method::Post, kLeaveGroupPath, groupParameters(email, kIdKey, groupId),
            ResultTest::True, ignoringReply(std::move(success)), std::move(failure));
}

void QBGroupEndpoints::deleteGroupWithEmail(const QString& email, const QString& groupId,
                                            std::function<void()> success, Failure failure) {
    request(Method::Post, kDeleteGroupPath, groupParameters(email, kIdKey, groupId),
            ResultTest::True, ignoringReply(std::move(success)), std::move(failure));
}

void QBGroupEndpoints::renameGroup(const QString& group, const QString& email,
                                   const QString& withNewName, std::function<void()> success,
                                   Failure failure) {
    QVariantMap parameters = groupParameters(email, kIdKey, group);
    // The name is sent as typed, keeping its case and spaces, unlike the id and the address.
    parameters.insert(kNameKey, withNewName);
    request(Method::Post, kRenameGroupPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

void QBGroupEndpoints::setGroupNotice(const QString& group, const QString& email,
                                      const QString& withNewNotice, std::function<void()> success,
                                      Failure failure) {
    QVariantMap parameters = groupParameters(email, kIdKey, group);
    // To send an empty notice, pass an empty but non-null text: QBFormEncoding::encode() treats a
    // null text as absent and leaves it out.
    parameters.insert(kNoticeKey, withNewNotice);
    request(Method::Post, kSetNoticePath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// Reads the invitations in reply order and skips elements that are not objects, so the result can
// be shorter than the array.
QList<QBIMInvitationModel> QBGroupEndpoints::invitationsWithResponseObj(const QJsonObject& reply) {
    QList<QBIMInvitationModel> invitations;
    const QJsonArray list = QBJson::array(reply.value(kInvitationsKey));
    invitations.reserve(list.size());
    for (const QJsonValue& element : list) {
        if (!element.isObject()) {
            continue;
        }
        const QJsonObject json = element.toObject();
        invitations.append(QBIMInvitationModel(QBJson::string(json.value(kInvitationGroupKey)),
                                               QBJson::string(json.value(kInvitationByKey)),
                                               QBJson::number(json.value(kInvitationTimeKey))));
    }
    return invitations;
}

// Never returns null: even an empty object gives a model. The steps go from the id, which every
// group gets, through the removed case, which ends early, to the full set of fields and members.
QBGroupEndpoints::GroupPtr QBGroupEndpoints::groupWithObj(const QJsonObject& json) {
    auto group = std::make_shared<QBIMGroupModel>();
    group->setGroupId(QBJson::string(json.value(kGroupIdKey)));
    // The presence of the key decides, whatever its value.
    if (json.contains(kGroupRemoveKey)) {
        // A removed group carries nothing else worth reading.
        group->setState(QBIMGroupState::Removed);
        return group;
    }
    // Without the key the notice fields stay as the model set them up, which keeps "not mentioned"
    // apart from "cleared".
    if (json.contains(kGroupNoticeKey)) {
        // Never null once the server named it, also when it is empty (a cleared notice): the
        // group manager takes a non-null notice as the server's word.
        const QString notice = QBJson::string(json.value(kGroupNoticeKey));
        group->setNotice(notice.isNull() ? QStringLiteral("") : notice);
        group->setNoticeEmail(QBJson::string(json.value(kGroupNoticeEmailKey)));
        group->setNoticeCreateTime(QBJson::number(json.value(kGroupNoticeTimeKey)));
    }
    group->setGroupName(QBJson::string(json.value(kGroupNameKey)));
    group->setAvatar(QBJson::string(json.value(kGroupAvatarKey)));
    // Kept in a local because the member loop below compares each address with it, exactly and
    // without normalising.
    const QString creator = QBJson::string(json.value(kGroupCreatorKey));
    group->setCreator(creator);
    group->setBanStatus(QBJson::integer(json.value(kGroupBannedKey)));
    group->setAdd(QBJson::boolean(json.value(kGroupAddKey)));
    group->setInternal(QBJson::boolean(json.value(kGroupInternalKey)));

    QList<QBIMGroupMember> members;
    // Reads one member list. The list an entry comes from decides its join state, which is why the
    // state is passed in and not read from the JSON.
    const auto appendAll = [&](const QString& key, quint64 joinState) {
        for (const QJsonValue& element : QBJson::array(json.value(key))) {
            if (!element.isObject()) {
                continue;
            }
            QBIMGroupMember member = groupMemberWithObj(element.toObject());
            member.setJoinState(joinState);
            // An absent creator names nobody, also not a member without an address.
            member.setIsOwner(!creator.isNull() && member.userId() == creator);
            // The member is moved into the list, so it must not be used after this line.
            members.append(std::move(member));
        }
    };
    // Joined members come first, then invited ones. The lists are not merged: an address present
    // in both appears twice, once in each state.
    appendAll(kGroupMembersKey, QBIMGroupMemberJoinState::Joined);
    appendAll(kGroupInviteKey, QBIMGroupMemberJoinState::Invited);
    group->setMembers(std::move(members));
    return group;
}

// Fills in only what the member's own JSON tells. Join state and ownership depend on the
// surrounding group, so groupWithObj() sets them afterwards.
QBIMGroupMember QBGroupEndpoints::groupMemberWithObj(const QJsonObject& json) {
    QBIMGroupMember member(QBJson::string(json.value(kMemberEmailKey)));
    member.setIsAdmin(QBJson::boolean(json.value(kMemberAdminKey)));
    member.setNickName(QBJson::string(json.value(kMemberNameKey)));
    member.setIsBan(QBJson::boolean(json.value(kMemberBannedKey)));
    return member;
}

// Joins the entries with kListSeparator without escaping, so an entry must not contain the
// separator itself. The empty text matters because QBFormEncoding::encode() omits a null value but
// writes an empty one as "members=".
QString QBGroupEndpoints::stringParameterWithArray(const QStringList& array) {
    // Never null: an empty list is still sent, as the empty text.
    return array.isEmpty() ? QStringLiteral("") : array.join(kListSeparator);
}

void QBGroupEndpoints::groupBanAll(const QString& group, const QString& email, bool banAll,
                                   std::function<void()> success, Failure failure) {
    QVariantMap parameters = groupParameters(email, kGidKey, group);
    parameters.insert(kOptionKey, kBanAllOption);
    // The flag stays a bool in the map; QBFormEncoding::textValue() writes it as "1" or "0".
    parameters.insert(kValueKey, banAll);
    request(Method::Post, kGroupBanPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// The common path of groupAdd() and groupInternal(): option names the setting and value switches
// it on or off. One call changes one setting.
void QBGroupEndpoints::groupSetting(const QString& group, const QString& email,
                                    const QString& option, bool value,
                                    std::function<void()> success, Failure failure) {
    QVariantMap parameters = groupParameters(email, kGidKey, group);
    parameters.insert(kOptionKey, option);
    parameters.insert(kValueKey, value);
    request(Method::Post, kGroupSettingPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// Sends the flag as the "add" option, the setting that groupWithObj() reads back into setAdd().
void QBGroupEndpoints::groupAdd(const QString& group, const QString& email, bool Add,
                                std::function<void()> success, Failure failure) {
    groupSetting(group, email, kAddOption, Add, std::move(success), std::move(failure));
}

// Sends the flag as the "internal" option, matched by setInternal() when a group is read.
void QBGroupEndpoints::groupInternal(const QString& group, const QString& email, bool Internal,
                                     std::function<void()> success, Failure failure) {
    groupSetting(group, email, kInternalOption, Internal, std::move(success), std::move(failure));
}

// Bans and unbans individual members in one request. Both lists are always sent, so an empty one
// goes out as empty text and not as a missing field.
void QBGroupEndpoints::groupBans(const QString& group, const QString& email,
                                 const QStringList& bans, const QStringList& unban,
                                 std::function<void()> success, Failure failure) {
    QVariantMap parameters = groupParameters(email, kGidKey, group);
    parameters.insert(kOptionKey, kBanMembersOption);
    parameters.insert(kBanKey, stringParameterWithArray(bans));
    parameters.insert(kUnbanKey, stringParameterWithArray(unban));
    request(Method::Post, kGroupBanPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}

// Hands the group from the account in email to withNewOwn. The group is named by "gid" here, and
// the new owner goes under "to" as given, since groupParameters() normalises only the address and
// the group id.
void QBGroupEndpoints::transferGroup(const QString& group, const QString& email,
                                     const QString& withNewOwn, std::function<void()> success,
                                     Failure failure) {
    QVariantMap parameters = groupParameters(email, kGidKey, group);
    parameters.insert(kToKey, withNewOwn);
    request(Method::Post, kTransferGroupPath, parameters, ResultTest::True,
            ignoringReply(std::move(success)), std::move(failure));
}
