#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QBAccount;
class QBIMAccountData;
class QBIMConversationModel;
class QBIMGroupModel;
class QBIMMessageModel;

// Whether the signed-in account may send into a conversation: the one rule every path that
// sends asks (what is typed, dropped or pasted, a resend, a forward, a reply typed into a
// desktop notification, a new chat). In order: the network, talking outside the company, the
// send permission, the image or file permission of what is sent, then the group: a dismissed or
// left group, or one the account was removed from, takes nothing, and under "ban all" only the owner and the administrators speak.
// A group whose members are not known is never taken as allowing: the check says so
// (MembersUnknown) and findOutMembers() learns them before the caller asks again.
class QBIMSendPermission {
public:
    enum class Content { Text, Image, File };
    enum class Verdict {
        Allowed,
        NoNetwork,
        ExternalContactDenied,
        SendDenied,
        ImageDenied,
        FileDenied,
        // The group was dismissed (or left from another client): it ended for everyone.
        GroupClosed,
        // The account was removed from the group (or left it here): the group goes on.
        NotMember,
        BannedByAll,
        Banned,
        // Making groups (and inviting into them) is not permitted to the account.
        CreateGroupDenied,
        // The group, or who in it may speak, is not known yet: nothing is decided.
        MembersUnknown,
    };

    // The jobs of the create-chat window.
    enum class CreateJob { NewGroup, Forward, Invite };

    struct CreateChatSubject {
        std::shared_ptr<QBAccount> account;
        CreateJob job = CreateJob::NewGroup;
        // The addresses picked: the new group's members, the forward's targets or the invited.
        QStringList peers;
        bool networkReachable = true;
        QStringList operatorDomains;
    };

    struct Subject {
        std::shared_ptr<QBAccount> account;
        std::shared_ptr<QBIMConversationModel> conversation;
        // The conversation's group as the group manager keeps it; null for one-to-one chats and
        // for a group not kept (whose rights are then not known).
        std::shared_ptr<QBIMGroupModel> group;
        bool networkReachable = true;
        // The operator's mail domains; people there are always reachable.
        QStringList operatorDomains;
    };

    QBIMSendPermission() = delete;

    static Verdict check(const Subject& subject, Content content = Content::Text);
    // The subject of a send by data's account into the conversation: the conversation's group
    // as the account's group manager keeps it, whose members count only once learnt from the
    // server since this sign-in (rows stored before may miss a ban), and the installed operator
    // domains.
    static Subject subjectFor(QBIMAccountData& data,
                              std::shared_ptr<QBIMConversationModel> conversation,
                              bool networkReachable);
    // What a caller does when check() said MembersUnknown: fetches the group with its members
    // from the server. When they are known then, again runs (the caller asks once more and
    // decides); when they cannot be learnt, unknown runs. Either on the main thread, once.
    static void findOutMembers(QBIMAccountData& data, const QString& groupId,
                               std::function<void()> again, std::function<void()> unknown);
    // What sending the message again asks leave for: a picture, a file, else text.
    static Content contentOf(const QBIMMessageModel& message);
    // Whether all the messages may be sent (again) into the subject's conversation: each kind
    // among them is asked once, the first refusal stands. No message asks for text.
    static Verdict checkMessages(const Subject& subject,
                                 const QList<std::shared_ptr<QBIMMessageModel>>& messages);
    // Whether data's account may forward the messages into the conversation: the one check of
    // both forward windows, the picker's conversations and the create-chat window's people
    // (whose conversation need not exist yet). operatorDomains, when given, replace the
    // installed ones.
    static Verdict checkForward(QBIMAccountData& data,
                                std::shared_ptr<QBIMConversationModel> conversation,
                                bool networkReachable,
                                const QList<std::shared_ptr<QBIMMessageModel>>& messages,
                                const std::optional<QStringList>& operatorDomains = std::nullopt);
    // Whether the create-chat window may go on with its job. A new group and an invitation ask
    // the account's group permission, then whether each person may be reached; a forward asks
    // the network, whether each target may be reached, then the send permission. refusedPeer
    // (optional) gets the first person who may not be reached.
    static Verdict checkCreateChat(const CreateChatSubject& subject,
                                   QString* refusedPeer = nullptr);
    // The string-table key of what a refusal tells the user; empty for Allowed.
    static QString alertKey(Verdict verdict);
    // Why a group that is no longer open takes nothing: GroupClosed or NotMember (Allowed for
    // an open group).
    static Verdict closedVerdict(const QBIMGroupModel& group);

    // Whether the account may talk to the peer: its external permission, or a peer on one of
    // the operator's domains (compared exactly, after the last "@").
    static bool isPermissionExternal(const QBAccount& account, const QString& peerId,
                                     const QStringList& operatorDomains);
    // Whether the address is silenced in the group; byAll says whether "ban all" is the reason.
    // Someone not among the kept members is not silenced; with no member list known everyone
    // counts as silenced, since nobody can tell otherwise.
    static bool isBanned(const QBIMGroupModel& group, const QString& address,
                         bool* byAll = nullptr);
};
