/*
 * Carries out the group changes the user asks for and applies those reported from outside. A
 * user's change goes to the server first; its success callback updates the group kept by the group
 * manager, sends a command to the members and writes a tips line into the chat before the caller's
 * success runs. Removing members, leaving and dismissing are also recorded in a table before the
 * request, so finishRecordedChanges() can later ask the server what became of them and do the
 * rest. Received changes start at keptGroup(), alter the shared group object, store it and post
 * notifications. Request callbacks hold the object through shared_from_this(), so a shared_ptr
 * must own it.
 */
#include "im/QBIMGroupOperations.h"

#include <QRegularExpression>

#include <algorithm>

#include "contacts/QBContactManager.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBDate.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMSysCommandHandle.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBGroupEndpoints.h"
#include "server/QBServerTransport.h"

namespace {

// Keeps the order of the contacts but skips null entries, so the result can be shorter than the
// input and its positions need not match those of the contacts.
QStringList addressesOf(const QBIMGroupOperations::Contacts& contacts) {
    QStringList addresses;
    for (const auto& contact : contacts) {
        if (contact) {
            addresses.append(contact->account());
        }
    }
    return addresses;
}

// Built anew at each use, so the text is looked up in the localization at that moment. keptGroup()
// reports it for a group id the manager does not keep.
QBError unknownGroupError() {
    return QBError(QBIMGroupOperations::kErrorDomain, QBIMGroupOperations::kUnknownGroupCode,
                   QBLocalized(QBIMGroupOperations::kUnknownGroupTextKey));
}

// Makes each callback optional: an empty std::function would throw std::bad_function_call if it
// were called. A callback that is set runs at once, on the current thread.
template <typename Callback, typename... Args>
void call(const Callback& callback, Args&&... args) {
    if (callback) {
        callback(std::forward<Args>(args)...);
    }
}

// Compares with qb_isSameAddress() instead of ==, since the server, the commands and the stored
// rows may spell one address differently. An empty list matches nothing.
bool listsAddress(const QStringList& addresses, const QString& address) {
    return std::any_of(addresses.cbegin(), addresses.cend(), [&](const QString& listed) {
        return QBString::qb_isSameAddress(listed, address);
    });
}

// Sets isBan on the members listed: first the banned, then the unbanned.
void applyBans(QBIMGroupModel& group, const QStringList& ban, const QStringList& unban) {
    // Works on a copy, so the group itself changes only at setMembers(). Unknown members stay
    // unknown: an empty list set here would claim that the group has nobody.
    auto members = group.members();
    if (!members) {
        return;
    }
    for (QBIMGroupMember& member : *members) {
        if (listsAddress(ban, member.userId())) {
            member.setIsBan(true);
        }
    }
    // The second pass decides for an address in both lists. With ban {a, b} and unban {b}, b is
    // set to true above and back to false here, so only a ends up banned.
    for (QBIMGroupMember& member : *members) {
        if (listsAddress(unban, member.userId())) {
            member.setIsBan(false);
        }
    }
    group.setMembers(std::move(members));
}

// Makes newOwner the owner and only admin of the group; returns the new owner's nickname,
// empty when no member is the new owner. A hand-over lifts the new owner's mute, as the server
// does: nobody could lift it later, since the mute picker never lists the owner.
QString applyTransfer(QBIMGroupModel& group, const QString& newOwner) {
    QString ownerName;
    auto members = group.members();
    if (members) {
        for (QBIMGroupMember& member : *members) {
            // Every member is visited, so the former owner and the admins lose their roles in the
            // same pass. With a as owner, b as admin and c as the new owner, a and b end with
            // neither role and c with both. Bans of the others are left as they are.
            const bool isNew = QBString::qb_isSameAddress(member.userId(), newOwner);
            member.setIsOwner(isNew);
            member.setIsAdmin(isNew);
            if (isNew) {
                member.setIsBan(false);
                ownerName = member.nickName();
            }
        }
        group.setMembers(std::move(members));
    }
    // Set even when the members are unknown or do not list the new owner, so the group's creator
    // is right without a member list.
    group.setCreator(newOwner);
    return ownerName;
}

}  // namespace

// Goes through make_shared because the request methods call shared_from_this(), which throws
// std::bad_weak_ptr on an object that no shared_ptr owns.
std::shared_ptr<QBIMGroupOperations> QBIMGroupOperations::initWithAccount(
    std::shared_ptr<QBAccount> account, QBIMAccountData& data, QBIMTopicManager& topics) {
    return std::make_shared<QBIMGroupOperations>(std::move(account), data, topics);
}

// Finds the account's IM data in the shared pool and returns null when the pool has none, so
// callers must check the result. The pool is asked before the account is moved on to the other
// overload.
std::shared_ptr<QBIMGroupOperations> QBIMGroupOperations::initWithAccount(
    std::shared_ptr<QBAccount> account) {
    const auto data = QBIMAccountDataPool::shared().dataForAccount(account);
    if (!data) {
        return nullptr;
    }
    return initWithAccount(std::move(account), *data, QBIMTopicManager::shared());
}

// The contact manager is built from m_account, because the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so m_account must stay declared ahead
// of m_contactManager.
QBIMGroupOperations::QBIMGroupOperations(std::shared_ptr<QBAccount> account, QBIMAccountData& data,
                                         QBIMTopicManager& topics)
    : m_account(std::move(account)),
      m_groupMgr(data.groupMgr()),
      m_conversationMgr(data.conversationMgr()),
      m_topicMgr(topics),
      m_msgSender(data.imMessageSender()),
      m_contactManager(std::make_unique<QBContactManager>(m_account, data.contactContext())),
      m_api(data.groupApi()),
      m_center(data.notifications()),
      m_changes(data.makeGroupChangeTable()) {}

QBIMGroupOperations::~QBIMGroupOperations() = default;

// Empty without an account. The requests, the commands' sender and the comparisons with one's own
// address all take the address from here.
QString QBIMGroupOperations::email() const {
    return m_account ? m_account->email() : QString();
}

// ------------------------------------------------------------------------------ helpers

