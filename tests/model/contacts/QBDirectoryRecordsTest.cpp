/*
 * Tests the records of the company directory, the tree nodes built from them, and the items of a
 * contact search. Branches and employee links are plain values that compare by their fields. A
 * node wraps one or the other, and whether it has a child list decides if it counts as a branch.
 * Search items go by their id alone, which also governs how they behave in a set.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "model/contacts/QBBranchEmplyoeeInfo.h"
#include "model/contacts/QBBranchInfo.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBContatctEnterpriseAddressNodeModel.h"
#include "model/contacts/QBSearchContactItem.h"

namespace {

TEST(QBDirectoryRecordsTest, BranchAccessorsKeepTheirValues) {
    // The rows include a negative sort id, a name with quotes and a record whose texts are all
    // null; the setters must store each as given, without correcting it.
    const struct {
        QString branchId;
        QString name;
        QString parentId;
        qint64 sortId;
        qint64 employees;
        qint64 subBranches;
        double time;
        bool deleted;
    } cases[] = {
        {QStringLiteral("b1"), QStringLiteral("研发部"), QBBranchInfo::kTopLevelParentId, 1, 10, 2,
         0, false},
        {QStringLiteral("b2"), QStringLiteral("Sales \"East\""), QStringLiteral("b1"), -3, 0, 0,
         1.5, true},
        {QString(), QString(), QString(), 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.branchId.toStdString());
        QBBranchInfo branch;
        branch.setBranchId(c.branchId);
        branch.setName(c.name);
        branch.setParentId(c.parentId);
        branch.setSortId(c.sortId);
        branch.setEmplyoeesCnt(c.employees);
        branch.setSubBranchCnt(c.subBranches);
        branch.setLastUpdateTime(c.time);
        branch.setDeleteFlag(c.deleted);
        EXPECT_EQ(branch.branchId(), c.branchId);
        EXPECT_EQ(branch.name(), c.name);
        EXPECT_EQ(branch.parentId(), c.parentId);
        EXPECT_EQ(branch.sortId(), c.sortId);
        EXPECT_EQ(branch.emplyoeesCnt(), c.employees);
        EXPECT_EQ(branch.subBranchCnt(), c.subBranches);
        EXPECT_EQ(branch.lastUpdateTime(), c.time);
        EXPECT_EQ(branch.deleteFlag(), c.deleted);
        QBBranchInfo copy = branch;
        EXPECT_EQ(copy, branch);
        // Changing one field must end the equality. It also shows that the copy holds its own
        // data, since a shared record would have changed on both sides and still compared equal.
        copy.setSortId(c.sortId + 1);
        EXPECT_FALSE(copy == branch);
    }
    // Top-level branches name their parent with the text "0", not with a null or empty id.
    EXPECT_EQ(QBBranchInfo::kTopLevelParentId, QStringLiteral("0"));
}

TEST(QBDirectoryRecordsTest, EmployeeLinkAccessorsKeepTheirValues) {
    const struct {
        QString branchId;
        QString email;
        bool leader;
        double time;
    } cases[] = {
        {QStringLiteral("b1"), QStringLiteral("a@x.com"), true, 2.5},
        {QStringLiteral("b2"), QStringLiteral("b@x.com"), false, 0},
        {QString(), QString(), false, 0},
    };
    for (const auto& c : cases) {
        QBBranchEmplyoeeInfo link;
        link.setBranch_id(c.branchId);
        link.setEmail(c.email);
        link.setIsLeader(c.leader);
        link.setLastUpdateTime(c.time);
        EXPECT_EQ(link.branch_id(), c.branchId);
        EXPECT_EQ(link.email(), c.email);
        EXPECT_EQ(link.isLeader(), c.leader);
        EXPECT_EQ(link.lastUpdateTime(), c.time);
        // A copy must equal its source in the row with null texts as well.
        EXPECT_EQ(QBBranchEmplyoeeInfo(link), link);
    }
}

TEST(QBDirectoryRecordsTest, BranchNodesHaveAChildListAndEmployeeNodesNone) {
    QBBranchInfo branch;
    branch.setBranchId(QStringLiteral("b1"));
    const auto branchNode = QBContatctEnterpriseAddressNodeModel::branchNode(branch);
    // A node can be a branch without having a branch record. It still gets an empty child list, so
    // children can be added to it.
    const auto placeholder = QBContatctEnterpriseAddressNodeModel::branchNode(std::nullopt);

    QBBranchEmplyoeeInfo link;
    link.setBranch_id(QStringLiteral("b1"));
    link.setEmail(QStringLiteral("a@x.com"));
    auto contact = std::make_shared<QBContactModel>();
    contact->setAccount(link.email());
    const auto employee =
        QBContatctEnterpriseAddressNodeModel::employeeNode(link, contact, QStringLiteral("b1"));
    // A link may name an employee for whom there is no contact. The node keeps the link, so the
    // address can still be read from it.
    const auto unknown =
        QBContatctEnterpriseAddressNodeModel::employeeNode(link, nullptr, QStringLiteral("b1"));

    const struct {
        const char* label;
        QBContatctEnterpriseAddressNodeModel::Node node;
        bool isBranch;
        bool hasBranch;
        bool hasContact;
        bool hasLink;
        QString parentId;
    } cases[] = {
        {"branch", branchNode, true, true, false, false, QString()},
        {"placeholder branch", placeholder, true, false, false, false, QString()},
        {"employee", employee, false, false, true, true, QStringLiteral("b1")},
        {"employee without a contact row", unknown, false, false, false, true,
         QStringLiteral("b1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.node->isBranch(), c.isBranch);
        // What counts is that the list exists, not what is in it: an empty list means a branch
        // without children, no list means an employee.
        EXPECT_EQ(c.node->nodes().has_value(), c.isBranch);
        // An employee node has no list to look into, so the list is dereferenced only for
        // branches.
        if (c.isBranch) {
            EXPECT_TRUE(c.node->nodes()->isEmpty());
        }
        EXPECT_EQ(c.node->branchInfo().has_value(), c.hasBranch);
        EXPECT_EQ(c.node->contactModel() != nullptr, c.hasContact);
        EXPECT_EQ(c.node->emplyoeeInfo().has_value(), c.hasLink);
        EXPECT_EQ(c.node->parentId(), c.parentId);
        EXPECT_TRUE(c.node->parentIds().isEmpty());
        EXPECT_FALSE(c.node->isSelected());
    }
    EXPECT_EQ(*branchNode->branchInfo(), branch);
    EXPECT_EQ(*employee->emplyoeeInfo(), link);
    // These are pointers, so the node must hold the very contact it was given and not a copy; a
    // later change to that contact is then visible through the node.
    EXPECT_EQ(employee->contactModel(), contact);

    // The child list is edited in place, and the other fields keep what they are given.
    branchNode->nodes()->append(employee);
    branchNode->nodes()->append(placeholder);
    // This holds only if nodes() gives access to the node's own list. With a returned copy both
    // appends would be lost and the size would stay 0.
    EXPECT_EQ(branchNode->nodes()->size(), 2);
    branchNode->setParentIds({QStringLiteral("0"), QStringLiteral("root")});
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // further macro arguments.
    EXPECT_EQ(branchNode->parentIds(), (QStringList{QStringLiteral("0"), QStringLiteral("root")}));
    branchNode->setIsSelected(true);
    EXPECT_TRUE(branchNode->isSelected());
    employee->setParentId(QStringLiteral("b9"));
    EXPECT_EQ(employee->parentId(), QStringLiteral("b9"));
    // An employee node becomes a branch as soon as it is given a list, even an empty one, so
    // setNodes must not be called on employees merely to clear them.
    employee->setNodes(QList<QBContatctEnterpriseAddressNodeModel::Node>());
    EXPECT_TRUE(employee->isBranch());
}

TEST(QBSearchContactItemTest, ItemsAreEqualByIdAlone) {
    const struct {
        QBSearchContactItem left;
        QBSearchContactItem right;
        bool equal;
    } cases[] = {
        {{QStringLiteral("a@x.com"), 0, QStringLiteral("Alice")},
         {QStringLiteral("a@x.com"), 0, QStringLiteral("al")},
         true},
        {{QStringLiteral("g1"), 0, QString()}, {QStringLiteral("g1"), 1, QString()}, true},
        {{QStringLiteral("a@x.com"), 0, QString()},
         {QStringLiteral("A@x.com"), 0, QString()},
         false},
        {{QStringLiteral("a"), 0, QStringLiteral("same")},
         {QStringLiteral("b"), 0, QStringLiteral("same")},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal);
        if (c.equal) {
            // Equal items must hash alike under the same seed; if the type went into the hash, a
            // set could keep both.
            EXPECT_EQ(qHash(c.left, 3), qHash(c.right, 3));
        }
    }

    // A set of results holds one item per id, whatever the types.
    const QSet<QBSearchContactItem> set{
        {QStringLiteral("g1"), QBSearchContactItem::kContactType},
        {QStringLiteral("g1"), QBSearchContactItem::kGroupType},
        {QStringLiteral("a@x.com"), QBSearchContactItem::kContactType}};
    EXPECT_EQ(set.size(), 2);
}

TEST(QBSearchContactItemTest, AccessorsKeepTheirValues) {
    QBSearchContactItem item;
    EXPECT_TRUE(item.cid().isNull());
    // An item starts out as a contact, so a group result needs its type set explicitly.
    EXPECT_EQ(item.type(), QBSearchContactItem::kContactType);
    item.setCid(QStringLiteral("g7"));
    item.setType(QBSearchContactItem::kGroupType);
    item.setData(QStringLiteral("项目组"));
    EXPECT_EQ(item.cid(), QStringLiteral("g7"));
    // The plain number pins the value behind kGroupType, so renumbering the types fails here.
    EXPECT_EQ(item.type(), 1u);
    EXPECT_EQ(item.data(), QStringLiteral("项目组"));
}

}  // namespace
