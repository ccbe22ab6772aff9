#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

#include "storage/QBAccountDatabase.h"
#include "storage/QBDatabaseQueue.h"

// Owns the installation's database "quillbox.db" and the registry of open per-account
// databases. Each per-account database is opened once, on first use, and stays open.
class QBDatabaseHelper {
public:
    static inline const QString kFileName = QStringLiteral("quillbox.db");
    // The default signature of new accounts ("sent from Quillbox").
    static inline const QString kDefaultSignature = QStringLiteral("发自羽函");

    // The instance for the application data folder.
    static QBDatabaseHelper& shared();

    // Opens (creating and migrating) folder/quillbox.db.
    explicit QBDatabaseHelper(const QString& folder);

    // Null when the global database could not be opened.
    const std::shared_ptr<QBDatabaseQueue>& dbQueue() const { return m_queue; }
    const QBError& openError() const { return m_openError; }

    // The database of the account with that address (as the account holds it), opened from
    // its data folder on first use. Two threads asking at once get the same object.
    std::shared_ptr<QBAccountDatabase> databaseWithAccount(const QString& email,
                                                           const QString& dataFolder);
    // The queue of that database; null when it cannot be opened.
    std::shared_ptr<QBDatabaseQueue> queueWithAccount(const QString& email,
                                                      const QString& dataFolder);

    // For an orderly end of the process: copies every open database's write-ahead log into its
    // file and lets go of the per-account databases, whose files close as soon as no one else
    // holds them. A later databaseWithAccount opens the file again.
    void closeAllDatabases();
    // The per-account databases open now.
    qsizetype openAccountDatabaseCount();

    // Creates every missing table, index and column of the global schema, in one exclusive
    // transaction.
    static void createTables(QBDatabaseQueue& queue);

private:
    std::shared_ptr<QBDatabaseQueue> m_queue;
    QBError m_openError;
    std::mutex m_registryMutex;
    QHash<QString, std::shared_ptr<QBAccountDatabase>> m_accountDatabases;
};
