/*
 * Runs the conversation list page: it shows the view model's conversations as table rows, follows
 * the choice of the open chat and keeps the list in step with the server. The view model is made
 * in the constructor and the widgets in viewDidLoad(), so methods that its blocks can reach early
 * check for a missing table or view. Clicks, notifications and deletions set the model's current
 * uid, and reloadTable() derives the selected row from that uid. Syncing goes through
 * syncConversationIfNeed(), which shares the table's place between the list, the indicator and the
 * retry button.
 */
#include "ui/chat/QBIMConversationListViewController.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "foundation/QBDate.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMNotifications.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/chat/QBChatListCellView.h"
#include "ui/chat/QBChatListCellViewItem.h"
#include "ui/chat/QBChatListRowView.h"
#include "ui/chat/QBIMNetworkDisconnetedView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBChatListStyle.h"
#include "ui/kit/QBFrontWindow.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/shell/QBSearchAndChatView.h"
#include "ui/shell/QBSearchField.h"

QBIMConversationListViewController::QBIMConversationListViewController(QObject* parent)
    : QBIMConversationListViewController(QBIMConversationListEnvironment::forCurrentAccount(),
                                         QBIMConversationViewModel::Mode::Main, parent) {}

// Fills the environment before delegating, so the base class and m_environment start from the same
// filled set. The Filled tag picks the constructor below and keeps this one from calling itself.
QBIMConversationListViewController::QBIMConversationListViewController(
    QBIMConversationListEnvironment environment, QBIMConversationViewModel::Mode mode,
    QObject* parent)
    : QBIMConversationListViewController(Filled{}, environment.withDefaults(), mode, parent) {}

// The base class is initialised before the members, so it reads environment.search while the
// environment is still whole; the move into m_environment comes after that.
QBIMConversationListViewController::QBIMConversationListViewController(
    Filled, QBIMConversationListEnvironment environment, QBIMConversationViewModel::Mode mode,
    QObject* parent)
    : QBBaseSearchViewController(environment.search, parent),
      m_environment(std::move(environment)),
      m_clock(&QBDate::now) {
    // Made with the page, not its view: the unread badge and the desktop notifications work
    // before the chat tab is first shown.
    m_viewModel = new QBIMConversationViewModel(m_environment, mode, this);
    m_viewModel->setDelegate(this);
    // The blocks hold a guarded pointer that turns null when the controller is destroyed, so a
    // late call does nothing.
    const QPointer<QBIMConversationListViewController> self(this);
    m_viewModel->setDataNeedReloadBlock([self] {
        if (self) {
            self->reloadTable();
        }
    });
    // The model can ask for a shake before the page was first shown; without a loaded view there
    // is nothing to move.
    m_viewModel->setJitterBlock([self] {
        if (self && self->isViewLoaded()) {
            self->shake();
        }
    });
    // The host's block is looked up when the count changes, not now, so it may be set or replaced
    // after construction.
    m_viewModel->setDidChangeUnreadCountBlock([self](qint64 count) {
        if (self && self->m_didChangeUnreadCountBlock) {
            self->m_didChangeUnreadCountBlock(count);
        }
    });
    // Takes the same path as a choice made in code: the row is selected and the host is told to
    // open the chat.
    m_viewModel->setDidActivateNotificationBlock([self](const ConversationPtr& conversation) {
        if (self) {
            self->selectConversation(conversation);
        }
    });
    openPickedResultsAsConversations();
}

QBIMConversationListViewController::~QBIMConversationListViewController() {
    if (m_viewModel) {
        // The model is a child of this object and is destroyed after this destructor has run, so
        // it must not keep a delegate whose derived part is already gone.
        m_viewModel->setDelegate(nullptr);
    }
    m_environment.network().removeObserver(this);
    m_environment.search.notificationCenter().removeObserver(this);
}

