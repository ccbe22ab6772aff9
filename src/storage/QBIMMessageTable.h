#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "model/im/QBIMMessageModel.h"
#include "storage/QBAccountTableBase.h"

class QBResultSet;

// The chat messages of one account (table "IMMessage", one row per message id).
//
// Times are seconds since 1970, as QBIMDataModel::time() gives them. Writes return true only
// when a row was written; on a database that is not open every write returns false and every
// read returns nothing. A row stored while still sending (state 1) reads back as failed (2).
class QBIMMessageTable : public QBAccountTableBase {
public:
    using Messages = QList<std::shared_ptr<QBIMMessageModel>>;

    static inline const QString kTableName = QStringLiteral("IMMessage");
    static inline const QString kColumnId = QStringLiteral("id");
    static inline const QString kColumnMessageId = QStringLiteral("messageId");
    static inline const QString kColumnConversationId = QStringLiteral("conversationId");
    static inline const QString kColumnConversationType = QStringLiteral("conversationType");
    static inline const QString kColumnType = QStringLiteral("type");
    static inline const QString kColumnFromUserId = QStringLiteral("fromUserId");
    static inline const QString kColumnToId = QStringLiteral("toId");
    static inline const QString kColumnContent = QStringLiteral("content");
    static inline const QString kColumnTime = QStringLiteral("time");
    static inline const QString kColumnState = QStringLiteral("state");
    static inline const QString kColumnIsRead = QStringLiteral("isRead");
    static inline const QString kColumnIsSender = QStringLiteral("isSender");
    static inline const QString kColumnSendMsgId = QStringLiteral("sendMsgId");
    static inline const QString kColumnSyncId = QStringLiteral("syncId");
    static inline const QString kColumnRecall = QStringLiteral("recall");
    static inline const QString kColumnQuoteId = QStringLiteral("quoteId");
    static inline const QString kColumnQuoteMessage = QStringLiteral("quoteMessage");
    static inline const QString kColumnChatKey = QStringLiteral("chat_key");
    static inline const QString kColumnHistoryId = QStringLiteral("history_id");
    static inline const QString kColumnExpire = QStringLiteral("expire");
    static inline const QString kColumnUsersJosn = QStringLiteral("usersJosn");
    static inline const QString kColumnMessagesJson = QStringLiteral("messagesJson");
    static inline const QString kColumnSummary = QStringLiteral("summary");

    explicit QBIMMessageTable(std::shared_ptr<QBDatabaseQueue> queue);

    // Every row, in table order.
    Messages allModels() const;
    // On success the model's uid becomes the new row id; a message id that is already stored
    // fails and leaves both the row and the model as they were.
    bool insertModel(QBIMMessageModel& message) const;
    // Many messages in one transaction, all or nothing: when one insert fails (a message id
    // already stored, also twice in the batch) nothing is stored and no uid changes.
    bool insertModels(const Messages& messages) const;
    bool deleteMessage(const QBIMMessageModel& message) const;
    // Writes every stored field of the row with the model's uid.
    bool updateModel(const QBIMMessageModel& message) const;
    // Writes the packet id, the send state and the sync stamp of the row with the model's uid.
    bool updateMessageState(const QBIMMessageModel& message) const;
    std::shared_ptr<QBIMMessageModel> getModelById(qint64 uid) const;
    std::shared_ptr<QBIMMessageModel> getMessageWithMessageId(const QString& messageId) const;

    // Pages: the newest `number` messages older than `beforeTime`, returned oldest first. This
    // one only those of one sync run.
    Messages getMessagesWithConversationId(qint64 conversationId, qint64 syncId, double beforeTime,
                                           int number) const;
    Messages getMessagesWithConversationId(qint64 conversationId, double beforeTime,
                                           int number) const;
    // The newest `number` messages, returned oldest first.
    Messages getLatestMessagesWithConversationId(qint64 conversationId, int number) const;

    // Gives syncId to every message of the conversation whose time lies in
    // [beginTime, endTime], both ends included.
    bool updateMessageSyncIdWithConversationId(qint64 conversationId, qint64 syncId,
                                               double beginTime, double endTime) const;
    // Moves every message of the conversation stamped oldSyncId to newSyncId.
    bool updateMessageSyncIdWithConversationId(qint64 conversationId, qint64 oldSyncId,
                                               qint64 newSyncId) const;

    // For a caller already inside a block of the queue: the number of messages of the
    // conversation, or defaultCount when the count cannot be read.
    static int getChatCountsWithChatter(qint64 conversationId, QBDatabase& db, int defaultCount);

    bool deleteMessagesWithConversationId(qint64 conversationId) const;
    // The voice messages of the conversation, newest row first.
    Messages getVoiceNameWithConversationId(qint64 conversationId) const;
    // Puts the last stored file message whose content mentions fileId (taken literally,
    // ASCII letter case ignored as LIKE does) back to the idle transfer state; its send state
    // is kept as stored. Read and write happen in one transaction.
    bool updateFileMessageWithFileId(const QString& fileId) const;
    bool messageExists(const QString& messageId) const;
    bool updateRecall(bool recall, const QString& messageId) const;
    bool updateQuoteMessage(const QString& quoteMessage, const QString& messageId) const;
    bool updateMergeChat_key(const QString& chatKey, const QString& historyId, qint64 expire,
                             const QString& usersJosn, const QString& messagesJson,
                             const QString& messageId) const;
    bool updateMergeChat_keySummary(const QString& summary, const QString& messageId) const;
    // Sets the send state of the rows published under this MQTT packet id that are still
    // sending. Packet ids wrap around, so rows already sent or failed are never touched.
    bool updateState(quint64 state, qint64 sendMsgId) const;
    // Marks every row still sending as failed: after a restart nothing can acknowledge them.
    // True when at least one row changed.
    bool failSendingMessages() const;

    // An empty model of the class that stores this message type.
    static std::shared_ptr<QBIMMessageModel> createModelWithType(quint64 type);

    // The page reads, so that their query plans can be checked.
    static QStringList pageStatements();

private:
    static std::shared_ptr<QBIMMessageModel> modelWithResultSet(const QBResultSet& row);
    static QVariantList rowValues(const QBIMMessageModel& message);
    // Rows newest first become a page oldest first.
    Messages page(const QString& sql, const QVariantList& values) const;
};
