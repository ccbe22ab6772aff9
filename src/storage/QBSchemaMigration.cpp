/*
 * Looks up a table, column or index by name and runs the given SQL only when it is missing, so
 * steps already applied are skipped.
 */
#include "storage/QBSchemaMigration.h"

#include "foundation/QBLog.h"
#include "storage/QBDatabase.h"

bool QBSchemaMigration::createTableIfMissing(QBDatabase& db, const QString& table,
                                             const QStringList& statements) {
    // An existing table skips the whole list, so a column added to the CREATE text later reaches
    // old databases only through addColumnIfMissing.
    if (db.tableExists(table)) {
        return false;
    }
    QB_LOG_INFO("db", "creating table {}", table);
    for (const QString& statement : statements) {
        db.executeStatements(statement);
    }
    return true;
}

void QBSchemaMigration::addColumnIfMissing(QBDatabase& db, const QString& table,
                                           const QString& column, const QString& alterStatement) {
    if (db.columnExists(column, table)) {
        return;
    }
    QB_LOG_INFO("db", "adding column {}.{}", table, column);
    db.executeStatements(alterStatement);
}

void QBSchemaMigration::addIndexIfMissing(QBDatabase& db, const QString& index,
                                          const QString& createStatement) {
    // Only the name is compared: an index whose definition changes needs a new name.
    if (db.indexExists(index)) {
        return;
    }
    QB_LOG_INFO("db", "creating index {}", index);
    db.executeStatements(createStatement);
}
