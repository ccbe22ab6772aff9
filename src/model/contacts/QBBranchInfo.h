#pragma once

#include <QString>

// One branch of the enterprise directory.
class QBBranchInfo {
public:
    // Parent id of a top-level branch.
    static inline const QString kTopLevelParentId = QStringLiteral("0");

    const QString& branchId() const { return m_branchId; }
    void setBranchId(const QString& branchId) { m_branchId = branchId; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // kTopLevelParentId for a top-level branch.
    const QString& parentId() const { return m_parentId; }
    void setParentId(const QString& parentId) { m_parentId = parentId; }
    // Order among siblings, ascending.
    qint64 sortId() const { return m_sortId; }
    void setSortId(qint64 sortId) { m_sortId = sortId; }
    // Employees the server counts for the branch; a branch without any stays out of the tree.
    qint64 emplyoeesCnt() const { return m_emplyoeesCnt; }
    void setEmplyoeesCnt(qint64 count) { m_emplyoeesCnt = count; }
    qint64 subBranchCnt() const { return m_subBranchCnt; }
    void setSubBranchCnt(qint64 count) { m_subBranchCnt = count; }
    // Seconds since 1970; neither the sync nor the tables fill it.
    double lastUpdateTime() const { return m_lastUpdateTime; }
    void setLastUpdateTime(double time) { m_lastUpdateTime = time; }
    // Neither the sync nor the tables fill it.
    bool deleteFlag() const { return m_deleteFlag; }
    void setDeleteFlag(bool deleteFlag) { m_deleteFlag = deleteFlag; }

    bool operator==(const QBBranchInfo& other) const = default;

private:
    QString m_branchId;
    QString m_name;
    QString m_parentId;
    qint64 m_sortId = 0;
    qint64 m_emplyoeesCnt = 0;
    qint64 m_subBranchCnt = 0;
    double m_lastUpdateTime = 0;
    bool m_deleteFlag = false;
};
