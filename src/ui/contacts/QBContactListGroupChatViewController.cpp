/*
 * Lists the account's saved groups and opens a conversation when one is clicked. reloadGroups()
 * fills m_groups from the group manager and then reloads the table, whose row callbacks all index
 * that same list, so a change to the list has to be followed by a reload. refresh() has the
 * manager update the groups first and rereads them only on success; each outcome handled while the
 * page exists stops the indicator and emits refreshDidEnd.
 */
#include "ui/contacts/QBContactListGroupChatViewController.h"

#include <QEvent>

#include <algorithm>

#include "foundation/QBLocalization.h"
#include "foundation/QBMainThread.h"
#include "im/QBIMGroupManager.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListOrganizationCellView.h"
#include "ui/kit/QBContactListRowView.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBConversationOpener.h"

QBContactListGroupChatViewController::QBContactListGroupChatViewController(
    QBContactListEnvironment environment, QObject* parent)
    : QBContactBaseListViewController(std::move(environment), parent) {
    setListName(QBLocalized(kTitleKey));
}

QBContactListGroupChatViewController::~QBContactListGroupChatViewController() = default;

QWidget* QBContactListGroupChatViewController::loadView() {
    return loadTableView(this, this);
}

void QBContactListGroupChatViewController::viewDidLoad() {
    QBContactBaseListViewController::viewDidLoad();
    reloadGroups();
}

QBBaseTableView* QBContactListGroupChatViewController::tableView() {
    // Called for its effect, not its result: the view is asked for before the table that belongs
    // to it is read.
    view();
    return listTableView();
}

void QBContactListGroupChatViewController::reloadGroups() {
    const auto manager =
        environment().search.groupManager ? environment().search.groupManager() : nullptr;
    // Groups the user left or that were dismissed are kept too, but are no longer theirs; the
    // manager keeps them in no order, so they are listed by name to stay put between reads.
    m_groups = manager ? manager->getSavedGroupModels() : QList<Group>();
    // Null entries have to go before the sort, because the comparison dereferences both groups.
    m_groups.removeIf([](const Group& group) { return !group; });
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const Group& a, const Group& b) {
        const int byName = QString::localeAwareCompare(a->groupName(), b->groupName());
        // Groups with equal names are ordered by id; without this their order would depend on how
        // the manager happened to return them.
        return byName != 0 ? byName < 0 : a->groupId() < b->groupId();
    });
    tableView()->reloadData();
}

void QBContactListGroupChatViewController::refresh() {
    startIndicatorAnimation(listTableView());
    const auto manager =
        environment().search.groupManager ? environment().search.groupManager() : nullptr;
    const QPointer<QBContactListGroupChatViewController> self(this);
    if (!manager) {
        stopIndicatorAnimation(listTableView());
        // With no manager the signal is emitted before refresh() returns, so a listener has to be
        // connected before the call.
        Q_EMIT refreshDidEnd(false);
        return;
    }
    manager->updateUserGroupsSuccess(
        [self](const auto&) {
            // The answer may arrive on another thread or after the page is gone. The guard is
            // tested inside the main-thread block, right before use, so that the page cannot be
            // deleted there between the test and the calls.
            QBMainThread::runOnMainNowOrLater([self] {
                if (self) {
                    // The list is reread before the signal goes out, so listeners already find the
                    // new groups.
                    self->reloadGroups();
                    self->stopIndicatorAnimation(self->listTableView());
                    Q_EMIT self->refreshDidEnd(true);
                }
            });
        },
        [self](const QBError&) {
            QBMainThread::runOnMainNowOrLater([self] {
                if (self) {
                    // After a failure m_groups is left alone and the rows shown before the refresh
                    // remain.
                    self->stopIndicatorAnimation(self->listTableView());
                    Q_EMIT self->refreshDidEnd(false);
                }
            });
        });
}

int QBContactListGroupChatViewController::numberOfRowsInTableView(QBBaseTableView* tableView) {
    (void)tableView;
    return static_cast<int>(m_groups.size());
}

int QBContactListGroupChatViewController::heightOfRow(QBBaseTableView* tableView, int row) {
    (void)tableView;
    (void)row;
    return kRowHeight;
}

QWidget* QBContactListGroupChatViewController::viewForRow(QBBaseTableView* tableView, int row) {
    // The range is tested first because at() requires a valid index; a row outside the list gets
    // no view.
    if (row < 0 || row >= m_groups.size() || !m_groups.at(row)) {
        return nullptr;
    }
    const Group& group = m_groups.at(row);
    auto* cell = tableView->dequeueView<QBContactListOrganizationCellView>();
    // A dequeued cell may have served another row, so both the name and the avatar are set each
    // time.
    cell->setTitle(group->groupName());
    cell->setAvatar(group->avatarPlaceHolder());
    return cell;
}

QBBaseTableRowView* QBContactListGroupChatViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                        int row) {
    (void)row;
    return tableView->dequeueView<QBContactListRowView>();
}

void QBContactListGroupChatViewController::tableViewDidClickedRow(QBBaseTableView* tableView,
                                                                  int row) {
    (void)tableView;
    if (row < 0 || row >= m_groups.size()) {
        return;
    }
    const QBSearchEnvironment& search = environment().search;
    // When no conversation manager callback is set, the opener is still called and receives null
    // in its place.
    QBConversationOpener::openConversationWithGroup(
        search.conversationManager ? search.conversationManager() : nullptr, m_groups.at(row),
        search.notificationCenter());
}

void QBContactListGroupChatViewController::tableViewDidRightClickedRow(QBBaseTableView* tableView,
                                                                       int row) {
    (void)tableView;
    (void)row;
}
