#include "ui/contacts/QBContactListGroupChatViewController.h"

#include <QEvent>

#include <algorithm>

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
    : QBContactBaseListViewController(std::move(environment), parent) {}

QBContactListGroupChatViewController::~QBContactListGroupChatViewController() = default;

QWidget* QBContactListGroupChatViewController::loadView() {
    auto* root = new QWidget();
    auto* table = new QBBaseTableView(root);
    table->setDataSource(this);
    table->setExtendedDelegate(this);
    m_tableView = table;
    root->installEventFilter(this);
    return root;
}

void QBContactListGroupChatViewController::viewDidLoad() {
    QBContactBaseListViewController::viewDidLoad();
    const QColor background =
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor;
    QBViewExtension::setBackgroundColor(view(), background);
    QBViewExtension::setBackgroundColor(m_tableView, background);
    m_tableView->viewport()->setBackgroundRole(QPalette::Window);
    QBViewExtension::setBackgroundColor(m_tableView->viewport(), background);
    reloadGroups();
}

bool QBContactListGroupChatViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == view()) {
        m_tableView->setGeometry(view()->rect());
        centreIndicator();
    }
    return QBContactBaseListViewController::eventFilter(watched, event);
}

QBBaseTableView* QBContactListGroupChatViewController::tableView() {
    view();
    return m_tableView;
}

void QBContactListGroupChatViewController::reloadGroups() {
    const auto manager = environment().search.groupManager ? environment().search.groupManager()
                                                           : nullptr;
    // Groups the user left or that were dismissed are kept too, but are no longer theirs; the
    // manager keeps them in no order, so they are listed by name to stay put between reads.
    m_groups = manager ? manager->getSavedGroupModels() : QList<Group>();
    m_groups.removeIf([](const Group& group) { return !group; });
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const Group& a, const Group& b) {
        const int byName = QString::localeAwareCompare(a->groupName(), b->groupName());
        return byName != 0 ? byName < 0 : a->groupId() < b->groupId();
    });
    tableView()->reloadData();
}

void QBContactListGroupChatViewController::refresh() {
    startIndicatorAnimation(m_tableView);
    const auto manager = environment().search.groupManager ? environment().search.groupManager()
                                                           : nullptr;
    const QPointer<QBContactListGroupChatViewController> self(this);
    if (!manager) {
        stopIndicatorAnimation(m_tableView);
        Q_EMIT refreshDidEnd(false);
        return;
    }
    manager->updateUserGroupsSuccess(
        [self](const auto&) {
            QBMainThread::runOnMainNowOrLater([self] {
                if (self) {
                    self->reloadGroups();
                    self->stopIndicatorAnimation(self->m_tableView);
                    Q_EMIT self->refreshDidEnd(true);
                }
            });
        },
        [self](const QBError&) {
            QBMainThread::runOnMainNowOrLater([self] {
                if (self) {
                    self->stopIndicatorAnimation(self->m_tableView);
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
    if (row < 0 || row >= m_groups.size() || !m_groups.at(row)) {
        return nullptr;
    }
    const Group& group = m_groups.at(row);
    auto* cell = tableView->dequeueView<QBContactListOrganizationCellView>();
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
    QBConversationOpener::openConversationWithGroup(
        search.conversationManager ? search.conversationManager() : nullptr, m_groups.at(row),
        search.notificationCenter());
}

void QBContactListGroupChatViewController::tableViewDidRightClickedRow(QBBaseTableView* tableView,
                                                                       int row) {
    (void)tableView;
    (void)row;
}
