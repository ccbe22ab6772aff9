/*
 * Reads and writes account rows while keeping their passwords out of the database. A read gathers
 * rows inside one database block, each with any enciphered password still in its column, and
 * resolvePasswords then fills in the secrets once that block has ended. A write goes the other
 * way: the row is stored first, then its secrets go to the credential store, so a refused secret
 * does not undo a row. The read side lets an enciphered column win over the store, so the column
 * has to be cleared once the store holds the current password. The credential store may be absent,
 * in which case rows are still read and written.
 */
#include "storage/QBAccountTable.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/QBLog.h"
#include "foundation/QBRUKM.h"
#include "storage/QBResultSet.h"

namespace {

const QString kSelectAllAccounts = QStringLiteral("SELECT * FROM Account");
const QString kSelectAccountById = QStringLiteral("SELECT * FROM Account WHERE accountId = ?");
const QString kSelectByEmail = QStringLiteral("SELECT * FROM Account WHERE email = ?");
// New rows never carry the password itself: it goes to the credential store.
const QString kInsertAccount = QStringLiteral(
    "INSERT INTO Account "
    "(email,password,type,isEIS,displayName,color,deleted,status,avatar,company,"
    "dept,title,signature,mailConfig, authType, authData,service,permission) VALUES "
    "(?,NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
// The columns of kInsertAccount but the password, in the same order, so that both take the same
// values. The password column is left alone: it may hold the only copy of an enciphered
// password that has not reached the credential store yet.
const QString kUpdateAccount = QStringLiteral(
    "UPDATE Account SET email = ?, type = ?, isEIS = ?, displayName = ?, color = ?, "
    "deleted = ?, status = ?, avatar = ?, company = ?, dept = ?, title = ?, signature = ?, "
    "mailConfig = ?, authType = ?, authData = ?, service = ?, permission = ? WHERE accountId = ?");
const QString kDeleteAccountById = QStringLiteral("DELETE FROM Account WHERE accountId = ?");
// Clears an enciphered password once it is in the credential store; only if it is still the
// value that was moved.
const QString kClearStoredCipher =
    QStringLiteral("UPDATE Account SET password = NULL WHERE accountId = ? AND password = ?");
// Clears whatever enciphered password is left once the account's current password is in the
// credential store: an older one must not come back over it at the next read.
const QString kClearAnyStoredCipher = QStringLiteral(
    "UPDATE Account SET password = NULL WHERE accountId = ? AND password IS NOT NULL");

// Clamps negative numbers to 0 instead of letting the cast wrap them: a stored -1 reads as 0, a
// stored 5 as 5.
quint64 unsignedColumn(const QBResultSet& rows, const QString& column) {
    const qint64 value = rows.longLongForColumn(column);
    return value > 0 ? static_cast<quint64>(value) : 0;
}

// Sets ok on both outcomes, so a caller may reuse one flag for several columns. A NULL column,
// malformed text and a JSON array such as "[1]" yield an empty object with ok false; "{}" yields
// an empty object with ok true.
QJsonObject objectFromText(const QString& text, bool* ok) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    *ok = !text.isNull() && parseError.error == QJsonParseError::NoError && document.isObject();
    return *ok ? document.object() : QJsonObject();
}

QString compactJson(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Gives SQL NULL both when the account has no config and when the config has no JSON form to
// store.
QVariant mailConfigValue(const QBAccount& account) {
    const auto config = account.config();
    if (!config) {
        return {};
    }
    const auto json = config->toJson();
    return json ? QVariant(compactJson(*json)) : QVariant();
}

// An account without services is stored through nullStoredData, not as an empty QVariant:
// modelWithResultSet takes a NULL service column for an old row and would give the account a mail
// service.
QVariant serviceValue(const QBAccount& account) {
    const auto service = account.service();
    return service ? service->toStoredData() : QBAccountService::nullStoredData();
}

// NULL stands for no permission record here; the read side leaves the permission unset when the
// column holds no JSON object.
QVariant permissionValue(const QBAccount& account) {
    const auto permission = account.permission();
    if (!permission) {
        return {};
    }
    const auto json = permission->toJson();
    return json ? QVariant(compactJson(*json)) : QVariant();
}

// Accepts a null error, so callers inside database blocks can pass on their optional pointer
// unchecked.
void setDatabaseError(QBError* error, int code, const QString& text) {
    if (error) {
        *error = QBError(QBDatabaseQueue::kErrorDomain, code, text);
    }
}

// The code -1 is also what changeRow uses when no row matched, so the two cases differ in their
// text, not in their code.
void setNotOpen(QBError* error) {
    setDatabaseError(error, -1, QStringLiteral("The account database is not open"));
}

}  // namespace

// A null store is accepted. The methods that reach it test m_store first, except storeSecret,
// which relies on its callers for that.
QBAccountTable::QBAccountTable(std::shared_ptr<QBDatabaseQueue> queue,
                               std::shared_ptr<QBCredentialStore> store)
    : QBTableBase(std::move(queue)), m_store(std::move(store)) {}

// Runs inside the database block, so it does not touch the credential store: the account comes out
// without a password, and the enciphered column travels beside it in the Row for resolvePasswords.
QBAccountTable::Row QBAccountTable::modelWithResultSet(const QBResultSet& rows) {
    Row row;
    auto account = std::make_shared<QBAccount>();
    account->setAccountId(rows.longLongForColumn(kAccountIdColumn));
    account->setEmail(rows.stringForColumn(kEmailColumn));
    row.storedCipher = rows.stringForColumn(kPasswordColumn);
    account->setType(unsignedColumn(rows, kTypeColumn));
    // isEIS is written for older readers only; the account derives it from its services.
    account->setDisplayName(rows.stringForColumn(kDisplayNameColumn));
    account->setColor(unsignedColumn(rows, kColorColumn));
    account->setDeleted(rows.boolForColumn(kDeletedColumn));
    account->setSignature(rows.stringForColumn(kSignatureColumn));
    account->setStatus(unsignedColumn(rows, kStatusColumn));
    account->setAvatar(rows.stringForColumn(kAvatarColumn));
    account->setCompany(rows.stringForColumn(kCompanyColumn));
    account->setDepartment(rows.stringForColumn(kDeptColumn));
    account->setTitle(rows.stringForColumn(kTitleColumn));
    account->setAuthType(unsignedColumn(rows, kAuthTypeColumn));
    account->setAuthData(rows.dataForColumn(kAuthDataColumn));

    bool parsed = false;
    const QJsonObject config = objectFromText(rows.stringForColumn(kMailConfigColumn), &parsed);
    // The parse result is not consulted here: a NULL or malformed column still gives the account a
    // config object, built from an empty JSON object. The permission below differs, being set only
    // when its text parsed.
    account->setConfig(std::make_shared<QBMailConfig>(QBMailConfig::fromJson(config)));

    if (rows.columnIsNull(kServiceColumn)) {
        // Rows from before the column existed: the account had mail only.
        auto service = std::make_shared<QBAccountService>();
        // Relies on the email having been set from its column above.
        service->setEmail(account->email());
        service->setService(QBAccountService::kMail);
        account->setService(service);
    } else {
        const auto stored = QBAccountService::fromStoredData(rows.dataForColumn(kServiceColumn));
        // An unreadable record does not drop the row; the account is loaded with whatever record
        // the decoder returned.
        if (!stored.readable) {
            QB_LOG_WARN("db", "Account {}: unreadable services record, read as none",
                        account->accountId());
        }
        account->setService(stored.record);
    }

    const QJsonObject permission = objectFromText(rows.stringForColumn(kPermissionColumn), &parsed);
    if (parsed) {
        account->setPermission(std::make_shared<QBPermissionService>(permission));
    }
    row.account = std::move(account);
    return row;
}

// Copies the rows into a list before the block ends, so that nothing returned depends on the open
// result set. An empty list means no match, a failed query or a closed database; the error tells
// them apart.
QList<QBAccountTable::Row> QBAccountTable::queryRows(const QString& sql, const QVariantList& values,
                                                     QBError* error) const {
    QList<Row> result;
    bool failed = false;
    const bool open = withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(sql, values);
        if (!rows.isValid()) {
            // The return below leaves just the lambda, and withDatabase reports only whether the
            // database was open, so a failed query needs its own flag.
            failed = true;
            setDatabaseError(
                error, db.lastErrorCode(),
                QStringLiteral("Reading accounts failed: %1").arg(db.lastErrorMessage()));
            return;
        }
        while (rows.next()) {
            result.append(modelWithResultSet(rows));
        }
    });
    if (!open) {
        setNotOpen(error);
    }
    if (!open || failed) {
        return {};
    }
    return result;
}

