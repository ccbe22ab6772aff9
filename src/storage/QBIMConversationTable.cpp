/*
 * Maps conversation models to rows of one table and back. The SQL texts are fixed constants with
 * positional placeholders, so each method has to pass its values in the order its statement names
 * them. Reads share one row mapper, and simple writes go straight to the base class. Inserting is
 * the exception: it looks for the peer and adds the row in one transaction, then passes the row id
 * back through the model, and the updates rely on that id to find their row.
 */
#include "storage/QBIMConversationTable.h"

#include "foundation/QBLog.h"
#include "storage/QBResultSet.h"

namespace {

const QString kSelectAllConversations =
    QStringLiteral("SELECT * FROM IMConversation ORDER BY onTopTime DESC,lastMsgTime DESC");
const QString kSelectIdByPeerId = QStringLiteral("SELECT id from IMConversation WHERE peerId = ?");
const QString kInsertConversation = QStringLiteral(
    "INSERT INTO IMConversation (peerId,content,draft,lastMsgTime,type, "
    "hasUnReadNotice,unreadCount,onTopTime,state,isShield ) VALUES (?,?,?,?,?,?,?,?,?,?)");
// The order differs from the INSERT above: type and hasUnReadNotice come first here, and the id
// for the WHERE clause comes last. A value list cannot be copied from one statement to the other.
const QString kUpdateConversation = QStringLiteral(
    "UPDATE IMConversation SET type = ?, hasUnReadNotice = ?, peerId = ?, content = ?,draft = "
    "?,lastMsgTime = ?,unreadCount = ?, onTopTime = ?, state = ?, isShield = ? WHERE id = ?");
const QString kUpdateUnreadCount =
    QStringLiteral("UPDATE IMConversation SET unreadCount = ? WHERE id = ?");
const QString kUpdateUnreadNotice =
    QStringLiteral("UPDATE IMConversation SET hasUnReadNotice = ? WHERE id = ?");
const QString kSelectConversationById = QStringLiteral("SELECT * FROM IMConversation WHERE id = ?");
const QString kSelectByPeerId = QStringLiteral("SELECT * FROM IMConversation WHERE peerId = ?");
const QString kDeleteConversationById = QStringLiteral("DELETE FROM IMConversation WHERE id = ?");

}  // namespace

QBIMConversationTable::QBIMConversationTable(std::shared_ptr<QBDatabaseQueue> queue)
    : QBAccountTableBase(std::move(queue)) {
    // The queue is tested through dbQueue() because the parameter has already been moved from. A
    // null queue is accepted and logged once here, and the object stays usable.
    if (!dbQueue()) {
        QB_LOG_ERROR("db", "{} has no open database: reads give nothing, writes fail", kTableName);
    }
}

std::shared_ptr<QBIMConversationModel> QBIMConversationTable::modelWithResultSet(
    const QBResultSet& row) {
    auto model = std::make_shared<QBIMConversationModel>();
    model->setUid(row.longLongForColumn(kColumnId));
    model->setPeerId(row.stringForColumn(kColumnPeerId));
    model->setContent(row.stringForColumn(kColumnContent));
    model->setDraft(row.stringForColumn(kColumnDraft));
    model->setLastMsgTime(row.doubleForColumn(kColumnLastMsgTime));
    // SQLite integers are signed while the model holds type and state unsigned, so the cast keeps
    // the 64 bits and changes only how they are read: a stored -1 becomes 18446744073709551615.
    model->setType(static_cast<quint64>(row.longLongForColumn(kColumnType)));
    model->setHasUnreadNotice(row.boolForColumn(kColumnHasUnreadNotice));
    model->setUnreadCount(row.longLongForColumn(kColumnUnreadCount));
    model->setOnTopTime(row.doubleForColumn(kColumnOnTopTime));
    model->setState(static_cast<quint64>(row.longLongForColumn(kColumnState)));
    model->setIsShield(row.boolForColumn(kColumnIsShield));
    return model;
}

QList<std::shared_ptr<QBIMConversationModel>> QBIMConversationTable::allModels() const {
    return readRows(kSelectAllConversations, {}, modelWithResultSet);
}

// The block reports through two ids, where 0 means not set: existingId for a row the peer already
// has, newId for one just added. The model is touched only after the transaction has ended, so a
// rolled-back insert cannot leave it with the id of a row that does not exist.
bool QBIMConversationTable::insertModel(QBIMConversationModel& conversation) const {
    qint64 existingId = 0;
    qint64 newId = 0;
    const bool committed = inTransaction([&](QBDatabase& db) {
        {
            QBResultSet rows = db.executeQuery(kSelectIdByPeerId, {conversation.peerId()});
            // A failed query must not pass for a peer without a row, or the insert below could add
            // a second one.
            if (!rows.isValid()) {
                return false;
            }
            while (rows.next()) {
                existingId = rows.longLongForColumn(kColumnId);
            }
        }
        // Returning true ends the transaction normally with nothing written; false would make this
        // case look like a database error below.
        if (existingId != 0) {
            return true;
        }
        if (!db.executeUpdate(
                kInsertConversation,
                {conversation.peerId(), conversation.content(), conversation.draft(),
                 conversation.lastMsgTime(), conversation.type(), conversation.hasUnreadNotice(),
                 conversation.unreadCount(), conversation.onTopTime(), conversation.state(),
                 conversation.isShield()})) {
            return false;
        }
        newId = db.lastInsertRowId();
        return true;
    });
    if (!committed) {
        return false;
    }
    // False is returned here as it is for a failure, but the uid now names the existing row, while
    // a failure leaves the uid untouched.
    if (existingId != 0) {
        conversation.setUid(existingId);
        return false;
    }
    conversation.setUid(newId);
    return true;
}

// The uid selects the row and is not itself changed, so the model needs one from an insert or a
// read first. A uid without a row updates nothing and gives false.
bool QBIMConversationTable::updateModel(const QBIMConversationModel& conversation) const {
    return writeRows(kUpdateConversation,
                     {conversation.type(), conversation.hasUnreadNotice(), conversation.peerId(),
                      conversation.content(), conversation.draft(), conversation.lastMsgTime(),
                      conversation.unreadCount(), conversation.onTopTime(), conversation.state(),
                      conversation.isShield(), conversation.uid()});
}

bool QBIMConversationTable::updateUnreadCount(const QBIMConversationModel& conversation) const {
    return writeRows(kUpdateUnreadCount, {conversation.unreadCount(), conversation.uid()});
}

// Writes a constant false whatever the model's own flag says; only the uid is taken from the
// model.
bool QBIMConversationTable::clearUnreadNotice(const QBIMConversationModel& conversation) const {
    return writeRows(kUpdateUnreadNotice, {false, conversation.uid()});
}

// No matching row and a closed database both come back as a null pointer, which callers must check
// before use.
std::shared_ptr<QBIMConversationModel> QBIMConversationTable::getModelById(qint64 uid) const {
    return readLastRow(kSelectConversationById, {uid}, modelWithResultSet).value_or(nullptr);
}

std::shared_ptr<QBIMConversationModel> QBIMConversationTable::getModelByPeerId(
    const QString& peerId) const {
    return readLastRow(kSelectByPeerId, {peerId}, modelWithResultSet).value_or(nullptr);
}

bool QBIMConversationTable::deleteById(qint64 uid) const {
    return writeRows(kDeleteConversationById, {uid});
}
