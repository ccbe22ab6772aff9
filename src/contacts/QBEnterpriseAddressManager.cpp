/*
 * Builds an account's tree of branches and employees on a pool thread and answers questions about
 * who sits below or above whom. setAccount normally comes first, as it makes the enterprise and
 * contact managers that builds and table reads go through. startBuild notes the account generation
 * and a sequence number, buildTree makes the nodes and lookup maps, and the maps are published
 * under the state's mutex only if no account switch or newer build got in first. Readers take the
 * current maps as an immutable snapshot and walk it without a lock.
 */
#include "contacts/QBEnterpriseAddressManager.h"

#include <QSet>

#include <algorithm>
#include <mutex>

#include "model/accounts/QBAccount.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBEnterpriseManager.h"
#include "model/contacts/QBContactModel.h"
#include "foundation/QBBackground.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBString.h"

namespace {

using Node = QBEnterpriseAddressManager::Node;
using Nodes = QBEnterpriseAddressManager::Nodes;

// parents and children map a branch id to the ids directly above and below it; nodes maps an
// address to one employee node per link, so a person in two branches has two. Once published, an
// instance is replaced, not edited.
struct Maps {
    QHash<QString, QStringList> parents;
    QHash<QString, QStringList> children;
    QHash<QString, Nodes> nodes;
};

struct Build {
    Nodes roots;
    std::shared_ptr<const Maps> maps;
};

// Keeps the order of arrival, which counts: fetchParentsWithChildId decides by the first parent in
// a list whether a branch is at the top.
void appendOnce(QStringList& list, const QString& value) {
    if (!list.contains(value)) {
        list.append(value);
    }
}

// Nodes without a branch (employees, placeholders) first, then branches by sort value; stable,
// so equal values keep their order of arrival.
void sortBySortId(Nodes& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
        const auto& left = a->branchInfo();
        const auto& right = b->branchInfo();
        if (!left || !right) {
            // Two nodes without a branch must compare equal, or this would not be the strict weak
            // ordering std::stable_sort requires.
            return !left && right;
        }
        return left->sortId() < right->sortId();
    });
}

// Collects the links of the branches, looks up all their people in one call, then connects the
// nodes. A branch with an employee count of 0 is skipped: it gets no node from its own row and
// adds nothing to the maps.
Build buildTree(const QList<QBBranchInfo>& branches, QBEnterpriseManager& enterprise,
                const QBContactManager& contacts) {
    // Every link in table order, grouped by branch: the order of one branch's own read.
    QHash<QString, QList<QBBranchEmplyoeeInfo>> linksByBranch;
    QStringList emails;
    // Ids of the branches that will get a node. The test matches the one in the building loop, so
    // no contact is looked up for a link that loop would drop.
    QSet<QString> listed;
    for (const QBBranchInfo& branch : branches) {
        if (branch.emplyoeesCnt() != 0) {
            listed.insert(branch.branchId());
        }
    }
    for (QBBranchEmplyoeeInfo& link : enterprise.getAllEnterpriseBranchEmplyoees()) {
        if (listed.contains(link.branch_id())) {
            // The address is copied out before the link is moved away.
            emails.append(link.email());
            linksByBranch[link.branch_id()].append(std::move(link));
        }
    }
    listed.clear();
    const QHash<QString, QBContactManager::Contact> people =
        contacts.lookupContactsWithEmails(emails);
    emails.clear();

    auto maps = std::make_shared<Maps>();
    maps->nodes.reserve(people.size());
    QHash<QString, Node> byId;
    Nodes roots;
    for (const QBBranchInfo& branch : branches) {
        if (branch.emplyoeesCnt() == 0) {
            continue;
        }
        const QString& id = branch.branchId();
        const QString& parentId = branch.parentId();
        appendOnce(maps->parents[id], parentId);
        appendOnce(maps->children[parentId], id);

        // A child listed before its parent has already left a placeholder here. With B (parent A)
        // ahead of A, B's turn stores an empty node for A holding B; A's turn finds that node and
        // gives it its branch info, so B stays attached.
        Node node = byId.value(id);
        if (!node) {
            node = QBContatctEnterpriseAddressNodeModel::branchNode(branch);
        }
        node->setBranchInfo(branch);
        for (const QBBranchEmplyoeeInfo& link : linksByBranch.value(id)) {
            // An address without a known contact yields a null contact, but the employee still
            // gets a node.
            Node employee = QBContatctEnterpriseAddressNodeModel::employeeNode(
                link, people.value(link.email()), id);
            maps->nodes[link.email()].append(employee);
            node->nodes()->append(std::move(employee));
        }
        byId.insert(id, node);

        if (parentId == QBBranchInfo::kTopLevelParentId) {
            roots.append(node);
        } else {
            // The reference points into the hash and holds only until the next insertion, so it is
            // finished with before the loop goes on.
            Node& parent = byId[parentId];
            if (!parent) {
                parent = QBContatctEnterpriseAddressNodeModel::branchNode(std::nullopt);
            }
            parent->nodes()->append(node);
            sortBySortId(*parent->nodes());
        }
    }
    // Sorted once: a stable sort of the whole list orders it as sorting after every append.
    sortBySortId(roots);
    return {std::move(roots), std::move(maps)};
}

}  // namespace