std::shared_ptr<QBIMCommandModel> QBIMGroupOperations::command(quint64 cmd,
                                                               const GroupPtr& group) const {
    // Fills in what the commands have in common: a new id, the sender, the kind and the group. The
    // caller adds what belongs to the kind, such as a name or a ban list. The group must not be
    // null.
    auto model = QBIMDataModel::create<QBIMCommandModel>();
    model->setMessageId(QBUDID::newUUID().toLower());
    model->setFrom(email());
    model->setCmd(cmd);
    model->setGroupId(group->groupId());
    return model;
}

// Reaches accounts one by one on their own system topics, which also works for people who do not
// listen to the group's topic, such as the newly invited or the removed. The addressee and a new
// message id are set before each send, so the id given by command() is not used on this path.
void QBIMGroupOperations::sendToEach(const std::shared_ptr<QBIMCommandModel>& command,
                                     const QStringList& to) {
    for (const QString& address : to) {
        // Checked like every address put into a topic: a wildcard would reach other people.
        const QString topic = QBIMTopicManager::accountSysTopic(address);
        // An address that yields no topic is passed over, and the remaining addresses still get
        // the command.
        if (topic.isEmpty()) {
            QB_LOG_WARN("im", "group command not sent to {}: no topic for the address", address);
            continue;
        }
        command->setTo(address);
        command->setMessageId(QBUDID::newUUID().toLower());
        m_msgSender->sendCommand(command, topic, {}, {});
    }
}

// The id is noted before the command is sent: an echo that came back at once would otherwise not
// be found among this client's own commands. The id must not be changed between the two steps.
void QBIMGroupOperations::sendToGroup(const std::shared_ptr<QBIMCommandModel>& command,
                                      const GroupPtr& group) {
    // Sent once the server took the change, which is kept here already: the echo needs no fetch.
    m_groupMgr->noteOwnCommand(command->messageId());
    m_msgSender->sendCommand(command, group->sysTopic(), {}, {});
}

// Writes a line into the group's chat through sendNotice(). With a message id the line is written
// at most once, since an id that already exists ends the method; with an empty id there is no such
// check. A group without a conversation loses the line, but the caller's change carries on.
void QBIMGroupOperations::tips(const GroupPtr& group, const QString& text,
                               const QString& messageId) {
    // Finishing a change again (its client ended after the line went out) writes no second one.
    if (!messageId.isEmpty() && m_msgSender->messageMgr().messageExists(messageId)) {
        return;
    }
    const auto conversation = m_conversationMgr->conversationForGroup(group);
    if (!conversation) {
        QB_LOG_WARN("im", "no tips line for group {}: no conversation", group->groupId());
        return;
    }
    m_msgSender->sendNotice(text, conversation, {}, {}, messageId);
}

// The counterpart of tips() for lines that are for this client alone: nothing is published to the
// other members. It is used where the group's chat cannot carry the line or the others already
// have one.
void QBIMGroupOperations::localTips(const GroupPtr& group, const QString& text) {
    const auto conversation = m_conversationMgr->conversationForGroup(group);
    if (!conversation) {
        QB_LOG_WARN("im", "no tips line for group {}: no conversation", group->groupId());
        return;
    }
    m_msgSender->sendFakeMessageWithText(text, conversation);
}

// An installed m_post takes the place of the notification center, so a notification goes to
// exactly one of the two.
void QBIMGroupOperations::post(const QString& name, const QVariant& object) const {
    if (m_post) {
        m_post(name, object);
    } else {
        m_center.post(name, object);
    }
}

// The common entry check of the received changes. When the group is not kept, failure has already
// been called by the time null is returned, so the caller must simply return; calling failure
// again would report twice.
QBIMGroupOperations::GroupPtr QBIMGroupOperations::keptGroup(const QString& groupId,
                                                             const Failure& failure) const {
    GroupPtr kept = m_groupMgr->getGroupWithGroupId(groupId);
    if (!kept) {
        call(failure, unknownGroupError());
    }
    return kept;
}

QBIMGroupOperations::GroupPtr QBIMGroupOperations::keepJoined(const GroupPtr& group) {
    if (!group) {
        return nullptr;
    }
    // A group kept as left or removed would refuse the subscription: it is normal again.
    if (group->state() != QBIMGroupState::Normal) {
        QB_LOG_WARN("im", "joined group {} is not normal at the server (state {})",
                    group->groupId(), group->state());
    }
    // From here on the object returned by the manager counts, not the one the server's answer
    // brought: for a group already known they can differ, and later changes show only in the kept
    // one. The manager returns null for a group without an id, and then nothing is subscribed.
    const GroupPtr kept = m_groupMgr->insertOrUpdateGroup(group);
    if (!kept) {
        return nullptr;
    }
    // Comes after the store, since a group still kept as left or removed would be refused; the
    // merge has brought the state of the server's answer into it by now.
    m_topicMgr.subscribeGroup(kept, email());
    return kept;
}

QBIMGroupOperations::GroupPtr QBIMGroupOperations::keepJoinedWithInvitation(
    const GroupPtr& group, const QBIMInvitationModel& invitation) {
    if (!group) {
        return nullptr;
    }
    // The inviter's tips line went to the group's chat before this account listened there, so
    // the group would stay out of the list until someone writes: a line of its own brings it
    // in. Not for a group already kept as joined (the other path of the same invitation, or the
    // creator's own invitation coming back), nor for one's own invitation.
    const GroupPtr before = m_groupMgr->getGroupWithGroupId(group->groupId());
    // Must be worked out before keepJoined(). For a known group, before points to the very object
    // that the merge changes, so its state read afterwards would be the new one and a rejoined
    // group would look as if it had never been left.
    const bool alreadyJoined = before && before->state() == QBIMGroupState::Normal;
    const GroupPtr kept = keepJoined(group);
    if (kept && !alreadyJoined && !invitation.by().isEmpty() &&
        !QBString::qb_isSameAddress(invitation.by(), email())) {
        sendJoinMessageWithInvitation(invitation, kept);
    }
    // The three cases: a group that is new here gets the line but no post; one kept as left or
    // removed gets the line and this post; one already kept as normal gets neither. An empty or
    // own inviter address suppresses only the line.
    if (kept && before && !alreadyJoined) {
        // A chat still open on the group it had left takes messages again.
        post(kGroupTransferChanged, QVariant::fromValue(kept));
    }
    return kept;
}