void QBIMConversationListViewController::setDidChangeUnreadCountBlock(
    std::function<void(qint64)> block) {
    m_didChangeUnreadCountBlock = std::move(block);
    // The host learns the count as it stands now, not only at the next change.
    if (m_didChangeUnreadCountBlock && m_viewModel) {
        m_didChangeUnreadCountBlock(m_viewModel->unreadCount());
    }
}

void QBIMConversationListViewController::viewDidLoad() {
    QBBaseSearchViewController::viewDidLoad();
    // With 0 here the interval test in syncConversationIfNeed() compares the clock itself with
    // kSyncInterval, so the first sync does not wait for an interval to pass.
    m_lastSyncConversationTime = 0;
    m_isSyncing = false;
    m_environment.network().addObserver(this);

    QWidget* root = view();
    const QColor background = QColor(Qt::white);
    QBViewExtension::setBackgroundColor(root, background);
    m_contentView = new QWidget(root);
    // Resizes of the content view reach eventFilter(), which places the table, band, indicator and
    // retry button by hand; no layout manages them.
    m_contentView->installEventFilter(this);
    // The page shown again (back from another tab) or its window activated: the user is back.
    root->installEventFilter(this);
    if (auto* layout = qobject_cast<QVBoxLayout*>(root->layout())) {
        // The stretch of 1 lets the content take the height that unstretched widgets of the page
        // leave over.
        layout->addWidget(m_contentView, 1);
    }
    m_tableView = new QBBaseTableView(m_contentView);
    m_tableView->setDataSource(this);
    m_tableView->setExtendedDelegate(this);
    m_tableView->setAccessibleName(QBLocalized(QStringLiteral("PM_Main_ConversationList")));
    // The list is the theme's white under any desktop palette.
    m_tableView->setBackgroundColor(background);
    m_indicator = new QBIndicator(m_contentView);
    m_indicator->resize(m_indicator->sizeHint());
    m_indicator->hide();

    const QPointer<QBIMConversationListViewController> self(this);
    QBNotificationCenter& center = m_environment.search.notificationCenter();
    center.addObserver(kRecallMessageNotification, this,
                       [self](const QBNotification& notification) {
                           if (self) {
                               self->refreshConversationIfRecall(notification);
                           }
                       });
    center.addObserver(QBIMGroupOperations::kGroupDismissChanged, this,
                       [self](const QBNotification& notification) {
                           if (self) {
                               self->groupDismiss(notification);
                           }
                       });
    // A group's new name shows in its row as soon as it is kept, not with the next message.
    center.addObserver(QBIMNotifications::kGroupUpdated, this,
                       [self](const QBNotification& notification) {
                           if (self) {
                               self->groupUpdated(
                                   notification.object.value<std::shared_ptr<QBIMGroupModel>>());
                           }
                       });
    // The rows the model already holds (a picker may have filled the engine's list).
    reloadTable();
    // Observers hear changes only: a network already known to be down shows the band now.
    if (m_environment.network().currentReachabilityStatus() ==
        QBReachabilityManager::kNotReachable) {
        reachabilityNetworkStatusChangedWithStatus(QBReachabilityManager::kNotReachable);
    }
    syncConversationIfNeed();
    // The report needs an address, so an environment without an account sends none.
    if (m_environment.search.account && m_environment.sendOnline) {
        m_environment.sendOnline(m_environment.search.account->email());
    }
}

// Watches three widgets: the content view for its size, the page for being shown or activated, and
// the window around the page for a change of state. The event is passed on to the base class in
// each case, so nothing is swallowed here.
bool QBIMConversationListViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_contentView && event->type() == QEvent::Resize) {
        layoutContent();
    }
    if (isViewLoaded() && watched == view() &&
        (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)) {
        QWidget* window = view()->window();
        // A page that is its own window already has the filter from viewDidLoad(). When the page
        // has moved to another window, the old one is let go first, so its state changes no longer
        // count as the user's return.
        if (window != view() && window != m_watchedWindow) {
            // A window restored while it stayed active is activated again by nobody.
            if (m_watchedWindow) {
                m_watchedWindow->removeEventFilter(this);
            }
            m_watchedWindow = window;
            window->installEventFilter(this);
        }
        userMayBeBack();
    }
    if (isViewLoaded() && (watched == view() || watched == m_watchedWindow) &&
        event->type() == QEvent::WindowStateChange) {
        userMayBeBack();
    }
    return QBBaseSearchViewController::eventFilter(watched, event);
}

