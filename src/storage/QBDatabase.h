#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

#include "storage/QBResultSet.h"

struct sqlite3;
struct sqlite3_stmt;

// One open SQLite connection as a database block sees it. Values are always bound to "?"
// placeholders; table and column names in SQL texts come only from constants.
class QBDatabase {
public:
    explicit QBDatabase(sqlite3* handle);
    ~QBDatabase();
    QBDatabase(const QBDatabase&) = delete;
    QBDatabase& operator=(const QBDatabase&) = delete;

    // A statement without rows. QVariant values bind as NULL (invalid or null, or a null text
    // or byte array), integers and booleans, doubles, texts and bytes.
    bool executeUpdate(const QString& sql, const QVariantList& values = {});
    // Several statements in one text, no values.
    bool executeStatements(const QString& sql);
    QBResultSet executeQuery(const QString& sql, const QVariantList& values = {});

    qint64 lastInsertRowId() const;
    int changes() const;
    // Names ignore letter case.
    bool tableExists(const QString& table);
    bool indexExists(const QString& index);
    bool columnExists(const QString& column, const QString& table);

    int lastErrorCode() const;
    QString lastErrorMessage() const;
    sqlite3* handle() const { return m_handle; }

    // Binds one value as executeUpdate does; an SQLite result code.
    static int bindValue(sqlite3_stmt* statement, int position, const QVariant& value);
    // How a value is bound: booleans and integers as integers, floating point as real, byte
    // arrays as blobs, anything else as its text. An invalid or null value is NULL, and so is
    // a null QString or QByteArray, which Qt 6 does not count as null: "never set" must reach
    // the file as NULL, not as an empty value.
    enum class ValueKind : quint8 { Null, Integer, Real, Text, Blob };
    static ValueKind valueKind(const QVariant& value);

    // Logs a failed step with SQLite's extended code and message and the statement text only
    // (the bound values may hold personal data).
    void logFailure(const char* what, const QString& sql) const;

private:
    friend class QBResultSet;
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        std::shared_ptr<QHash<QString, int>> columns = std::make_shared<QHash<QString, int>>();
    };

    // Prepares (or reuses) a statement and binds the values; nullptr on failure. columns, when
    // given, receives the statement's column lookups (shared by every run of a cached one).
    sqlite3_stmt* prepare(const QString& sql, const QVariantList& values, bool* cached,
                          std::shared_ptr<QHash<QString, int>>* columns = nullptr);
    void release(sqlite3_stmt* statement, bool cached);
    bool schemaObjectExists(const QString& type, const QString& name);

    sqlite3* m_handle;
    QHash<QString, CachedStatement> m_statements;
    // Cached statements a query or update is running now; a nested run of the same text
    // prepares its own.
    QSet<sqlite3_stmt*> m_inUse;
};
