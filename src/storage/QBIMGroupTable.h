#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "model/im/QBIMGroupModel.h"
#include "storage/QBAccountTableBase.h"

class QBResultSet;

// The groups an account knows (table "IMGroup", one row per group). Members live in
// QBIMGroupMemberTable.
//
// Writes return true only when a row was written; on a database that is not open every write
// returns false and every read returns nothing.
class QBIMGroupTable : public QBAccountTableBase {
public:
    using Groups = QList<std::shared_ptr<QBIMGroupModel>>;

    static inline const QString kTableName = QStringLiteral("IMGroup");
    static inline const QString kColumnId = QStringLiteral("id");
    static inline const QString kColumnGroupId = QStringLiteral("groupId");
    static inline const QString kColumnName = QStringLiteral("name");
    static inline const QString kColumnIsSaved = QStringLiteral("isSaved");
    static inline const QString kColumnAvatar = QStringLiteral("avatar");
    static inline const QString kColumnState = QStringLiteral("state");
    static inline const QString kColumnNotice = QStringLiteral("notice");
    static inline const QString kColumnCreator = QStringLiteral("creator");
    static inline const QString kColumnIsAdd = QStringLiteral("isAdd");
    static inline const QString kColumnInternal = QStringLiteral("internal");
    static inline const QString kColumnBanStatus = QStringLiteral("banStatus");

    explicit QBIMGroupTable(std::shared_ptr<QBDatabaseQueue> queue);

    // Every row that has a group id, in table order.
    Groups allModels() const;
    std::shared_ptr<QBIMGroupModel> getModelById(qint64 uid) const;
    // The last matching row when several carry the id.
    std::shared_ptr<QBIMGroupModel> groupWithGroupId(const QString& groupId) const;
    // The saved rows that have a group id.
    Groups getSavedGroupModels() const;
    // On success the model's uid becomes the new row id; on failure it is left as it was.
    bool insertModel(QBIMGroupModel& group) const;
    // Writes every stored field of the row with the model's uid.
    bool updateModel(const QBIMGroupModel& group) const;
    // Leaves the group's member rows in place.
    bool deleteById(qint64 uid) const;

private:
    static std::shared_ptr<QBIMGroupModel> modelWithResultSet(const QBResultSet& row);
    static QVariantList rowValues(const QBIMGroupModel& group);
    Groups models(const QString& sql, const QVariantList& values, bool withGroupIdOnly) const;
};
