/*
 * Builds a row's item from a conversation; without a peer the title and avatar stay empty, and
 * isStick keeps its default.
 */
#include "ui/chat/QBChatListCellViewItem.h"

#include "foundation/QBBoundedName.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMPeerModelProtocol.h"

QBChatListCellViewItem QBChatListCellViewItem::createItemWithConversation(
    const QBIMConversationModel& conversation) {
    QBChatListCellViewItem item;
    if (const auto& peer = conversation.peer()) {
        item.title = QBBoundedName::shown(peer->peerName());
        item.avatarUrl = peer->avatarUrl();
        item.avatarPlaceHolder = peer->avatarPlaceHolder();
    }
    item.subTitle = conversation.content();
    if (conversation.lastMsgTime() > 0) {
        // Turns seconds with a fraction into whole milliseconds: 1.5 becomes 1500. Zero or less
        // leaves the time invalid.
        item.time = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(conversation.lastMsgTime() * 1000.0));
    }
    // A negative count becomes 0; cast directly, it would wrap to a huge unsigned number.
    item.unreadCount =
        conversation.unreadCount() > 0 ? static_cast<quint64>(conversation.unreadCount()) : 0;
    item.type = static_cast<qint32>(conversation.type());
    item.isDisturb = conversation.isShield();
    return item;
}
