/*
 * Stores an enterprise directory in two SQLite tables and answers lookups from them. Reads send
 * their SQL through one of two private helpers, which check that the database is open and turn
 * each row into a model object. Writes make the same check and then run one block in a
 * transaction, where static writers fill the tables from lists. Those writers take the connection
 * as an argument because a block must not call back into its own queue. Lookups of a single row
 * select in rowid order and take the last match, so the ORDER BY decides which row wins.
 */
#include "storage/QBDepartmentTable.h"

#include "foundation/QBLog.h"
#include "storage/QBBulkStatement.h"
#include "storage/QBResultSet.h"

namespace {

const QString kBranchId = QStringLiteral("branch_id");
const QString kName = QStringLiteral("name");
const QString kParentId = QStringLiteral("parent_id");
const QString kSortId = QStringLiteral("sort_id");
const QString kEmployeesCount = QStringLiteral("employeesCnt");
const QString kSubBranchCount = QStringLiteral("subBranchCnt");
const QString kEmail = QStringLiteral("email");
const QString kIsLeader = QStringLiteral("is_leader");

}  // namespace

// Serves as the row mapper for the branches helper. Columns are looked up by name, so the order of
// columns in the table does not matter, but a query that leaves one of these six out cannot fill
// the model.
QBBranchInfo QBDepartmentTable::branchInfoWithResultSet(const QBResultSet& row) {
    QBBranchInfo branch;
    branch.setBranchId(row.stringForColumn(kBranchId));
    branch.setName(row.stringForColumn(kName));
    branch.setParentId(row.stringForColumn(kParentId));
    branch.setSortId(row.longLongForColumn(kSortId));
    branch.setEmplyoeesCnt(row.longLongForColumn(kEmployeesCount));
    branch.setSubBranchCnt(row.longLongForColumn(kSubBranchCount));
    return branch;
}

QBBranchEmplyoeeInfo QBDepartmentTable::branchEmplyoeeInfoWithResultSet(const QBResultSet& row) {
    QBBranchEmplyoeeInfo link;
    link.setBranch_id(row.stringForColumn(kBranchId));
    link.setEmail(row.stringForColumn(kEmail));
    link.setIsLeader(row.boolForColumn(kIsLeader));
    return link;
}

// A closed database gives the same empty list as a query without matches, so callers cannot tell
// the two apart from the result; the operation name handed to isOpen identifies the call.
QList<QBBranchInfo> QBDepartmentTable::branches(const char* operation, const QString& sql,
                                                const QVariantList& values) const {
    if (!isOpen(operation)) {
        return {};
    }
    return readRows(sql, values, branchInfoWithResultSet);
}

QList<QBBranchEmplyoeeInfo> QBDepartmentTable::links(const char* operation, const QString& sql,
                                                     const QVariantList& values) const {
    if (!isOpen(operation)) {
        return {};
    }
    return readRows(sql, values, branchEmplyoeeInfoWithResultSet);
}

// Only the link with the highest rowid counts, not whether the address leads some branch. With a
// leader link in branch A at rowid 1 and a plain link in branch B at rowid 2, the result is false.
bool QBDepartmentTable::getEnterpriseEmplyoeeIsLeaderWithEmail(const QString& email) const {
    const QList<QBBranchEmplyoeeInfo> found =
        links("getEnterpriseEmplyoeeIsLeaderWithEmail",
              QStringLiteral(
                  "SELECT * FROM EnterpriseBranchEmployeesInfo WHERE email = ? ORDER BY rowid"),
              {email});
    return !found.isEmpty() && found.last().isLeader();
}

std::optional<QBBranchInfo> QBDepartmentTable::getEnterpriseBranchInfoWithBranchId(
    const QString& branchId) const {
    const QList<QBBranchInfo> found = branches(
        "getEnterpriseBranchInfoWithBranchId",
        QStringLiteral("SELECT * FROM EnterpriseBranch WHERE branch_id = ? ORDER BY rowid"),
        {branchId});
    // Calling last() on an empty list is not allowed, so no match, a closed database and a failed
    // query all leave here as nullopt.
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found.last();
}

bool QBDepartmentTable::deleteEnterpriseData() {
    if (!isOpen("deleteEnterpriseData")) {
        return false;
    }
    // The result of the block decides the transaction: when the second DELETE fails, the first is
    // rolled back too, so links never outlive their branches through a half-done removal.
    return inTransaction([](QBDatabase& db) {
        return db.executeUpdate(QStringLiteral("DELETE FROM EnterpriseBranch")) &&
               db.executeUpdate(QStringLiteral("DELETE FROM EnterpriseBranchEmployeesInfo"));
    });
}

QList<QBBranchEmplyoeeInfo> QBDepartmentTable::getAllEnterpriseBranchEmplyoeeInfo() const {
    return links("getAllEnterpriseBranchEmplyoeeInfo",
                 QStringLiteral("SELECT * FROM EnterpriseBranchEmployeesInfo ORDER BY rowid"), {});
}

QList<QBBranchEmplyoeeInfo> QBDepartmentTable::getEnterpriseBranchEmployeeInfosByBranchId(
    const QString& branchId) const {
    return links(
        "getEnterpriseBranchEmployeeInfosByBranchId",
        QStringLiteral(
            "SELECT * FROM EnterpriseBranchEmployeesInfo WHERE branch_id = ? ORDER BY rowid"),
        {branchId});
}