// Shared with the closures on the pool, so a build that outlasts the manager still has somewhere
// to publish. The mutex guards every member and is not held during table reads.
struct QBEnterpriseAddressManager::State {
    mutable std::mutex mutex;
    std::shared_ptr<QBAccount> account;
    std::shared_ptr<QBEnterpriseManager> enterpriseManager;
    std::shared_ptr<QBContactManager> contactManager;
    // The top-level nodes of the last whole-directory build (or as set), and its build.
    Nodes datas;
    quint64 datasSequence = 0;
    std::shared_ptr<const Maps> maps = std::make_shared<const Maps>();
    // Bumped by every account switch; a build of an older account publishes nothing.
    quint64 accountGeneration = 0;
    // Builds in start order; maps of an older build never replace a newer build's.
    quint64 lastStarted = 0;
    // Not reset by an account switch; lastStarted is not either, so the next build's number is
    // still the larger one.
    quint64 lastPublished = 0;

    std::shared_ptr<const Maps> snapshot() const {
        std::lock_guard lock(mutex);
        return maps;
    }

    // Copies, edits and swaps, so snapshots already handed out stay as they were. The lock spans
    // all three steps, or two concurrent changes could lose one; change must therefore not call
    // back into the manager, as the mutex is not recursive.
    template <typename Change>
    void changeMaps(Change change) {
        std::lock_guard lock(mutex);
        auto copy = std::make_shared<Maps>(*maps);
        change(*copy);
        maps = std::move(copy);
    }
};

QBEnterpriseAddressManager& QBEnterpriseAddressManager::sharedManager() {
    static QBEnterpriseAddressManager instance;
    return instance;
}

QBEnterpriseAddressManager::QBEnterpriseAddressManager(ContextFactory contexts)
    : m_contexts(std::move(contexts)), m_state(std::make_shared<State>()) {}

QBEnterpriseAddressManager::~QBEnterpriseAddressManager() = default;

// A null account leaves the manager empty. The new managers are made before the lock is taken, so
// readers don't wait for their construction.
void QBEnterpriseAddressManager::setAccount(std::shared_ptr<QBAccount> account) {
    std::shared_ptr<QBEnterpriseManager> enterprise;
    std::shared_ptr<QBContactManager> contacts;
    if (account) {
        QBContactContext context =
            m_contexts ? m_contexts(*account) : QBContactContext::forAccount(*account);
        enterprise = QBEnterpriseManager::create(account, std::move(context));
        contacts = std::make_shared<QBContactManager>(enterprise->contactMgr());
    }
    // Managers and generation change under one lock: a build starting meanwhile picks up either
    // the old set or the new one, not old managers with the new generation.
    std::lock_guard lock(m_state->mutex);
    m_state->account = std::move(account);
    m_state->enterpriseManager = std::move(enterprise);
    m_state->contactManager = std::move(contacts);
    m_state->datas.clear();
    m_state->datasSequence = 0;
    m_state->maps = std::make_shared<const Maps>();
    ++m_state->accountGeneration;
}

std::shared_ptr<QBAccount> QBEnterpriseAddressManager::account() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->account;
}

void QBEnterpriseAddressManager::asyncFetchData(Completion complete) {
    startBuild(std::nullopt, std::move(complete));
}

// The maps published by such a build cover only the given branches, while datas keeps the last
// whole directory.
void QBEnterpriseAddressManager::asyncTrimEnterpriseBranchs(QList<QBBranchInfo> branches,
                                                            Completion complete) {
    startBuild(std::move(branches), std::move(complete));
}

