#pragma once

#include <QList>

#include <functional>
#include <memory>

#include "server/QBGetConversationResponse.h"
#include "server/QBServerTransport.h"

class QBIMClientStateModel;
class QBIMConversationModel;
class QBIMMessageModel;

// App-server calls for conversations, chat logs, merged histories and notices.
//
// "user" / "Email" is the acting account's own mailbox address. Each call sends it either in
// normal form (lower-case, trimmed) or exactly as given, as the server expects for that call.
// Every call returns at once; exactly one of the callbacks (when given) runs later on the main
// thread, and a failure always carries an error.
class QBChatEndpoints : public virtual QBServerTransport {
public:
    static inline const QString kGetChatsPath = QStringLiteral("chat/get_chats");
    static inline const QString kSetTopPath = QStringLiteral("chat/set_top");
    static inline const QString kDeleteChatPath = QStringLiteral("chat/delete_chat");
    static inline const QString kFetchChatLogPath = QStringLiteral("chat/fetch_chat_log");
    static inline const QString kChatResetPath = QStringLiteral("chat/chat_reset");
    static inline const QString kChatRecallPath = QStringLiteral("chat/chat_recall");
    static inline const QString kGetMailStatePath = QStringLiteral("/user/get_mail_state");
    static inline const QString kGetMessagePath = QStringLiteral("chat/get_message");
    static inline const QString kCreateHistoryPath = QStringLiteral("chat/create_history");
    static inline const QString kGetHistoryPath = QStringLiteral("chat/get_history");
    static inline const QString kGetNoticePath = QStringLiteral("/chat/get_notice");
    static inline const QString kReadNoticePath = QStringLiteral("/chat/read_notice");

    // Reply keys the callers read.
    static inline const QString kReplyDataKey = QStringLiteral("data");
    static inline const QString kHistoryIdKey = QStringLiteral("history_id");
    static inline const QString kChatKeyKey = QStringLiteral("chat_key");
    static inline const QString kExpireKey = QStringLiteral("expire");
    static inline const QString kUsersKey = QStringLiteral("users");
    static inline const QString kMessagesKey = QStringLiteral("messages");

    using ConversationListSuccess = std::function<void(const QBGetConversationResponse&)>;
    using ChatLogSuccess = std::function<void(const QList<std::shared_ptr<QBIMMessageModel>>&)>;
    // No client state known: a null model.
    using ClientStateSuccess = std::function<void(const std::shared_ptr<QBIMClientStateModel>&)>;
    using CreateHistorySuccess =
        std::function<void(const QString& summary, const QJsonObject& reply)>;

    ~QBChatEndpoints() override = default;

    // The conversations changed since the stamp "from" (the previous reply's maxTime, 0 at
    // first). Not tested for "result": only transport errors fail. The conversations are
    // marked as the account's whose address is user.
    void getConversationListForUser(const QString& user, double from,
                                    ConversationListSuccess success, Failure failure);
    // Pins (true) or unpins a conversation. Only transport errors fail.
    void setTop(bool top, const QBIMConversationModel& ofConversation, const QString& withUser,
                std::function<void()> success, Failure failure);
    // Only transport errors fail.
    void deleteConversation(const QBIMConversationModel& conversation, const QString& withUser,
                            std::function<void()> success, Failure failure);
    // Up to maxCount messages older than maxTimestamp (milliseconds since 1970), oldest first.
    // A message counts as sent by the account when its sender is the conversation's account
    // address (or user, for a conversation without one).
    void getChatLogWithConversation(const QBIMConversationModel& conversation, const QString& user,
                                    double maxTimestamp, qint64 maxCount, ChatLogSuccess success,
                                    Failure failure);
    // The same request; the raw reply, for callers that check its shape before reading it
    // with chatLogWithJson.
    void getChatLogJsonWithConversation(const QBIMConversationModel& conversation,
                                        const QString& user, double maxTimestamp, qint64 maxCount,
                                        JsonSuccess success, Failure failure);
    // Clears the unread count of one conversation, or of all when conversation is null. Only
    // transport errors fail.
    void resetUnreadCountWithConversation(const QBIMConversationModel* conversation,
                                          const QString& user, std::function<void()> success,
                                          Failure failure);
    void recallMessage(const QBIMMessageModel& message, const QString& forUser,
                       std::function<void()> success, Failure failure);
    // The state of the user's other client, as the server last saw it; null when none.
    void getClientStateWithEmail(const QString& email, ClientStateSuccess success, Failure failure);
    // The raw reply; the message is under "data". Asks for the quoted message when there is one.
    void getChatMessage(const QBIMMessageModel& message, const QString& Email, JsonSuccess success,
                        Failure failure);
    // Stores a merged record of the messages Mid (ids joined with ","); hands back the summary
    // as passed and the raw reply ("history_id", "chat_key", "expire").
    void getChatCreateHistory(const QString& summary, const QString& Mid, const QString& Email,
                              const QString& PeerId, CreateHistorySuccess success, Failure failure);
    // The raw reply: "chat_key", "history_id", "expire", "users", "messages".
    void getChatHistory(const QString& historyId, const QString& Email, const QString& PeerId,
                        JsonSuccess success, Failure failure);
    // A page of public notices: the raw reply, with the notice objects under "data" (the list
    // model of the notice page is built by the user interface). The server wants the device
    // credentials in the query of this GET, so its URL must never be logged.
    void getPublicNoticeServicesWithSkip(qint64 skip, const QString& Email, JsonSuccess success,
                                         Failure failure);
    // Marks one notice read, or all when noticeId is empty. The raw reply. Same query
    // credentials as above.
    void readPublicNoticeServicesWithID(const QString& noticeId, const QString& Email,
                                        JsonSuccess success, Failure failure);

    // Reads a chat-log reply: the "data" messages in reverse reply order.
    static QList<std::shared_ptr<QBIMMessageModel>> chatLogWithJson(const QJsonObject& reply,
                                                                    const QString& accountEmail);
    // Reads a client-state reply: the first element of "data", or null.
    static std::shared_ptr<QBIMClientStateModel> clientStateWithJson(const QJsonObject& reply);

private:
    // Device credentials alone ("d", "p"): the notice calls take no locale.
    QVariantMap noticeParameters(const QString& email) const;
};
