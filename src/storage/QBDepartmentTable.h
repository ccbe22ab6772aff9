#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "model/contacts/QBBranchEmplyoeeInfo.h"
#include "model/contacts/QBBranchInfo.h"
#include "storage/QBAccountTableBase.h"

class QBResultSet;

// The enterprise directory of an account: its branches (EnterpriseBranch, one row per branch)
// and the links that put employees into branches (EnterpriseBranchEmployeesInfo, one row per
// branch and address).
//
// Every call runs synchronously on the account's database queue. Writes return false when the
// database is not open or a statement fails (batches are then rolled back whole); reads return
// nothing in those cases. Both are logged.
class QBDepartmentTable : public QBAccountTableBase {
public:
    static inline const QString kBranchTableName = QStringLiteral("EnterpriseBranch");
    static inline const QString kEmployeeTableName =
        QStringLiteral("EnterpriseBranchEmployeesInfo");

    using QBAccountTableBase::QBAccountTableBase;

    // Whether the last link of the address marks a leader; false when it has none.
    bool getEnterpriseEmplyoeeIsLeaderWithEmail(const QString& email) const;
    // The last branch row with that id.
    std::optional<QBBranchInfo> getEnterpriseBranchInfoWithBranchId(const QString& branchId) const;
    // Removes every branch and every link, in one transaction.
    bool deleteEnterpriseData();
    // Every link, in table order.
    QList<QBBranchEmplyoeeInfo> getAllEnterpriseBranchEmplyoeeInfo() const;
    QList<QBBranchEmplyoeeInfo> getEnterpriseBranchEmployeeInfosByBranchId(
        const QString& branchId) const;
    // Inserts or replaces each branch by id. All or nothing.
    bool updateBranchWithBranchList(const QList<QBBranchInfo>& branches);
    // Inserts or replaces each link by branch and address. All or nothing.
    bool updateBranchEmployeeWithBranchEmplyoeeList(const QList<QBBranchEmplyoeeInfo>& links);
    // Replaces every branch and every link with these, in one transaction: readers of the file
    // see the old directory or the new one, never a part.
    bool replaceEnterpriseData(const QList<QBBranchInfo>& branches,
                               const QList<QBBranchEmplyoeeInfo>& links);

    // The last leader link among all branches the address belongs to.
    std::optional<QBBranchEmplyoeeInfo> getLeaderWithEmail(const QString& email) const;
    // Every branch, in table order.
    QList<QBBranchInfo> getAllEnterpriseBranch() const;
    int getBranchEmplyoeesCountWithBranchId(const QString& branchId) const;

    static QBBranchInfo branchInfoWithResultSet(const QBResultSet& row);
    static QBBranchEmplyoeeInfo branchEmplyoeeInfoWithResultSet(const QBResultSet& row);

private:
    const char* logName() const override { return "enterprise directory"; }
    static bool writeBranches(QBDatabase& db, const QList<QBBranchInfo>& branches);
    static bool writeLinks(QBDatabase& db, const QList<QBBranchEmplyoeeInfo>& links);
    QList<QBBranchInfo> branches(const char* operation, const QString& sql,
                                 const QVariantList& values) const;
    QList<QBBranchEmplyoeeInfo> links(const char* operation, const QString& sql,
                                      const QVariantList& values) const;
};
