/*
 * Shows the company directory as a tree of branches and people in one table, for opening cards or,
 * in picker mode, for ticking people and whole branches. The shared directory manager builds the
 * nodes; showRoots gives them to the outline, which answers for the table's rows, and in picker
 * mode also indexes people by address. Each load raises m_generation, so a late answer carrying an
 * older number is dropped; m_shownGeneration does the same for clicks awaiting a person's details.
 * Choices leave through the blocks, and ticks change when the owner hands the picks back through
 * setSelectedAccountDict.
 */
#include "ui/contacts/QBContactListEnterpriseAddressViewController.h"

#include <QEvent>
#include <QTimer>

#include "contacts/QBContactManager.h"
#include "contacts/QBEnterpriseAddressManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "ui/contacts/QBContactListEnterpriseAddressCellView.h"
#include "ui/contacts/QBContactListExpandCellView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListPersonCellView.h"
#include "ui/kit/QBContactListRowView.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"

QBContactListEnterpriseAddressViewController::QBContactListEnterpriseAddressViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBContactBaseListViewController(std::move(environment), parent) {
    setListName(QBLocalized(kTitleKey));
}

QBContactListEnterpriseAddressViewController::~QBContactListEnterpriseAddressViewController() =
    default;

QWidget* QBContactListEnterpriseAddressViewController::loadView() {
    return loadTableView(this, this);
}

void QBContactListEnterpriseAddressViewController::viewDidLoad() {
    QBContactBaseListViewController::viewDidLoad();
    // The tree manager is shared by every directory page: pointing it at an account starts it
    // over, which would blank a page already showing that account's tree.
    QBEnterpriseAddressManager& directory = environment().directory();
    const std::shared_ptr<QBAccount>& account = environment().search.account;
    const std::shared_ptr<QBAccount> current = directory.account();
    // Compared by address, so another account object for the same address does not start the tree
    // over. If either side has no account, the manager is pointed anew, even at a null one.
    if (!current || !account || !QBString::qb_isSameAddress(current->email(), account->email())) {
        directory.setAccount(account);
    }
    // Has to come after setAccount: asyncFetchData takes no account, so the manager must already
    // hold the right one.
    fetchData();
}

// Loads the view first, because listTableView() can be null until then. Code that must not force a
// load, such as rebindVisibleRows, tests listTableView() directly instead.
QBBaseTableView* QBContactListEnterpriseAddressViewController::tableView() {
    view();
    return listTableView();
}

void QBContactListEnterpriseAddressViewController::fetchData() {
    // Another page built this account's tree already: show it now, no second build.
    const std::shared_ptr<QBAccount>& account = environment().search.account;
    if (account) {
        if (std::optional<Nodes> built =
                environment().directory().lastBuiltRoots(account->email())) {
            // Raised although nothing is awaited on this path: a build or sync still running would
            // otherwise replace this tree when it answers.
            ++m_generation;
            showRoots(std::move(*built));
            stopIndicatorAnimation(listTableView());
            return;
        }
    }
    startIndicatorAnimation(listTableView());
    const quint64 generation = ++m_generation;
    const QPointer<QBContactListEnterpriseAddressViewController> self(this);
    environment().directory().asyncFetchData([self, generation](Nodes roots) {
        // The pointer is null once the page is destroyed, and the numbers differ once a later load
        // has begun: an answer asked for as 3 is dropped after refresh() has made it 4. The later
        // callbacks repeat this test for the same reason.
        if (!self || generation != self->m_generation) {
            return;
        }
        if (roots.isEmpty()) {
            // Nothing stored yet: the first sync fills it; the spinner keeps turning.
            self->refresh();
            return;
        }
        self->showRoots(std::move(roots));
        self->stopIndicatorAnimation(self->listTableView());
    });
}

