/*
 * Gives the account tests a whole installation in one object. The managers it makes share the
 * database queue, the credential store and the settings, so what one manager writes, a later one
 * can load, as after a restart of the program.
 */
#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "accounts/AccountTestDatabase.h"
#include "accounts/MemoryCredentialStore.h"
#include "accounts/QBAccountManager.h"
#include "server/QBAppSetting.h"
#include "storage/QBAccountTable.h"
#include "storage/QBDatabase.h"
#include "storage/QBResultSet.h"

// One installation: its database on disk, an in-memory keyring and its settings.
struct QBTestInstallation {
    // Members are initialised in this order, and settings is built from the other two, so it has
    // to stay last.
    QBAccountTestDatabase::Database database;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<QBAppSetting> settings;

    explicit QBTestInstallation(const QString& name)
        : database(QBAccountTestDatabase::open(name)),
          settings(std::make_shared<QBAppSetting>(database.queue, store)) {}

    // A manager as the program makes one: a fresh snapshot of the table.
    std::unique_ptr<QBAccountManager> manager() const {
        return std::make_unique<QBAccountManager>(
            std::make_shared<QBAccountTable>(database.queue, store), settings);
    }

    struct Row {
        qint64 id;
        QString email;
        bool deleted;
    };
    // Reads the table directly, past any manager's list, so tests also see rows marked as deleted
    // and repeated rows for one address.
    QList<Row> rows() const {
        QList<Row> rows;
        database.queue->inDatabase([&](QBDatabase& db) {
            QBResultSet result = db.executeQuery(
                QStringLiteral("SELECT accountId, email, deleted FROM Account ORDER BY accountId"));
            while (result.next()) {
                rows.append({result.longLongForColumn(QStringLiteral("accountId")),
                             result.stringForColumn(QStringLiteral("email")),
                             result.longLongForColumn(QStringLiteral("deleted")) != 0});
            }
        });
        return rows;
    }
};