// Fills the placeholders from left to right. Inserted text is not searched again, so a member
// called "%@" cannot swallow the next argument: "%@ removed %@" with {"Ann", "%@"} gives "Ann
// removed %@". Missing arguments become empty text and surplus ones are ignored.
QString QBIMGroupOperations::format(const QString& format, const QStringList& arguments) {
    // Compiled once and shared by later calls. Only these two forms are recognised; a positional
    // one such as %1$@ stays in the text, so translations must keep the arguments in the order the
    // code passes them.
    static const QRegularExpression placeholder(QStringLiteral("%@|%ld"));
    QString result;
    qsizetype from = 0;
    qsizetype next = 0;
    auto it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const auto match = it.next();
        // Copies the literal text between the last placeholder and this one. In "%@ has %ld" with
        // {"Ann", "3"}, the first match covers 0 to 2 and sets from to 2; the second starts at 7,
        // so mid(2, 5) adds " has " before "3".
        result += format.mid(from, match.capturedStart() - from);
        result += next < arguments.size() ? arguments[next] : QString();
        ++next;
        from = match.capturedEnd();
    }
    // Adds what follows the last placeholder. A format without placeholders passes through whole,
    // since from is still 0.
    result += format.mid(from);
    return result;
}

// ------------------------------------------------------------------------------ texts

QString QBIMGroupOperations::groupNoticeContact() const {
    // Picks the name under which this account appears in tips lines: the directory's display name,
    // unless it is blank or merely repeats the address, then the account's own display name, then
    // the address. Without an account the result is empty.
    if (!m_account) {
        return QString();
    }
    // Sign-in knows only the address; the directory's row, once synced, has the person's name.
    if (const auto own = m_contactManager->getContactWithEmail(m_account->email())) {
        const QString shown = own->displayName().trimmed();
        if (!shown.isEmpty() && !QBString::qb_isSameAddress(shown, m_account->email())) {
            return shown;
        }
    }
    const QString name = m_account->displayName();
    // A name shorter than two characters counts as no name: "J" gives the address, "Jo" gives
    // "Jo".
    return name.size() >= 2 ? name : m_account->email();
}

// Null contacts are left out together with their separator. The separator is not localized, unlike
// the one in memberPauseSymbolStringWithMembers(), and it also ends up in default group names.
QString QBIMGroupOperations::memberStringWithMembers(const Contacts& members) const {
    QStringList names;
    for (const auto& contact : members) {
        if (contact) {
            names.append(contact->displayName());
        }
    }
    return names.join(kMemberSeparator);
}

// Uses at most the first three members, then cuts the joined text at kMaxDefaultNameLength. The
// separators count towards that length, and the cut may fall in the middle of a name.
QString QBIMGroupOperations::groupNameWithMembers(const Contacts& members) const {
    const QString name = memberStringWithMembers(members.mid(0, 3));
    return name.size() > kMaxDefaultNameLength ? name.left(kMaxDefaultNameLength) : name;
}

// The four arguments must stay in this order: who invites, the word for inviting, the invited, the
// words for joining. The frame is itself a localized key, so a translation can change what stands
// between them but not their order.
QString QBIMGroupOperations::buildCreateGroupInfo(const Contacts& members) const {
    return format(QBLocalized(QStringLiteral("%@ %@ %@ %@")),
                  {groupNoticeContact(), QBLocalized(kInvitedKey), memberStringWithMembers(members),
                   QBLocalized(kJoinGroupKey)});
}

// The translated sentence has to name the actor first and the members second, as format() fills by
// position. buildRemoveMembersNotice() follows the same rule.
QString QBIMGroupOperations::buildAddMembersNotice(const Contacts& members) const {
    return format(QBLocalized(kAddMembersFormat),
                  {groupNoticeContact(), memberStringWithMembers(members)});
}

QString QBIMGroupOperations::buildRemoveMembersNotice(const Contacts& members) const {
    return format(QBLocalized(kRemoveMembersFormat),
                  {groupNoticeContact(), memberStringWithMembers(members)});
}

// Falls back to the address when no contact comes back, so a line never lacks the person it is
// about.
QString QBIMGroupOperations::displayNameOf(const QString& address) const {
    const auto contact = m_contactManager->getOrCreateContactWithEmail(address, QString());
    return contact ? contact->displayName() : address;
}

// Takes addresses instead of contacts, since bans are asked for by address, and looks up a display
// name for each.
QString QBIMGroupOperations::memberPauseSymbolStringWithMembers(
    const QStringList& addresses) const {
    QStringList names;
    for (const QString& address : addresses) {
        names.append(displayNameOf(address));
    }
    return names.join(QBLocalized(kPauseSeparator));
}

// Up to two people are named without a count. Beyond that the first two are named and followed by
// the total, not by the number left over: for a, b and c the arguments are the names of a and b,
// and "3".
QString QBIMGroupOperations::buildBanMembersNotice(const QStringList& addresses) const {
    if (addresses.size() > 2) {
        return format(QBLocalized(kBanCountFormat),
                      {memberPauseSymbolStringWithMembers(addresses.mid(0, 2)),
                       QString::number(addresses.size())});
    }
    return memberPauseSymbolStringWithMembers(addresses);
}

// Only the quotation in the line is shortened to kMaxNoticeInTips. The group and the command sent
// by setGroupNotice() carry the whole notice.
QString QBIMGroupOperations::buildChangedNoticeTips(const QString& actor, const QString& notice) {
    const QString quoted = QBBoundedText::prefix(notice, QBBoundedText::upTo(kMaxNoticeInTips));
    return format(QBLocalized(QStringLiteral("%@ %@ %@")),
                  {actor, QBLocalized(kChangedGroupNoticeKey), quoted});
}

// Written with localTips(), because the other members already have the inviter's own line in the
// chat.
void QBIMGroupOperations::sendJoinMessageWithInvitation(const QBIMInvitationModel& invitation,
                                                        const GroupPtr& group) {
    localTips(group, format(QBLocalized(QStringLiteral("%@ %@%@")),
                            {displayNameOf(invitation.by()), QBLocalized(kInvitesYouKey),
                             QBLocalized(kJoinGroupKey)}));
}

