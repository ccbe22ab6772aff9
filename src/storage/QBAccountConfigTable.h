#pragma once

#include <QString>

#include <memory>

#include "storage/QBAccountTableBase.h"

// Small per-account settings as key/value texts (table "AccountConfig" of the account's
// database; configKey is unique).
class QBAccountConfigTable : public QBAccountTableBase {
public:
    static inline const QString kTableName = QStringLiteral("AccountConfig");
    static inline const QString kColumnConfigKey = QStringLiteral("configKey");
    static inline const QString kColumnConfigValue = QStringLiteral("configValue");

    explicit QBAccountConfigTable(std::shared_ptr<QBDatabaseQueue> queue);

    // The stored value, or a null text when the key was never written (or the database is not
    // open).
    QString getConfigWithKey(const QString& key) const;
    // Adds the key or replaces its value. False when nothing was written, also for a null
    // key or value, which the table cannot hold.
    bool updateConfig(const QString& value, const QString& key) const;
};
