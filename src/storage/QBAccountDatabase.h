#pragma once

#include <QString>

#include <memory>

#include "storage/QBDatabaseQueue.h"

// One account's database "qbaccount.db" in the account's data folder, created and migrated
// when it is opened.
class QBAccountDatabase {
public:
    static inline const QString kFileName = QStringLiteral("qbaccount.db");
    static inline const QString kBackupFileName = QStringLiteral("backup.db");

    // Opens (creating the folder and the file when missing) and migrates. dbQueue() is null
    // when the file could not be opened.
    QBAccountDatabase(QString email, QString dataFolder);

    const QString& email() const { return m_email; }
    const QString& dataFolder() const { return m_dataFolder; }
    const std::shared_ptr<QBDatabaseQueue>& dbQueue() const { return m_queue; }
    const QBError& openError() const { return m_openError; }

    // Copies the committed state to "backup.db" beside the database; fails when there is no
    // database or a backup exists already.
    bool backup(QBError* error = nullptr) const;

    // Creates every missing table, index and column of the account schema, in one exclusive
    // transaction. Failing statements are logged; the others still run.
    static void createTables(QBDatabaseQueue& queue);

private:
    QString m_email;
    QString m_dataFolder;
    std::shared_ptr<QBDatabaseQueue> m_queue;
    QBError m_openError;
};
