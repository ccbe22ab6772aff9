#pragma once

#include <QList>
#include <QString>

#include "foundation/QBError.h"
#include "storage/QBAppConfigModel.h"
#include "storage/QBTableBase.h"

// The AppConfig table of "quillbox.db": the installation's settings as key/value texts. The
// table has no row id, so there is no lookup or removal by id; settings are never removed.
//
// A write returns true only when the row was written: inserting a key that exists, writing a
// null key or value, updating a key that has no row, or a closed database all return false with
// an error.
class QBAppConfigTable : public QBTableBase {
public:
    static inline const QString kTableName = QStringLiteral("AppConfig");
    static inline const QString kConfigKeyColumn = QStringLiteral("configKey");
    static inline const QString kConfigValueColumn = QStringLiteral("configValue");

    using QBTableBase::QBTableBase;

    // Every row, in table order; empty with an error when the database is closed.
    QList<QBAppConfigModel> allModels(QBError* error = nullptr) const;
    bool insertModel(const QBAppConfigModel& model, QBError* error = nullptr) const;
    bool updateModel(const QBAppConfigModel& model, QBError* error = nullptr) const;
    bool updateValue(const QString& value, const QString& key, QBError* error = nullptr) const;
};
