#pragma once

#include <QString>
#include <QVariant>

class QBBulkRows;
class QBDatabase;
struct sqlite3_stmt;

// One statement prepared once and run many times inside a database block, for writes of
// thousands of rows where looking the statement up and converting every value per row would
// cost as much as the write. Failures are logged with the statement text only.
class QBBulkStatement {
public:
    QBBulkStatement(QBDatabase& db, const QString& sql);
    ~QBBulkStatement();
    QBBulkStatement(const QBBulkStatement&) = delete;
    QBBulkStatement& operator=(const QBBulkStatement&) = delete;

    // False when the statement could not be prepared.
    bool isValid() const { return m_statement != nullptr; }

    // Positions count from 1. A text is bound in place as UTF-16: it must stay alive and
    // unchanged until the next run().
    bool bindText(int position, const QString& value);
    bool bindInteger(int position, qint64 value);
    bool bind(int position, const QVariant& value);

    // Steps the statement to its end and resets it for the next row. When the statement
    // returns a row (RETURNING) and firstColumn is given, the row's first integer goes there.
    bool run(qint64* firstColumn = nullptr);
    // Binds one prepared row (its values in place: rows must outlive the run) and runs it.
    bool runRow(const QBBulkRows& rows, qsizetype row, qint64* firstColumn = nullptr);

private:
    bool checked(int rc, const char* what);

    QBDatabase& m_db;
    QString m_sql;
    sqlite3_stmt* m_statement = nullptr;
};
