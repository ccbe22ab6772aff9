/*
 * Runs SQL on one SQLite connection and keeps compiled statements for reuse, keyed by their text.
 * executeUpdate and executeQuery both start in prepare(), which finds or compiles a statement,
 * binds the values and marks a cached one as in use. An update steps and releases it at once,
 * while a query hands it to a QBResultSet along with the flag release() needs. The cache and the
 * in-use set have no lock of their own, so calls must come one at a time, as inside a
 * QBDatabaseQueue block.
 */
#include "storage/QBDatabase.h"

#include <sqlite3.h>

#include "foundation/QBLog.h"

QBDatabase::QBDatabase(sqlite3* handle) : m_handle(handle) {}

// The statements go before the connection: QBDatabaseQueue destroys this object first and then
// closes the handle itself. No QBResultSet may outlive this object, as it would be left with a
// finalized statement.
QBDatabase::~QBDatabase() {
    for (const CachedStatement& cached : std::as_const(m_statements)) {
        sqlite3_finalize(cached.statement);
    }
}

// SQLite keeps the error on the connection, where a later call may replace it, so callers log
// before they release the statement.
void QBDatabase::logFailure(const char* what, const QString& sql) const {
    // Only the statement text: the bound values may hold personal data.
    QB_LOG_ERROR("db", "{} failed ({}: {}): {}", what, sqlite3_extended_errcode(m_handle),
                 sqlite3_errmsg(m_handle), sql);
}

sqlite3_stmt* QBDatabase::prepare(const QString& sql, const QVariantList& values, bool* cached,
                                  std::shared_ptr<QHash<QString, int>>* columns) {
    sqlite3_stmt* statement = nullptr;
    *cached = false;
    auto it = m_statements.find(sql);
    // SQLite refuses to bind to a statement that was stepped and not reset, so a text still
    // running gets a second, private one. When a loop over a query runs the same text inside, the
    // inner run has cached false and release() finalizes its statement.
    if (it != m_statements.end() && !m_inUse.contains(it->statement)) {
        statement = it->statement;
        m_inUse.insert(statement);
        *cached = true;
        if (columns) {
            *columns = it->columns;
        }
    } else {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(m_handle, utf8.constData(), static_cast<int>(utf8.size()),
                               &statement, nullptr) != SQLITE_OK) {
            logFailure("prepare", sql);
            sqlite3_finalize(statement);
            return nullptr;
        }
        if (it == m_statements.end()) {
            it = m_statements.insert(sql, CachedStatement{statement});
            m_inUse.insert(statement);
            *cached = true;
            if (columns) {
                *columns = it->columns;
            }
        }
    }

    // SQLite reads an unbound placeholder as NULL, so two placeholders with one value would run
    // without an error; the count check makes that a failure.
    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected != values.size()) {
        QB_LOG_ERROR("db", "statement expects {} values, got {}: {}", expected, values.size(), sql);
        release(statement, *cached);
        return nullptr;
    }
    for (int i = 0; i < values.size(); ++i) {
        const int rc = bindValue(statement, i + 1, values.at(i));
        if (rc != SQLITE_OK) {
            logFailure("bind", sql);
            release(statement, *cached);
            return nullptr;
        }
    }
    return statement;
}

QBDatabase::ValueKind QBDatabase::valueKind(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return ValueKind::Null;
    }
    switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return ValueKind::Integer;
        case QMetaType::Double:
        case QMetaType::Float:
            return ValueKind::Real;
        case QMetaType::QByteArray:
            return static_cast<const QByteArray*>(value.constData())->isNull() ? ValueKind::Null
                                                                               : ValueKind::Blob;
        case QMetaType::QString:
            return static_cast<const QString*>(value.constData())->isNull() ? ValueKind::Null
                                                                            : ValueKind::Text;
        default:
            return ValueKind::Text;
    }
}

