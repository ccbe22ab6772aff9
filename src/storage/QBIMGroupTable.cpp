/*
 * Stores and reads the rows of the IMGroup table, handing groups out as shared QBIMGroupModel
 * objects. Each read goes through models, which runs a query inside a database block and can drop
 * rows without a group id. Writes bind the list from rowValues by position, so its order has to
 * match the insert and update statements. The row id and the group id are separate keys: updates
 * and deletes go by row id, lookups by either.
 */
#include "storage/QBIMGroupTable.h"

#include "foundation/QBLog.h"
#include "storage/QBResultSet.h"

namespace {

const QString kSelectAllGroups = QStringLiteral("SELECT * FROM IMGroup");
const QString kSelectGroupById = QStringLiteral("SELECT * FROM IMGroup WHERE id = ?");
const QString kSelectGroupByGroupId = QStringLiteral("SELECT * FROM IMGroup WHERE groupId = ?");
const QString kSelectSaved = QStringLiteral("SELECT * FROM IMGroup WHERE isSaved = 1");
const QString kInsertGroup = QStringLiteral(
    "INSERT INTO IMGroup (groupId,name,isSaved,avatar,state,notice,creator,isAdd,internal,"
    "banStatus) VALUES (?,?,?,?,?,?,?,?,?,?)");
// The ten assignments follow the order of rowValues, and the row id comes last because updateModel
// appends it.
const QString kUpdateGroup = QStringLiteral(
    "UPDATE IMGroup SET groupId = ?, name = ?, isSaved = ?, avatar = ?, state = ?, notice = ?, "
    "creator = ?, isAdd = ?, internal = ?, banStatus = ? WHERE id = ?");
const QString kDeleteGroupById = QStringLiteral("DELETE FROM IMGroup WHERE id = ?");

}  // namespace

QBIMGroupTable::QBIMGroupTable(std::shared_ptr<QBDatabaseQueue> queue)
    : QBAccountTableBase(std::move(queue)) {
    if (!dbQueue()) {
        QB_LOG_ERROR("db", "{} has no open database: reads give nothing, writes fail", kTableName);
    }
}

// Columns are found by name, so the table's column order does not matter, but a renamed column
// must be changed in the kColumn constants too.
std::shared_ptr<QBIMGroupModel> QBIMGroupTable::modelWithResultSet(const QBResultSet& row) {
    auto group = std::make_shared<QBIMGroupModel>();
    group->setUid(row.longLongForColumn(kColumnId));
    group->setGroupId(row.stringForColumn(kColumnGroupId));
    group->setGroupName(row.stringForColumn(kColumnName));
    group->setIsSaved(row.boolForColumn(kColumnIsSaved));
    group->setAvatar(row.stringForColumn(kColumnAvatar));
    group->setState(static_cast<quint64>(row.longLongForColumn(kColumnState)));
    group->setNotice(row.stringForColumn(kColumnNotice));
    group->setCreator(row.stringForColumn(kColumnCreator));
    group->setBanStatus(row.longLongForColumn(kColumnBanStatus));
    group->setAdd(row.boolForColumn(kColumnIsAdd));
    group->setInternal(row.boolForColumn(kColumnInternal));
    return group;
}

QVariantList QBIMGroupTable::rowValues(const QBIMGroupModel& group) {
    return {group.groupId(),  group.groupName(), group.isSaved(), group.avatar(),
            group.state(),    group.notice(),    group.creator(), group.add(),
            group.internal(), group.banStatus()};
}

QBIMGroupTable::Groups QBIMGroupTable::allModels() const {
    // The true drops rows whose group id is NULL; the two single-group lookups pass false.
    return models(kSelectAllGroups, {}, true);
}

// Returns null when no row has this id. A group whose group id is NULL can still be found this
// way.
std::shared_ptr<QBIMGroupModel> QBIMGroupTable::getModelById(qint64 uid) const {
    const Groups groups = models(kSelectGroupById, {uid}, false);
    return groups.isEmpty() ? nullptr : groups.last();
}

std::shared_ptr<QBIMGroupModel> QBIMGroupTable::groupWithGroupId(const QString& groupId) const {
    const Groups groups = models(kSelectGroupByGroupId, {groupId}, false);
    return groups.isEmpty() ? nullptr : groups.last();
}

QBIMGroupTable::Groups QBIMGroupTable::getSavedGroupModels() const {
    return models(kSelectSaved, {}, true);
}

bool QBIMGroupTable::insertModel(QBIMGroupModel& group) const {
    qint64 newId = 0;
    withDatabase([&](QBDatabase& db) {
        if (db.executeUpdate(kInsertGroup, rowValues(group))) {
            newId = db.lastInsertRowId();
        }
    });
    // No id was obtained, because the insert failed or the block did not run; the caller's group
    // keeps its old uid.
    if (newId == 0) {
        return false;
    }
    group.setUid(newId);
    return true;
}

// Overwrites all columns but the id, so the group must hold current values for each field, not
// just the changed one.
bool QBIMGroupTable::updateModel(const QBIMGroupModel& group) const {
    QVariantList values = rowValues(group);
    values.append(group.uid());
    return writeRows(kUpdateGroup, values);
}

bool QBIMGroupTable::deleteById(qint64 uid) const {
    return writeRows(kDeleteGroupById, {uid});
}

QBIMGroupTable::Groups QBIMGroupTable::models(const QString& sql, const QVariantList& values,
                                              bool withGroupIdOnly) const {
    Groups groups;
    withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(sql, values);
        while (rows.next()) {
            // Tests for SQL NULL only: of three rows with group ids "a", NULL and "", the first
            // and third are kept.
            if (withGroupIdOnly && rows.columnIsNull(kColumnGroupId)) {
                continue;
            }
            groups.append(modelWithResultSet(rows));
        }
    });
    return groups;
}
