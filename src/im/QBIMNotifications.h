#pragma once

#include <QString>

// App notifications the IM engine posts (through QBNotificationCenter, on the main queue). The
// receive path posts its models as std::shared_ptr<QBIMDataModel>: read them with
// notification.object.value<std::shared_ptr<QBIMDataModel>>() and cast to the model's class.
namespace QBIMNotifications {
// A chat message was stored (received or sent) or a recall applied; the object is the message.
inline const QString kReceiveMessage = QStringLiteral("com.quillbox.notify.receivemessage");
// A client of the account came online or went offline; the object is the client-state model.
inline const QString kClientStateChanged =
    QStringLiteral("com.quillbox.notify.clientstatechanged");
// Unread counts were cleared by a client of the account; the object is the unread model.
inline const QString kClearUnread = QStringLiteral("com.quillbox.notify.clearunread");
// A group's notice was read elsewhere; the object is the group-notice model.
inline const QString kClearGroupNoticeUnread =
    QStringLiteral("com.quillbox.notify.clearGroupNoticeunread");
// What is kept of a group changed (a fetch, a sync or a command brought a new name, notice,
// state, owner, bans or members, or a change was made here): the windows showing it follow.
// The object is the kept std::shared_ptr<QBIMGroupModel>.
inline const QString kGroupUpdated = QStringLiteral("com.quillbox.notify.groupupdated");
// Open this conversation in the chat tab (a search result was picked, a page asked for a chat);
// the object is the std::shared_ptr<QBIMConversationModel>.
inline const QString kCreateConversation =
    QStringLiteral("com.quillbox.notify.createconversation");
}  // namespace QBIMNotifications
