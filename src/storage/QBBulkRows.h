#pragma once

#include <QByteArray>
#include <QStringView>
#include <QVariant>

#include <vector>

#include "storage/QBDatabase.h"

// The values of many rows of one statement, made ready before a bulk write (as a rule on
// another thread than the writer's): texts are UTF-8 in one buffer, so writing a row only
// binds pointers. Without it the writer converts and copies every text itself, and SQLite
// converts UTF-16 texts once more. A null text is NULL, as in QBDatabase::bindValue.
class QBBulkRows {
public:
    explicit QBBulkRows(int columnCount = 0) : m_columnCount(columnCount) {}

    int columnCount() const { return m_columnCount; }
    // Only whole rows count.
    qsizetype rowCount() const {
        return m_columnCount > 0 ? static_cast<qsizetype>(m_values.size()) / m_columnCount : 0;
    }
    bool isEmpty() const { return rowCount() == 0; }
    void reserve(qsizetype rows, qsizetype textBytes);

    // Values are added row by row, columnCount() to a row.
    void addText(QStringView text, bool isNull = false);
    void addText(const QString& text) { addText(QStringView(text), text.isNull()); }
    void addInteger(qint64 value);
    void addReal(double value);
    void addBlob(const QByteArray& bytes);
    void addNull();
    // Any value as QBDatabase::bindValue binds it.
    void addValue(const QVariant& value);

    using Kind = QBDatabase::ValueKind;
    struct Value {
        Kind kind = Kind::Null;
        // Of a text or blob.
        int size = 0;
        union {
            qint64 integer = 0;
            double real;
            // Where a text or blob starts in the buffer.
            qint64 offset;
        };
    };
    const Value& value(qsizetype row, int column) const {
        return m_values[static_cast<size_t>(row * m_columnCount + column)];
    }
    const char* bytes(const Value& value) const { return m_bytes.constData() + value.offset; }

private:
    int m_columnCount = 0;
    std::vector<Value> m_values;
    QByteArray m_bytes;
};
