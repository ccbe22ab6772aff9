#pragma once

#include <QHashFunctions>
#include <QString>

// One row of the full-text index: one searchable text of a contact or a group. Search results
// carry only the id and type. Items with the same id are equal whatever their type and text,
// so a set of results holds one item per id.
class QBSearchContactItem {
public:
    static constexpr quint64 kContactType = 0;
    static constexpr quint64 kGroupType = 1;

    QBSearchContactItem() = default;
    QBSearchContactItem(QString cid, quint64 type, QString data = QString())
        : m_cid(std::move(cid)), m_type(type), m_data(std::move(data)) {}

    // A contact's address or a group's id.
    const QString& cid() const { return m_cid; }
    void setCid(const QString& cid) { m_cid = cid; }
    quint64 type() const { return m_type; }
    void setType(quint64 type) { m_type = type; }
    const QString& data() const { return m_data; }
    void setData(const QString& data) { m_data = data; }

    bool operator==(const QBSearchContactItem& other) const { return m_cid == other.m_cid; }

private:
    QString m_cid;
    quint64 m_type = kContactType;
    QString m_data;
};

inline size_t qHash(const QBSearchContactItem& item, size_t seed = 0) {
    return qHash(item.cid(), seed);
}
