/*
 * Answers whether a send may go ahead by putting a Subject through a chain of tests in which the
 * first refusal wins. subjectFor() gathers the account, conversation, kept group and operator
 * domains; check() decides for one kind of content, and checkMessages() and checkForward() apply
 * it to a list. On MembersUnknown the caller goes to findOutMembers(), which refreshes the group
 * through its manager and lets the caller ask again. The class keeps no state of its own between
 * calls.
 */
#include "im/QBIMSendPermission.h"

#include "accounts/QBAccountDeployment.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"

bool QBIMSendPermission::isPermissionExternal(const QBAccount& account, const QString& peerId,
                                              const QStringList& operatorDomains) {
    if (account.external()) {
        return true;
    }
    // The last "@" counts, so "a@b@c" is judged by "c"; an id without one can't match an operator
    // domain.
    const qsizetype at = peerId.lastIndexOf(QLatin1Char('@'));
    if (at < 0) {
        return false;
    }
    const QString domain = peerId.mid(at + 1);
    // An id ending in "@" is refused even if the domain list holds an empty entry.
    return !domain.isEmpty() && operatorDomains.contains(domain);
}

bool QBIMSendPermission::isBanned(const QBIMGroupModel& group, const QString& address,
                                  bool* byAll) {
    // Cleared before the first return, so the caller reads a defined value on every path.
    if (byAll != nullptr) {
        *byAll = false;
    }
    const auto members = group.members();
    if (!members) {
        return true;
    }
    for (const QBIMGroupMember& member : *members) {
        if (!QBString::qb_isSameAddress(member.userId(), address)) {
            continue;
        }
        // Under AdminsOnly the role alone decides: an ordinary member is silenced with byAll true,
        // while an owner or administrator speaks and isBan() is not read.
        if (group.banStatus() == QBIMGroupBanStatus::AdminsOnly) {
            const bool silenced = !member.isOwner() && !member.isAdmin();
            if (byAll != nullptr) {
                *byAll = silenced;
            }
            return silenced;
        }
        return member.isBan();
    }
    return false;
}

QBIMSendPermission::Verdict QBIMSendPermission::check(const Subject& subject, Content content) {
    if (!subject.networkReachable) {
        return Verdict::NoNetwork;
    }
    // Without an account or conversation there is nothing to ask permissions of, so the send is
    // refused before either is dereferenced.
    if (!subject.account || !subject.conversation) {
        return Verdict::SendDenied;
    }
    const QBAccount& account = *subject.account;
    if (!isPermissionExternal(account, subject.conversation->peerId(), subject.operatorDomains)) {
        return Verdict::ExternalContactDenied;
    }
    if (!account.send()) {
        return Verdict::SendDenied;
    }
    if (content == Content::Image && !account.image()) {
        return Verdict::ImageDenied;
    }
    if (content == Content::File && !account.file()) {
        return Verdict::FileDenied;
    }
    // One-to-one chats are decided by here; what follows concerns the group only.
    if (subject.conversation->type() != QBIMConversationType::Group) {
        return Verdict::Allowed;
    }
    if (!subject.group) {
        return Verdict::MembersUnknown;
    }
    // Asked before the member list, because a closed group refuses whoever is in it and needs no
    // fetch to say so.
    if (const Verdict closed = closedVerdict(*subject.group); closed != Verdict::Allowed) {
        return closed;
    }
    // Must precede isBanned(), which counts everyone as silenced when the list is unknown; the
    // user would be told of a ban instead of the members being fetched.
    if (!subject.group->members()) {
        return Verdict::MembersUnknown;
    }
    bool byAll = false;
    if (isBanned(*subject.group, account.email(), &byAll)) {
        return byAll ? Verdict::BannedByAll : Verdict::Banned;
    }
    return Verdict::Allowed;
}

QBIMSendPermission::Verdict QBIMSendPermission::checkCreateChat(const CreateChatSubject& subject,
                                                                QString* refusedPeer) {
    // Only a forward sends something at once, so only it asks for the network and the send
    // permission; the other jobs ask for the group permission.
    const bool forward = subject.job == CreateJob::Forward;
    if (forward && !subject.networkReachable) {
        return Verdict::NoNetwork;
    }
    if (!subject.account) {
        return forward ? Verdict::SendDenied : Verdict::CreateGroupDenied;
    }
    const QBAccount& account = *subject.account;
    if (!forward && !account.group()) {
        return Verdict::CreateGroupDenied;
    }
    // Stops at the first peer out of reach; refusedPeer is left untouched under every other
    // verdict.
    for (const QString& peer : subject.peers) {
        if (!isPermissionExternal(account, peer, subject.operatorDomains)) {
            if (refusedPeer != nullptr) {
                *refusedPeer = peer;
            }
            return Verdict::ExternalContactDenied;
        }
    }
    // Image and file permissions are not asked here, as the subject carries no messages;
    // checkForward() covers them.
    if (forward && !account.send()) {
        return Verdict::SendDenied;
    }
    return Verdict::Allowed;
}