// The order matters: the password is written to the store before the column is cleared. If the run
// stops between the two steps, both places hold it and the next read repeats the move with the
// same value.
void QBAccountTable::migrateStoredCipher(const QBAccount& account,
                                         const QString& storedCipher) const {
    QBError storeError;
    if (!m_store || !m_store->writePassword(QBCredentialStore::serviceName(), account.email(),
                                            account.password(), &storeError)) {
        // The column stays as it is, so nothing is lost; the next read tries again.
        return;
    }
    // The statement compares the column with the value that was deciphered, so a column that
    // changed since the read is left alone. When clearing fails, the cipher stays and is moved
    // again at the next read.
    withDatabase([&](QBDatabase& db) {
        if (!db.executeUpdate(kClearStoredCipher, {account.accountId(), storedCipher})) {
            QB_LOG_ERROR("db", "Account {}: clearing the moved password failed",
                         account.accountId());
        }
    });
}

// Unlike migrateStoredCipher, does not compare the old value, so it may run only after the store
// has accepted the account's current password.
void QBAccountTable::clearStoredCipher(qint64 accountId) const {
    withDatabase([&](QBDatabase& db) {
        if (!db.executeUpdate(kClearAnyStoredCipher, {accountId})) {
            QB_LOG_ERROR("db", "Account {}: clearing the replaced password failed", accountId);
        }
    });
}

