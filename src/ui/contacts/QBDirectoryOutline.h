#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

#include "model/contacts/QBContatctEnterpriseAddressNodeModel.h"

class QBContactModel;

// The rows a directory tree shows, as one flat list: each visible node with its depth. Opening
// a branch splices its visible descendants in after it, closing splices them out; nothing else
// moves, so a table over this list inserts or removes just that run of rows. Which branches are
// open is kept by branch id, so a tree rebuilt by a refresh opens the same ones again.
class QBDirectoryOutline {
public:
    using Node = QBContatctEnterpriseAddressNodeModel::Node;
    using Nodes = QList<Node>;

    struct Row {
        Node node;
        int level = 0;
    };

    // Shows a new tree; branches open before stay open (those still in it).
    void setRoots(Nodes roots);
    const Nodes& roots() const { return m_roots; }

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const Row& rowAt(int row) const { return m_rows[static_cast<size_t>(row)]; }
    const std::vector<Row>& rows() const { return m_rows; }

    static bool isBranch(const Node& node) { return node && node->isBranch(); }
    // A branch with at least one child.
    static bool isExpandable(const Node& node);
    static QString branchId(const Node& node);
    bool isExpanded(const Node& node) const;

    // Opens the branch at the row: returns how many rows went in after it (0 when it was open
    // already or cannot open).
    int expand(int row);
    // Closes the branch at the row: returns how many rows went.
    int collapse(int row);
    // The row of a visible branch; -1 when it is not shown.
    int rowOfBranch(const QString& branchId) const;

    // Everybody a pick of the whole branch reaches: the people with a contact in the branch
    // (its own first) and in every branch below it (depth first), each once by address, any
    // case.
    static QList<std::shared_ptr<QBContactModel>> contactsUnder(const Node& branch);
    // How many contactsUnder gives, counted once per tree.
    int peopleUnder(const Node& branch) const;
    // Counts already known for this tree (branch id -> people), so peopleUnder answers them
    // without walking; set after setRoots.
    void setPeopleCounts(QHash<QString, int> counts) { m_peopleCount = std::move(counts); }

private:
    void appendVisible(const Node& node, int level, std::vector<Row>& out) const;

    Nodes m_roots;
    std::vector<Row> m_rows;
    QSet<QString> m_expanded;
    mutable QHash<QString, int> m_peopleCount;
};