// Rows whose id is not in the list stay as they are, so this merges into the directory and cannot
// remove a branch. On an open database an empty list runs no statement inside the transaction.
bool QBDepartmentTable::updateBranchWithBranchList(const QList<QBBranchInfo>& branchList) {
    if (!isOpen("updateBranchWithBranchList")) {
        return false;
    }
    return inTransaction([&](QBDatabase& db) { return writeBranches(db, branchList); });
}

bool QBDepartmentTable::updateBranchEmployeeWithBranchEmplyoeeList(
    const QList<QBBranchEmplyoeeInfo>& linkList) {
    if (!isOpen("updateBranchEmployeeWithBranchEmplyoeeList")) {
        return false;
    }
    return inTransaction([&](QBDatabase& db) { return writeLinks(db, linkList); });
}

bool QBDepartmentTable::replaceEnterpriseData(const QList<QBBranchInfo>& branchList,
                                              const QList<QBBranchEmplyoeeInfo>& linkList) {
    if (!isOpen("replaceEnterpriseData")) {
        return false;
    }
    // The deletes must come first: they drop the rows that the new lists no longer contain, and
    // run after the writers they would erase what was just inserted. Two empty lists therefore
    // leave an empty directory. The && chain stops at the first failure, and its false rolls back
    // everything, which brings the old rows back.
    return inTransaction([&](QBDatabase& db) {
        return db.executeUpdate(QStringLiteral("DELETE FROM EnterpriseBranch")) &&
               db.executeUpdate(QStringLiteral("DELETE FROM EnterpriseBranchEmployeesInfo")) &&
               writeBranches(db, branchList) && writeLinks(db, linkList);
    });
}

// Must run inside a transaction of the caller, because it stops at the first failing row and
// leaves the earlier ones written; only the caller's rollback undoes them.
bool QBDepartmentTable::writeBranches(QBDatabase& db, const QList<QBBranchInfo>& branchList) {
    if (branchList.isEmpty()) {
        return true;
    }
    // One statement serves the whole list, with new values bound before each run. The bind
    // positions start at 1 and follow the column list in the SQL, so a column added there shifts
    // the numbers in the loop.
    QBBulkStatement insert(
        db, QStringLiteral("INSERT OR REPLACE INTO EnterpriseBranch (branch_id, name, parent_id, "
                           "sort_id, employeesCnt, subBranchCnt) VALUES (?,?,?,?,?,?)"));
    for (const QBBranchInfo& branch : branchList) {
        if (!insert.bindText(1, branch.branchId()) || !insert.bindText(2, branch.name()) ||
            !insert.bindText(3, branch.parentId()) || !insert.bindInteger(4, branch.sortId()) ||
            !insert.bindInteger(5, branch.emplyoeesCnt()) ||
            !insert.bindInteger(6, branch.subBranchCnt()) || !insert.run()) {
            return false;
        }
    }
    return true;
}

bool QBDepartmentTable::writeLinks(QBDatabase& db, const QList<QBBranchEmplyoeeInfo>& linkList) {
    if (linkList.isEmpty()) {
        return true;
    }
    QBBulkStatement insert(db,
                           QStringLiteral("INSERT OR REPLACE INTO EnterpriseBranchEmployeesInfo "
                                          "(branch_id, email, is_leader) VALUES (?,?,?)"));
    for (const QBBranchEmplyoeeInfo& link : linkList) {
        // The flag is stored as exactly 1 or 0, which the is_leader = 1 condition in
        // getLeaderWithEmail relies on.
        if (!insert.bindText(1, link.branch_id()) || !insert.bindText(2, link.email()) ||
            !insert.bindInteger(3, link.isLeader() ? 1 : 0) || !insert.run()) {
            return false;
        }
    }
    return true;
}

// The inner SELECT collects the branches of the address, the outer one the leader links of those
// branches. If the address is in A and B, with A's leader link at rowid 3 and B's at rowid 7, the
// link of B is returned. The address itself can be the result when it leads one of its branches.
std::optional<QBBranchEmplyoeeInfo> QBDepartmentTable::getLeaderWithEmail(
    const QString& email) const {
    const QList<QBBranchEmplyoeeInfo> found = links(
        "getLeaderWithEmail",
        QStringLiteral(
            "SELECT * FROM EnterpriseBranchEmployeesInfo WHERE is_leader = 1 AND branch_id IN "
            "(SELECT branch_id FROM EnterpriseBranchEmployeesInfo WHERE email = ?) ORDER BY rowid"),
        {email});
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found.last();
}

QList<QBBranchInfo> QBDepartmentTable::getAllEnterpriseBranch() const {
    return branches("getAllEnterpriseBranch",
                    QStringLiteral("SELECT * FROM EnterpriseBranch ORDER BY rowid"), {});
}

// Counts in SQL instead of loading the links. The count starts at 0 and changes only when a row is
// read, so 0 can mean a branch without links, a closed database or a failed query.
int QBDepartmentTable::getBranchEmplyoeesCountWithBranchId(const QString& branchId) const {
    int count = 0;
    const bool open = withDatabase([&](QBDatabase& db) {
        QBResultSet rows = db.executeQuery(
            QStringLiteral(
                "SELECT count(*) AS total FROM EnterpriseBranchEmployeesInfo WHERE branch_id = ?"),
            {branchId});
        if (rows.next()) {
            count = rows.intForColumn(QStringLiteral("total"));
        }
    });
    // There is no open check up front here: withDatabase reports through its result whether the
    // block could run, and a closed database is logged afterwards.
    if (!open) {
        logClosed("getBranchEmplyoeesCountWithBranchId");
    }
    return count;
}
