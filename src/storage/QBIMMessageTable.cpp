/*
 * Stores and reads the chat messages of the IMMessage table, building for each row a model of the
 * class that fits its type. Reads share modelWithResultSet, which reports a stored Sending state
 * as Failed, so code that reads a row and writes it back has to restore the state itself. Full-row
 * writes share rowValues, whose order the insert and update statements follow. Paging queries
 * fetch newest first to apply their limit and are then reversed for the caller. Batch inserts and
 * the file transfer reset run in transactions.
 */
#include "storage/QBIMMessageTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

#include "foundation/QBLog.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBMessageParser.h"
#include "storage/QBResultSet.h"

namespace {

const QString kSelectAllMessages = QStringLiteral("SELECT * FROM IMMessage");
// The 22 columns stand in the order of rowValues; a new column has to be added here, in
// kUpdateMessage, in rowValues and in modelWithResultSet.
const QString kInsertMessage = QStringLiteral(
    "INSERT INTO IMMessage "
    "(messageId,conversationId,conversationType,type,fromUserId,toId,content,time,state,isRead,"
    "isSender,sendMsgId,syncId,recall,quoteId,quoteMessage,chat_key,history_id,expire,usersJosn,"
    "messagesJson,summary) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
const QString kDeleteByMessageId = QStringLiteral("DELETE FROM IMMessage WHERE messageId = ?");
const QString kUpdateMessage = QStringLiteral(
    "UPDATE IMMessage SET messageId = ?, conversationId = ?,conversationType = ?, type = ?, "
    "fromUserId = ?,toId = ?,content = ?,time = ?, state = ?, isRead = ?, isSender = ?, sendMsgId "
    "= ?, syncId = ?, recall = ?, quoteId = ?, quoteMessage = ?, chat_key = ?, history_id = ?, "
    "expire = ?, usersJosn = ?, messagesJson = ?, summary = ? WHERE id = ?");
const QString kUpdateMessageState =
    QStringLiteral("UPDATE IMMessage SET sendMsgId = ?, state = ?, syncId = ? WHERE id = ?");
const QString kSelectMessageById = QStringLiteral("SELECT * FROM IMMessage WHERE id = ?");
const QString kSelectByMessageId = QStringLiteral("SELECT * FROM IMMessage WHERE messageId = ?");
// The descending order makes the limit keep the newest rows, and id settles the order of rows with
// equal times. The time bound is strict: a row at exactly the given time is not part of the page.
const QString kPageOfSyncRun = QStringLiteral(
    "SELECT * FROM IMMessage WHERE conversationId = ? AND syncId = ? AND time < ? ORDER BY time "
    "desc, id desc limit ?");
const QString kPageBefore = QStringLiteral(
    "SELECT * FROM IMMessage WHERE conversationId = ? AND time < ? ORDER BY time desc, id desc "
    "limit ?");
const QString kPageLatest = QStringLiteral(
    "SELECT * FROM IMMessage WHERE conversationId = ? ORDER BY time desc, id desc "
    "limit ?");
const QString kStampTimeRange = QStringLiteral(
    "UPDATE IMMessage Set syncId = ? WHERE conversationId = ? AND time >= ? AND time <= ?");
const QString kRestamp =
    QStringLiteral("UPDATE IMMessage Set syncId = ? WHERE conversationId = ? AND syncId = ?");
const QString kCount = QStringLiteral("select count(*) from IMMessage where conversationId =?");
// The count has no alias in kCount, so the column is looked up by the expression's own text; the
// two spellings must stay the same.
const QString kCountColumn = QStringLiteral("count(*)");
const QString kDeleteByConversationId =
    QStringLiteral("DELETE FROM IMMessage WHERE conversationId = ?");
const QString kSelectVoices =
    QStringLiteral("SELECT * FROM IMMessage WHERE conversationId = ? AND type = '3'");
// Only file rows carry a transfer state; the pattern escapes its wildcards with "\".
const QString kSelectFilesMentioning =
    QStringLiteral("SELECT * FROM IMMessage WHERE type = ? AND content LIKE ? ESCAPE '\\'");
const QString kExists = QStringLiteral("SELECT 1 FROM IMMessage WHERE messageId = ?");
const QString kUpdateRecall = QStringLiteral("UPDATE IMMessage SET recall = ? WHERE messageId = ?");
const QString kUpdateQuoteMessage =
    QStringLiteral("UPDATE IMMessage SET quoteMessage = ? WHERE messageId = ?");
const QString kUpdateMerge = QStringLiteral(
    "UPDATE IMMessage SET chat_key = ?, history_id = ?, expire = ?, usersJosn = ?, messagesJson = "
    "? WHERE messageId = ?");
const QString kUpdateSummary =
    QStringLiteral("UPDATE IMMessage SET summary = ? WHERE messageId = ?");
// Packet ids are 16-bit and wrap around: only a row still waiting for its acknowledgement may
// take the state an acknowledgement brings.
const QString kUpdateStateByPacketId =
    QStringLiteral("UPDATE IMMessage SET state = ? WHERE sendMsgId = ? AND state = ?");
const QString kFailSending = QStringLiteral("UPDATE IMMessage SET state = ? WHERE state = ?");

// A negative LIMIT would mean no limit at all.
int limitOf(int number) {
    return number < 0 ? 0 : number;
}

// The id as the stored JSON content spells it (quotes and backslashes escaped).
QString asInJson(const QString& value) {
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    const QString quoted = QString::fromUtf8(json);
    // For the id a"b the text is ["a\"b"], 8 characters long; taking 4 characters from position 2
    // leaves a\"b.
    return quoted.mid(2, quoted.size() - 4);  // strip [" and "]
}

// "%value%" with the LIKE wildcards of value taken literally.
QString containsPattern(const QString& value) {
    QString escaped = value;
    // Backslashes must be doubled first, otherwise those added for % and _ would be doubled as
    // well. The value a_1% becomes %a\_1\%%.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

}  // namespace

QBIMMessageTable::QBIMMessageTable(std::shared_ptr<QBDatabaseQueue> queue)
    : QBAccountTableBase(std::move(queue)) {
    if (!dbQueue()) {
        QB_LOG_ERROR("db", "{} has no open database: reads give nothing, writes fail", kTableName);
    }
}

// modelWithResultSet uses the result without a null check, so the parser has to supply a model for
// whatever type is stored.
std::shared_ptr<QBIMMessageModel> QBIMMessageTable::createModelWithType(quint64 type) {
    return QBMessageParser::blankMessageWithType(type);
}

// Returns the very constants the paging methods run, so a plan checked through this list is the
// plan of the real query.
QStringList QBIMMessageTable::pageStatements() {
    return {kPageOfSyncRun, kPageBefore, kPageLatest};
}

std::shared_ptr<QBIMMessageModel> QBIMMessageTable::modelWithResultSet(const QBResultSet& row) {
    // Read before anything else because the type decides which class of model is created.
    const auto type = static_cast<quint64>(row.longLongForColumn(kColumnType));
    std::shared_ptr<QBIMMessageModel> model = createModelWithType(type);
    model->setType(type);
    model->setUid(row.longLongForColumn(kColumnId));
    model->setMessageId(row.stringForColumn(kColumnMessageId));
    model->setConversationId(row.longLongForColumn(kColumnConversationId));
    model->setConversationType(
        static_cast<quint64>(row.longLongForColumn(kColumnConversationType)));
    model->setContent(row.stringForColumn(kColumnContent));
    model->setFrom(row.stringForColumn(kColumnFromUserId));
    model->setTo(row.stringForColumn(kColumnToId));
    model->setTime(row.doubleForColumn(kColumnTime));
    const auto state = static_cast<quint64>(row.longLongForColumn(kColumnState));
    // A message still sending when it was last written never got its acknowledgement.
    model->setState(state == QBIMMessageState::Sending ? QBIMMessageState::Failed : state);
    model->setIsRead(row.boolForColumn(kColumnIsRead));
    model->setIsSender(row.boolForColumn(kColumnIsSender));
    model->setSendMsgId(row.longLongForColumn(kColumnSendMsgId));
    model->setSyncId(row.longLongForColumn(kColumnSyncId));
    model->setRecall(row.boolForColumn(kColumnRecall));
    model->setQuoteId(row.stringForColumn(kColumnQuoteId));
    model->setQuoteMessage(row.stringForColumn(kColumnQuoteMessage));
    model->setChat_key(row.stringForColumn(kColumnChatKey));
    model->setHistory_id(row.stringForColumn(kColumnHistoryId));
    model->setExpire(row.longLongForColumn(kColumnExpire));
    model->setUsersJosn(row.stringForColumn(kColumnUsersJosn));
    model->setMessagesJson(row.stringForColumn(kColumnMessagesJson));
    model->setSummary(row.stringForColumn(kColumnSummary));
    return model;
}

// Bound by position in kInsertMessage and kUpdateMessage. The row id is left out, and updateModel
// appends it as the 23rd value.
QVariantList QBIMMessageTable::rowValues(const QBIMMessageModel& message) {
    return {message.messageId(),    message.conversationId(), message.conversationType(),
            message.type(),         message.from(),           message.to(),
            message.content(),      message.time(),           message.state(),
            message.isRead(),       message.isSender(),       message.sendMsgId(),
            message.syncId(),       message.recall(),         message.quoteId(),
            message.quoteMessage(), message.chat_key(),       message.history_id(),
            message.expire(),       message.usersJosn(),      message.messagesJson(),
            message.summary()};
}

QBIMMessageTable::Messages QBIMMessageTable::allModels() const {
    return readRows(kSelectAllMessages, {}, modelWithResultSet);
}

bool QBIMMessageTable::insertModel(QBIMMessageModel& message) const {
    // Remains 0 if the insert is refused or no database block runs, which the check below reads as
    // failure.
    qint64 newId = 0;
    withDatabase([&](QBDatabase& db) {
        if (db.executeUpdate(kInsertMessage, rowValues(message))) {
            newId = db.lastInsertRowId();
        }
    });
    if (newId == 0) {
        return false;
    }
    message.setUid(newId);
    return true;
}

bool QBIMMessageTable::insertModels(const Messages& messages) const {
    // The ids are collected here rather than set on the models at once, so a batch that is rolled
    // back on its third insert leaves the first two models unchanged.
    QList<qint64> newIds;
    newIds.reserve(messages.size());
    const bool committed = inTransaction([&](QBDatabase& db) {
        for (const auto& message : messages) {
            // A null entry counts as a failed insert and rolls back the whole batch.
            if (!message || !db.executeUpdate(kInsertMessage, rowValues(*message))) {
                return false;
            }
            newIds.append(db.lastInsertRowId());
        }
        return true;
    });
    if (!committed) {
        return false;
    }
    // The transaction returned true only after each message gave one id in list order, so both
    // lists have equal length and no entry is null.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        messages.at(i)->setUid(newIds.at(i));
    }
    return true;
}

// Goes by message id, unlike updateModel and updateMessageState, so the model's uid need not be
// set.
bool QBIMMessageTable::deleteMessage(const QBIMMessageModel& message) const {
    return writeRows(kDeleteByMessageId, {message.messageId()});
}

bool QBIMMessageTable::updateModel(const QBIMMessageModel& message) const {
    QVariantList values = rowValues(message);
    values.append(message.uid());
    return writeRows(kUpdateMessage, values);
}

// Touches three columns only, so a recall flag or summary written to the row in the meantime is
// not overwritten by older values in the model.
bool QBIMMessageTable::updateMessageState(const QBIMMessageModel& message) const {
    return writeRows(kUpdateMessageState,
                     {message.sendMsgId(), message.state(), message.syncId(), message.uid()});
}

std::shared_ptr<QBIMMessageModel> QBIMMessageTable::getModelById(qint64 uid) const {
    // A lookup without a match comes back as an empty optional, which becomes a null pointer.
    return readLastRow(kSelectMessageById, {uid}, modelWithResultSet).value_or(nullptr);
}

std::shared_ptr<QBIMMessageModel> QBIMMessageTable::getMessageWithMessageId(
    const QString& messageId) const {
    return readLastRow(kSelectByMessageId, {messageId}, modelWithResultSet).value_or(nullptr);
}

QBIMMessageTable::Messages QBIMMessageTable::getMessagesWithConversationId(qint64 conversationId,
                                                                           qint64 syncId,
                                                                           double beforeTime,
                                                                           int number) const {
    // The values follow the placeholders in the SQL, with the limit last. A number of 0 or less
    // gives an empty page.
    return page(kPageOfSyncRun, {conversationId, syncId, beforeTime, limitOf(number)});
}

QBIMMessageTable::Messages QBIMMessageTable::getMessagesWithConversationId(qint64 conversationId,
                                                                           double beforeTime,
                                                                           int number) const {
    return page(kPageBefore, {conversationId, beforeTime, limitOf(number)});
}

QBIMMessageTable::Messages QBIMMessageTable::getLatestMessagesWithConversationId(
    qint64 conversationId, int number) const {
    return page(kPageLatest, {conversationId, limitOf(number)});
}

// Told apart from the overload below by its arguments: four with a time range here, three with
// only ids there. The new stamp is bound first because SET comes before WHERE.
bool QBIMMessageTable::updateMessageSyncIdWithConversationId(qint64 conversationId, qint64 syncId,
                                                             double beginTime,
                                                             double endTime) const {
    return writeRows(kStampTimeRange, {syncId, conversationId, beginTime, endTime});
}

// The caller passes the old id before the new one, but the statement takes the new one first, so
// the two are swapped in the list.
bool QBIMMessageTable::updateMessageSyncIdWithConversationId(qint64 conversationId,
                                                             qint64 oldSyncId,
                                                             qint64 newSyncId) const {
    return writeRows(kRestamp, {newSyncId, conversationId, oldSyncId});
}

int QBIMMessageTable::getChatCountsWithChatter(qint64 conversationId, QBDatabase& db,
                                               int defaultCount) {
    // Uses the caller's database directly instead of opening a block of its own. A count query
    // yields one row even for an empty conversation, so that case returns 0 and defaultCount is
    // left for a query that fails.
    QBResultSet rows = db.executeQuery(kCount, {conversationId});
    return rows.next() ? rows.intForColumn(kCountColumn) : defaultCount;
}

bool QBIMMessageTable::deleteMessagesWithConversationId(qint64 conversationId) const {
    return writeRows(kDeleteByConversationId, {conversationId});
}

QBIMMessageTable::Messages QBIMMessageTable::getVoiceNameWithConversationId(
    qint64 conversationId) const {
    Messages voices = readRows(kSelectVoices, {conversationId}, modelWithResultSet);
    // The query names no order, so the rows are turned round here to put the last one read first.
    std::reverse(voices.begin(), voices.end());
    return voices;
}

bool QBIMMessageTable::updateFileMessageWithFileId(const QString& fileId) const {
    // An empty id would give the pattern "%%", which matches any file message with content, and
    // the last of them would be reset.
    if (fileId.isEmpty()) {
        return false;
    }
    const QString needle = asInJson(fileId);
    // Kept outside the block because the transaction's own result cannot tell "nothing to reset"
    // from "row written".
    bool written = false;
    inTransaction([&](QBDatabase& db) {
        std::shared_ptr<QBIMFileModel> file;
        quint64 storedState = 0;
        {
            // The enclosing braces destroy the result set before the update runs on the same
            // connection; only the model and its stored state outlive them.
            QBResultSet rows = db.executeQuery(kSelectFilesMentioning,
                                               {QBIMMessageType::File, containsPattern(needle)});
            while (rows.next()) {
                // Each match replaces the one before, so the last row read wins. Rows whose model
                // is not a QBIMFileModel are passed over.
                if (auto model =
                        std::dynamic_pointer_cast<QBIMFileModel>(modelWithResultSet(rows))) {
                    file = std::move(model);
                    // Taken from the row, not from the model, because modelWithResultSet has
                    // already turned Sending into Failed there.
                    storedState = static_cast<quint64>(rows.longLongForColumn(kColumnState));
                }
            }
        }
        // No match is not an error: the transaction ends normally with nothing changed, while the
        // method returns false because written was never set.
        if (!file) {
            return true;
        }
        file->setTransferState(QBIMFileTransferState::Idle);
        // Resetting the transfer must not turn a message that is still sending into a failed one.
        file->setState(storedState);
        // There is no column for the transfer state, so the whole row is written again from the
        // model's values, with the uid closing the statement.
        QVariantList values = rowValues(*file);
        values.append(file->uid());
        // An update that matches no row also succeeds as SQL, so the number of changed rows is
        // checked too. A false result rolls the transaction back.
        written = db.executeUpdate(kUpdateMessage, values) && db.changes() > 0;
        return written;
    });
    return written;
}

bool QBIMMessageTable::messageExists(const QString& messageId) const {
    bool exists = false;
    withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(kExists, {messageId});
        // The query selects the constant 1, so only the presence of a row matters. A failed read
        // gives false, the same as a missing message.
        exists = rows.next();
    });
    return exists;
}

