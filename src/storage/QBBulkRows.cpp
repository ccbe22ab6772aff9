/*
 * Collects row values in two stores: a flat list of small Value records, and one byte buffer for
 * the contents of texts and blobs. Records refer to the buffer by offset, because it may move
 * while it grows. Row and column come only from the position in the list, so a skipped value would
 * shift all later ones.
 */
#include "storage/QBBulkRows.h"

#include <QStringEncoder>

#include <algorithm>

void QBBulkRows::reserve(qsizetype rows, qsizetype textBytes) {
    m_values.reserve(static_cast<size_t>(rows * m_columnCount));
    m_bytes.reserve(textBytes);
}

void QBBulkRows::addText(QStringView text, bool isNull) {
    if (isNull) {
        addNull();
        return;
    }
    // UTF-8 takes at most three bytes per UTF-16 unit; the buffer grows geometrically.
    const qsizetype start = m_bytes.size();
    const qsizetype most = text.size() * 3;
    if (m_bytes.capacity() < start + most) {
        m_bytes.reserve(std::max(start + most, m_bytes.capacity() * 2));
    }
    // Makes room for the worst case, encodes in place, then cuts the unused tail. A single "é"
    // gets 3 bytes and keeps 2; a surrogate pair gets 6 and keeps 4.
    m_bytes.resize(start + most);
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* end = encoder.appendToBuffer(m_bytes.data() + start, text);
    const qsizetype size = end - (m_bytes.constData() + start);
    m_bytes.resize(start + size);
    Value added;
    added.kind = Kind::Text;
    added.size = static_cast<int>(size);
    added.offset = start;
    m_values.push_back(added);
}

void QBBulkRows::addBlob(const QByteArray& bytes) {
    // Only a null array becomes NULL; an empty one is kept as a blob of size 0.
    if (bytes.isNull()) {
        addNull();
        return;
    }
    Value added;
    added.kind = Kind::Blob;
    added.size = static_cast<int>(bytes.size());
    added.offset = m_bytes.size();
    m_bytes.append(bytes);
    m_values.push_back(added);
}

void QBBulkRows::addInteger(qint64 value) {
    Value added;
    added.kind = Kind::Integer;
    added.integer = value;
    m_values.push_back(added);
}

void QBBulkRows::addReal(double value) {
    Value added;
    added.kind = Kind::Real;
    added.real = value;
    m_values.push_back(added);
}

void QBBulkRows::addNull() {
    m_values.push_back({});
}

void QBBulkRows::addValue(const QVariant& value) {
    switch (QBDatabase::valueKind(value)) {
        case Kind::Null:
            addNull();
            return;
        case Kind::Integer:
            addInteger(value.toLongLong());
            return;
        case Kind::Real:
            addReal(value.toDouble());
            return;
        case Kind::Blob:
            addBlob(value.toByteArray());
            return;
        case Kind::Text:
            // A QString is read inside the variant without a copy, and this overload turns a null
            // one into NULL.
            if (value.metaType().id() == QMetaType::QString) {
                addText(*static_cast<const QString*>(value.constData()));
            } else {
                const QString text = value.toString();
                addText(QStringView(text), false);
            }
            return;
    }
}