void QBIMConversationListViewController::userMayBeBack() {
    // Only the open chat's row is bound again, and only when its count changed: switching
    // windows rebuilds no list.
    const int row = currentRow();
    // The conversation is held together with its old count, because updateUnreadCount() may change
    // the count on this same object. If it goes from 3 to 0, the row is bound again; if it stays
    // 0, nothing is redrawn. With no open chat the row is -1, the pointer is null and the table is
    // left alone.
    const ConversationPtr open = conversationAtRow(row);
    const qint64 unreadBefore = open ? open->unreadCount() : 0;
    m_viewModel->updateUnreadCount();
    if (open && open->unreadCount() != unreadBefore) {
        m_tableView->reloadDataForRowIndexes({row});
    }
}

// Places the children from the current size and the band's state, so it has to run again after
// either changes. It is called on resize, when the band is shown or hidden, and when the retry
// button is made.
void QBIMConversationListViewController::layoutContent() {
    if (!m_contentView) {
        return;
    }
    const QRect area = m_contentView->rect();
    const int top = isBannerShown() ? kBannerHeight : 0;
    // The table starts below the band. A content area lower than the band gives height 0 instead
    // of a negative one: 20 minus a band of 30 would be -10.
    m_tableView->setGeometry(0, top, area.width(), qMax(0, area.height() - top));
    if (m_networkDisconnetedView) {
        m_networkDisconnetedView->setGeometry(0, 0, area.width(), kBannerHeight);
    }
    m_indicator->centreInParent();
    if (m_retryButton) {
        m_retryButton->setGeometry(area.center().x() - kRetryWidth / 2,
                                   area.center().y() - kRetryHeight / 2, kRetryWidth, kRetryHeight);
    }
}

// ---- rows ----

QBIMConversationListViewController::ConversationPtr
QBIMConversationListViewController::conversationAtRow(int row) const {
    // Checks both ends, so the -1 of currentRow() or a row number that outlived its list gives
    // null, which callers test for.
    if (!m_viewModel || row < 0 || row >= m_viewModel->conversations().size()) {
        return nullptr;
    }
    return m_viewModel->conversations().at(row);
}

// Finds the row by uid on each call instead of storing it, because a new message can re-sort the
// list. Returns -1 when no listed conversation has the current uid.
int QBIMConversationListViewController::currentRow() const {
    const qint64 current = m_viewModel->currentConversationUid();
    const auto& conversations = m_viewModel->conversations();
    for (int row = 0; row < conversations.size(); ++row) {
        if (conversations[row]->uid() == current) {
            return row;
        }
    }
    return -1;
}

void QBIMConversationListViewController::reloadTable() {
    // The model may report a change before the view is loaded. Nothing is lost by returning:
    // viewDidLoad() calls this again once the table exists.
    if (!m_tableView) {
        return;
    }
    // The current conversation keeps the selection wherever the new order puts it.
    m_tableView->reloadData();
    m_tableView->selectRow(currentRow());
}

int QBIMConversationListViewController::numberOfRowsInTableView(QBBaseTableView*) {
    return m_viewModel ? static_cast<int>(m_viewModel->conversations().size()) : 0;
}

int QBIMConversationListViewController::heightOfRow(QBBaseTableView*, int) {
    return kRowHeight;
}

QBBaseTableRowView* QBIMConversationListViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                      int) {
    return tableView->dequeueView<QBChatListRowView>();
}