void QBEnterpriseAddressManager::startBuild(std::optional<QList<QBBranchInfo>> branches,
                                            Completion complete) {
    std::shared_ptr<QBEnterpriseManager> enterprise;
    std::shared_ptr<QBContactManager> contacts;
    quint64 generation = 0;
    quint64 sequence = 0;
    {
        std::lock_guard lock(m_state->mutex);
        enterprise = m_state->enterpriseManager;
        contacts = m_state->contactManager;
        generation = m_state->accountGeneration;
        sequence = ++m_state->lastStarted;
    }
    // Without managers the completion still gets an answer, an empty list.
    if (!enterprise || !contacts) {
        QBCallbackUtils::reportSuccessOnMainThread(std::move(complete), Nodes());
        return;
    }
    // Noted now because the closure fills branches itself, after which has_value() would be true
    // for both kinds of build.
    const bool wholeDirectory = !branches.has_value();
    QBBackground::startOnPool([state = m_state, wholeDirectory, enterprise = std::move(enterprise),
                               contacts = std::move(contacts), branches = std::move(branches),
                               generation, sequence, complete = std::move(complete)]() mutable {
        Build build;
        {
            // A directory being stored is read only once it is whole.
            std::lock_guard directory(*enterprise->directoryMutex());
            if (!branches) {
                branches = enterprise->getAllEnterpriseBranchs();
            }
            build = buildTree(*branches, *enterprise, *contacts);
        }
        bool current = false;
        {
            std::lock_guard lock(state->mutex);
            // Checked under the lock that also covers publishing, so no account switch can slip in
            // between.
            current = state->accountGeneration == generation;
            // If builds 3 and 4 overlap and 4 ends first, lastPublished is 4 and build 3 leaves
            // the maps alone; its own completion still receives its tree.
            if (current && sequence > state->lastPublished) {
                state->maps = std::move(build.maps);
                state->lastPublished = sequence;
            }
            // Only a tree of the whole directory stands for it; a trimmed one does not.
            if (current && wholeDirectory && sequence > state->datasSequence) {
                // Copied rather than moved, since the completion below is given the same roots.
                state->datas = build.roots;
                state->datasSequence = sequence;
            }
        }
        // The tree of an account that was switched away is of no use to the pages.
        QBCallbackUtils::reportSuccessOnMainThread(std::move(complete),
                                                   current ? std::move(build.roots) : Nodes());
    });
}

// Goes depth first and adds a branch's people after those of the branches below it. For A over B
// over C, asking for A gives C's contacts, then B's; A's own are not included. The visited set
// ends cycles and reads each branch once, but a person linked to two branches appears twice.
QBEnterpriseAddressManager::Contacts QBEnterpriseAddressManager::fetchAllChildrenContact(
    const QString& branchId) const {
    const std::shared_ptr<const Maps> maps = m_state->snapshot();
    const std::shared_ptr<QBEnterpriseManager> enterprise = enterpriseManager();
    const std::shared_ptr<QBContactManager> contacts = contactManager();
    Contacts found;
    if (!enterprise || !contacts) {
        return found;
    }
    QSet<QString> visited{branchId};
    std::function<void(const QString&)> walk = [&](const QString& parent) {
        for (const QString& child : maps->children.value(parent)) {
            if (visited.contains(child)) {
                continue;
            }
            visited.insert(child);
            walk(child);
            QStringList emails;
            for (const QBBranchEmplyoeeInfo& link :
                 enterprise->getEnterpriseBranchEmployeeInfosByBranchId(child)) {
                emails.append(link.email());
            }
            const auto people = contacts->lookupContactsWithEmails(emails);
            // Iterates the addresses, not the hash, to keep the order of the links; addresses
            // without a contact drop out.
            for (const QString& email : std::as_const(emails)) {
                if (const Contact contact = people.value(email)) {
                    found.append(contact);
                }
            }
        }
    };
    walk(branchId);
    return found;
}

// Lists the nearest first. With D3 under D2 under the top-level D1, the branch node D3 gives D2,
// D1, while an employee in D3 gives D3, D2, D1, as the employee's own branch counts as a parent.
QStringList QBEnterpriseAddressManager::fetchNodeAllParents(const Node& node) const {
    QStringList parents;
    if (!node) {
        return parents;
    }
    QString start;
    if (node->isBranch()) {
        if (node->branchInfo()) {
            start = node->branchInfo()->branchId();
        }
    } else if (!QBString::isBlank(node->parentId())) {
        start = node->parentId();
        parents.append(start);
    }
    if (!start.isEmpty()) {
        if (const auto above = fetchParentsWithChildId(start)) {
            parents.append(*above);
        }
    }
    return parents;
}

