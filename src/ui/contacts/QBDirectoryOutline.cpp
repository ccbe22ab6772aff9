/*
 * Flattens a directory tree into the visible rows, in depth-first order with a level on each.
 * Expanding and collapsing edit one run of that list and return its length, which a table needs to
 * insert or remove the same rows. Open branches are remembered by id apart from the rows, so
 * replacing the roots rebuilds the same view. Counts of people are cached by branch id and dropped
 * with the old tree.
 */
#include "ui/contacts/QBDirectoryOutline.h"

#include "foundation/QBString.h"
#include "model/contacts/QBContactModel.h"

void QBDirectoryOutline::setRoots(Nodes roots) {
    m_roots = std::move(roots);
    // The same branch id may hold other people in the new tree, so old counts cannot be kept. The
    // set of open ids is left alone on purpose of reopening those branches.
    m_peopleCount.clear();
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(m_roots.size()));
    for (const Node& root : m_roots) {
        appendVisible(root, 0, rows);
    }
    m_rows = std::move(rows);
}

void QBDirectoryOutline::appendVisible(const Node& node, int level, std::vector<Row>& out) const {
    if (!node) {
        return;
    }
    out.push_back({node, level});
    // An expanded node is also a branch with children, so the child list can be read below without
    // another check.
    if (!isExpanded(node)) {
        return;
    }
    for (const Node& child : *node->nodes()) {
        appendVisible(child, level + 1, out);
    }
}

bool QBDirectoryOutline::isExpandable(const Node& node) {
    return isBranch(node) && !node->nodes()->isEmpty();
}

QString QBDirectoryOutline::branchId(const Node& node) {
    if (!isBranch(node) || !node->branchInfo()) {
        return QString();
    }
    return node->branchInfo()->branchId();
}

bool QBDirectoryOutline::isExpanded(const Node& node) const {
    return isExpandable(node) && m_expanded.contains(branchId(node));
}

int QBDirectoryOutline::expand(int row) {
    if (row < 0 || row >= rowCount()) {
        return 0;
    }
    // Copied, not referenced, because the insert below may move the rows to new storage.
    const Row opened = m_rows[static_cast<size_t>(row)];
    if (!isExpandable(opened.node) || isExpanded(opened.node)) {
        return 0;
    }
    m_expanded.insert(branchId(opened.node));
    std::vector<Row> children;
    for (const Node& child : *opened.node->nodes()) {
        // Also brings back the rows of inner branches that were left open, so the returned number
        // can exceed the count of direct children.
        appendVisible(child, opened.level + 1, children);
    }
    m_rows.insert(m_rows.begin() + row + 1, std::make_move_iterator(children.begin()),
                  std::make_move_iterator(children.end()));
    return static_cast<int>(children.size());
}

int QBDirectoryOutline::collapse(int row) {
    if (row < 0 || row >= rowCount()) {
        return 0;
    }
    const Row& closed = m_rows[static_cast<size_t>(row)];
    if (!isExpanded(closed.node)) {
        return 0;
    }
    // Only this branch's id is forgotten; open branches inside it keep theirs and show open again
    // when it is reopened.
    m_expanded.remove(branchId(closed.node));
    const int level = closed.level;
    size_t end = static_cast<size_t>(row) + 1;
    // Descendants are the unbroken run of deeper rows. With levels 0, 1, 2, 1, 0, closing row 0
    // stops at row 4 and removes three rows.
    while (end < m_rows.size() && m_rows[end].level > level) {
        ++end;
    }
    const int removed = static_cast<int>(end - static_cast<size_t>(row) - 1);
    m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + static_cast<std::ptrdiff_t>(end));
    return removed;
}

int QBDirectoryOutline::rowOfBranch(const QString& id) const {
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (branchId(m_rows[row].node) == id && !id.isEmpty()) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

QList<std::shared_ptr<QBContactModel>> QBDirectoryOutline::contactsUnder(const Node& branch) {
    QList<std::shared_ptr<QBContactModel>> contacts;
    if (!isBranch(branch)) {
        return contacts;
    }
    QSet<QString> seen;
    // An explicit stack replaces recursion, so a deep tree does not use up the call stack.
    std::vector<Node> pending{branch};
    while (!pending.empty()) {
        const Node node = std::move(pending.back());
        pending.pop_back();
        const Nodes& children = *node->nodes();
        for (const Node& child : children) {
            // Only people with a contact can be picked.
            if (!child || child->isBranch() || !child->contactModel()) {
                continue;
            }
            const QString address =
                QBString::qb_lowercaseStringAndTrim(child->contactModel()->account());
            if (!seen.contains(address)) {
                seen.insert(address);
                contacts.append(child->contactModel());
            }
        }
        // Pushed in reverse because the stack gives back the last one first: for branches A and B,
        // A and everything below it are done before B.
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            if (*it && (*it)->isBranch()) {
                pending.push_back(*it);
            }
        }
    }
    return contacts;
}

int QBDirectoryOutline::peopleUnder(const Node& branch) const {
    if (!isBranch(branch)) {
        return 0;
    }
    const QString id = branchId(branch);
    // A branch without an id is counted anew on each call, since such branches would all share one
    // cache entry.
    if (auto found = m_peopleCount.constFind(id);
        found != m_peopleCount.constEnd() && !id.isEmpty()) {
        return found.value();
    }
    const int count = static_cast<int>(contactsUnder(branch).size());
    if (!id.isEmpty()) {
        m_peopleCount.insert(id, count);
    }
    return count;
}