// Runs in three steps, each checked against the generation: sync the stored directory, build the
// tree from it, then show it after the settle delay. The old tree stays on screen until the last
// step.
void QBContactListEnterpriseAddressViewController::refresh() {
    startIndicatorAnimation(listTableView());
    const quint64 generation = ++m_generation;
    const QPointer<QBContactListEnterpriseAddressViewController> self(this);
    const auto failed = [self, generation](const QBError&) {
        if (!self || generation != self->m_generation) {
            return;
        }
        // The tree shown stays; the sync is tried again by the next refresh.
        self->stopIndicatorAnimation(self->listTableView());
        // An overtaken refresh returns above without this signal, and leaves the spinner to the
        // load that replaced it.
        Q_EMIT self->refreshDidEnd(false);
    };
    const auto synced = [self, generation] {
        if (!self || generation != self->m_generation) {
            return;
        }
        // The sync hands over no tree, so one is built afterwards. An empty result is shown as an
        // empty list here instead of starting another sync, so a directory with nobody in it
        // cannot loop.
        self->environment().directory().asyncFetchData([self, generation](Nodes roots) {
            if (!self || generation != self->m_generation) {
                return;
            }
            // With the page as context, Qt drops the timer if the page is destroyed. The
            // generation is tested again inside because another load may begin during the delay.
            QTimer::singleShot(self->environment().refreshSettleDelay, self,
                               [self, generation, roots = std::move(roots)]() mutable {
                                   if (!self || generation != self->m_generation) {
                                       return;
                                   }
                                   self->showRoots(std::move(roots));
                                   self->stopIndicatorAnimation(self->listTableView());
                                   Q_EMIT self->refreshDidEnd(true);
                               });
        });
    };
    // Without a sync function the refresh ends at once as a failure, so the spinner stops and
    // listeners still get refreshDidEnd(false).
    if (!environment().synchronizeDirectory) {
        failed(QBError());
        return;
    }
    environment().synchronizeDirectory(synced, failed);
}

// Shows a tree supplied by the caller. The view is loaded first because viewDidLoad starts a fetch
// of its own; raising the generation after that discards the fetch, so the supplied tree is the
// one that stays.
void QBContactListEnterpriseAddressViewController::setDatas(Nodes roots) {
    view();
    ++m_generation;
    showRoots(std::move(roots));
    stopIndicatorAnimation(listTableView());
}

// Replaces the outline and clears both indexes together, so no address leads to a node of the
// previous tree. Outside picker mode the indexes stay empty and nodesOfAddress finds nobody.
void QBContactListEnterpriseAddressViewController::showRoots(Nodes roots) {
    m_outline.setRoots(std::move(roots));
    m_nodesByAddress.clear();
    m_moreNodesByAddress.clear();
    // Every person's nodes by address, the branches above each node, and how many people
    // each branch holds: what the marks of picker mode count with, and what a tick of a big
    // branch is judged by. Walked once per tree.
    if (isEdit()) {
        struct Pending {
            Node node;
            QStringList parents;  // nearest first
            int branch = -1;      // the branch it sits in, in `branches`
        };
        struct Branch {
            QString id;
            int parent = -1;
            int people = 0;
        };
        // In the order walked: a branch always after the one above it.
        std::vector<Branch> branches;
        // An explicit stack instead of recursion, so a deep tree costs no call depth. The last
        // item is taken first, so siblings are visited in reverse; the counts do not depend on
        // that order.
        std::vector<Pending> pending;
        for (const Node& root : m_outline.roots()) {
            pending.push_back({root, {}, -1});
        }
        m_nodesByAddress.reserve(4096);
        while (!pending.empty()) {
            Pending next = std::move(pending.back());
            pending.pop_back();
            if (!next.node) {
                continue;
            }
            if (next.node->isBranch()) {
                // The size before the push is this branch's own slot. Children keep the index and
                // not a pointer, because the vector may move its items as it grows.
                const int index = static_cast<int>(branches.size());
                const QString id = QBDirectoryOutline::branchId(next.node);
                branches.push_back({id, next.branch, 0});
                QStringList parents = next.parents;
                parents.prepend(id);
                for (const Node& child : *next.node->nodes()) {
                    pending.push_back({child, parents, index});
                }
                continue;
            }
            // Ids already on a node are kept. Otherwise it gets the chain found on the way down,
            // such as Sub, Top for a person in Sub below Top.
            if (next.node->parentIds().isEmpty()) {
                next.node->setParentIds(next.parents);
            }
            // People without a contact are left out of the index and the counts, since they cannot
            // be picked: counting them would keep their branch from ever showing as fully picked.
            if (const Contact& contact = next.node->contactModel()) {
                const QString key = QBString::qb_lowercaseStringAndTrim(contact->account());
                // The lookup inserts a null node for a new address, which the test below fills.
                // Further nodes of the same person go to the second hash, so the usual single
                // entry needs no list.
                Node& first = m_nodesByAddress[key];
                if (!first) {
                    first = next.node;
                } else {
                    m_moreNodesByAddress[key].append(next.node);
                }
                // A person at the root of the tree has branch -1 and belongs to no branch's count.
                if (next.branch >= 0) {
                    ++branches[static_cast<size_t>(next.branch)].people;
                }
            }
        }
        // Each branch's people are its own and those below it ...
        for (auto it = branches.rbegin(); it != branches.rend(); ++it) {
            // Going backwards meets each sub-branch before its parent, so one pass is enough: if
            // Top holds 1 person directly and Sub below it holds 2, Sub passes up its 2 and Top
            // ends at 3.
            if (it->parent >= 0) {
                branches[static_cast<size_t>(it->parent)].people += it->people;
            }
        }
        QHash<QString, int> people;
        people.reserve(static_cast<qsizetype>(branches.size()));
        for (const Branch& branch : branches) {
            // Branches sharing an id are added together. One without an id gets no count, though
            // its people have already been passed to the branch above.
            if (!branch.id.isEmpty()) {
                people[branch.id] += branch.people;
            }
        }
        // ... counting once someone listed in several branches under the same one.
        for (auto it = m_moreNodesByAddress.cbegin(); it != m_moreNodesByAddress.cend(); ++it) {
            QHash<QString, int> seen;
            for (const Node& node : nodesOfAddress(it.key())) {
                for (const QString& branchId : node->parentIds()) {
                    // Someone in both Sub1 and Sub2 of Top was counted twice for Top. Top's id
                    // comes up a second time here and its count drops from 2 to 1, while Sub1 and
                    // Sub2, seen once each, keep theirs.
                    if (++seen[branchId] > 1 && people.contains(branchId)) {
                        --people[branchId];
                    }
                }
            }
        }
        m_outline.setPeopleCounts(std::move(people));
        // Picks may have been set before this tree arrived, or counted against the previous one,
        // so they are matched to the new nodes before any row is drawn.
        recountPicks();
    }
    tableView()->reloadData();
    Q_EMIT dataDidLoad();
}

