#pragma once

#include <QList>
#include <QString>

#include <memory>

#include "model/accounts/QBAccount.h"
#include "foundation/QBError.h"
#include "storage/QBCredentialStore.h"
#include "storage/QBTableBase.h"

class QBResultSet;

// The Account table of "quillbox.db": one row per mailbox account ever signed in here,
// soft-deleted ones included.
//
// Mail passwords live in the system credential store under the service kServiceName, keyed by
// the account's normalised address; the password column of rows written here is NULL. Rows
// written by earlier installations may still hold an enciphered password: reading such a row
// deciphers it (with the stored-password key, see QBRUKM), moves it into the credential store
// and clears the column. Database calls are synchronous on the table's queue; credential-store
// calls happen after the database block, never inside it.
//
// Errors: a reader returns nothing and sets the error when the database is closed or the query
// fails; a password that cannot be read leaves the account without one (it is still loaded).
// A writer returns true when the row was written. A password the credential store did not keep
// (no keyring, a locked one, a refusal) does not undo the row: the writer reports it apart, in
// secretError, and the account holds its password in memory for this run only.
class QBAccountTable : public QBTableBase {
public:
    static inline const QString kTableName = QStringLiteral("Account");
    static inline const QString kAccountIdColumn = QStringLiteral("accountId");
    static inline const QString kEmailColumn = QStringLiteral("email");
    static inline const QString kPasswordColumn = QStringLiteral("password");
    static inline const QString kTypeColumn = QStringLiteral("type");
    static inline const QString kIsEISColumn = QStringLiteral("isEIS");
    static inline const QString kDisplayNameColumn = QStringLiteral("displayName");
    static inline const QString kColorColumn = QStringLiteral("color");
    static inline const QString kAvatarColumn = QStringLiteral("avatar");
    static inline const QString kCompanyColumn = QStringLiteral("company");
    static inline const QString kDeptColumn = QStringLiteral("dept");
    static inline const QString kTitleColumn = QStringLiteral("title");
    static inline const QString kDeletedColumn = QStringLiteral("deleted");
    static inline const QString kSignatureColumn = QStringLiteral("signature");
    static inline const QString kStatusColumn = QStringLiteral("status");
    static inline const QString kMailConfigColumn = QStringLiteral("mailConfig");
    static inline const QString kAuthTypeColumn = QStringLiteral("authType");
    static inline const QString kAuthDataColumn = QStringLiteral("authData");
    static inline const QString kServiceColumn = QStringLiteral("service");
    static inline const QString kPermissionColumn = QStringLiteral("permission");

    // The service name of mail passwords in the credential store.
    static inline const QString kServiceName = QBCredentialStore::kServiceName;
    // An OAuth account's secrets (QBAccount::authSecret) rest beside its access token, under
    // the address followed by this suffix.
    static inline const QString kAuthSecretKeySuffix = QStringLiteral("#oauth");
    static QString authSecretKey(const QString& email);

    explicit QBAccountTable(std::shared_ptr<QBDatabaseQueue> queue,
                            std::shared_ptr<QBCredentialStore> store = QBCredentialStore::shared());

    // Every row, in table order.
    QList<std::shared_ptr<QBAccount>> allModels(QBError* error = nullptr);
    std::shared_ptr<QBAccount> getModelById(qint64 accountId, QBError* error = nullptr);
    // Exact match, letter case included; the last row read when several match.
    std::shared_ptr<QBAccount> getAccountByEmail(const QString& email, QBError* error = nullptr);

    // Inserts a row and sets the account's accountId; then stores the password (or removes a
    // stale one when the account has none). False (error set, accountId as it was) when the row
    // is not stored. When the row is stored but the password is not, returns true and sets
    // secretError (QBCredentialStore::kErrorDomain); a warning in the log says so.
    bool insertModel(QBAccount& account, QBError* error = nullptr, QBError* secretError = nullptr);
    // Rewrites every column of the account's row but the password, then stores its password as
    // insertModel does, with the same report of a password not kept. An enciphered password left
    // by an earlier installation stays in its column until the account's password is in the
    // credential store; then it is cleared. False when no row has that accountId.
    bool updateModel(const QBAccount& account, QBError* error = nullptr,
                     QBError* secretError = nullptr);
    // Removes the row and its password. Accounts are normally soft-deleted instead.
    bool deleteById(qint64 accountId, QBError* error = nullptr);

private:
    // Writes a secret, or removes it when null (nothing to remove without a keyring).
    bool storeSecret(const QString& key, const QString& secret, QBError* error) const;
    // One row as read inside the database block; passwords are resolved after it.
    struct Row {
        std::shared_ptr<QBAccount> account;
        QString storedCipher;  // an enciphered password left by an earlier installation
    };
    static Row modelWithResultSet(const QBResultSet& rows);
    QList<Row> queryRows(const QString& sql, const QVariantList& values, QBError* error) const;
    QList<std::shared_ptr<QBAccount>> resolvePasswords(const QList<Row>& rows) const;
    void migrateStoredCipher(const QBAccount& account, const QString& storedCipher) const;
    void clearStoredCipher(qint64 accountId) const;
    bool savePassword(const QBAccount& account, QBError* error) const;
    // savePassword after the row was written: a failure is logged and handed to secretError.
    bool savePasswordOfWrittenRow(const QBAccount& account, QBError* secretError) const;
    // The values of kInsert's columns but the password; updates append the accountId.
    static QVariantList rowValues(const QBAccount& account);
    // Runs a statement on one account's row; false with an error (failure and the database's
    // message) when it fails, and when no row changed.
    bool changeRow(const QString& sql, const QVariantList& values, const QString& failure,
                   QBError* error) const;

    std::shared_ptr<QBCredentialStore> m_store;
};
