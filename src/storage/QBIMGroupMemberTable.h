#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "model/im/QBIMGroupMember.h"
#include "storage/QBAccountTableBase.h"

class QBResultSet;

// The members of an account's groups (table "IMGroupMember", one row per member of a group).
// A member row's groupId is the IMGroup row id of its group, not the server's group id.
//
// Writes return true only when a row was written; on a database that is not open every write
// returns false and every read returns nothing.
class QBIMGroupMemberTable : public QBAccountTableBase {
public:
    static inline const QString kTableName = QStringLiteral("IMGroupMember");
    static inline const QString kColumnId = QStringLiteral("id");
    static inline const QString kColumnGroupId = QStringLiteral("groupId");
    static inline const QString kColumnUserId = QStringLiteral("userId");
    static inline const QString kColumnNickName = QStringLiteral("nickName");
    static inline const QString kColumnIsOwner = QStringLiteral("isOwner");
    static inline const QString kColumnJoinState = QStringLiteral("joinState");
    static inline const QString kColumnIsBan = QStringLiteral("isBan");
    static inline const QString kColumnIsAdmin = QStringLiteral("isAdmin");

    explicit QBIMGroupMemberTable(std::shared_ptr<QBDatabaseQueue> queue);

    // Every row, in table order.
    QList<QBIMGroupMember> allModels() const;
    // On success the member's uid becomes the new row id; on failure it is left as it was.
    bool insertModel(QBIMGroupMember& member) const;
    // Writes every stored field of the row with the member's uid.
    bool updateModel(const QBIMGroupMember& member) const;
    bool deleteById(qint64 uid) const;
    // Every member row of the group.
    bool deleteByGroupId(qint64 groupId) const;
    // The member whose address is exactly userId (letter case counts).
    bool deleteByGroupId(qint64 groupId, const QString& userId) const;
    // Replaces the group's member rows with members, in the order given, in one transaction:
    // all or nothing. On success each member carries groupId and its new row id; on failure
    // the stored rows and the members are left as they were. An empty list leaves the group
    // without members.
    bool updateGroupMembers(QList<QBIMGroupMember>& members, qint64 groupId) const;
    // The group's member rows, in table order.
    QList<QBIMGroupMember> getGroupMembersWithGroupId(qint64 groupId) const;

private:
    static QBIMGroupMember modelWithResultSet(const QBResultSet& row);
    static QVariantList rowValues(const QBIMGroupMember& member);
};