// Gives nullopt for a top-level branch and for an id the maps don't know. Otherwise the result
// holds each ancestor once, without the top-level marker when every branch has a single parent.
std::optional<QStringList> QBEnterpriseAddressManager::fetchParentsWithChildId(
    const QString& branchId) const {
    const std::shared_ptr<const Maps> maps = m_state->snapshot();
    // Only the first parent is examined, and an id without parents counts as top, which also ends
    // the climb at a branch absent from the maps.
    const auto isTop = [&](const QString& id) {
        const QStringList& list = maps->parents.value(id);
        return list.isEmpty() || list.first() == QBBranchInfo::kTopLevelParentId;
    };
    if (isTop(branchId)) {
        return std::nullopt;
    }
    QStringList collected;
    QSet<QString> seen{branchId};
    std::function<void(const QString&)> climb = [&](const QString& id) {
        if (isTop(id)) {
            return;
        }
        QStringList fresh;
        for (const QString& parent : maps->parents.value(id)) {
            if (!seen.contains(parent)) {
                seen.insert(parent);
                collected.append(parent);
                fresh.append(parent);
            }
        }
        // Climbing starts after all direct parents are listed: for parents P and Q, with P under
        // the top-level R, the order is P, Q, R. Only newly seen parents are followed, so a cycle
        // ends.
        for (const QString& parent : std::as_const(fresh)) {
            climb(parent);
        }
    };
    climb(branchId);
    return collected;
}

QList<QBBranchEmplyoeeInfo>
QBEnterpriseAddressManager::fetchEnterpriseBranchEmployeeInfosByBranchId(
    const QString& branchId) const {
    // Asks the manager, not the published maps, so it can answer before the first build.
    const std::shared_ptr<QBEnterpriseManager> enterprise = enterpriseManager();
    return enterprise ? enterprise->getEnterpriseBranchEmployeeInfosByBranchId(branchId)
                      : QList<QBBranchEmplyoeeInfo>();
}

QBEnterpriseAddressManager::Contact QBEnterpriseAddressManager::fetchContactWithEmail(
    const QString& email) const {
    const std::shared_ptr<QBContactManager> contacts = contactManager();
    return contacts ? contacts->getContactWithEmail(email) : nullptr;
}

QHash<QString, QStringList> QBEnterpriseAddressManager::parentDict() const {
    return m_state->snapshot()->parents;
}

QHash<QString, QStringList> QBEnterpriseAddressManager::childDict() const {
    return m_state->snapshot()->children;
}

// The returned hash is unaffected by later builds, but after a build its nodes are the very
// objects in the tree, so changing one shows in both.
QHash<QString, QBEnterpriseAddressManager::Nodes> QBEnterpriseAddressManager::nodeDict() const {
    return m_state->snapshot()->nodes;
}

// Lasts until the next build publishes, which replaces all three maps together.
void QBEnterpriseAddressManager::setParentDict(const QHash<QString, QStringList>& parents) {
    m_state->changeMaps([&](Maps& maps) { maps.parents = parents; });
}

void QBEnterpriseAddressManager::setChildDict(const QHash<QString, QStringList>& children) {
    m_state->changeMaps([&](Maps& maps) { maps.children = children; });
}

void QBEnterpriseAddressManager::setNodeDict(const QHash<QString, Nodes>& nodes) {
    m_state->changeMaps([&](Maps& maps) { maps.nodes = nodes; });
}

// Account and roots are read under one lock, so they belong together. An empty tree also gives
// nullopt, the same as when nothing was built.
std::optional<QBEnterpriseAddressManager::Nodes> QBEnterpriseAddressManager::lastBuiltRoots(
    const QString& email) const {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->account || m_state->datas.isEmpty() ||
        !QBString::qb_isSameAddress(m_state->account->email(), email)) {
        return std::nullopt;
    }
    return m_state->datas;
}

QBEnterpriseAddressManager::Nodes QBEnterpriseAddressManager::datas() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->datas;
}

// Leaves datasSequence as it is, so a whole-directory build with a higher number still replaces
// this list when it finishes.
void QBEnterpriseAddressManager::setDatas(const Nodes& datas) {
    std::lock_guard lock(m_state->mutex);
    m_state->datas = datas;
}

std::shared_ptr<QBEnterpriseManager> QBEnterpriseAddressManager::enterpriseManager() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->enterpriseManager;
}

// Does not bump the account generation: a build already running keeps the manager it captured and
// may still publish. The contact manager stays as it was and has to be set separately.
void QBEnterpriseAddressManager::setEnterpriseManager(
    std::shared_ptr<QBEnterpriseManager> manager) {
    std::lock_guard lock(m_state->mutex);
    m_state->enterpriseManager = std::move(manager);
}

std::shared_ptr<QBContactManager> QBEnterpriseAddressManager::contactManager() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->contactManager;
}

void QBEnterpriseAddressManager::setContactManager(std::shared_ptr<QBContactManager> manager) {
    std::lock_guard lock(m_state->mutex);
    m_state->contactManager = std::move(manager);
}
