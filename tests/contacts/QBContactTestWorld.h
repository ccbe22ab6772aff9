/*
 * Builds the storage a contact test works on and wires it into one context, from which managers
 * and tables are made on request. Everything handed out by one instance works on the same database
 * and caches, so a test can write through a manager and read the result through a table or the
 * search index queries. The instance owns the account, database and caches, but only borrows the
 * endpoints.
 */
#pragma once

#include <QString>

#include <memory>

#include "model/accounts/QBAccount.h"
#include "contacts/QBContactCacheManager.h"
#include "contacts/QBContactContext.h"
#include "contacts/QBContactManager.h"
#include "storage/QBAccountDatabase.h"
#include "storage/QBResultSet.h"
#include "support/QBTestSupport.h"

// One account's contact storage for a test: a fresh database folder, a cache registry of its
// own and a context on them, with the test deployment's domains.
struct QBContactTestWorld {
    static inline const QString kOperatorDomain = QStringLiteral("quillmail.example");
    static inline const QString kCorporateDomain = QStringLiteral("quill.example");
    // Unlike the two domains above, this one carries its leading @.
    static inline const QString kAnonymousDomain = QStringLiteral("@anon.example");

    explicit QBContactTestWorld(const QString& email, QBContactEndpoints* api = nullptr)
        : account(std::make_shared<QBAccount>()),
          database(std::make_unique<QBAccountDatabase>(
              email, QBTest::makeTempDir(QStringLiteral("contacts")))),
          caches(std::make_unique<QBContactCacheManager>()) {
        account->setEmail(email);
        context.database = database->dbQueue();
        context.caches = caches.get();
        context.api = api;
        context.domains.operatorMailDomain = kOperatorDomain;
        context.domains.corporateDomain = kCorporateDomain;
        context.domains.anonymousDomain = kAnonymousDomain;
        // The lambda reads the field at call time, so a test can change installationSyncTime after
        // construction and the context sees the new value. It captures this, so the instance must
        // stay where it was built and outlive users of the context.
        context.installationSyncTime = [this] { return installationSyncTime; };
    }

    QBContactManager manager() const { return QBContactManager(account, context); }
    QBContactTable table() const { return QBContactTable(context.database); }

    // Rows of the full-text index that belong to the contact.
    int searchRowCount(const QString& cid) const {
        // The block fills a local captured by reference, and the count stays 0 if the query gives
        // no row.
        int count = 0;
        context.database->inDatabase([&](QBDatabase& db) {
            QBResultSet rows = db.executeQuery(
                QStringLiteral("SELECT count(*) AS n FROM VCTSearch WHERE id = ?"), {cid});
            if (rows.next()) {
                count = rows.intForColumn(QStringLiteral("n"));
            }
        });
        return count;
    }

    // The texts of the contact's rows in the full-text index, sorted.
    QStringList searchTexts(const QString& cid) const {
        QStringList texts;
        context.database->inDatabase([&](QBDatabase& db) {
            QBResultSet rows =
                db.executeQuery(QStringLiteral("SELECT data FROM VCTSearch WHERE id = ?"), {cid});
            while (rows.next()) {
                texts.append(rows.stringForColumn(QStringLiteral("data")));
            }
        });
        // The query sets no order, so sorting gives tests a stable list to compare with.
        texts.sort();
        return texts;
    }

    std::shared_ptr<QBAccount> account;
    std::unique_ptr<QBAccountDatabase> database;
    std::unique_ptr<QBContactCacheManager> caches;
    // Declared after caches because members are destroyed in reverse order: the context, which
    // holds a raw pointer to the caches, goes first.
    QBContactContext context;
    double installationSyncTime = 0;
};
