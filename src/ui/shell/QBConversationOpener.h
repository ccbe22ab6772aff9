#pragma once

#include <QString>

#include <memory>

class QBContactModel;
class QBIMConversationManager;
class QBIMConversationModel;
class QBIMGroupModel;
class QBNotificationCenter;

// How any page opens a conversation: get or create it through the account's conversation
// manager, then announce it (QBIMNotifications::kCreateConversation), so that the tab bar
// selects it in the chat tab.
class QBConversationOpener {
public:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    QBConversationOpener() = delete;

    // Null (and nothing announced) without a manager or a peer.
    static ConversationPtr openConversationWithContact(
        const std::shared_ptr<QBIMConversationManager>& manager,
        const std::shared_ptr<QBContactModel>& contact, QBNotificationCenter& center);
    static ConversationPtr openConversationWithGroup(
        const std::shared_ptr<QBIMConversationManager>& manager,
        const std::shared_ptr<QBIMGroupModel>& group, QBNotificationCenter& center);

private:
    static ConversationPtr announce(const ConversationPtr& conversation,
                                    QBNotificationCenter& center);
};
