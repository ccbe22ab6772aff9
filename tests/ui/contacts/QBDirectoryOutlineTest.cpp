#include <gtest/gtest.h>

#include <QStringList>

#include "model/contacts/QBContactModel.h"
#include "ui/contacts/QBDirectoryOutline.h"

namespace {

using Node = QBDirectoryOutline::Node;
using Nodes = QBDirectoryOutline::Nodes;
using NodeModel = QBContatctEnterpriseAddressNodeModel;

Node branch(const QString& id, Nodes children) {
    QBBranchInfo info;
    info.setBranchId(id);
    info.setName(id);
    Node node = NodeModel::branchNode(info);
    node->setNodes(std::move(children));
    return node;
}

// A person in a branch; `withContact` false leaves the node without a contact, as the
// directory does for an address that has no contact row.
Node person(const QString& email, const QString& branchId, bool withContact = true) {
    QBBranchEmplyoeeInfo link;
    link.setBranch_id(branchId);
    link.setEmail(email);
    return NodeModel::employeeNode(
        link, withContact ? QBContactModel::contactWithEmail(email, QString()) : nullptr, branchId);
}

// R: r1, S (s1, T (t1)), U (empty); V (v1)
Nodes tree() {
    return {branch("R", {person("r1@x", "R"),
                         branch("S", {person("s1@x", "S"), branch("T", {person("t1@x", "T")})}),
                         branch("U", {})}),
            branch("V", {person("v1@x", "V")})};
}

// The rows as text: the label indented by one dot per level.
QStringList shown(const QBDirectoryOutline& outline) {
    QStringList out;
    for (const QBDirectoryOutline::Row& row : outline.rows()) {
        const QString label = row.node->isBranch() ? row.node->branchInfo()->branchId()
                                                   : row.node->emplyoeeInfo()->email();
        out.append(QString(row.level, QLatin1Char('.')) + label);
    }
    return out;
}

TEST(QBDirectoryOutlineTest, OpeningAndClosingSpliceOnlyTheBranchsRows) {
    QBDirectoryOutline outline;
    outline.setRoots(tree());
    EXPECT_EQ(shown(outline), (QStringList{"R", "V"}));

    EXPECT_EQ(outline.expand(0), 3);
    EXPECT_EQ(shown(outline), (QStringList{"R", ".r1@x", ".S", ".U", "V"}));
    EXPECT_EQ(outline.expand(0), 0);  // open already
    EXPECT_EQ(outline.expand(3), 0);  // an empty branch cannot open
    EXPECT_FALSE(QBDirectoryOutline::isExpandable(outline.rowAt(3).node));
    EXPECT_EQ(outline.expand(1), 0);  // a person has nothing to open

    EXPECT_EQ(outline.expand(2), 2);
    EXPECT_EQ(outline.expand(4), 1);
    EXPECT_EQ(shown(outline),
              (QStringList{"R", ".r1@x", ".S", "..s1@x", "..T", "...t1@x", ".U", "V"}));

    // Closing S takes its open sub-branch's rows too; opening it again brings T back open.
    EXPECT_EQ(outline.collapse(2), 3);
    EXPECT_EQ(shown(outline), (QStringList{"R", ".r1@x", ".S", ".U", "V"}));
    EXPECT_EQ(outline.expand(2), 3);
    EXPECT_EQ(shown(outline),
              (QStringList{"R", ".r1@x", ".S", "..s1@x", "..T", "...t1@x", ".U", "V"}));
    EXPECT_EQ(outline.collapse(0), 6);
    EXPECT_EQ(shown(outline), (QStringList{"R", "V"}));
    EXPECT_EQ(outline.collapse(0), 0);
}

TEST(QBDirectoryOutlineTest, ANewTreeKeepsTheBranchesThatWereOpen) {
    QBDirectoryOutline outline;
    outline.setRoots(tree());
    outline.expand(0);
    outline.expand(outline.rowOfBranch("S"));
    outline.expand(outline.rowOfBranch("V"));
    // A refresh builds new nodes; the branches are known again by id.
    outline.setRoots(tree());
    EXPECT_EQ(shown(outline),
              (QStringList{"R", ".r1@x", ".S", "..s1@x", "..T", ".U", "V", ".v1@x"}));
    EXPECT_EQ(outline.rowOfBranch("T"), 4);
    EXPECT_EQ(outline.rowOfBranch("missing"), -1);
}

TEST(QBDirectoryOutlineTest, PeopleUnderABranchCountEachPickablePersonOnce) {
    // "both" sits in A and in its sub-branch B; "nobody" has no contact and cannot be picked.
    Nodes roots{
        branch("A", {person("a@x", "A"), person("Both@x", "A"), person("nobody@x", "A", false),
                     branch("B", {person("both@x", "B"), person("b@x", "B")})})};
    QBDirectoryOutline outline;
    outline.setRoots(roots);
    EXPECT_EQ(outline.peopleUnder(roots.first()), 3);
    EXPECT_EQ(outline.peopleUnder(roots.first()->nodes()->last()), 2);
    EXPECT_EQ(outline.peopleUnder(roots.first()->nodes()->first()), 0);  // a person
}

}  // namespace
