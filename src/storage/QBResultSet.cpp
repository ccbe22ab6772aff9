/*
 * Steps an SQLite statement row by row and reads the current row's columns by name. Each read
 * turns the name into an index through remembered lookups and then fetches the value at that
 * index; a name the result lacks gives -1, which reads as null, zero or false. The object holds
 * the statement until close() hands it back to the database. Values may be read only after next()
 * has returned true.
 */
#include "storage/QBResultSet.h"

#include <sqlite3.h>

#include "storage/QBDatabase.h"

// Without a map from the caller the object makes its own, so m_columns can be used unchecked
// whenever a statement is set.
QBResultSet::QBResultSet(QBDatabase* database, sqlite3_stmt* statement, bool cached,
                         std::shared_ptr<QHash<QString, int>> columns)
    : m_database(database),
      m_statement(statement),
      m_cached(cached),
      m_columns(columns ? std::move(columns) : std::make_shared<QHash<QString, int>>()) {}

QBResultSet::QBResultSet(QBResultSet&& other) noexcept
    : m_database(other.m_database),
      m_statement(other.m_statement),
      m_cached(other.m_cached),
      m_columns(std::move(other.m_columns)),
      m_folded(std::move(other.m_folded)),
      m_byAddress(std::move(other.m_byAddress)) {
    // Emptying the source leaves one holder, so its destructor does not release the statement a
    // second time.
    other.m_statement = nullptr;
    other.m_database = nullptr;
}

QBResultSet& QBResultSet::operator=(QBResultSet&& other) noexcept {
    if (this != &other) {
        // The statement held so far goes back first, while m_database and m_cached still describe
        // it.
        close();
        m_database = other.m_database;
        m_statement = other.m_statement;
        m_cached = other.m_cached;
        m_columns = std::move(other.m_columns);
        m_folded = std::move(other.m_folded);
        m_byAddress = std::move(other.m_byAddress);
        other.m_statement = nullptr;
        other.m_database = nullptr;
    }
    return *this;
}

QBResultSet::~QBResultSet() {
    close();
}

void QBResultSet::close() {
    if (m_statement && m_database) {
        m_database->release(m_statement, m_cached);
    }
    m_statement = nullptr;
    m_database = nullptr;
}

bool QBResultSet::next() {
    if (!m_statement) {
        return false;
    }
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        return true;
    }
    // An interruption was asked for (a search nobody waits for any more), not a failure.
    if (rc != SQLITE_DONE && rc != SQLITE_INTERRUPT && m_database) {
        m_database->logFailure("step", QString::fromUtf8(sqlite3_sql(m_statement)));
    }
    return false;
}

int QBResultSet::columnIndex(const QString& column) const {
    // A default-built or moved-from object has no statement and may have no map either, so this
    // test must precede any use of m_columns.
    if (!m_statement) {
        return -1;
    }
    // Callers ask for the same few names row after row: remember each name as asked, so the
    // case folding happens once per name, not once per read.
    const auto known = m_columns->constFind(column);
    if (known != m_columns->constEnd()) {
        return *known;
    }
    // Filled at the first unknown name. Of two result columns differing only in case, such as "Id"
    // at 0 and "id" at 2, the later wins: both names read index 2.
    if (m_folded.isEmpty()) {
        const int count = sqlite3_column_count(m_statement);
        for (int i = 0; i < count; ++i) {
            m_folded.insert(QString::fromUtf8(sqlite3_column_name(m_statement, i)).toLower(), i);
        }
    }
    const int index = m_folded.value(column.toLower(), -1);
    m_columns->insert(column, index);
    return index;
}

bool QBResultSet::columnIsNull(const QString& column) const {
    const int index = columnIndex(column);
    return index < 0 || sqlite3_column_type(m_statement, index) == SQLITE_NULL;
}

// The key is the pointer, not the characters: a buffer refilled with another name would still get
// the index of its former one. Equal constants at two addresses merely take two entries.
int QBResultSet::columnIndex(const char* column) const {
    const auto known = m_byAddress.constFind(column);
    if (known != m_byAddress.constEnd()) {
        return *known;
    }
    const int index = columnIndex(QString::fromLatin1(column));
    m_byAddress.insert(column, index);
    return index;
}

QString QBResultSet::stringAt(int index) const {
    if (index < 0 || sqlite3_column_type(m_statement, index) == SQLITE_NULL) {
        return QString();
    }
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
    // Passing it keeps zero characters inside the value.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
    // Only NULL reads as a null text; an empty value (SQLite may give no pointer for it)
    // stays empty.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_statement, index))
                : QStringLiteral("");
}

// NULL gives 0 as well, by SQLite's own conversion. Only the low 32 bits are kept: 4294967297
// reads as 1, so wide values need longLongAt.
int QBResultSet::intAt(int index) const {
    return index < 0 ? 0 : sqlite3_column_int(m_statement, index);
}

qint64 QBResultSet::longLongAt(int index) const {
    return index < 0 ? 0 : sqlite3_column_int64(m_statement, index);
}

QString QBResultSet::stringForColumn(const QString& column) const {
    return stringAt(columnIndex(column));
}

int QBResultSet::intForColumn(const QString& column) const {
    return intAt(columnIndex(column));
}

qint64 QBResultSet::longLongForColumn(const QString& column) const {
    return longLongAt(columnIndex(column));
}

QString QBResultSet::stringForColumn(const char* column) const {
    return stringAt(columnIndex(column));
}

int QBResultSet::intForColumn(const char* column) const {
    return intAt(columnIndex(column));
}

qint64 QBResultSet::longLongForColumn(const char* column) const {
    return longLongAt(columnIndex(column));
}

bool QBResultSet::boolForColumn(const char* column) const {
    return intForColumn(column) != 0;
}

double QBResultSet::doubleForColumn(const QString& column) const {
    const int index = columnIndex(column);
    return index < 0 ? 0.0 : sqlite3_column_double(m_statement, index);
}

bool QBResultSet::boolForColumn(const QString& column) const {
    return intForColumn(column) != 0;
}

QByteArray QBResultSet::dataForColumn(const QString& column) const {
    const int index = columnIndex(column);
    if (index < 0 || sqlite3_column_type(m_statement, index) == SQLITE_NULL) {
        return QByteArray();
    }
    // The result copies the bytes, since SQLite's pointer does not outlast the current row.
    const void* bytes = sqlite3_column_blob(m_statement, index);
    // SQLite gives no pointer for an empty value, which must not read as NULL.
    return bytes ? QByteArray(static_cast<const char*>(bytes),
                              sqlite3_column_bytes(m_statement, index))
                 : QByteArray("");
}
