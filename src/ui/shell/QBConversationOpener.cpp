/*
 * Takes a person or a group to its conversation and tells the rest of the program about it. Both
 * public calls run the same path: check the pointers, ask the manager, then go through announce(),
 * which returns its argument, so the caller holds the same object that it posts.
 */
#include "ui/shell/QBConversationOpener.h"

#include <QVariant>

#include "model/contacts/QBContactModel.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMNotifications.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"

QBConversationOpener::ConversationPtr QBConversationOpener::openConversationWithContact(
    const std::shared_ptr<QBIMConversationManager>& manager,
    const std::shared_ptr<QBContactModel>& contact, QBNotificationCenter& center) {
    if (!manager || !contact) {
        return nullptr;
    }
    return announce(manager->conversationForContact(contact), center);
}

QBConversationOpener::ConversationPtr QBConversationOpener::openConversationWithGroup(
    const std::shared_ptr<QBIMConversationManager>& manager,
    const std::shared_ptr<QBIMGroupModel>& group, QBNotificationCenter& center) {
    if (!manager || !group) {
        return nullptr;
    }
    return announce(manager->conversationForGroup(group), center);
}

QBConversationOpener::ConversationPtr QBConversationOpener::announce(
    const ConversationPtr& conversation, QBNotificationCenter& center) {
    if (conversation) {
        // The variant holds a ConversationPtr, so an observer has to unpack exactly that shared
        // pointer type to get the conversation.
        center.post(QBIMNotifications::kCreateConversation, QVariant::fromValue(conversation));
    }
    return conversation;
}