// ------------------------------------------------------------------------------ user changes

void QBIMGroupOperations::createGroupWithGroupName(const QString& name, const Contacts& members,
                                                   GroupSuccess success, Failure failure) {
    QString groupName = name;
    if (groupName.isEmpty()) {
        // The default name is made from up to three people, with the creator filling in when fewer
        // than three were chosen. Two members give both names plus the creator's; five give the
        // first three and leave the creator out; none gives the creator alone.
        Contacts named = members.mid(0, 3);
        if (members.size() < 3) {
            named.append(m_contactManager->getOrCreateContactWithEmail(email(), QString()));
        }
        groupName = groupNameWithMembers(named);
    }
    const QStringList addresses = addressesOf(members);
    auto self = shared_from_this();
    m_api.createGroupWithEmail(
        email(), QBUDID::newUUID().toLower(), addresses, groupName,
        [self, members, addresses, success, failure](const GroupPtr& group) {
            // An answer without a usable group goes to failure although the request itself
            // succeeded, under the same domain and code as the group manager's error for a reply
            // that named no group.
            if (!group || group->groupId().isEmpty()) {
                // Nothing to keep or subscribe: the caller must not wait for a group.
                QB_LOG_WARN("im", "group creation answered without a group");
                call(failure,
                     QBError(QBIMGroupManager::kErrorDomain, QBIMGroupManager::kNoGroupErrorCode,
                             QBIMGroupManager::kNoGroupErrorText));
                return;
            }
            // Invitations go to each account's own topic, as the invited do not listen to the
            // group yet. The creator is on the list too; keepJoinedWithInvitation() writes no line
            // for an invitation that comes from one's own address.
            const auto invite = self->command(QBIMCommandType::Invite, group);
            invite->setGroupName(group->groupName());
            self->sendToEach(invite, addresses + QStringList{self->email()});
            // The member list is put together from the addresses asked for. The creator is added
            // separately, because the list of chosen members need not contain the creator.
            QList<QBIMGroupMember> kept;
            for (const QString& address : addresses) {
                QBIMGroupMember member(address);
                member.setJoinState(QBIMGroupMemberJoinState::Joined);
                kept.append(member);
            }
            QBIMGroupMember owner(self->email());
            owner.setIsOwner(true);
            owner.setJoinState(QBIMGroupMemberJoinState::Invited);
            kept.append(owner);
            // Must happen before keepJoined(): the manager takes over members only from a model
            // that carries a list, so without this the kept group would get none from this answer.
            group->setMembers(kept);
            group->setCreator(self->email());
            // Stored before subscribing: only a kept normal group is subscribed.
            const GroupPtr stored = self->keepJoined(group);
            // Uses the kept object for the line and for success, so the conversation and the
            // caller refer to the instance that later changes will show through.
            self->tips(stored ? stored : group, self->buildCreateGroupInfo(members));
            call(success, stored ? stored : group);
        },
        failure);
}

// Nothing changes locally until the server has taken the new members; a refusal goes straight to
// the caller's failure. toGroup should be the kept object, since it is the one that is stored to
// and posted.
void QBIMGroupOperations::inviteContacts(const Contacts& contacts, const GroupPtr& toGroup,
                                         Success success, Failure failure) {
    auto self = shared_from_this();
    const QStringList addresses = addressesOf(contacts);
    m_api.userAddMembers(
        email(), addresses, toGroup->groupId(),
        [self, contacts, addresses, toGroup, success] {
            self->tips(toGroup, self->buildAddMembersNotice(contacts));
            const auto invite = self->command(QBIMCommandType::Invite, toGroup);
            invite->setGroupName(toGroup->groupName());
            self->sendToEach(invite, addresses);
            // Stores the contacts as invited members. It runs before the post, so a listener that
            // reads the members on that notification already finds the new ones.
            self->m_groupMgr->addContacts(contacts, toGroup);
            self->post(kGroupTransferChanged, QVariant::fromValue(toGroup));
            call(success);
        },
        failure);
}

void QBIMGroupOperations::removeMembers(const Contacts& members, const GroupPtr& fromGroup,
                                        Success success, Failure failure) {
    auto self = shared_from_this();
    const QStringList addresses = addressesOf(members);
    // Recorded before the request goes out: if the client ends before the answer, the row is what
    // finishRecordedChanges() starts from. The line's text is made now as well and stored, so a
    // later run does not have to rebuild it from the contacts.
    const Change change = recordChange(QBIMCommandType::Remove, fromGroup, addresses,
                                       buildRemoveMembersNotice(members));
    m_api.userRemoveMembers(
        email(), addresses, fromGroup->groupId(),
        [self, addresses, fromGroup, change, success] {
            // The row is marked first and deleted only after the follow-up work. A client that
            // ends in between still has the row, and the next finishRecordedChanges() takes the
            // change up again.
            self->m_changes.markAnswered(change.uid);
            self->completeRemoval(fromGroup, addresses, change);
            self->forget(change);
            call(success);
        },
        failedRequest(change, std::move(failure)));
}

// Shared by the direct answer and finishChange(), so it may run a second time for one change; the
// recorded tipsId then keeps the line from being written twice. The addresses can be fewer than
// change.members when the server still lists some of them.
void QBIMGroupOperations::completeRemoval(const GroupPtr& group, const QStringList& addresses,
                                          const Change& change) {
    tips(group, change.tips, change.tipsId);
    const auto remove = command(QBIMCommandType::Remove, group);
    remove->setGroupName(group->groupName());
    sendToEach(remove, addresses);
    // Takes the members off before the notification, so a list redrawn from it no longer shows
    // them.
    m_groupMgr->removeMembers(addresses, group);
    post(kGroupTransferChanged, QVariant::fromValue(group));
}

// Any command other than Leave gets the text for dismissing. askToLeave() is the caller and is
// itself used only with Leave and Dismiss.
QString QBIMGroupOperations::leavingLine(quint64 cmd) const {
    return format(QBLocalized(QStringLiteral("%@ %@")),
                  {groupNoticeContact(),
                   QBLocalized(cmd == QBIMCommandType::Leave ? kLeavedGroupKey : kDismissGroupKey)});
}