// Expects the address already lower-cased and trimmed, as the index keys are. Returns every place
// the person sits in the tree, or an empty list for an unknown address.
QBContactListEnterpriseAddressViewController::Nodes
QBContactListEnterpriseAddressViewController::nodesOfAddress(const QString& address) const {
    const Node first = m_nodesByAddress.value(address);
    if (!first) {
        return {};
    }
    Nodes nodes{first};
    nodes.append(m_moreNodesByAddress.value(address));
    return nodes;
}

// Takes the owner's picks as the new truth and recounts them before redrawing, because the branch
// marks are read from those counts. Rows out of sight need no update: viewForRow reads the same
// data when they scroll in.
void QBContactListEnterpriseAddressViewController::setSelectedAccountDict(
    const SelectedContacts& selected) {
    m_selectedAccountDict = selected;
    recountPicks();
    rebindVisibleRows();
}

void QBContactListEnterpriseAddressViewController::recountPicks() {
    m_departmentSelectedDict.clear();
    for (auto it = m_selectedAccountDict.cbegin(); it != m_selectedAccountDict.cend(); ++it) {
        const QString address = QBString::qb_lowercaseStringAndTrim(it.key());
        // A picked person who is not in this directory has no nodes here and so adds to no branch.
        const Nodes nodes = nodesOfAddress(address);
        // A person counts once under a branch, however many of its sub-branches they sit in.
        QSet<QString> counted;
        for (const Node& node : nodes) {
            for (const QString& branchId : node->parentIds()) {
                if (branchId.isEmpty() || counted.contains(branchId)) {
                    continue;
                }
                counted.insert(branchId);
                m_departmentSelectedDict[branchId].append(node->contactModel());
            }
        }
    }
}

void QBContactListEnterpriseAddressViewController::rebindVisibleRows() {
    if (!listTableView()) {
        return;
    }
    const auto [first, last] = listTableView()->rowsInViewport();
    std::vector<int> rows;
    // A negative first row, meaning nothing is in view, ends the loop at once and no reload is
    // asked for.
    for (int row = first; row >= 0 && row <= last; ++row) {
        rows.push_back(row);
    }
    if (!rows.empty()) {
        listTableView()->reloadDataForRowIndexes(rows);
    }
}