// Must be called outside a database block, because migrateStoredCipher enters one of its own. The
// rows are const, but their accounts are shared pointers: the passwords are set on the same
// objects that are returned, in the order of the rows.
QList<std::shared_ptr<QBAccount>> QBAccountTable::resolvePasswords(const QList<Row>& rows) const {
    QList<std::shared_ptr<QBAccount>> accounts;
    accounts.reserve(rows.size());
    for (const Row& row : rows) {
        QBAccount& account = *row.account;
        // A cipher in the column takes precedence, and the password entry in the store is then not
        // read, even when deciphering fails. That is why updateModel clears the column after
        // storing a newer password.
        if (!row.storedCipher.isNull()) {
            QBError cipherError;
            const QString password = QBRUKM::unmakeIt(row.storedCipher, &cipherError);
            if (!password.isNull()) {
                account.setPassword(password);
                migrateStoredCipher(account, row.storedCipher);
            } else if (cipherError.code() != QBRUKM::NoKey) {
                // A missing key is passed over without a log entry; other failures are logged.
                // Either way the column keeps its value and the account is returned without a
                // password.
                QB_LOG_WARN("db", "Account {}: its stored password cannot be read ({})",
                            account.accountId(), cipherError.text());
            }
        } else if (m_store) {
            // A failed read is not passed to the caller; the account just stays without a
            // password.
            QBError storeError;
            const auto password = m_store->readPassword(QBCredentialStore::serviceName(),
                                                        account.email(), &storeError);
            if (password) {
                account.setPassword(*password);
            }
        }
        // The OAuth secret has an entry of its own, so it is looked up whether the password came
        // from the column or from the store.
        if (m_store && account.authType() == QBAccount::kAuthOAuth) {
            QBError storeError;
            const auto secret = m_store->readPassword(QBCredentialStore::serviceName(),
                                                      authSecretKey(account.email()), &storeError);
            if (secret) {
                account.setAuthSecret(*secret);
            }
        }
        accounts.append(row.account);
    }
    return accounts;
}

