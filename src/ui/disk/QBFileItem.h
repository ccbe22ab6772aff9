#pragma once

#include <QString>
#include <QtGlobal>

// One entry of a folder tree of the disk module: a plain value, never stored.
class QBFileItem {
public:
    QBFileItem() = default;
    virtual ~QBFileItem() = default;

    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // The uid of the folder item holding this one.
    qint64 parentId() const { return m_parentId; }
    void setParentId(qint64 parentId) { m_parentId = parentId; }
    bool isFolder() const { return m_isFolder; }
    void setIsFolder(bool isFolder) { m_isFolder = isFolder; }

private:
    qint64 m_uid = 0;
    QString m_name;
    qint64 m_parentId = 0;
    bool m_isFolder = false;
};