// The local half of leaving and dismissing, run after the server's answer or from finishChange().
// The members are told first, then the subscription ends, and the group is marked removed last.
// success may be empty, which is how finishChange() calls it.
void QBIMGroupOperations::afterLeaving(const GroupPtr& group, const Change& change,
                                       const GroupSuccess& success) {
    // Local: the server no longer lets this account write into the group's chat, so a
    // published line would reach nobody.
    localTips(group, change.tips);
    const auto leave = command(change.cmd, group);
    if (change.cmd == QBIMCommandType::Leave) {
        leave->setGroupName(group->groupName());
    }
    sendToGroup(leave, group);
    // Told now: a sync that found the group gone does not tell it again.
    m_groupMgr->takeEndedGroup(group->groupId());
    m_topicMgr.unsubscribeGroup(group, email());
    // Carries the conversation, not the group, and goes out for leaving as well as for dismissing.
    // It precedes deleteGroup(), so a listener called directly still sees the group before it is
    // marked removed.
    post(kGroupDismissChanged, QVariant::fromValue(m_conversationMgr->conversationForGroup(group)));
    m_groupMgr->deleteGroup(group);
    call(success, group);
}

void QBIMGroupOperations::leaveGroup(const GroupPtr& group, GroupSuccess success, Failure failure) {
    askToLeave(group, QBIMCommandType::Leave, std::move(success), std::move(failure));
}

void QBIMGroupOperations::dismissGroup(const GroupPtr& group, GroupSuccess success,
                                       Failure failure) {
    askToLeave(group, QBIMCommandType::Dismiss, std::move(success), std::move(failure));
}

// Leaving and dismissing share one path; cmd picks the line's text, the server call and whether
// the command names the group. leaveGroup() and dismissGroup() only supply it.
void QBIMGroupOperations::askToLeave(const GroupPtr& group, quint64 cmd, GroupSuccess success,
                                     Failure failure) {
    auto self = shared_from_this();
    const Change change = recordChange(cmd, group, {}, leavingLine(cmd));
    // Holds copies of the change and the group, so both outlive this method until the answer
    // comes. It is moved into only one of the two requests below, as only one branch runs.
    auto answered = [self, group, change, success] {
        self->m_changes.markAnswered(change.uid);
        self->afterLeaving(group, change, success);
        self->forget(change);
    };
    if (cmd == QBIMCommandType::Leave) {
        m_api.leaveGroupWithEmail(email(), group->groupId(), std::move(answered),
                                  failedRequest(change, std::move(failure)));
    } else {
        m_api.deleteGroupWithEmail(email(), group->groupId(), std::move(answered),
                                   failedRequest(change, std::move(failure)));
    }
}

// ------------------------------------------------------------------------ recorded changes

QBIMGroupOperations::Change QBIMGroupOperations::recordChange(quint64 cmd, const GroupPtr& group,
                                                              const QStringList& members,
                                                              const QString& tips) {
    // Failing to store the change does not stop it: the request is still sent, and only the way to
    // finish it after a restart is lost. members stays empty for leaving and dismissing, which
    // concern the whole group.
    Change change;
    change.groupId = group->groupId();
    change.cmd = cmd;
    change.members = members;
    change.tips = tips;
    // The line's id is fixed here and stored with the change, not made up when the line is
    // written. A second run therefore uses the same id, and tips() can tell that the line is
    // already there.
    change.tipsId = QBUDID::newUUID().toLower();
    change.time = QBDate::now();
    if (!m_changes.insertChange(change)) {
        QB_LOG_WARN("im", "group change {} of {} not recorded: a restart cannot finish it", cmd,
                    change.groupId);
    }
    return change;
}

// A change without a positive row id has no row to delete, as when recording it failed.
void QBIMGroupOperations::forget(const Change& change) {
    if (change.uid > 0) {
        m_changes.deleteById(change.uid);
    }
}

// Wraps the caller's failure for a recorded change and decides whether its row is still needed.
// The caller hears of the error in either case.
QBIMGroupOperations::Failure QBIMGroupOperations::failedRequest(const Change& change,
                                                                Failure failure) {
    auto self = shared_from_this();
    return [self, change, failure = std::move(failure)](const QBError& error) {
        // An error in this domain means the server answered and refused, so there is nothing left
        // to finish. With other errors, such as a lost connection, the server may still have taken
        // the change, so the row stays until it can be asked.
        if (error.domain() == QBServerTransport::kErrorDomain) {
            self->forget(change);
        } else {
            QB_LOG_INFO("im",
                        "group change {} of {} got no answer: the next connection asks the server",
                        change.cmd, change.groupId);
        }
        call(failure, error);
    };
}

// Asks the server about each recorded change and lets finishChange() decide by the answer. done
// runs once, after the last answer or at once when nothing is recorded, and it also runs when some
// groups could not be fetched.
void QBIMGroupOperations::finishRecordedChanges(Success done) {
    const QList<Change> changes = m_changes.allChanges();
    if (changes.isEmpty()) {
        call(done);
        return;
    }
    auto self = shared_from_this();
    // Set to the full number before the first request, so an early answer cannot end the run too
    // soon: three changes count 2, 1, 0, and done runs at 0. The callbacks share one plain integer
    // without a lock, so they have to arrive on one thread.
    const auto remaining = std::make_shared<qsizetype>(changes.size());
    const auto oneDone = [remaining, done] {
        if (--*remaining == 0) {
            call(done);
        }
    };
    for (const Change& change : changes) {
        // A removal is told against the members the server lists.
        const bool withMembers = change.cmd == QBIMCommandType::Remove;
        m_api.getGroupWithGroupId(
            change.groupId, email(), withMembers,
            [self, change, oneDone](const GroupPtr& server) {
                self->finishChange(change, server);
                oneDone();
            },
            [self, change, oneDone](const QBError& error) {
                if (error.domain() == QBServerTransport::kErrorDomain) {
                    // The server does not describe the group to this account (unknown, or not
                    // a member): the change decides what that says.
                    self->finishChange(change, nullptr);
                } else {
                    // Without an answer nothing is decided: the row is kept for the next run. The
                    // change still counts as handled below, or done would never be called.
                    QB_LOG_WARN("im", "group change {} of {} waits: the group was not fetched: {}",
                                change.cmd, change.groupId, error.text());
                }
                oneDone();
            });
    }
}