qint32 QBContactListEnterpriseAddressViewController::selectedTypeOfBranch(
    const Node& branch) const {
    // Both sides count a person once per branch, so they can be compared: of 5 people, 0 picked
    // gives none, 3 gives some and 5 gives all. Testing for 0 first keeps a branch with nobody in
    // it from showing as fully picked.
    const qsizetype picked =
        m_departmentSelectedDict.value(QBDirectoryOutline::branchId(branch)).size();
    if (picked == 0) {
        return QBContactListExpandCellView::kNonePicked;
    }
    return picked >= m_outline.peopleUnder(branch) ? QBContactListExpandCellView::kAllPicked
                                                   : QBContactListExpandCellView::kSomePicked;
}

QBContactListEnterpriseAddressViewController::Contacts
QBContactListEnterpriseAddressViewController::contactsUnderBranch(const Node& branch) {
    // The tree holds every person's contact already: no database read for a big branch.
    return QBDirectoryOutline::contactsUnder(branch);
}

// Works from the counts alone, without gathering anyone: 10 people under the branch with 3 picked
// leaves 7, or 6 if the user is also there and not picked.
qsizetype QBContactListEnterpriseAddressViewController::newPeopleUnderBranch(
    const Node& branch) const {
    const QString branchId = QBDirectoryOutline::branchId(branch);
    qsizetype fresh =
        m_outline.peopleUnder(branch) - m_departmentSelectedDict.value(branchId).size();
    // The user is never picked by a branch tick.
    const std::shared_ptr<QBAccount>& account = environment().search.account;
    if (account && !isPicked(m_selectedAccountDict, account->email())) {
        const Nodes own = nodesOfAddress(QBString::qb_lowercaseStringAndTrim(account->email()));
        for (const Node& node : own) {
            if (node->parentIds().contains(branchId)) {
                --fresh;
                // The user is counted once per branch even when listed in several of its
                // sub-branches, so one subtraction is enough.
                break;
            }
        }
    }
    return qMax<qsizetype>(fresh, 0);
}

// A partly picked branch is cleared, not completed; only an unpicked one is filled. Nothing is
// changed here: the mark moves once the owner answers through setSelectedAccountDict.
void QBContactListEnterpriseAddressViewController::clickBranchMark(const Node& branch) {
    if (selectedTypeOfBranch(branch) != QBContactListExpandCellView::kNonePicked) {
        if (m_didUnselectedMultipleEmplyoeesBlock) {
            m_didUnselectedMultipleEmplyoeesBlock(contactsUnderBranch(branch));
        }
        return;
    }
    // The owner may refuse from the counts alone, before anybody under a big branch is
    // gathered.
    if (m_shouldSelectMultipleEmplyoeesBlock &&
        !m_shouldSelectMultipleEmplyoeesBlock(newPeopleUnderBranch(branch))) {
        return;
    }
    if (m_didSelectedMultipleEmplyoeesBlock) {
        m_didSelectedMultipleEmplyoeesBlock(contactsUnderBranch(branch));
    }
}

void QBContactListEnterpriseAddressViewController::toggleBranchAtRow(int row) {
    if (row < 0 || row >= m_outline.rowCount()) {
        return;
    }
    // Held by value, because expanding or collapsing changes the outline's rows while the node is
    // still needed below.
    const Node node = m_outline.rowAt(row).node;
    if (!QBDirectoryOutline::isExpandable(node)) {
        return;
    }
    QBBaseTableView* table = tableView();
    if (m_outline.isExpanded(node)) {
        // The outline changes before the table, which asks it for row counts and contents.
        // Collapsing row 4 with 6 rows showing beneath it removes 6 table rows starting at row 5.
        const int removed = m_outline.collapse(row);
        table->removeRows(row + 1, removed);
    } else {
        const int inserted = m_outline.expand(row);
        table->insertRows(row + 1, inserted);
    }
    // The arrow turns.
    table->reloadDataForRowIndexes({row});
    if (m_didSelectedBranchBlock && node->branchInfo()) {
        // Called before the report so that a person's details still being fetched cannot replace
        // this branch when they arrive. Closing a branch reports it just as opening does.
        shownDidChange();
        m_didSelectedBranchBlock(*node->branchInfo());
    }
}