QString QBIMSendPermission::alertKey(Verdict verdict) {
    // There is no default case, so compilers that check enum switches can point out a new Verdict
    // without a key.
    switch (verdict) {
        case Verdict::Allowed:
            return {};
        case Verdict::NoNetwork:
            return QStringLiteral("NetworkDisconneted");
        case Verdict::ExternalContactDenied:
            return QStringLiteral("PM_Login_CantContactOtherCompanyMembers");
        case Verdict::SendDenied:
            return QStringLiteral("PM_Login_SendMessageDeniedInfo");
        case Verdict::ImageDenied:
            return QStringLiteral("PM_Login_SendImageDeniedInfo");
        case Verdict::FileDenied:
            return QStringLiteral("PM_Login_SendFileDeniedInfo");
        case Verdict::GroupClosed:
            return QStringLiteral("PM_IMChat_GroupClosed");
        case Verdict::NotMember:
            return QStringLiteral("PM_IMChat_NotAMember");
        case Verdict::BannedByAll:
            return QStringLiteral("PM_IMChat_AdminBanAll");
        case Verdict::Banned:
            return QStringLiteral("PM_IMChat_AdminBanYou");
        case Verdict::CreateGroupDenied:
            return QStringLiteral("PM_Login_CreateGroupDeniedInfo");
        case Verdict::MembersUnknown:
            return QStringLiteral("PM_IMChat_GroupMembersUnknown");
    }
    return {};
}

QBIMSendPermission::Verdict QBIMSendPermission::closedVerdict(const QBIMGroupModel& group) {
    switch (group.state()) {
        case QBIMGroupState::Normal:
            return Verdict::Allowed;
        // Removed from here or by the server: this account is out, the group goes on.
        case QBIMGroupState::Removed:
            return Verdict::NotMember;
        // Any state other than Normal and Removed refuses, so a state added later is closed until
        // it gets a case here.
        default:
            return Verdict::GroupClosed;
    }
}

QBIMSendPermission::Subject QBIMSendPermission::subjectFor(
    QBIMAccountData& data, std::shared_ptr<QBIMConversationModel> conversation,
    bool networkReachable) {
    Subject subject;
    subject.account = data.account();
    if (conversation && conversation->type() == QBIMConversationType::Group) {
        // Without a manager the group stays null, which check() reports as MembersUnknown rather
        // than as permission.
        if (const std::shared_ptr<QBIMGroupManager> groups = data.groupMgr()) {
            // Its members count only once learnt since this sign-in (see check()).
            subject.group = groups->getGroupWithGroupId(conversation->peerId());
        }
    }
    // Moved only now, since the group lookup above still reads the conversation.
    subject.conversation = std::move(conversation);
    subject.networkReachable = networkReachable;
    subject.operatorDomains = QBAccountDeployment::installed().operatorDomains();
    return subject;
}

void QBIMSendPermission::findOutMembers(QBIMAccountData& data, const QString& groupId,
                                        std::function<void()> again,
                                        std::function<void()> unknown) {
    const std::shared_ptr<QBIMGroupManager> groups = data.groupMgr();
    if (!groups || groupId.isEmpty()) {
        QBMainThread::runOnMainNowOrLater(std::move(unknown));
        return;
    }
    // Held weakly so that the pending callback doesn't keep the manager alive; if it is gone by
    // then, unknown runs.
    const std::weak_ptr<QBIMGroupManager> weak = groups;
    // Looks the group up afresh instead of using the model passed to the callback, so the decision
    // rests on what subjectFor() will find next.
    const auto settle = [weak, groupId, again, unknown] {
        // Asked again only when the kept group now says who may speak, so that asking again
        // cannot come back here.
        const auto manager = weak.lock();
        const auto group = manager ? manager->getGroupWithGroupId(groupId) : nullptr;
        const bool known = group && group->members().has_value();
        QBMainThread::runOnMainNowOrLater(known ? again : unknown);
    };
    groups->updateGroupInfoWithGroupId(
        groupId, true, [settle](const std::shared_ptr<QBIMGroupModel>&) { settle(); },
        [groupId, unknown](const QBError& error) {
            QB_LOG_WARN("im", "the members of group {} could not be learnt: {}", groupId,
                        error.text());
            QBMainThread::runOnMainNowOrLater(unknown);
        });
}

QBIMSendPermission::Content QBIMSendPermission::contentOf(const QBIMMessageModel& message) {
    switch (message.type()) {
        case QBIMMessageType::Image:
            return Content::Image;
        case QBIMMessageType::File:
            return Content::File;
        // Every other type counts as text and needs no more than the send permission.
        default:
            return Content::Text;
    }
}

QBIMSendPermission::Verdict QBIMSendPermission::checkMessages(
    const Subject& subject, const QList<std::shared_ptr<QBIMMessageModel>>& messages) {
    // One slot for each Content value, indexed by the enum: a fourth value needs a fourth slot, or
    // the access below runs past the end.
    bool asked[3] = {false, false, false};
    bool any = false;
    for (const auto& message : messages) {
        if (!message) {
            continue;
        }
        any = true;
        const Content content = contentOf(*message);
        bool& done = asked[static_cast<int>(content)];
        if (done) {
            continue;
        }
        // Text, image, image, file leads to at most three checks; if images are denied, the second
        // message ends it and the file is never asked about.
        done = true;
        const Verdict verdict = check(subject, content);
        if (verdict != Verdict::Allowed) {
            return verdict;
        }
    }
    // An empty list, or one of nulls only, still has to pass the network, account and group tests.
    return any ? Verdict::Allowed : check(subject, Content::Text);
}

QBIMSendPermission::Verdict QBIMSendPermission::checkForward(
    QBIMAccountData& data, std::shared_ptr<QBIMConversationModel> conversation,
    bool networkReachable, const QList<std::shared_ptr<QBIMMessageModel>>& messages,
    const std::optional<QStringList>& operatorDomains) {
    Subject subject = subjectFor(data, std::move(conversation), networkReachable);
    // A list that is given but empty also replaces the installed domains, leaving only the
    // account's external permission to reach a peer.
    if (operatorDomains) {
        subject.operatorDomains = *operatorDomains;
    }
    return checkMessages(subject, messages);
}
