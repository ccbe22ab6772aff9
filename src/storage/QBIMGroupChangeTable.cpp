/*
 * Keeps a journal of group changes in one table, a row per change. Each change is inserted, can be
 * marked as answered by its row id, and is deleted by that id, so the uid set by the insert is the
 * handle for the later steps. The member list is packed into a single text column as a JSON array
 * and unpacked when rows are read.
 */
#include "storage/QBIMGroupChangeTable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/QBLog.h"
#include "storage/QBResultSet.h"

namespace {

const QString kSelectAll = QStringLiteral("SELECT * FROM IMGroupChange ORDER BY id");
const QString kInsert = QStringLiteral(
    "INSERT INTO IMGroupChange (groupId, cmd, members, tips, tipsId, answered, time) VALUES "
    "(?, ?, ?, ?, ?, ?, ?)");
const QString kMarkAnswered = QStringLiteral("UPDATE IMGroupChange SET answered = 1 WHERE id = ?");
const QString kDeleteById = QStringLiteral("DELETE FROM IMGroupChange WHERE id = ?");

// Two members a and b are stored as ["a","b"], and an empty list as [], so names that contain
// commas or quotes survive the round trip.
QString membersText(const QStringList& members) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(members)).toJson(QJsonDocument::Compact));
}

// A column that is not a list of texts (written by something else) reads as no members.
QStringList membersFromText(const QString& text) {
    QStringList members;
    for (const auto& value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        // Entries of another type are skipped one by one: ["a",1,"b"] gives a and b.
        if (value.isString()) {
            members.append(value.toString());
        }
    }
    return members;
}

}  // namespace

QBIMGroupChangeTable::QBIMGroupChangeTable(std::shared_ptr<QBDatabaseQueue> queue)
    : QBAccountTableBase(std::move(queue)) {
    if (!dbQueue()) {
        QB_LOG_ERROR("db", "{} has no open database: reads give nothing, writes fail", kTableName);
    }
}

QBIMGroupChangeTable::Change QBIMGroupChangeTable::changeWithResultSet(const QBResultSet& row) {
    Change change;
    change.uid = row.longLongForColumn(kColumnId);
    change.groupId = row.stringForColumn(kColumnGroupId);
    change.cmd = static_cast<quint64>(row.longLongForColumn(kColumnCmd));
    change.members = membersFromText(row.stringForColumn(kColumnMembers));
    change.tips = row.stringForColumn(kColumnTips);
    change.tipsId = row.stringForColumn(kColumnTipsId);
    change.answered = row.boolForColumn(kColumnAnswered);
    change.time = row.doubleForColumn(kColumnTime);
    return change;
}

QList<QBIMGroupChangeTable::Change> QBIMGroupChangeTable::allChanges() const {
    return readRows(kSelectAll, {}, changeWithResultSet);
}

bool QBIMGroupChangeTable::insertChange(Change& change) const {
    if (change.groupId.isEmpty() || !isOpen("insert")) {
        return false;
    }
    // Stays 0 when the database cannot be used or the insert fails, so this one check covers both
    // and the result of withDatabase is not needed.
    qint64 newId = 0;
    withDatabase([&](QBDatabase& db) {
        if (db.executeUpdate(kInsert, {change.groupId, static_cast<qint64>(change.cmd), membersText(change.members),
                                       change.tips, change.tipsId, change.answered,
                                       change.time})) {
            // Read inside the same block, while the queue is still held; after it, another insert
            // on this connection could have changed the last row id.
            newId = db.lastInsertRowId();
        }
    });
    if (newId == 0) {
        return false;
    }
    change.uid = newId;
    return true;
}

bool QBIMGroupChangeTable::markAnswered(qint64 uid) const {
    return writeRows(kMarkAnswered, {uid});
}

bool QBIMGroupChangeTable::deleteById(qint64 uid) const {
    return writeRows(kDeleteById, {uid});
}
