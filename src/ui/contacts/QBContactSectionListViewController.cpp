/*
 * Runs a table whose rows come from one sectioned model, flattened so that headers, people and
 * entries share a single row numbering. The table calls back for counts, heights and cells, which
 * are looked up in the model, so the model must be in place before a reload. Clicks and arrow keys
 * that reach a person end in one handler, which passes people to the contact block and entries to
 * the subclass. Ticks come from account dictionaries kept apart from the model.
 */
#include "ui/contacts/QBContactSectionListViewController.h"

#include "model/contacts/QBContactModel.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListCategoryCellView.h"
#include "ui/kit/QBContactListPersonCellView.h"
#include "ui/kit/QBContactListRowView.h"
#include "ui/kit/QBContactListSectionCellView.h"

QBContactSectionListViewController::QBContactSectionListViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBContactBaseListViewController(std::move(environment), parent) {}

QWidget* QBContactSectionListViewController::loadView() {
    return loadTableView(this, this);
}

QBBaseTableView* QBContactSectionListViewController::tableView() {
    view();
    return listTableView();
}

void QBContactSectionListViewController::setSectionTableViewModel(SectionModel model) {
    // Replaced before the reload, which asks for rows from the new model. Old row numbers mean
    // other rows now, so the selection is cleared.
    m_sectionTableViewModel = std::move(model);
    tableView()->reloadData();
    listTableView()->deselectAll();
}

void QBContactSectionListViewController::setSelectedAccountDict(const SelectedContacts& selected) {
    m_selectedAccountDict = selected;
    QBBaseTableView* table = listTableView();
    // Before the page is built there is nothing to repaint; the stored accounts are read when
    // viewForRow fills the cells.
    if (table == nullptr) {
        return;
    }
    const auto [first, last] = table->rowsInViewport();
    // A negative first row, or a last one below it, ends the loop at once.
    for (int row = first; row >= 0 && row <= last; ++row) {
        // Null for header and entry cells, which carry no tick.
        auto* cell = qobject_cast<QBContactListPersonCellView*>(table->viewAtRow(row));
        const SectionModel::Item item = m_sectionTableViewModel.objectInItemsAtIndex(row);
        if (cell == nullptr || item.row == nullptr) {
            continue;
        }
        if (const Contact* contact = std::get_if<Contact>(item.row); contact && *contact) {
            cell->setIsLocked(isPicked(lockedAccountDict(), (*contact)->account()));
            cell->setIsSelected(isPicked(m_selectedAccountDict, (*contact)->account()));
        }
    }
}

int QBContactSectionListViewController::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    // Headers count too: two sections with one and two people make five rows.
    return m_sectionTableViewModel.countOfItems();
}

int QBContactSectionListViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    const SectionModel::Item item = m_sectionTableViewModel.objectInItemsAtIndex(row);
    if (item.isHeader()) {
        return item.header->hidden() ? kHiddenHeaderHeight : kHeaderHeight;
    }
    return QBContactListPersonCellView::rowHeight(kRowHeight);
}

QWidget* QBContactSectionListViewController::viewForRow(QBBaseTableView* tableView, int row) {
    const SectionModel::Item item = m_sectionTableViewModel.objectInItemsAtIndex(row);
    if (item.isHeader()) {
        auto* cell = tableView->dequeueView<QBContactListSectionCellView>();
        cell->setTitle(item.header->title());
        return cell;
    }
    if (item.row == nullptr) {
        return nullptr;
    }
    if (const auto* department = std::get_if<QBContatctListCellViewDepartmentItem>(item.row)) {
        auto* cell = tableView->dequeueView<QBContactListCategoryCellView>();
        cell->setupWithModel(*department);
        cell->setBackgroundStyle(QBContactListBaseCellView::BackgroundStyle::Normal);
        return cell;
    }
    // The variant has two alternatives and the entry was handled above, so only a contact can be
    // left.
    const Contact& contact = std::get<Contact>(*item.row);
    auto* cell =
        tableView->makeView<QBContactListPersonCellView>(QBContactListPersonCellView::identifier());
    if (cell == nullptr) {
        cell = new QBContactListPersonCellView();
        QBBaseTableView::setViewIdentifier(cell, QBContactListPersonCellView::identifier());
        // Set only on a new cell; a reused one keeps the mode it was made with.
        cell->setIsEdit(isEdit());
    }
    QBContactListCellViewItem cellItem;
    if (contact) {
        cellItem = cellItemForContact(*contact);
        // Locks and ticks are looked up by account, so another model object with the same account
        // gets them as well.
        cell->setIsLocked(isPicked(lockedAccountDict(), contact->account()));
        cell->setIsSelected(isPicked(m_selectedAccountDict, contact->account()));
    }
    cell->setupWithModel(cellItem);
    return cell;
}

QBBaseTableRowView* QBContactSectionListViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                      int row) {
    (void)row;
    return tableView->dequeueView<QBContactListRowView>();
}

bool QBContactSectionListViewController::shouldSelectRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    const SectionModel::Item item = m_sectionTableViewModel.objectInItemsAtIndex(row);
    // Headers have no row, so the null test must come before the variant is read.
    return item.row != nullptr && std::holds_alternative<Contact>(*item.row);
}

bool QBContactSectionListViewController::shouldSelectRowByKey(QBBaseTableView* tableView, int row) {
    (void)tableView;
    // People, and the entries a click opens (the address book), which Return opens.
    const SectionModel::Item item = m_sectionTableViewModel.objectInItemsAtIndex(row);
    return item.row != nullptr;
}

void QBContactSectionListViewController::tableViewDidSelectRowByKey(QBBaseTableView* tableView,
                                                                    int row) {
    // A person reached is shown beside; an entry waits for Return.
    const SectionModel::Item item = m_sectionTableViewModel.objectInItemsAtIndex(row);
    // In picker mode moving with the arrows reports nobody; otherwise the person goes through the
    // click handler, as with the mouse.
    if (!isEdit() && item.row != nullptr && std::holds_alternative<Contact>(*item.row)) {
        tableViewDidClickedRow(tableView, row);
    }
}

void QBContactSectionListViewController::tableViewDidClickedRow(QBBaseTableView* tableView,
                                                                int row) {
    (void)tableView;
    const SectionModel::Item item = m_sectionTableViewModel.objectInItemsAtIndex(row);
    // A click on a header ends here.
    if (item.row == nullptr) {
        return;
    }
    if (const auto* department = std::get_if<QBContatctListCellViewDepartmentItem>(item.row)) {
        didClickDepartmentItem(*department);
        return;
    }
    const Contact& contact = std::get<Contact>(*item.row);
    // A null contact or an unset block makes the click a no-op.
    if (contact && m_didSelectedContactBlock) {
        m_didSelectedContactBlock(contact);
    }
}

void QBContactSectionListViewController::tableViewDidRightClickedRow(QBBaseTableView* tableView,
                                                                     int row) {
    (void)tableView;
    (void)row;
}
