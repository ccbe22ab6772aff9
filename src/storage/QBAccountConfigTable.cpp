/*
 * Reads and writes one text value per key in the AccountConfig table, each call running a fixed
 * statement with bound values through the base class. A missing queue is logged at construction,
 * and the object still exists.
 */
#include "storage/QBAccountConfigTable.h"

#include "foundation/QBLog.h"
#include "storage/QBResultSet.h"

namespace {

const QString kSelectValue =
    QStringLiteral("SELECT configValue FROM AccountConfig WHERE configKey = ?");
// REPLACE depends on configKey being unique; otherwise every update would add another row.
const QString kUpsert = QStringLiteral(
    "INSERT OR REPLACE INTO AccountConfig ( configKey, configValue ) VALUES (?, ? )");

}  // namespace

QBAccountConfigTable::QBAccountConfigTable(std::shared_ptr<QBDatabaseQueue> queue)
    : QBAccountTableBase(std::move(queue)) {
    // The parameter has already been moved from, so the check asks the base.
    if (!dbQueue()) {
        QB_LOG_ERROR("db", "{} has no open database: reads give nothing, writes fail", kTableName);
    }
}

QString QBAccountConfigTable::getConfigWithKey(const QString& key) const {
    QString value;
    withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(kSelectValue, {key});
        while (rows.next()) {
            value = rows.stringForColumn(kColumnConfigValue);
        }
    });
    return value;
}

bool QBAccountConfigTable::updateConfig(const QString& value, const QString& key) const {
    // Both columns are NOT NULL; a null would only fail inside SQLite.
    if (key.isNull() || value.isNull()) {
        return false;
    }
    return writeRows(kUpsert, {key, value});
}