// Compares what was asked with how the server describes the group now. A null server means that it
// does not describe the group to this account, which confirms a leave or dismissal but not a
// removal of others.
void QBIMGroupOperations::finishChange(const Change& change, const GroupPtr& server) {
    const GroupPtr kept = m_groupMgr->getGroupWithGroupId(change.groupId);
    const bool stillIn = server && server->state() == QBIMGroupState::Normal;
    QStringList removed;
    if (change.cmd == QBIMCommandType::Remove && stillIn && kept) {
        // Those the server no longer lists (as member or as invited).
        const QList<QBIMGroupMember> members =
            server->members().value_or(QList<QBIMGroupMember>());
        for (const QString& address : change.members) {
            const bool listed =
                std::any_of(members.cbegin(), members.cend(), [&](const QBIMGroupMember& member) {
                    return QBString::qb_isSameAddress(member.userId(), address);
                });
            // Only people missing from the server's list count as removed. If a and b were to go
            // and the server still lists b, removed is {a}, and only a is told and taken off here.
            if (!listed) {
                removed.append(address);
            }
        }
    }
    const bool leaving =
        change.cmd == QBIMCommandType::Leave || change.cmd == QBIMCommandType::Dismiss;
    // Leaving took effect when the account is no longer in a normal group, and a removal when at
    // least one person is gone. If a leave finds the group still normal, the change is dropped
    // without touching the group.
    const bool held = leaving ? !stillIn : !removed.isEmpty();
    QB_LOG_INFO("im", "group change {} of {} {} after the client ended", change.cmd,
                change.groupId, held ? "finished" : "dropped: the server did not take it");
    if (held && leaving && kept) {
        afterLeaving(kept, change, {});
    } else if (held && leaving) {
        // Nothing kept to change here: the members still hear of it.
        auto group = std::make_shared<QBIMGroupModel>();
        // A bare model is enough, since command() reads only the group's id. There is no kept
        // group to unsubscribe, mark or post about on this branch.
        group->setGroupId(change.groupId);
        sendToGroup(command(change.cmd, group), group);
    } else if (held) {
        completeRemoval(kept, removed, change);
    }
    // Reached whether the change was finished or dropped: the server has given its answer, so
    // asking again at the next start would serve no purpose.
    forget(change);
}

// The kept group gets its new name only after the server has agreed, so a refused rename leaves
// nothing to undo.
void QBIMGroupOperations::changeGroupName(const GroupPtr& group, const QString& newName,
                                          Success success, Failure failure) {
    auto self = shared_from_this();
    m_api.renameGroup(
        group->groupId(), email(), newName,
        [self, group, newName, success] {
            group->setGroupName(newName);
            // Comes after setGroupName(), because the row and the search rows are written from the
            // object's current values.
            self->m_groupMgr->updateGroup(group);
            const auto rename = self->command(QBIMCommandType::Rename, group);
            rename->setGroupName(newName);
            self->sendToGroup(rename, group);
            // The line carries the name as the group keeps it: bounded and cleaned.
            self->tips(group, format(QBLocalized(QStringLiteral("%@ %@ %@")),
                                     {self->groupNoticeContact(), QBLocalized(kChangedGroupNameKey),
                                      group->groupName()}));
            call(success);
        },
        failure);
}

void QBIMGroupOperations::setGroupNotice(const GroupPtr& group, const QString& newNotice,
                                         Success success, Failure failure) {
    auto self = shared_from_this();
    m_api.setGroupNotice(
        group->groupId(), email(), newNotice,
        [self, group, newNotice, success] {
            // The same order as for a rename: change the object, store it, then tell the members,
            // who get the notice in full.
            group->setNotice(newNotice);
            self->m_groupMgr->updateGroup(group);
            const auto notice = self->command(QBIMCommandType::Notice, group);
            notice->setGroupNotice(newNotice);
            self->sendToGroup(notice, group);
            self->tips(group, buildChangedNoticeTips(self->groupNoticeContact(), newNotice));
            call(success);
        },
        failure);
}

void QBIMGroupOperations::joinGroupWithInvitation(const QBIMInvitationModel& invitation,
                                                  GroupSuccess success, Failure failure) {
    auto self = shared_from_this();
    // Invitations to one group that arrive together share one join.
    m_groupMgr->joinGroupWithGroupId(
        invitation.groupId(),
        [self, invitation, success](const GroupPtr& group) {
            // The manager hands on the group without keeping it, so that is done here. Callers
            // sharing one join each run this: the first finds the group not yet joined and may
            // write the line, a later one finds it kept as normal and writes none.
            const GroupPtr kept = self->keepJoinedWithInvitation(group, invitation);
            call(success, kept ? kept : group);
        },
        failure);
}

// Joins many groups with a single request. The ids are collected in the order of the invitations,
// but the answer is not relied on to keep that order or to contain every group.
void QBIMGroupOperations::joinGroupsWithInvitations(const QList<QBIMInvitationModel>& invitations,
                                                    GroupsSuccess success, Failure failure) {
    QStringList groupIds;
    for (const auto& invitation : invitations) {
        groupIds.append(invitation.groupId());
    }
    auto self = shared_from_this();
    m_api.josinGroupsWithEmail(
        email(), groupIds,
        [self, invitations, success](const Groups& groups) {
            for (const GroupPtr& group : groups) {
                // Looks up each returned group's invitation by id. A null group matches none, and
                // keepJoined() then ignores it. If two invitations name one group, the first
                // supplies the inviter.
                const auto invitation =
                    std::find_if(invitations.cbegin(), invitations.cend(),
                                 [&](const QBIMInvitationModel& candidate) {
                                     return group && candidate.groupId() == group->groupId();
                                 });
                if (invitation != invitations.cend()) {
                    self->keepJoinedWithInvitation(group, *invitation);
                } else {
                    // A returned group that no invitation matches is still kept and subscribed,
                    // just without a line about who invited the user.
                    self->keepJoined(group);
                }
            }
            call(success, groups);
        },
        failure);
}

