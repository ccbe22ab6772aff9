/*
 * Stores and reads the rows of the IMGroupMember table, converting each row to a QBIMGroupMember
 * and back. Writes bind values by position, so the SQL texts and rowValues must agree on order,
 * while reads look columns up by name. Single statements go through the base class's readRows and
 * writeRows; replacing a whole group runs its delete and inserts inside one transaction. New row
 * ids reach the caller's objects only after the write has succeeded.
 */
#include "storage/QBIMGroupMemberTable.h"

#include "foundation/QBLog.h"
#include "storage/QBResultSet.h"

namespace {

const QString kSelectAllMembers = QStringLiteral("SELECT * FROM IMGroupMember");
// The seven columns stand in the order in which rowValues lists its values; changing one without
// the other puts values into the wrong columns.
const QString kInsertMember = QStringLiteral(
    "INSERT INTO IMGroupMember (groupId,userId,nickName,isOwner,joinState,isBan,isAdmin) VALUES "
    "(?,?,?,?,?,?,?)");
const QString kUpdateMember = QStringLiteral(
    "UPDATE IMGroupMember SET groupId = ?, userId = ?, nickName = ?, isOwner = ?, joinState = ?, "
    "isBan = ?, isAdmin = ? WHERE id = ?");
const QString kDeleteMemberById = QStringLiteral("DELETE FROM IMGroupMember WHERE id = ?");
const QString kDeleteByGroupId = QStringLiteral("DELETE FROM IMGroupMember WHERE groupId = ?");
const QString kDeleteByGroupIdAndUserId =
    QStringLiteral("DELETE FROM IMGroupMember WHERE groupId = ? AND userId = ?");
const QString kSelectMembersByGroupId =
    QStringLiteral("SELECT * FROM IMGroupMember WHERE groupId = ?");

}  // namespace

QBIMGroupMemberTable::QBIMGroupMemberTable(std::shared_ptr<QBDatabaseQueue> queue)
    : QBAccountTableBase(std::move(queue)) {
    // The queue argument has been moved from by now, so the check asks the base class. A missing
    // queue is logged and the object is still constructed.
    if (!dbQueue()) {
        QB_LOG_ERROR("db", "{} has no open database: reads give nothing, writes fail", kTableName);
    }
}

QBIMGroupMember QBIMGroupMemberTable::modelWithResultSet(const QBResultSet& row) {
    QBIMGroupMember member;
    member.setUid(row.longLongForColumn(kColumnId));
    member.setGroupId(row.longLongForColumn(kColumnGroupId));
    member.setUserId(row.stringForColumn(kColumnUserId));
    member.setNickName(row.stringForColumn(kColumnNickName));
    member.setIsOwner(row.boolForColumn(kColumnIsOwner));
    member.setJoinState(static_cast<quint64>(row.longLongForColumn(kColumnJoinState)));
    member.setIsBan(row.boolForColumn(kColumnIsBan));
    member.setIsAdmin(row.boolForColumn(kColumnIsAdmin));
    return member;
}

// Shared by kInsertMember and kUpdateMember. The row id is left out because an insert has none to
// give; updateModel appends it for the closing "WHERE id = ?".
QVariantList QBIMGroupMemberTable::rowValues(const QBIMGroupMember& member) {
    return {member.groupId(),   member.userId(), member.nickName(), member.isOwner(),
            member.joinState(), member.isBan(),  member.isAdmin()};
}

QList<QBIMGroupMember> QBIMGroupMemberTable::allModels() const {
    return readRows(kSelectAllMembers, {}, modelWithResultSet);
}

bool QBIMGroupMemberTable::insertModel(QBIMGroupMember& member) const {
    // Stays 0 when the insert fails or the block does not run, so 0 serves as the failure mark
    // below.
    qint64 newId = 0;
    withDatabase([&](QBDatabase& db) {
        if (db.executeUpdate(kInsertMember, rowValues(member))) {
            newId = db.lastInsertRowId();
        }
    });
    if (newId == 0) {
        return false;
    }
    member.setUid(newId);
    return true;
}

bool QBIMGroupMemberTable::updateModel(const QBIMGroupMember& member) const {
    QVariantList values = rowValues(member);
    values.append(member.uid());
    return writeRows(kUpdateMember, values);
}

bool QBIMGroupMemberTable::deleteById(qint64 uid) const {
    return writeRows(kDeleteMemberById, {uid});
}

bool QBIMGroupMemberTable::deleteByGroupId(qint64 groupId) const {
    return writeRows(kDeleteByGroupId, {groupId});
}

// Dropping the userId argument selects the overload above, which deletes the rows of the whole
// group.
bool QBIMGroupMemberTable::deleteByGroupId(qint64 groupId, const QString& userId) const {
    return writeRows(kDeleteByGroupIdAndUserId, {groupId, userId});
}

bool QBIMGroupMemberTable::updateGroupMembers(QList<QBIMGroupMember>& members,
                                              qint64 groupId) const {
    // Worked on a copy so that a rolled-back replacement leaves the caller's members untouched.
    QList<QBIMGroupMember> stored = members;
    const bool committed = inTransaction([&](QBDatabase& db) {
        // The old rows go first, then the list is inserted afresh, so a uid read before the call
        // must not be used to find a member afterwards.
        if (!db.executeUpdate(kDeleteByGroupId, {groupId})) {
            return false;
        }
        for (QBIMGroupMember& member : stored) {
            // Set before rowValues reads it, so whatever groupId the caller's member carried is
            // overridden.
            member.setGroupId(groupId);
            if (!db.executeUpdate(kInsertMember, rowValues(member))) {
                return false;
            }
            member.setUid(db.lastInsertRowId());
        }
        return true;
    });
    if (!committed) {
        return false;
    }
    members = std::move(stored);
    return true;
}

QList<QBIMGroupMember> QBIMGroupMemberTable::getGroupMembersWithGroupId(qint64 groupId) const {
    return readRows(kSelectMembersByGroupId, {groupId}, modelWithResultSet);
}