// In picker mode the contact is handed over at once. Otherwise the person's details are fetched
// first, by the contact's address or, without a contact, by the one the directory lists; with no
// address or no fetch function, nothing happens.
void QBContactListEnterpriseAddressViewController::chooseEmployee(const Node& node) {
    const Contact& contact = node->contactModel();
    if (isEdit()) {
        // Picking is local: it needs no answer from the server. A person without a contact
        // cannot be picked.
        if (contact && m_didSelectedEmplyoeesBlock) {
            m_didSelectedEmplyoeesBlock(contact);
        }
        return;
    }
    const QString address =
        contact ? contact->account()
                : (node->emplyoeeInfo() ? node->emplyoeeInfo()->email() : QString());
    if (address.isEmpty() || !environment().fetchContactInfo) {
        return;
    }
    // Shown only if nothing else has been chosen meanwhile.
    shownDidChange();
    // Read after shownDidChange(), so it stands for this click and a later choice makes it stale.
    const quint64 click = m_shownGeneration;
    const QPointer<QBContactListEnterpriseAddressViewController> self(this);
    environment().fetchContactInfo(
        address,
        [self, click, node, address] {
            if (!self || click != self->m_shownGeneration || !self->m_didSelectedEmplyoeesBlock) {
                return;
            }
            // The contact is read again once the fetch is done, since the node may have gained one
            // meanwhile. If it still has none, the contact manager finds or creates one for the
            // address.
            Contact shown = node->contactModel();
            if (!shown && self->environment().search.contactManager) {
                shown = self->environment().search.contactManager().getOrCreateContactWithEmail(
                    address, QString());
            }
            if (shown) {
                self->m_didSelectedEmplyoeesBlock(shown);
            }
        },
        [self, click](const QBError&) {
            if (!self || click != self->m_shownGeneration) {
                return;
            }
            ZRHudAlert::alertWithWindow(self->windowForAlerts(), ZRHudAlert::kTypeError,
                                        QBLocalized(kFetchFailedKey));
        });
}

QWidget* QBContactListEnterpriseAddressViewController::windowForAlerts() const {
    return listTableView() ? listTableView()->window() : nullptr;
}

int QBContactListEnterpriseAddressViewController::numberOfRowsInTableView(
    QBBaseTableView* tableView) {
    (void)tableView;
    return m_outline.rowCount();
}

int QBContactListEnterpriseAddressViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    return QBDirectoryOutline::isBranch(m_outline.rowAt(row).node)
               ? kBranchRowHeight
               : QBContactListPersonCellView::rowHeight(kPersonRowHeight);
}

// Cells are reused, so whatever depends on the row is set on every call. Picker mode is set only
// when a cell is made, as it is fixed before the view loads.
QWidget* QBContactListEnterpriseAddressViewController::viewForRow(QBBaseTableView* tableView,
                                                                  int row) {
    const QBDirectoryOutline::Row& shown = m_outline.rowAt(row);
    const Node& node = shown.node;
    QWidget* view = nullptr;
    if (QBDirectoryOutline::isBranch(node)) {
        auto* cell = tableView->makeView<QBContactListExpandCellView>(
            QBContactListExpandCellView::identifier());
        if (cell == nullptr) {
            cell = new QBContactListExpandCellView();
            QBBaseTableView::setViewIdentifier(cell, QBContactListExpandCellView::identifier());
            cell->setIsEdit(isEdit());
        }
        cell->setLevel(shown.level);
        cell->setTitle(node->branchInfo() ? node->branchInfo()->name() : QString());
        // This figure comes from the branch's own record, whereas the marks use the people counted
        // in the tree, so the two can differ.
        cell->setCount(node->branchInfo() ? node->branchInfo()->emplyoeesCnt() : 0);
        cell->setExpandState(QBDirectoryOutline::isExpandable(node), m_outline.isExpanded(node));
        if (isEdit()) {
            cell->setSelectedType(selectedTypeOfBranch(node));
            const QPointer<QBContactListEnterpriseAddressViewController> self(this);
            // Held weakly so a reused cell does not keep an old tree alive. If the node is gone by
            // the time the mark is clicked, the click does nothing.
            const std::weak_ptr<QBContatctEnterpriseAddressNodeModel> weakNode(node);
            cell->setClickSelectedBlock([self, weakNode] {
                if (const Node branch = weakNode.lock(); self && branch) {
                    self->clickBranchMark(branch);
                }
            });
        }
        cell->setBackgroundStyle(QBContactListBaseCellView::BackgroundStyle::Normal);
        view = cell;
    } else {
        auto* cell = tableView->makeView<QBContactListEnterpriseAddressCellView>(
            QBContactListEnterpriseAddressCellView::identifier());
        if (cell == nullptr) {
            cell = new QBContactListEnterpriseAddressCellView();
            QBBaseTableView::setViewIdentifier(
                cell, QBContactListEnterpriseAddressCellView::identifier());
            cell->setIsEdit(isEdit());
        }
        cell->setLevel(shown.level);
        const Contact& contact = node->contactModel();
        const QString address = node->emplyoeeInfo() ? node->emplyoeeInfo()->email() : QString();
        QBContactListCellViewItem item;
        if (contact) {
            item = cellItemForContact(*contact);
        } else {
            // A person the directory lists without a contact still gets a row, from the address.
            item.title = address;
            if (const auto& provider = QBContactModel::avatarProvider(); provider.letterAvatar) {
                item.avatarPlaceHolder = provider.letterAvatar(address, kNoContactAvatarColor);
            }
        }
        // The address as the directory lists it.
        item.subTitle = address;
        cell->setIsLocked(contact && isPicked(lockedAccountDict(), contact->account()));
        // A person without a contact is never shown as ticked, in keeping with chooseEmployee,
        // which refuses to pick one.
        cell->setIsSelected(contact && isPicked(m_selectedAccountDict, contact->account()));
        cell->setupWithModel(item);
        view = cell;
    }
    QBViewExtension::setHasBottomLine(view, true);
    QBViewExtension::setBottomLineHeight(view, kBottomLineHeight);
    return view;
}