// Names a row by its conversation's uid, which stays the same when the order changes, unlike the
// row number. A row outside the list gives an invalid QVariant.
QVariant QBIMConversationListViewController::identityOfRow(QBBaseTableView*, int row) {
    const ConversationPtr conversation = conversationAtRow(row);
    return conversation ? QVariant::fromValue(conversation->uid()) : QVariant();
}

// Fills a reused cell from the conversation and attaches its name follower and delete action.
// Since the cell can later serve another row, the callbacks refer to the conversation and not to
// the row number.
QWidget* QBIMConversationListViewController::viewForRow(QBBaseTableView* tableView, int row) {
    const ConversationPtr conversation = conversationAtRow(row);
    if (!conversation) {
        return nullptr;
    }
    auto* cell = tableView->dequeueView<QBChatListCellView>();
    QBChatListCellViewItem item = QBChatListCellViewItem::createItemWithConversation(*conversation);
    item.isStick = conversation->onTopTime() > 0;
    item.isDisturb = conversation->isShield();
    // The open chat shows no unread number while the user has it in front. With 2 unread, the row
    // shows 0 in front and 2 when the window is behind. This alters the cell's item and not the
    // conversation's own count.
    if (conversation->uid() == m_viewModel->currentConversationUid() && viewIsVisible()) {
        item.unreadCount = 0;
    }
    cell->setupWithModel(item);
    const QPointer<QBIMConversationListViewController> self(this);
    // Weak, so a cell waiting for reuse does not keep a removed conversation alive.
    const std::weak_ptr<QBIMConversationModel> weakConversation = conversation;
    // The person's best name shows as it comes; the follow ends when the row is bound again.
    cell->nameFollower().follow(std::dynamic_pointer_cast<QBContactModel>(conversation->peer()),
                                [cell, weakConversation] {
                                    const ConversationPtr shown = weakConversation.lock();
                                    if (shown && shown->peer()) {
                                        // Starts from the item the cell shows now and changes the
                                        // title alone, so the unread count cleared above and the
                                        // pin and mute marks survive a late name.
                                        QBChatListCellViewItem renamed = cell->item();
                                        renamed.title = shown->peer()->peerName();
                                        cell->setupWithModel(renamed);
                                    }
                                });
    cell->setDeleteBlock([self, weakConversation] {
        const ConversationPtr target = weakConversation.lock();
        if (self && target) {
            self->deleteConversation(target);
        }
    });
    return cell;
}

void QBIMConversationListViewController::tableViewDidClickedRow(QBBaseTableView*, int row) {
    const ConversationPtr conversation = conversationAtRow(row);
    if (!conversation) {
        return;
    }
    // Setting the current conversation tells the server it was read.
    m_viewModel->setupCurrentConversationUid(conversation->uid());
    if (m_didSelectedConversationBlock) {
        m_didSelectedConversationBlock(conversation);
    }
    m_viewModel->updateUnreadCount();
}

void QBIMConversationListViewController::tableViewDidRightClickedRow(QBBaseTableView* table,
                                                                     int row) {
    QMenu* menu = createMenuWithRow(row);
    if (menu != nullptr) {
        // popup() returns while the menu is still open, so the menu cannot be deleted here; it
        // deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(table->menuPoint());
    }
}

// ---- the menu ----

