/*
 * Runs one prepared SQLite statement again and again with new values. The constructor prepares it,
 * the bind calls or runRow fill its parameters, and run steps it to the end and resets it. If
 * preparing fails, the object stays usable but the bind and run calls return false, so a caller
 * can test isValid() and take another path.
 */
#include "storage/QBBulkStatement.h"

#include <sqlite3.h>

#include "storage/QBBulkRows.h"
#include "storage/QBDatabase.h"

QBBulkStatement::QBBulkStatement(QBDatabase& db, const QString& sql) : m_db(db), m_sql(sql) {
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), utf8.constData(), static_cast<int>(utf8.size()),
                           &m_statement, nullptr) != SQLITE_OK) {
        db.logFailure("prepare", m_sql);
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

QBBulkStatement::~QBBulkStatement() {
    // Finalizing a null statement does nothing in SQLite, so this also holds after a failed
    // prepare.
    sqlite3_finalize(m_statement);
}

bool QBBulkStatement::checked(int rc, const char* what) {
    if (rc == SQLITE_OK) {
        return true;
    }
    m_db.logFailure(what, m_sql);
    return false;
}

bool QBBulkStatement::bindText(int position, const QString& value) {
    if (!m_statement) {
        return false;
    }
    if (value.isNull()) {
        return checked(sqlite3_bind_null(m_statement, position), "bind");
    }
    // The length is given in bytes, two per UTF-16 unit: a text of 5 units passes 10.
    // SQLITE_STATIC makes SQLite read the caller's memory without copying it.
    return checked(
        sqlite3_bind_text16(m_statement, position, value.utf16(),
                            static_cast<int>(value.size() * sizeof(char16_t)), SQLITE_STATIC),
        "bind");
}

bool QBBulkStatement::bindInteger(int position, qint64 value) {
    return m_statement && checked(sqlite3_bind_int64(m_statement, position, value), "bind");
}

bool QBBulkStatement::bind(int position, const QVariant& value) {
    return m_statement && checked(QBDatabase::bindValue(m_statement, position, value), "bind");
}

bool QBBulkStatement::run(qint64* firstColumn) {
    if (!m_statement) {
        return false;
    }
    int rc = sqlite3_step(m_statement);
    bool gotRow = false;
    // Stepping goes on after the first row so that the statement reaches SQLITE_DONE. Only the
    // first row's value is kept, and firstColumn stays untouched when no row comes.
    while (rc == SQLITE_ROW) {
        if (firstColumn && !gotRow) {
            *firstColumn = sqlite3_column_int64(m_statement, 0);
        }
        gotRow = true;
        rc = sqlite3_step(m_statement);
    }
    // The reset makes the statement ready for the next run but keeps its bindings, so a parameter
    // that is not bound again repeats its last value.
    sqlite3_reset(m_statement);
    if (rc != SQLITE_DONE) {
        m_db.logFailure("step", m_sql);
        return false;
    }
    return true;
}

bool QBBulkStatement::runRow(const QBBulkRows& rows, qsizetype row, qint64* firstColumn) {
    if (!m_statement) {
        return false;
    }
    for (int column = 0; column < rows.columnCount(); ++column) {
        const QBBulkRows::Value& value = rows.value(row, column);
        // Columns count from 0 and SQLite parameters from 1, so the statement's marks must follow
        // the order in which the row's values were added.
        const int position = column + 1;
        int rc = SQLITE_OK;
        switch (value.kind) {
            case QBBulkRows::Kind::Null:
                rc = sqlite3_bind_null(m_statement, position);
                break;
            case QBBulkRows::Kind::Integer:
                rc = sqlite3_bind_int64(m_statement, position, value.integer);
                break;
            case QBBulkRows::Kind::Real:
                rc = sqlite3_bind_double(m_statement, position, value.real);
                break;
            case QBBulkRows::Kind::Text:
                rc = sqlite3_bind_text(m_statement, position, rows.bytes(value), value.size,
                                       SQLITE_STATIC);
                break;
            case QBBulkRows::Kind::Blob:
                rc = sqlite3_bind_blob(m_statement, position, rows.bytes(value), value.size,
                                       SQLITE_STATIC);
                break;
        }
        if (!checked(rc, "bind")) {
            return false;
        }
    }
    return run(firstColumn);
}
