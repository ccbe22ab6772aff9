#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "model/im/QBIMConversationModel.h"
#include "storage/QBAccountTableBase.h"

class QBResultSet;

// The conversations of one account (table "IMConversation", one row per peer).
//
// Writes return true only when a row was written; on a database that is not open every write
// returns false and every read returns nothing.
class QBIMConversationTable : public QBAccountTableBase {
public:
    static inline const QString kTableName = QStringLiteral("IMConversation");
    static inline const QString kColumnId = QStringLiteral("id");
    static inline const QString kColumnPeerId = QStringLiteral("peerId");
    static inline const QString kColumnContent = QStringLiteral("content");
    static inline const QString kColumnDraft = QStringLiteral("draft");
    static inline const QString kColumnLastMsgTime = QStringLiteral("lastMsgTime");
    static inline const QString kColumnType = QStringLiteral("type");
    // Created as hasUnreadNotice; the statements spell it hasUnReadNotice (names ignore case).
    static inline const QString kColumnHasUnreadNotice = QStringLiteral("hasUnreadNotice");
    static inline const QString kColumnUnreadCount = QStringLiteral("unreadCount");
    static inline const QString kColumnOnTopTime = QStringLiteral("onTopTime");
    static inline const QString kColumnState = QStringLiteral("state");
    static inline const QString kColumnIsShield = QStringLiteral("isShield");

    explicit QBIMConversationTable(std::shared_ptr<QBDatabaseQueue> queue);

    // Pinned conversations first (most recently pinned first), then by last message, newest
    // first.
    QList<std::shared_ptr<QBIMConversationModel>> allModels() const;
    // Adds a row unless the peer has one already; either way the model's uid becomes the row's
    // id. True only when a row was added. The check and the insert are one transaction, so two
    // inserts for one peer never both add a row.
    bool insertModel(QBIMConversationModel& conversation) const;
    // Writes every stored field of the row with the model's uid.
    bool updateModel(const QBIMConversationModel& conversation) const;
    bool updateUnreadCount(const QBIMConversationModel& conversation) const;
    // Clears the stored flag only; the model is left as it is.
    bool clearUnreadNotice(const QBIMConversationModel& conversation) const;
    std::shared_ptr<QBIMConversationModel> getModelById(qint64 uid) const;
    std::shared_ptr<QBIMConversationModel> getModelByPeerId(const QString& peerId) const;
    bool deleteById(qint64 uid) const;

private:
    static std::shared_ptr<QBIMConversationModel> modelWithResultSet(const QBResultSet& row);
};