QMenu* QBIMConversationListViewController::createMenuWithRow(int row) {
    const ConversationPtr conversation = conversationAtRow(row);
    if (!conversation) {
        return nullptr;
    }
    auto* menu = new QMenu(view());
    const QPointer<QBIMConversationListViewController> self(this);
    // Each action holds the conversation itself: a message arriving while the menu is open
    // re-sorts the list, and the row number would then name another conversation.
    QAction* stick =
        menu->addAction(QBLocalized(conversation->onTopTime() > 0 ? kUnstickKey : kStickKey));
    connect(stick, &QAction::triggered, this, [self, conversation] {
        if (self) {
            self->clickStick(conversation);
        }
    });
    QAction* remove = menu->addAction(QBLocalized(kDeleteKey));
    connect(remove, &QAction::triggered, this, [self, conversation] {
        if (self) {
            self->deleteConversation(conversation);
        }
    });
    // Groups alone get the reminder item. Its text offers the opposite of the present state: a
    // shielded group is offered reminders, another one is offered to turn them off.
    if (conversation->type() == QBIMConversationType::Group) {
        QAction* remind = menu->addAction(
            QBLocalized(conversation->isShield() ? kMsgRemindKey : kMsgDoNotRemindKey));
        connect(remind, &QAction::triggered, this, [self, conversation] {
            if (self) {
                self->clickDoNotRemind(conversation);
            }
        });
    }
    return menu;
}

void QBIMConversationListViewController::clickStick(const ConversationPtr& conversation) {
    // A pin time above 0 means pinned, so the call asks for the opposite: time 0 passes true, a
    // set time passes false.
    m_viewModel->setupTop(!(conversation->onTopTime() > 0), conversation);
}

void QBIMConversationListViewController::clickDoNotRemind(const ConversationPtr& conversation) {
    const auto& manager = m_viewModel->conversationManager();
    if (!manager) {
        return;
    }
    // Stored under the peer id and written to the row; the manager then reports the change,
    // which re-sorts and recounts.
    if (!manager->setDoNotRemind(!conversation->isShield(), conversation)) {
        QB_LOG_WARN("chat", "do-not-remind of {} not stored", conversation->peerId());
    }
}

// Picks the chat to open in place of the one at this row: the row above, or the row below for the
// first. In A, B, C, row 2 gives B, row 1 gives A and row 0 gives B. It must be asked while the
// row is still listed, and with a row of 0 or more, which both callers check.
QBIMConversationListViewController::ConversationPtr
QBIMConversationListViewController::neighbourOfRow(int row) const {
    const auto& conversations = m_viewModel->conversations();
    if (row > 0) {
        return conversations.value(row - 1);
    }
    return conversations.value(conversations.size() >= 2 ? 1 : 0);
}

void QBIMConversationListViewController::deleteConversation(const ConversationPtr& conversation) {
    // Both rows are read before the model is asked to delete, so they describe the same order of
    // the list and can be compared.
    const int row = m_viewModel->indexOfConversation(conversation);
    const int selected = m_tableView ? m_tableView->selectedRow() : -1;
    m_viewModel->deleteConversation(conversation);
    // The row leaves the list later, on the main thread: it is still here now.
    if (row < 0 || row != selected ||
        m_viewModel->currentConversationUid() == QBIMConversationViewModel::kNoConversation) {
        // The open chat stays when another one is deleted. With A, B, C listed and C selected,
        // deleting A ends here, while deleting C goes on and opens B. Before the table exists the
        // selected row is -1, so no deletion moves the choice.
        return;
    }
    if (m_viewModel->conversations().isEmpty()) {
        selectConversation(nullptr);
        return;
    }
    selectConversation(neighbourOfRow(row));
}

void QBIMConversationListViewController::groupDismiss(const QBNotification& notification) {
    // An object of another type converts to a null pointer and is ignored.
    const auto conversation = notification.object.value<ConversationPtr>();
    if (!conversation) {
        return;
    }
    // The neighbour is chosen before the deletion, while the dismissed group still has a row to
    // count from.
    const int row = m_viewModel->indexOfConversation(conversation);
    if (row >= 0) {
        selectConversation(neighbourOfRow(row));
    }
    // Goes by peer id and runs for an unlisted conversation too, so data kept for the group
    // without a row is also covered.
    m_viewModel->deleteConversationPermantelyWithPeerId(conversation->peerId());
}