QList<std::shared_ptr<QBAccount>> QBAccountTable::allModels(QBError* error) {
    return resolvePasswords(queryRows(kSelectAllAccounts, {}, error));
}

std::shared_ptr<QBAccount> QBAccountTable::getModelById(qint64 accountId, QBError* error) {
    const auto rows = queryRows(kSelectAccountById, {accountId}, error);
    if (rows.isEmpty()) {
        return nullptr;
    }
    // One row goes in, so exactly one account comes out and constFirst has an element to return.
    return resolvePasswords({rows.last()}).constFirst();
}

std::shared_ptr<QBAccount> QBAccountTable::getAccountByEmail(const QString& email, QBError* error) {
    const auto rows = queryRows(kSelectByEmail, {email}, error);
    if (rows.isEmpty()) {
        return nullptr;
    }
    // With three matching rows, just the third has its password resolved; enciphered passwords in
    // the other two are neither deciphered nor moved.
    return resolvePasswords({rows.last()}).constFirst();
}

// These 17 values are bound by position, so their order must match the column lists of both
// kInsertAccount and kUpdateAccount. A new column has to be added at the same place in all three.
QVariantList QBAccountTable::rowValues(const QBAccount& account) {
    return {account.email(),
            static_cast<qint64>(account.type()),
            account.isEIS() ? 1 : 0,
            account.displayName(),
            static_cast<qint64>(account.color()),
            account.deleted() ? 1 : 0,
            static_cast<qint64>(account.status()),
            account.avatar(),
            account.company(),
            account.department(),
            account.title(),
            account.signature(),
            mailConfigValue(account),
            static_cast<qint64>(account.authType()),
            account.authData(),
            serviceValue(account),
            permissionValue(account)};
}

QString QBAccountTable::authSecretKey(const QString& email) {
    return email + kAuthSecretKeySuffix;
}

// Null means removal; any other string is written. Requires a non-null m_store.
bool QBAccountTable::storeSecret(const QString& key, const QString& secret, QBError* error) const {
    if (!secret.isNull()) {
        return m_store->writePassword(QBCredentialStore::serviceName(), key, secret, error);
    }
    // Removal reports into a local error, so a missing keyring, which counts as success, leaves
    // the caller's error untouched.
    QBError deleteError;
    if (m_store->deletePassword(QBCredentialStore::serviceName(), key, &deleteError) ||
        deleteError.code() == QBCredentialStore::kNoSecretService) {
        // Without a keyring there is no stale secret to remove either.
        return true;
    }
    if (error) {
        *error = deleteError;
    }
    return false;
}

bool QBAccountTable::savePassword(const QBAccount& account, QBError* error) const {
    if (!m_store) {
        if (error) {
            *error = QBError(QBCredentialStore::kErrorDomain, QBCredentialStore::kUnavailable,
                             QStringLiteral("No credential store is configured"));
        }
        return false;
    }
    // The password goes first, and if it is refused the OAuth secret is not attempted. For other
    // authentication types the OAuth entry is left as it is.
    if (!storeSecret(account.email(), account.password(), error)) {
        return false;
    }
    return account.authType() != QBAccount::kAuthOAuth ||
           storeSecret(authSecretKey(account.email()), account.authSecret(), error);
}

