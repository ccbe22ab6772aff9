#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "contacts/QBContactContext.h"
#include "foundation/QBError.h"
#include "server/QBChatEndpoints.h"
#include "storage/QBIMMessageTable.h"

class QBAccount;
class QBDatabaseQueue;
class QBIMConversationModel;
class QBIMMessageModel;

// One account's stored chat messages and the chat log the app server keeps.
//
// The local operations run synchronously on the account's database queue, on the caller's
// thread; each write returns whether it stored something and logs when it did not. The server
// operations return at once and call exactly one of their callbacks (when given), once, on the
// main thread; a failure always carries an error.
//
// Message ids are 32 lower-case hex digits; another id is never used as a key: local calls with
// one do nothing (and say so in the log), server calls fail, and messages with one in a server
// reply are dropped.
//
// Holds nothing but the account and its table accessor, so every user makes its own; all of
// an account's managers share the account's database. Work in flight keeps copies of what it
// needs, so a manager may go before its replies arrive.
class QBIMMessageManager {
public:
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using Messages = QBIMMessageTable::Messages;
    using Failure = std::function<void(const QBError&)>;
    using Success = std::function<void()>;
    // The message, or null when the server's message is none the client shows.
    using MessageSuccess = std::function<void(const MessagePtr&)>;
    using JsonSuccess = std::function<void(const QJsonObject&)>;
    using CreateHistorySuccess = QBChatEndpoints::CreateHistorySuccess;

    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.msg");
    static constexpr int kInvalidMessageIdCode = 1;
    static constexpr int kNotSenderCode = 2;
    static constexpr int kMalformedReplyCode = 3;
    static constexpr int kDatabaseErrorCode = 4;
    static constexpr int kQuoteNotFoundCode = 5;
    static inline const QString kInvalidMessageIdText = QStringLiteral("Invalid message id");
    static inline const QString kNotSenderText =
        QStringLiteral("Only the sender may recall a message");
    static inline const QString kMalformedReplyText =
        QStringLiteral("The server sent a malformed reply");
    static inline const QString kDatabaseErrorText =
        QStringLiteral("The messages could not be stored");
    static inline const QString kQuoteNotFoundText =
        QStringLiteral("The quoted message is not one of this conversation");

    // Merged-record summaries: this many lines, each text cut to this many characters.
    static constexpr qsizetype kSummaryLines = 3;
    static constexpr qsizetype kSummaryTextLength = 20;

    // On the account's own database, the shared app-server client and the process's contacts.
    static QBIMMessageManager initWithAccount(std::shared_ptr<QBAccount> account);
    // On the given database and app-server client (which must outlive the manager and its
    // calls); contacts (for sender names) from the given context.
    QBIMMessageManager(std::shared_ptr<QBAccount> account, std::shared_ptr<QBDatabaseQueue> queue,
                       QBChatEndpoints& api, QBContactContext contacts = {});

    const std::shared_ptr<QBAccount>& account() const { return m_account; }
    void setAccount(std::shared_ptr<QBAccount> account);

    // ---- local ----
    bool insertMessage(QBIMMessageModel& message) const;
    bool deleteMessage(const QBIMMessageModel& message) const;
    bool updateMessage(const QBIMMessageModel& message) const;
    bool updateMessageState(const QBIMMessageModel& message) const;
    // Up to number messages older than time (seconds since 1970), oldest first.
    Messages getConversationMessages(qint64 conversationId, double time, int number) const;
    Messages getConversationMessages(qint64 conversationId, qint64 syncId, double time,
                                     int number) const;
    bool updateQuoteMessage(const QString& quoteMessage, const QString& withMessageId) const;
    MessagePtr getMessageWithMessageId(const QString& messageId) const;
    bool updateMergeChat_key(const QString& chatKey, const QString& historyId, qint64 expire,
                             const QString& usersJosn, const QString& messagesJson,
                             const QString& withMessageId) const;
    bool updateMergeChat_keySummary(const QString& summary, const QString& withMessageId) const;
    // The newest number messages, oldest first.
    Messages getLatestMessagesWithConversationId(qint64 conversationId, int number) const;
    MessagePtr getLastMessageModelWithConversationId(qint64 conversationId) const;
    bool messageExists(const QString& messageId) const;
    bool updateRecall(bool recall, const QString& withMessageId) const;
    bool updateState(quint64 state, qint64 withMqttMsgId) const;
    // Rows left sending by an earlier run become failed, so the user can resend them.
    bool failSendingMessages() const;
    bool clearMessagesWithConversationId(qint64 conversationId) const;
    Messages getVoiceNameWithConversationId(qint64 conversationId) const;
    bool updateFileMessageWithFileId(const QString& fileId) const;

    // ---- server ----
    // Fetches up to count messages older than maxDate (seconds since 1970) and merges them into
    // the table: new ones are stored with the conversation's row id and type, stored ones are
    // marked recalled when the reply says so (only when the reply names the stored message's
    // own sender), recalls are never stored. The page's time range, and the earlier run its
    // oldest message belonged to, take the stamp syncId. The merge runs on the global pool.
    // A reply without a message list fails and stores nothing.
    void syncMessagesFromServerWithConversation(const QBIMConversationModel& conversation,
                                                qint64 syncId, double maxDate, qint64 count,
                                                Success success, Failure failure) const;
    // Recalls one of the account's own messages on the server. The recall shows locally once
    // the broker delivers it back.
    void recallMessage(const QBIMMessageModel& message, Success success, Failure failure) const;
    // The message the given one quotes (or the message itself when it quotes none), from the
    // server.
    void getChatMessage(const QBIMMessageModel& message, MessageSuccess success,
                        Failure failure) const;
    // The quoted message: the stored one, else the server's; either only when it belongs to the
    // quoting message's own conversation, since a quote id is the peer's word and must not
    // bring another chat's message into this one (failure kQuoteNotFoundCode).
    void searchQuoteHistoryMessage(const QBIMMessageModel& message, MessageSuccess success,
                                   Failure failure) const;
    // Whether the two messages belong to one conversation: of one type, in one group, or
    // between the same two people.
    static bool isSameConversation(const QBIMMessageModel& a, const QBIMMessageModel& b);
    // Creates a merged record of the messages on the server; success gets the summary sent
    // and the raw reply.
    void getChatCreateHistoryPeerId(const QString& peerId,
                                    const QBIMConversationModel& conversation,
                                    const Messages& messages, CreateHistorySuccess success,
                                    Failure failure) const;
    // A merged record: the raw reply, checked to carry "chat_key", "history_id", "expire",
    // "users" and "messages".
    void getChatHistory(const QString& historyId, const QString& peerId, JsonSuccess success,
                        Failure failure) const;

    // The sender's name in merged-record summaries; null when not known.
    QString getUserName(const QBIMMessageModel& message) const;
    // The ids (joined with ",") and the summary of a merged record of these messages.
    std::pair<QString, QString> mergedRecordIdsAndSummary(const Messages& messages) const;

    // Whether the id may be used as a key; logs the refusal otherwise.
    static bool checkMessageId(const QString& messageId, const char* where);

private:
    QString accountEmail() const;

    std::shared_ptr<QBAccount> m_account;
    QBIMMessageTable m_db;
    QBChatEndpoints& m_api;
    QBContactContext m_contacts;
};