// Binds again just the rows of this group and leaves the order and selection alone. Before the
// view is loaded there are no rows to refresh.
void QBIMConversationListViewController::groupUpdated(const std::shared_ptr<QBIMGroupModel>& group) {
    if (!group || !m_tableView) {
        return;
    }
    std::vector<int> rows;
    const auto& conversations = m_viewModel->conversations();
    for (int row = 0; row < conversations.size(); ++row) {
        const ConversationPtr& conversation = conversations[row];
        if (conversation->type() != QBIMConversationType::Group ||
            conversation->peerId() != group->groupId()) {
            continue;
        }
        // A conversation made before the group was kept shows the kept group from now on.
        if (conversation->peer().get() != group.get()) {
            conversation->setPeer(group);
        }
        rows.push_back(row);
    }
    if (!rows.empty()) {
        m_tableView->reloadDataForRowIndexes(rows);
    }
}

void QBIMConversationListViewController::refreshConversationIfRecall(
    const QBNotification& notification) {
    // Syncs directly, past the interval and the running-sync flag, since a recall can change the
    // last message of a row at any time. The empty blocks mean no indicator and no retry button;
    // the list stays in view. An object that is not true is ignored.
    if (notification.object.toBool()) {
        m_viewModel->syncConversationSuccess({}, {});
    }
}

// ---- choosing ----

void QBIMConversationListViewController::selectConversation(const ConversationPtr& conversation) {
    // Accepts a conversation that is not listed, or null, and then clears the current one. The
    // host's block at the end runs in both cases and gets what was passed in.
    int row = m_viewModel->indexOfConversation(conversation);
    // A conversation just made (opened from a search or a card) is announced before the
    // manager's report of it arrives: it is listed now, so it shows as the one open.
    if (row < 0 && conversation && QBIMConversationManager::isListed(*conversation) &&
        m_viewModel->conversationManager() &&
        m_viewModel->conversationManager()->conversationDict().value(conversation->peerId()) ==
            conversation) {
        // Reached when the manager's dictionary holds this very object under its peer id; a
        // different object for the same peer is not added. The index is asked for again because
        // the model decides where the new row goes.
        m_viewModel->updateDataWithConversation(conversation);
        row = m_viewModel->indexOfConversation(conversation);
    }
    if (row < 0) {
        m_viewModel->setupCurrentConversationUid(QBIMConversationViewModel::kNoConversation);
    } else {
        m_viewModel->setupCurrentConversationUid(conversation->uid());
        // Without a table the uid alone is kept, as when a desktop notification is clicked before
        // the tab was first shown. The reloadTable() in viewDidLoad() then selects the row.
        if (m_tableView) {
            reloadTable();
            m_tableView->scrollRowToVisible(row);
        }
        m_viewModel->updateUnreadCount();
    }
    if (m_didSelectedConversationBlock) {
        m_didSelectedConversationBlock(conversation);
    }
}

bool QBIMConversationListViewController::viewIsVisible() {
    // The loaded check comes first, so asking about visibility does not touch the view of a page
    // that was not shown yet.
    return isViewLoaded() && QBFrontWindow::isInFront(view());
}

// ---- the server ----

void QBIMConversationListViewController::syncConversationIfNeed() {
    // One sync at a time: the flag is raised below and lowered by whichever block answers, so a
    // click on retry and a returning network cannot start two.
    if (m_isSyncing) {
        return;
    }
    // Counted from the last success. If the interval were 60 and the last success at 1000, a call
    // at 1059 would return and one at 1060 would sync. A failure does not move the time, so after
    // a failed first sync the retry button is not held back.
    if (m_clock() - m_lastSyncConversationTime < kSyncInterval) {
        return;
    }
    startIndicatorAnimation();
    // Raised before the request, so that an answer arriving at once still finds the flag to lower.
    m_isSyncing = true;
    const QPointer<QBIMConversationListViewController> self(this);
    m_viewModel->syncConversationSuccess(
        [self](bool) {
            if (!self) {
                return;
            }
            self->stopIndicatorAnimation();
            self->m_lastSyncConversationTime = self->m_clock();
            self->m_isSyncing = false;
        },
        [self](const QBError& error) {
            if (!self) {
                return;
            }
            QB_LOG_INFO("chat", "conversation list not synced: {}", error.text());
            // The order matters: stopping the indicator brings the table back and hides the retry
            // button, and showRetry() then reverses both. The other way round, the button would
            // vanish at once.
            self->stopIndicatorAnimation();
            self->showRetry();
            self->m_isSyncing = false;
        });
}