QBBaseTableRowView* QBContactListEnterpriseAddressViewController::rowViewForRow(
    QBBaseTableView* tableView, int row) {
    (void)row;
    return tableView->dequeueView<QBContactListRowView>();
}

// Keeps the selection off branch rows on a click; tableViewDidClickedRow opens or closes them
// instead.
bool QBContactListEnterpriseAddressViewController::shouldSelectRow(QBBaseTableView* tableView,
                                                                   int row) {
    (void)tableView;
    return row >= 0 && row < m_outline.rowCount() &&
           !QBDirectoryOutline::isBranch(m_outline.rowAt(row).node);
}

void QBContactListEnterpriseAddressViewController::tableViewDidClickedRow(
    QBBaseTableView* tableView, int row) {
    (void)tableView;
    if (row < 0 || row >= m_outline.rowCount()) {
        return;
    }
    const Node node = m_outline.rowAt(row).node;
    if (QBDirectoryOutline::isBranch(node)) {
        toggleBranchAtRow(row);
    } else if (node) {
        chooseEmployee(node);
    }
}

// Unlike a click, the keyboard may select branches too, otherwise the arrow keys could not reach
// one to open it.
bool QBContactListEnterpriseAddressViewController::shouldSelectRowByKey(QBBaseTableView* tableView,
                                                                        int row) {
    (void)tableView;
    return row >= 0 && row < m_outline.rowCount();
}

// In picker mode moving with the keys only moves the selection; passing it on as a click would
// pick every person on the way.
void QBContactListEnterpriseAddressViewController::tableViewDidSelectRowByKey(
    QBBaseTableView* tableView, int row) {
    // A person reached is shown beside; a department waits for Return or Right.
    if (!isEdit() && row >= 0 && row < m_outline.rowCount() &&
        !QBDirectoryOutline::isBranch(m_outline.rowAt(row).node)) {
        tableViewDidClickedRow(tableView, row);
    }
}

void QBContactListEnterpriseAddressViewController::tableViewDidExpandRow(QBBaseTableView* tableView,
                                                                         int row, bool expand) {
    (void)tableView;
    if (row < 0 || row >= m_outline.rowCount()) {
        return;
    }
    const Node node = m_outline.rowAt(row).node;
    // Acts only when the wanted state differs from the present one, because toggling a branch that
    // is already open would close it.
    if (QBDirectoryOutline::isExpandable(node) && m_outline.isExpanded(node) != expand) {
        toggleBranchAtRow(row);
    }
}

void QBContactListEnterpriseAddressViewController::tableViewDidRightClickedRow(
    QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
}