int QBDatabase::bindValue(sqlite3_stmt* statement, int position, const QVariant& value) {
    switch (valueKind(value)) {
        case ValueKind::Null:
            return sqlite3_bind_null(statement, position);
        case ValueKind::Integer:
            return sqlite3_bind_int64(statement, position, value.toLongLong());
        case ValueKind::Real:
            return sqlite3_bind_double(statement, position, value.toDouble());
        case ValueKind::Blob: {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since this local array is gone on
            // return. An empty array still has a non-null data pointer, so it is stored as a
            // zero-length blob, not as NULL.
            const QByteArray bytes = value.toByteArray();
            return sqlite3_bind_blob64(statement, position, bytes.constData(),
                                       static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
        }
        case ValueKind::Text:
            break;
    }
    const QByteArray text = value.toString().toUtf8();
    return sqlite3_bind_text64(statement, position, text.constData(),
                               static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
}

void QBDatabase::release(sqlite3_stmt* statement, bool cached) {
    if (!statement) {
        return;
    }
    if (!cached) {
        sqlite3_finalize(statement);
        return;
    }
    // A select left half read would keep its read transaction open until this reset. The reset
    // leaves the bound values in place, hence the separate clearing before the statement becomes
    // available again.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    m_inUse.remove(statement);
}

bool QBDatabase::executeUpdate(const QString& sql, const QVariantList& values) {
    bool cached = false;
    sqlite3_stmt* statement = prepare(sql, values, &cached);
    if (!statement) {
        return false;
    }
    int rc = sqlite3_step(statement);
    // A text that yields rows reaches SQLITE_DONE only after the last one; the rows are dropped.
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(statement);
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok) {
        logFailure("update", sql);
    }
    release(statement, cached);
    return ok;
}

bool QBDatabase::executeStatements(const QString& sql) {
    char* message = nullptr;
    // Execution stops at the first failing statement, and what ran before it stays in effect
    // unless the caller rolls back a transaction around it.
    const int rc = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        logFailure("exec", sql);
        return false;
    }
    return true;
}

QBResultSet QBDatabase::executeQuery(const QString& sql, const QVariantList& values) {
    bool cached = false;
    std::shared_ptr<QHash<QString, int>> columns;
    sqlite3_stmt* statement = prepare(sql, values, &cached, &columns);
    if (!statement) {
        return QBResultSet();
    }
    return QBResultSet(this, statement, cached, std::move(columns));
}

// The value belongs to the connection, so read it in the same block as the insert, before another
// block can insert.
qint64 QBDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(m_handle);
}

int QBDatabase::changes() const {
    return sqlite3_changes(m_handle);
}

// SQLite's lower() folds ASCII letters only, unlike toLower(), so the names looked up should be
// ASCII: "MailBox" becomes "mailbox" on both sides.
bool QBDatabase::schemaObjectExists(const QString& type, const QString& name) {
    QBResultSet rows = executeQuery(
        QStringLiteral("select name from sqlite_master where type = ? and lower(name) = ?"),
        {type, name.toLower()});
    return rows.next();
}

bool QBDatabase::tableExists(const QString& table) {
    return schemaObjectExists(QStringLiteral("table"), table);
}

bool QBDatabase::indexExists(const QString& index) {
    return schemaObjectExists(QStringLiteral("index"), index);
}

// A table that does not exist has no column rows, so the answer is then false as well.
bool QBDatabase::columnExists(const QString& column, const QString& table) {
    // pragma arguments cannot be bound; table_info as a table-valued function can.
    QBResultSet rows =
        executeQuery(QStringLiteral("select name from pragma_table_info(?) where lower(name) = ?"),
                     {table, column.toLower()});
    return rows.next();
}

// Gives the primary code where logFailure writes the extended one: a unique violation is 19 here
// and 2067 in the log. A wrong number of values is caught before SQLite sees it and does not show
// up here.
int QBDatabase::lastErrorCode() const {
    return sqlite3_errcode(m_handle);
}

QString QBDatabase::lastErrorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(m_handle));
}