// Concerns the group's ban status alone. updateGroup() writes no members, so the ban flags of
// single people stay as they were.
void QBIMGroupOperations::groupBanAll(const GroupPtr& group, bool banAll, Success success,
                                      Failure failure) {
    auto self = shared_from_this();
    m_api.groupBanAll(
        group->groupId(), email(), banAll,
        [self, group, banAll, success] {
            const qint64 status =
                banAll ? QBIMGroupBanStatus::AdminsOnly : QBIMGroupBanStatus::None;
            group->setBanStatus(status);
            self->m_groupMgr->updateGroup(group);
            const auto ban = self->command(QBIMCommandType::Ban, group);
            ban->setBanStatus(status);
            self->sendToGroup(ban, group);
            const QString name = self->m_account ? self->m_account->displayName() : QString();
            self->tips(group,
                       format(QBLocalized(banAll ? kBanAllEnableFormat : kBanAllDisableFormat),
                              {self->groupNoticeContact(), name}));
            call(success);
        },
        failure);
}

// The common end of groupAdd() and groupInternal(), which set their flag on the group beforehand
// so that updateGroup() stores it. The Settings command carries no value, so a receiver cannot
// read the new setting from it.
void QBIMGroupOperations::afterSetting(const GroupPtr& group, const Success& success) {
    m_groupMgr->updateGroup(group);
    sendToGroup(command(QBIMCommandType::Settings, group), group);
    tips(group, format(QBLocalized(kUpdateSettingFormat),
                       {groupNoticeContact(), m_account ? m_account->displayName() : QString()}));
    call(success);
}

// The flag is set on the group only once the server has accepted it. groupInternal() works the
// same way with its own flag, and both leave the rest to afterSetting().
void QBIMGroupOperations::groupAdd(const GroupPtr& group, bool add, Success success,
                                   Failure failure) {
    auto self = shared_from_this();
    m_api.groupAdd(
        group->groupId(), email(), add,
        [self, group, add, success] {
            group->setAdd(add);
            self->afterSetting(group, success);
        },
        failure);
}

void QBIMGroupOperations::groupInternal(const GroupPtr& group, bool internal, Success success,
                                        Failure failure) {
    auto self = shared_from_this();
    m_api.groupInternal(
        group->groupId(), email(), internal,
        [self, group, internal, success] {
            group->setInternal(internal);
            self->afterSetting(group, success);
        },
        failure);
}

void QBIMGroupOperations::groupBanPart(const GroupPtr& group, const QStringList& ban,
                                       const QStringList& unban, Success success, Failure failure) {
    auto self = shared_from_this();
    m_api.groupBans(
        group->groupId(), email(), ban, unban,
        [self, group, ban, unban, success, failure] {
            group->setBanStatus(QBIMGroupBanStatus::SomeMembers);
            applyBans(*group, ban, unban);
            // Stores through insertOrUpdateGroup() because the members' ban flags changed;
            // updateGroup() would write only the group's own row.
            self->m_groupMgr->insertOrUpdateGroup(group);
            const auto command = self->command(QBIMCommandType::Ban, group);
            command->setBanStatus(QBIMGroupBanStatus::SomeMembers);
            command->setBan(ban);
            command->setUnban(unban);
            // Sent directly and not through sendToGroup(), because the lines and success wait
            // until the command has gone out. failure may therefore also report a failed send, at
            // a point where the server and the kept group already have the new bans.
            self->m_msgSender->sendCommand(
                command, group->sysTopic(),
                [self, group, ban, unban, success] {
                    // Each list that is not empty gets its own line. Banning a, b and c while
                    // unbanning d writes two: the first names a and b with the count 3, the second
                    // names d.
                    if (!ban.isEmpty()) {
                        self->tips(group, format(QBLocalized(kBanFormat),
                                                 {self->groupNoticeContact(),
                                                  self->buildBanMembersNotice(ban)}));
                    }
                    if (!unban.isEmpty()) {
                        self->tips(group, format(QBLocalized(kUnbanFormat),
                                                 {self->groupNoticeContact(),
                                                  self->buildBanMembersNotice(unban)}));
                    }
                    call(success);
                },
                failure);
        },
        failure);
}

void QBIMGroupOperations::transferGroup(const GroupPtr& group, const QString& newOwner,
                                        Success success, Failure failure) {
    auto self = shared_from_this();
    m_api.transferGroup(
        group->groupId(), email(), newOwner,
        [self, group, newOwner, success] {
            // Moves the roles on the object and yields the new owner's nickname for the line
            // below. The member flags change with it, so the group is stored with its members and
            // not just as a row.
            const QString ownerName = applyTransfer(*group, newOwner);
            self->m_groupMgr->insertOrUpdateGroup(group);
            const auto transfer = self->command(QBIMCommandType::Transfer, group);
            transfer->setGroupOwn(newOwner);
            self->sendToGroup(transfer, group);
            self->tips(group, format(QBLocalized(kTransferFormat),
                                     {self->groupNoticeContact(), ownerName}));
            self->post(kGroupTransferChanged, QVariant::fromValue(group));
            call(success);
        },
        failure);
}

// ------------------------------------------------------------------------------ received

void QBIMGroupOperations::deleteConversationOf(const GroupPtr& group) {
    // Does nothing for a group without a conversation, and then posts nothing either. The
    // notification does not wait for the deletion, whose failure is only logged.
    const QString groupId = group->groupId();
    if (!m_conversationMgr->conversationDict().contains(groupId)) {
        return;
    }
    m_conversationMgr->deleteConversationPermantelyWithPeerId(
        groupId, {}, [groupId](const QBError& error) {
            QB_LOG_WARN("im", "conversation of group {} not deleted: {}", groupId, error.text());
        });
    // The list holds the group first and then the address of the person who is out: here the
    // user's own, in userLeaveGroup() that of somebody else.
    post(kKickedOut, QVariantList{QVariant::fromValue(group), email()});
}

// Ends this account's part in a group that is over for it, with the state telling why. Unlike
// deleteGroup(), it keeps the group's row, now with the new state. The state is set before
// updateGroup(), which stores what the object holds.
void QBIMGroupOperations::leaveGroupAs(const GroupPtr& kept, quint64 state) {
    // Told now: nobody tells it again.
    m_groupMgr->takeEndedGroup(kept->groupId());
    m_topicMgr.unsubscribeGroup(kept, email());
    kept->setState(state);
    m_groupMgr->updateGroup(kept);
}