void QBIMConversationListViewController::startIndicatorAnimation() {
    // Does nothing while already running. Otherwise the retry button goes first, since it sits in
    // the same centre as the indicator.
    if (!m_indicator || m_indicator->isAnimating()) {
        return;
    }
    if (m_retryButton) {
        m_retryButton->hide();
    }
    m_indicator->startAnimationInPlaceOf(m_tableView);
}

void QBIMConversationListViewController::stopIndicatorAnimation() {
    if (!m_indicator) {
        return;
    }
    // Gives the place back to the table, which also ends the state left by showRetry().
    m_indicator->stopAnimationShowing(m_tableView);
    if (m_retryButton) {
        m_retryButton->hide();
    }
}

void QBIMConversationListViewController::showRetry() {
    if (!m_tableView) {
        return;
    }
    // The button takes the table's place until the next sync ends. It is raised because it shares
    // its parent with the other content widgets.
    m_tableView->hide();
    retryButton()->show();
    retryButton()->raise();
}

// Made at the first failure and then reused, so a page whose syncs succeed has no button, and
// other methods test the member before use.
QBHandCursorButton* QBIMConversationListViewController::retryButton() {
    if (!m_retryButton) {
        m_retryButton = QBHandCursorButton::primaryButton(QBLocalized(kRetryKey), kRetryFontSize,
                                                          m_contentView);
        connect(m_retryButton, &QPushButton::clicked, this,
                &QBIMConversationListViewController::syncConversationIfNeed);
        // The button missed the earlier resizes, so it is placed now; the member is already set,
        // which layoutContent() needs to see it.
        layoutContent();
    }
    return m_retryButton;
}

QBIMNetworkDisconnetedView* QBIMConversationListViewController::networkDisconnetedView() {
    if (!m_networkDisconnetedView) {
        m_networkDisconnetedView = new QBIMNetworkDisconnetedView(m_contentView);
        // Starts hidden, so making the band does not yet make isBannerShown() true or push the
        // table down.
        m_networkDisconnetedView->hide();
    }
    return m_networkDisconnetedView;
}

bool QBIMConversationListViewController::isBannerShown() const {
    // Asks whether the band was hidden on purpose, not whether it is on screen. isVisible() would
    // be false while the page itself is not shown, as it can be in viewDidLoad(), and the table
    // would then be laid out under the band.
    return m_networkDisconnetedView && !m_networkDisconnetedView->isHidden();
}

void QBIMConversationListViewController::reachabilityNetworkStatusChangedWithStatus(int status) {
    // Before the view is loaded there is nowhere to put the band; viewDidLoad() reads the current
    // status itself.
    if (!m_contentView) {
        return;
    }
    if (status == QBReachabilityManager::kNotReachable) {
        networkDisconnetedView()->show();
        networkDisconnetedView()->raise();
        // Runs after show(), because the table's top depends on the band being shown.
        layoutContent();
    } else if (status == QBReachabilityManager::kWideArea) {
        if (m_networkDisconnetedView) {
            m_networkDisconnetedView->hide();
        }
        // With the band hidden the table gets its full height back. The sync that follows still
        // obeys the interval, so a short break in the network after a recent success brings no new
        // request.
        layoutContent();
        syncConversationIfNeed();
    }
}
