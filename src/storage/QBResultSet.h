#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

struct sqlite3_stmt;
class QBDatabase;

// The rows of one query, read by column name. Valid only inside the database block that ran
// the query; move-only.
class QBResultSet {
public:
    QBResultSet() = default;
    QBResultSet(QBResultSet&& other) noexcept;
    QBResultSet& operator=(QBResultSet&& other) noexcept;
    QBResultSet(const QBResultSet&) = delete;
    QBResultSet& operator=(const QBResultSet&) = delete;
    ~QBResultSet();

    // False when the statement could not be prepared or bound.
    bool isValid() const { return m_statement != nullptr; }
    // Steps to the next row; false at the end or on an error.
    bool next();

    bool columnIsNull(const QString& column) const;
    // A null text (or byte array) for NULL or a missing column; an empty value reads as empty,
    // not null.
    QString stringForColumn(const QString& column) const;
    int intForColumn(const QString& column) const;
    qint64 longLongForColumn(const QString& column) const;
    double doubleForColumn(const QString& column) const;
    bool boolForColumn(const QString& column) const;
    QByteArray dataForColumn(const QString& column) const;

    // The same for a column name that is a string constant: its index is remembered by the
    // constant's address, so reading many rows costs no name lookups after the first.
    QString stringForColumn(const char* column) const;
    int intForColumn(const char* column) const;
    qint64 longLongForColumn(const char* column) const;
    bool boolForColumn(const char* column) const;

private:
    friend class QBDatabase;
    // columns: the name lookups of this statement, kept with a cached statement so repeated
    // queries do not rebuild them.
    QBResultSet(QBDatabase* database, sqlite3_stmt* statement, bool cached,
                std::shared_ptr<QHash<QString, int>> columns);
    int columnIndex(const QString& column) const;
    int columnIndex(const char* column) const;
    QString stringAt(int index) const;
    int intAt(int index) const;
    qint64 longLongAt(int index) const;
    void close();

    QBDatabase* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_cached = false;
    std::shared_ptr<QHash<QString, int>> m_columns;  // name as asked -> index
    mutable QHash<QString, int> m_folded;            // lower-cased result columns
    mutable QHash<const char*, int> m_byAddress;     // constant name -> index
};
