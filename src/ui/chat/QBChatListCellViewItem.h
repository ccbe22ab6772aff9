#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

class QBIMConversationModel;

// What one conversation row shows, made fresh each time the row is bound. The list fills in
// isStick, isDisturb and, for the open conversation, a zero unread count before drawing.
struct QBChatListCellViewItem {
    QString title;
    // The one-line text of the last message.
    QString subTitle;
    // The last message's time; invalid when the conversation has none.
    QDateTime time;
    QString avatarUrl;
    QImage avatarPlaceHolder;
    quint64 unreadCount = 0;
    // QBIMConversationType.
    qint32 type = 0;
    bool isDisturb = false;
    bool isStick = false;

    static QBChatListCellViewItem createItemWithConversation(
        const QBIMConversationModel& conversation);
};
