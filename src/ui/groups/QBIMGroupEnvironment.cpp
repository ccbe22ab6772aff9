/*
 * Gives the group views one place to get group operations, member contacts and the current copy of
 * a group. Everything rests on the account data, which may be null: contacts are then all made
 * from the member entries, and a group is handed back as it came.
 */
#include "ui/groups/QBIMGroupEnvironment.h"

#include <QStringList>

#include "contacts/QBContactManager.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/chat/QBIMChatEnvironment.h"

QBIMGroupEnvironment QBIMGroupEnvironment::forCurrentAccount() {
    QBIMGroupEnvironment environment;
    environment.data = QBIMChatEnvironment::forCurrentAccount().data;
    return environment;
}

std::shared_ptr<QBIMGroupOperations> QBIMGroupEnvironment::groupOp() const {
    // A supplied source wins even when there is no account data, and a null result from it is
    // returned as it is.
    if (groupOperations) {
        return groupOperations();
    }
    return data ? QBIMGroupOperations::initWithAccount(data->account()) : nullptr;
}

QHash<QString, QBIMGroupEnvironment::ContactPtr> QBIMGroupEnvironment::contactsOfMembers(
    const QList<QBIMGroupMember>& members) const {
    QStringList addresses;
    addresses.reserve(members.size());
    for (const QBIMGroupMember& member : members) {
        if (!member.userId().isEmpty()) {
            addresses << member.userId();
        }
    }
    QHash<QString, ContactPtr> contacts;
    if (data && !addresses.isEmpty()) {
        const QBContactManager contactManager(data->account(), data->contactContext());
        contacts = contactManager.lookupContactsWithEmails(addresses);
    }
    for (const QBIMGroupMember& member : members) {
        // value() gives null for an absent key, so missing and null contacts are both filled in. A
        // user id listed twice is made once, with the first entry's nickname; members without an
        // id get no entry.
        if (member.userId().isEmpty() || contacts.value(member.userId())) {
            continue;
        }
        auto shown = QBContactModel::contactWithEmail(member.userId(), member.nickName());
        if (!member.nickName().isEmpty()) {
            shown->setQuillaNickName(member.nickName());
        }
        contacts.insert(member.userId(), shown);
    }
    return contacts;
}

QBIMGroupEnvironment::GroupPtr QBIMGroupEnvironment::keptGroup(
    const GroupPtr& group, const std::shared_ptr<QBIMConversationModel>& conversation) const {
    if (!data || !group) {
        return group;
    }
    const GroupPtr kept = data->groupMgr()->getGroupWithGroupId(group->groupId());
    // When the account does not keep the group, the conversation is neither changed nor stored.
    if (!kept) {
        return group;
    }
    if (conversation) {
        // The peer is set first so that the update works on a conversation already pointing at the
        // kept group.
        conversation->setPeer(kept);
        data->conversationMgr()->updateConversation(conversation);
    }
    return kept;
}
