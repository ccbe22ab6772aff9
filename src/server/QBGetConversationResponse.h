#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

class QBIMConversationModel;

// The reply of the conversation-list sync: the changed conversations, the change stamp to send
// back on the next sync and the server's clock.
class QBGetConversationResponse {
public:
    static inline const QString kDataKey = QStringLiteral("data");
    static inline const QString kMaxTimeKey = QStringLiteral("max_ts");
    static inline const QString kServerTimeKey = QStringLiteral("sys_time");
    // Keys of one conversation in "data".
    static inline const QString kChatTypeKey = QStringLiteral("chat_type");
    static inline const QString kLastTypeKey = QStringLiteral("last_type");
    static inline const QString kLastMidKey = QStringLiteral("last_mid");
    static inline const QString kLastMessageKey = QStringLiteral("last_message");
    static inline const QString kLastSenderKey = QStringLiteral("last_sender");
    static inline const QString kLastTimeKey = QStringLiteral("last_ts");
    static inline const QString kPeerIdKey = QStringLiteral("peer_id");
    static inline const QString kDeletedKey = QStringLiteral("deleted");
    static inline const QString kUnreadNoticeKey = QStringLiteral("unread_notice");
    static inline const QString kRemoveKey = QStringLiteral("remove");
    static inline const QString kUnreadKey = QStringLiteral("unread");
    static inline const QString kTopKey = QStringLiteral("top");
    static inline const QString kTopTimeKey = QStringLiteral("top_ts");

    QBGetConversationResponse();

    // Reads a reply leniently: a missing or wrong-typed "data" gives no conversations, a
    // missing stamp 0. accountEmail is the address of the account that asked; every
    // conversation is marked as that account's.
    static QBGetConversationResponse responseWithJson(const QJsonObject& reply,
                                                      const QString& accountEmail);
    // One element of "data".
    static std::shared_ptr<QBIMConversationModel> conversationWithJson(const QJsonObject& json,
                                                                       const QString& accountEmail);

    // The server's change stamp, in its own unit; sent back unchanged as the next "ts".
    double maxTime() const { return m_maxTime; }
    void setMaxTime(double maxTime) { m_maxTime = maxTime; }
    // The server's clock as it came.
    double serverTime() const { return m_serverTime; }
    void setServerTime(double serverTime) { m_serverTime = serverTime; }
    // In reply order.
    const QList<std::shared_ptr<QBIMConversationModel>>& conversationList() const {
        return m_conversationList;
    }
    void setConversationList(QList<std::shared_ptr<QBIMConversationModel>> list) {
        m_conversationList = std::move(list);
    }

private:
    double m_maxTime = 0;
    double m_serverTime = 0;
    QList<std::shared_ptr<QBIMConversationModel>> m_conversationList;
};