// Removes the chat along with the group, whereas groupDismissed() sets the same state but lets the
// members keep reading theirs.
void QBIMGroupOperations::groupDeleted(const QString& groupId, GroupSuccess success,
                                       Failure failure) {
    const GroupPtr kept = keptGroup(groupId, failure);
    if (!kept) {
        return;
    }
    leaveGroupAs(kept, QBIMGroupState::Dismissed);
    deleteConversationOf(kept);
    call(success, kept);
}

// Leaves the conversation in place, with a closing line, for a user who is no longer a member. It
// uses lastKnownMembers(), so the user's own entry is also found when only an earlier sign-in
// stored the list.
void QBIMGroupOperations::keepChatOfEndedGroup(const GroupPtr& kept, const QString& line) {
    // The sidebar lists the stored members: the user is no longer one of them (the row's
    // spelling of the address is the one to delete).
    QStringList own;
    for (const QBIMGroupMember& member : m_groupMgr->lastKnownMembers(kept)) {
        if (QBString::qb_isSameAddress(member.userId(), email())) {
            own.append(member.userId());
        }
    }
    if (!own.isEmpty()) {
        m_groupMgr->removeMembers(own, kept);
    }
    // A group that never had a chat gets no line. The notification below goes out either way, so
    // an open window can follow.
    if (m_conversationMgr->conversationDict().contains(kept->groupId())) {
        localTips(kept, line);
    }
    post(kKickedOut, QVariantList{QVariant::fromValue(kept), email()});
}

// Handles the user's own removal by someone else. Without the remover's address the line only says
// that the user is no longer a member, the same text as in groupGone().
void QBIMGroupOperations::beKickedOffGroup(const QString& groupId, const QString& by,
                                           GroupSuccess success, Failure failure) {
    const GroupPtr kept = keptGroup(groupId, failure);
    if (!kept) {
        return;
    }
    leaveGroupAs(kept, QBIMGroupState::Removed);
    // The remover's own line went to the group's chat, which this account no longer hears.
    keepChatOfEndedGroup(kept, by.isEmpty()
                                   ? QBLocalized(kNoLongerMemberKey)
                                   : format(QBLocalized(kRemovedYouFormat), {displayNameOf(by)}));
    call(success, kept);
}

// For a group that is gone for this user with no word of who did it. It differs from
// beKickedOffGroup() only in the line.
void QBIMGroupOperations::groupGone(const QString& groupId, GroupSuccess success, Failure failure) {
    const GroupPtr kept = keptGroup(groupId, failure);
    if (!kept) {
        return;
    }
    leaveGroupAs(kept, QBIMGroupState::Removed);
    keepChatOfEndedGroup(kept, QBLocalized(kNoLongerMemberKey));
    call(success, kept);
}

// Unlike after a removal, the user's own member entry is not taken off, and the notification goes
// out only when there is a chat to update.
void QBIMGroupOperations::groupDismissed(const QString& groupId, const QString& by,
                                         GroupSuccess success, Failure failure) {
    const GroupPtr kept = keptGroup(groupId, failure);
    if (!kept) {
        return;
    }
    leaveGroupAs(kept, QBIMGroupState::Dismissed);
    // The members keep the chat, read-only, with the owner's word for why: the owner's own line
    // went to a chat that no longer takes messages.
    if (m_conversationMgr->conversationDict().contains(groupId)) {
        localTips(kept, format(QBLocalized(QStringLiteral("%@ %@")),
                               {displayNameOf(by), QBLocalized(kDismissGroupKey)}));
        post(kKickedOut, QVariantList{QVariant::fromValue(kept), email()});
    }
    call(success, kept);
}

// Concerns another member, so the group keeps its state and this account its subscription; just
// the one entry goes. The group's other members stay as they are.
void QBIMGroupOperations::userLeaveGroup(const QString& user, const QString& groupId,
                                         Success success, Failure failure) {
    const GroupPtr kept = keptGroup(groupId, failure);
    if (!kept) {
        return;
    }
    // The leaver's own line went to a chat that no longer takes her messages.
    localTips(kept, format(QBLocalized(QStringLiteral("%@ %@")),
                           {displayNameOf(user), QBLocalized(kLeavedGroupKey)}));
    // Takes the leaver off before the notification below, so its listeners read the list without
    // that person.
    m_groupMgr->removeMembers({user}, kept);
    post(kKickedOut, QVariantList{QVariant::fromValue(kept), user});
    call(success);
}

void QBIMGroupOperations::groupTransferred(const QString& groupId, const QString& newOwner,
                                           GroupSuccess success, Failure failure) {
    const GroupPtr kept = keptGroup(groupId, failure);
    if (!kept) {
        return;
    }
    // Already the owner, as the server described the group: its roles are the server's.
    if (!QBString::qb_isSameAddress(kept->creator(), newOwner)) {
        // Runs only when the kept creator is someone else. Applying the hand-over again to a group
        // that already has this owner would take the admin role from everyone the server describes
        // as an admin.
        applyTransfer(*kept, newOwner);
        m_groupMgr->insertOrUpdateGroup(kept);
    }
    // Posted even when the roles were already right, since open windows still have to learn of the
    // hand-over.
    post(kGroupTransferChanged, QVariant::fromValue(kept));
    call(success, kept);
}

// Applies a received ban change. The status comes from the command, and the two lists may be
// empty, as for a ban on the whole group, in which case no member's flag changes.
void QBIMGroupOperations::groupBanStatus(const QString& groupId, qint64 banStatus,
                                         const QStringList& wasBanned,
                                         const QStringList& wasUnbanned, GroupSuccess success,
                                         Failure failure) {
    const GroupPtr kept = keptGroup(groupId, failure);
    if (!kept) {
        return;
    }
    kept->setBanStatus(banStatus);
    applyBans(*kept, wasBanned, wasUnbanned);
    // Stores the group with its members, as single ban flags may have changed, and does so before
    // the post, so listeners find the new flags in place.
    m_groupMgr->insertOrUpdateGroup(kept);
    post(kGroupBannedChanged, QVariant::fromValue(kept));
    call(success, kept);
}
