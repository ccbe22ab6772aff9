#pragma once

#include <QString>
#include <QStringList>

class QBDatabase;

// The steps that build and migrate a schema without a version number: each table is looked up
// by name and created when missing; each later column is looked up and added when missing.
// Nothing is dropped or renamed. Failing statements are logged and the next steps still run.
class QBSchemaMigration {
public:
    // Runs the statements when the table does not exist; returns whether it was created.
    static bool createTableIfMissing(QBDatabase& db, const QString& table, const QStringList& statements);
    // Runs the ALTER text when the column does not exist.
    static void addColumnIfMissing(QBDatabase& db, const QString& table, const QString& column,
                                   const QString& alterStatement);
    // Runs the CREATE INDEX text when no index of that name exists.
    static void addIndexIfMissing(QBDatabase& db, const QString& index, const QString& createStatement);
};