bool QBIMMessageTable::updateRecall(bool recall, const QString& messageId) const {
    return writeRows(kUpdateRecall, {recall, messageId});
}

bool QBIMMessageTable::updateQuoteMessage(const QString& quoteMessage,
                                          const QString& messageId) const {
    return writeRows(kUpdateQuoteMessage, {quoteMessage, messageId});
}

// The parameters come in the order of the SET list in kUpdateMerge, with messageId last for its
// WHERE. The summary is not among them and has its own update below.
bool QBIMMessageTable::updateMergeChat_key(const QString& chatKey, const QString& historyId,
                                           qint64 expire, const QString& usersJosn,
                                           const QString& messagesJson,
                                           const QString& messageId) const {
    return writeRows(kUpdateMerge,
                     {chatKey, historyId, expire, usersJosn, messagesJson, messageId});
}

bool QBIMMessageTable::updateMergeChat_keySummary(const QString& summary,
                                                  const QString& messageId) const {
    return writeRows(kUpdateSummary, {summary, messageId});
}

bool QBIMMessageTable::updateState(quint64 state, qint64 sendMsgId) const {
    // If packet id 7 was used by an older message that already failed and by a newer one still
    // sending, only the newer row takes the state.
    return writeRows(kUpdateStateByPacketId, {state, sendMsgId, QBIMMessageState::Sending});
}

// Changes the stored rows themselves, while modelWithResultSet only alters what a reader sees. Run
// during live sending, it would also fail messages whose acknowledgement is still to come, and
// updateState would then no longer match them.
bool QBIMMessageTable::failSendingMessages() const {
    return writeRows(kFailSending, {QBIMMessageState::Failed, QBIMMessageState::Sending});
}

QBIMMessageTable::Messages QBIMMessageTable::page(const QString& sql,
                                                  const QVariantList& values) const {
    Messages result = readRows(sql, values, modelWithResultSet);
    // With messages at times 10, 20, 30 and 40, a page of 2 before 40 is read as 30, 20 and
    // returned as 20, 30.
    std::reverse(result.begin(), result.end());
    return result;
}
