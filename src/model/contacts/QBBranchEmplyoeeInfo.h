#pragma once

#include <QString>

// The link that puts one employee into one branch of the enterprise directory.
class QBBranchEmplyoeeInfo {
public:
    const QString& branch_id() const { return m_branchId; }
    void setBranch_id(const QString& branchId) { m_branchId = branchId; }
    // The employee's address.
    const QString& email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    // The employee leads this branch.
    bool isLeader() const { return m_isLeader; }
    void setIsLeader(bool isLeader) { m_isLeader = isLeader; }
    // Seconds since 1970; neither the sync nor the tables fill it.
    double lastUpdateTime() const { return m_lastUpdateTime; }
    void setLastUpdateTime(double time) { m_lastUpdateTime = time; }

    bool operator==(const QBBranchEmplyoeeInfo& other) const = default;

private:
    QString m_branchId;
    QString m_email;
    bool m_isLeader = false;
    double m_lastUpdateTime = 0;
};