// The result says whether the secrets were kept, not whether the row was: insertModel ignores it,
// while updateModel uses it to decide if the old cipher may be cleared.
bool QBAccountTable::savePasswordOfWrittenRow(const QBAccount& account,
                                              QBError* secretError) const {
    QBError storeError;
    if (savePassword(account, &storeError)) {
        return true;
    }
    QB_LOG_WARN("db", "Account {}: written, but its password is kept for this run only ({})",
                account.accountId(), storeError.text());
    if (secretError) {
        *secretError = storeError;
    }
    return false;
}

bool QBAccountTable::insertModel(QBAccount& account, QBError* error, QBError* secretError) {
    bool inserted = false;
    qint64 rowId = 0;
    const bool open = withDatabase([&](QBDatabase& db) {
        inserted = db.executeUpdate(kInsertAccount, rowValues(account));
        if (inserted) {
            // Taken in the same block as the insert, before another user of the queue can insert a
            // row and change the last id.
            rowId = db.lastInsertRowId();
        } else {
            setDatabaseError(
                error, db.lastErrorCode(),
                QStringLiteral("Saving the account failed: %1").arg(db.lastErrorMessage()));
        }
    });
    if (!open) {
        setNotOpen(error);
        return false;
    }
    if (!inserted) {
        return false;
    }
    // Set before the password is saved, because the warning about a password not kept names the
    // accountId.
    account.setAccountId(rowId);
    savePasswordOfWrittenRow(account, secretError);
    return true;
}

bool QBAccountTable::changeRow(const QString& sql, const QVariantList& values,
                               const QString& failure, QBError* error) const {
    bool changed = false;
    const bool open = withDatabase([&](QBDatabase& db) {
        if (!db.executeUpdate(sql, values)) {
            setDatabaseError(error, db.lastErrorCode(),
                             QStringLiteral("%1: %2").arg(failure, db.lastErrorMessage()));
            return;
        }
        // Read in the same block as the statement it counts. SQLite counts a matched row as
        // changed even if its values stay the same, so saving an unmodified account succeeds, and
        // 0 means that no row has the id.
        changed = db.changes() > 0;
        if (!changed) {
            setDatabaseError(error, -1, QStringLiteral("The account is not in the database"));
        }
    });
    if (!open) {
        setNotOpen(error);
    }
    return open && changed;
}

bool QBAccountTable::updateModel(const QBAccount& account, QBError* error, QBError* secretError) {
    QVariantList values = rowValues(account);
    // Becomes the 18th value, for the WHERE clause at the end of kUpdateAccount.
    values.append(account.accountId());
    // Returning here leaves the credential store untouched when the row was not written.
    if (!changeRow(kUpdateAccount, values, QStringLiteral("Saving the account failed"), error)) {
        return false;
    }
    // An enciphered password left by an earlier installation is its only copy until the
    // credential store holds the current one.
    if (savePasswordOfWrittenRow(account, secretError) && !account.password().isNull()) {
        // Not reached for an account whose password is null: one loaded without its key keeps the
        // cipher in the column through an update.
        clearStoredCipher(account.accountId());
    }
    return true;
}

// False does not always mean that the row is still there: it is also returned when the row is gone
// but one of its secrets could not be removed.
bool QBAccountTable::deleteById(qint64 accountId, QBError* error) {
    // Read first, to know whose password to remove from the credential store.
    const auto rows = queryRows(kSelectAccountById, {accountId}, error);
    if (!changeRow(kDeleteAccountById, {accountId}, QStringLiteral("Removing the account failed"),
                   error)) {
        return false;
    }
    if (!m_store) {
        return true;
    }
    bool ok = true;
    for (const Row& row : rows) {
        const QString email = row.account->email();
        // The call stands before "&& ok" so that it runs whatever happened earlier: if the
        // password's removal fails, the OAuth entry is still tried and the result stays false.
        // Both entries are removed whatever the account's authentication type.
        ok = storeSecret(email, QString(), error) && ok;
        ok = storeSecret(authSecretKey(email), QString(), error) && ok;
    }
    return ok;
}
