/*
 * Runs the message list of one conversation. The view model reports syncs, new messages and
 * updates, which reach the table through the data source; appended messages wait in a batch until
 * the event loop turns, so a burst becomes one insert. The view model's indexes already count
 * those waiting, which is why methods that work by row flush the batch first. An unseen count and
 * the first unseen row drive the new-message reminder. Cell actions come back with a message
 * rather than a row, and are matched to the current list before they act.
 */
#include "ui/chat/QBIMChatViewController.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "contacts/QBContactManager.h"
#include "foundation/QBClock.h"
#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMSendPermission.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMFileModel.h"
#include "model/im/QBIMImageModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/cells/QBIMConversationFileCellView.h"
#include "ui/cells/QBIMConversationNoticeCellView.h"
#include "ui/cells/QBIMLayoutManager.h"
#include "ui/cells/QBIMMessageTableDataSource.h"
#include "ui/chat/IMMessageQuoteFilePreview.h"
#include "ui/chat/IMMessageQuoteTextPreview.h"
#include "ui/chat/QBIMChatFileActions.h"
#include "ui/chat/QBIMChatForwardWindowController.h"
#include "ui/chat/QBIMChatMergePreviewWindowController.h"
#include "ui/chat/QBIMConversationListViewController.h"
#include "ui/chat/QBIMMergePreviewController.h"
#include "ui/chat/QBIMNewMessageRemindView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBFrontWindow.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBImageLoader.h"
#include "ui/kit/QBImagePreviewPanel.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBPopover.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBContactDetailSummaryPopover.h"
#include "ui/shell/QBCreateChatRequest.h"

namespace {

// The table and its viewport fill with the chat's background; the room under the last row too.
class ChatTableView : public QBBaseTableView {
public:
    // The viewport margin keeps kBottomInset free under the last row, so the viewport's height,
    // which scrolled() measures with, does not include that strip.
    explicit ChatTableView(QWidget* parent) : QBBaseTableView(parent) {
        setViewportMargins(0, 0, 0, QBIMChatViewController::kBottomInset);
        // Rows measured or filled in late (a merged record's lines) and the window's layout
        // settling after the chat opened leave the newest row whole on screen.
        setKeepsBottom(true);
    }
};

}  // namespace

QBIMChatViewController::QBIMChatViewController(QObject* parent)
    : QBIMChatViewController(QBIMChatEnvironment::forCurrentAccount(), parent) {}

// The zero-interval, single-shot timer fires once control is back in the event loop. Messages
// reported one after another within the same turn are therefore inserted together by
// flushPendingInserts.
QBIMChatViewController::QBIMChatViewController(QBIMChatEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {
    m_insertBatch.setSingleShot(true);
    m_insertBatch.setInterval(0);
    connect(&m_insertBatch, &QTimer::timeout, this, &QBIMChatViewController::flushPendingInserts);
}

// Undoes the addObserver of viewDidLoad, so the network watch does not go on calling a destroyed
// controller.
QBIMChatViewController::~QBIMChatViewController() {
    m_environment.network().removeObserver(this);
}

QWidget* QBIMChatViewController::loadView() {
    auto* view = new QWidget();
    view->setObjectName(QStringLiteral("QBIMChatViewController"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new ChatTableView(view);
    m_tableView->setAccessibleName(QBLocalized(kMessageListNameKey));
    layout->addWidget(m_tableView);
    return view;
}

// Builds what the table needs before a conversation is bound: the data source, the cell
// configurator and the scroll hooks. setupConversation relies on m_dataSource, so this has to run
// before it.
void QBIMChatViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    m_lastSyncConversationTime = 0;
    m_isSyncing = false;
    m_environment.network().addObserver(this);

    const auto style = QBThemeManager::sharedManager().currentTheme()->imConversationStyle();
    QWidget* root = view();
    QBViewExtension::setBackgroundColor(root, style->conversationBackground);
    m_tableView->setBackgroundColor(style->conversationBackground);

    m_dataSource = new QBIMMessageTableDataSource(m_tableView, this);
    m_dataSource->setCellConfigurator(
        [this](QBIMConversationBaseCellView* cell, int row) { configureCell(cell, row); });
    m_tableView->setExtendedDelegate(this);

    // Callbacks here hold the controller through a QPointer and test it first, because they can be
    // called after it has been destroyed.
    QPointer<QBIMChatViewController> weakSelf(this);
    m_tableView->setScrollToTopBlock([weakSelf] {
        if (weakSelf) {
            weakSelf->loadHistoryData();
        }
    });
    // The range is watched as well as the value: rows that grow or go can bring the first unseen
    // row into view without the scroll position changing.
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &QBIMChatViewController::scrolled);
    connect(m_tableView->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &QBIMChatViewController::scrolled);
}

// Before the view is loaded there is no data source, so a shared empty list is returned. The
// result is a reference to the live list: it changes with the next insert or removal, and callers
// that need an old size must copy it first.
const QBIMChatViewController::Messages& QBIMChatViewController::dataArray() const {
    static const Messages kNone;
    return m_dataSource != nullptr ? m_dataSource->messages() : kNone;
}

// Binds the chat to its conversation. Once a view model exists, further calls are logged and
// ignored. Without a conversation or account data no view model is made, so the list stays empty
// and a later call can still bind.
void QBIMChatViewController::setupConversation(const ConversationPtr& conversation) {
    // Asking for the view forces viewDidLoad to run now, which creates m_dataSource and resets
    // m_isSyncing. Setting the flag before this call would lose it.
    view();
    if (m_viewModel) {
        QB_LOG_WARN("chat", "a chat view is bound once; {} ignored",
                    conversation ? conversation->peerId() : QStringLiteral("null"));
        return;
    }
    m_conversation = conversation;
    // Set before the view model is created, so that a network change during the first load does
    // not start a second sync. syncMessages clears it.
    m_isSyncing = true;
    QPointer<QBIMChatViewController> weakSelf(this);
    if (conversation && m_environment.data) {
        m_viewModel = new QBIMChatViewModel(
            conversation, m_environment.data,
            [weakSelf](const Messages& messages) {
                if (weakSelf) {
                    weakSelf->syncMessages(messages);
                }
            },
            [weakSelf](const MessagePtr& message, int index) {
                if (weakSelf) {
                    weakSelf->didReceiveNewMessage(message, index);
                }
            },
            this);
        m_viewModel->setDidUpdateMessageBlock([weakSelf](const MessagePtr& message, int index) {
            if (weakSelf) {
                weakSelf->didUpdateMessage(message, index);
            }
        });
        // The stored messages show at once; the server's newest replace them when they come.
        m_dataSource->setMessages(m_viewModel->dataArray());
        scrollViewScrollToBottom();
    } else {
        m_isSyncing = false;
    }
}

// An unbound chat gives an empty string rather than "0".
QString QBIMChatViewController::fetchConversationId() const {
    return m_conversation ? QString::number(m_conversation->uid()) : QString();
}

// ---- the view model's reports ----

void QBIMChatViewController::syncMessages(const Messages& messages) {
    // The new list takes the place of everything, waiting messages included. Left in the batch,
    // they would be appended after it as rows the view model's indexes do not count.
    m_pendingInserts.clear();
    m_insertBatch.stop();
    m_dataSource->setMessages(messages);
    hideReminder();
    m_unreadMessageCount = 0;
    if (m_isSelectMsg) {
        // Rows may be gone: keep only what is still listed.
        QSet<QString> listed;
        for (const MessagePtr& message : messages) {
            listed.insert(message->messageId());
        }
        m_selectedIds.intersect(listed);
    }
    scrollViewScrollToBottom();
    // Starts the interval that syncMsgIfNeed measures, counted from the end of a sync and not from
    // its request.
    m_lastSyncConversationTime = QBClock::nowSeconds();
    m_isSyncing = false;
}

// Sorts a new message into one of two paths: appended ones wait for the batch, while those that
// belong elsewhere go in at once.
void QBIMChatViewController::didReceiveNewMessage(const MessagePtr& message, int index) {
    if (!message) {
        return;
    }
    // The waiting messages count as listed, since the view model has them already. With 40 rows
    // shown and 2 waiting, index 42 is an append; index 41 belongs between the two waiting ones
    // and takes the other path.
    const int listed = static_cast<int>(dataArray().size()) + pendingInsertCount();
    if (index == listed && message->type() != QBIMMessageType::Recall) {
        // Appended: waits for the batch of this turn of the event loop.
        if (m_pendingInserts.isEmpty()) {
            // Measured once, when the batch starts. It decides for the whole batch whether the
            // list follows the new rows down.
            m_pendingWasAtBottom = scrollViewIsAtBottom();
        }
        m_pendingInserts.append(message);
        m_insertBatch.start();
        return;
    }
    // Anywhere else (a recall command goes right after the recalled message): what waits goes
    // in first, so the indexes agree with the view model's.
    flushPendingInserts();
    // Asked before the insert, because the new row lengthens the list and would make the answer
    // false.
    const bool wasAtBottom = scrollViewIsAtBottom();
    // An index outside the list is moved to the nearest end rather than dropped.
    const int at = std::clamp(index, 0, static_cast<int>(dataArray().size()));
    m_dataSource->insertMessages(at, {message});
    // A row put at or above the first unseen one pushes it down by one. The value -1 for no unseen
    // row stays as it is, since at is 0 or more.
    if (m_firstUnseenRow >= at) {
        ++m_firstUnseenRow;
    }
    if (wasAtBottom) {
        scrollViewScrollToBottom();
    }
}

// Appends the waiting messages in one insert and then settles the scroll position and the
// reminder. If the person was at the bottom, the list follows. Otherwise incoming messages raise
// the unseen count, while a batch of one's own messages alone scrolls down to them.
void QBIMChatViewController::flushPendingInserts() {
    m_insertBatch.stop();
    if (m_pendingInserts.isEmpty() || m_dataSource == nullptr) {
        return;
    }
    // The member is emptied before the table changes, so a call that comes back in here during the
    // insert finds nothing to insert twice.
    const Messages batch = std::exchange(m_pendingInserts, {});
    const int oldCount = static_cast<int>(dataArray().size());
    m_dataSource->insertMessages(oldCount, batch);
    const int newCount = static_cast<int>(dataArray().size());
    if (m_pendingWasAtBottom) {
        scrollViewScrollToBottom();
    } else if (oldCount > 0 && newCount > oldCount) {
        // One's own messages are not counted. A batch of two incoming and one own message adds 2
        // to the reminder.
        int incoming = 0;
        for (const MessagePtr& message : batch) {
            if (!message->isSender() && message->type() != QBIMMessageType::Recall) {
                ++incoming;
            }
        }
        if (incoming > 0) {
            // The first unseen row is set just when the count starts from zero. Later batches add
            // to the count but leave the mark where the unread stretch began.
            if (m_unreadMessageCount == 0) {
                // The first of them: the first incoming row of this batch.
                for (int row = oldCount; row < newCount; ++row) {
                    if (!dataArray()[row]->isSender()) {
                        m_firstUnseenRow = row;
                        break;
                    }
                }
            }
            m_unreadMessageCount += incoming;
            showReminder();
        } else {
            // Only one's own messages: follow them down.
            scrollViewScrollToBottom();
            hideReminder();
            m_unreadMessageCount = 0;
        }
    } else {
        // Reached when the list was empty before or the insert added no row: there is no earlier
        // reading position to return from, so nothing counts as unseen.
        m_unreadMessageCount = 0;
        hideReminder();
    }
}

// Redraws the row of a changed message. The reported index is a hint: it is used if that row holds
// this very model, otherwise the model is searched for, and one that is no longer listed is
// ignored.
void QBIMChatViewController::didUpdateMessage(const MessagePtr& message, int index) {
    flushPendingInserts();
    const Messages& rows = dataArray();
    int row = index;
    if (row < 0 || row >= rows.size() || rows[row] != message) {
        row = static_cast<int>(rows.indexOf(message));
    }
    if (row < 0) {
        return;
    }
    m_dataSource->reloadRows({row});
}

// ---- older pages ----

void QBIMChatViewController::loadHistoryData() {
    // One page at a time: reaching the top again while a page is loading does nothing.
    // historyLoaded lifts the block.
    if (m_tableViewIsUpdating || !m_viewModel) {
        return;
    }
    flushPendingInserts();
    m_tableViewIsUpdating = true;
    startIndicatorAnimation();
    QPointer<QBIMChatViewController> weakSelf(this);
    m_viewModel->loadHistoryData([weakSelf](const Messages& messages) {
        if (weakSelf) {
            weakSelf->historyLoaded(messages);
        }
    });
}

// Takes the view model's full list after an older page has loaded, and works out from the sizes
// what was added. With 30 rows shown and 50 reported, added is 20: if entries 20 to 49 are the
// rows shown, entries 0 to 19 go in above them.
void QBIMChatViewController::historyLoaded(const Messages& messages) {
    stopIndicatorAnimation();
    m_tableViewIsUpdating = false;
    // Messages that arrived during the load are in the view model's list already. They must be
    // rows too, or the comparison below would fail and rebuild the list.
    flushPendingInserts();
    const Messages& shown = dataArray();
    // Taken as a number because shown refers to the live list, which grows with the insert below.
    const int oldCount = static_cast<int>(shown.size());
    const int added = static_cast<int>(messages.size()) - oldCount;
    if (added == 0) {
        return;
    }
    // A page in front of the same rows goes in above them; anything else is a new list.
    const bool isPageInFront =
        added > 0 && std::equal(shown.begin(), shown.end(), messages.begin() + added);
    if (!isPageInFront) {
        syncMessages(messages);
        return;
    }
    m_dataSource->insertMessages(0, messages.mid(0, added));
    // The same rows now sit lower by the size of the page: with 20 added, an unseen mark at row 28
    // moves to 48.
    if (m_firstUnseenRow >= 0) {
        m_firstUnseenRow += added;
    }
    // A first page into an empty list opens at the newest message.
    if (oldCount == 0) {
        scrollViewScrollToBottom();
    }
}

// Created on first use and then kept. Position and size are worked out at each start, so the
// indicator is centred on the view's present width: in a view 500 wide, one 32 wide starts at x =
// 234.
void QBIMChatViewController::startIndicatorAnimation() {
    if (m_indicator == nullptr) {
        m_indicator = new QBIndicator(view());
        m_indicator->setDisplayedWhenStopped(false);
        m_indicator->setAccessibleName(QBLocalized(QStringLiteral("PM_Loading")));
    }
    const QSize size = m_indicator->sizeHint();
    m_indicator->setGeometry((view()->width() - size.width()) / 2, 0, size.width(), size.height());
    m_indicator->show();
    m_indicator->raise();
    m_indicator->startAnimation();
}

void QBIMChatViewController::stopIndicatorAnimation() {
    if (m_indicator != nullptr) {
        m_indicator->stopAnimation();
        m_indicator->hide();
    }
}

// ---- the bottom and the reminder ----

bool QBIMChatViewController::scrollViewIsAtBottom() const {
    // Without a table the answer is true, so a missing view counts as nothing scrolled away.
    return m_tableView == nullptr || m_tableView->isScrolledToBottom();
}

void QBIMChatViewController::scrollViewScrollToBottom() {
    if (m_tableView != nullptr) {
        m_tableView->scrollToBottom();
    }
}

// Asks whether the box was hidden explicitly, not whether it is on screen: it still counts as
// shown while the window around it is not visible.
bool QBIMChatViewController::isReminderShown() const {
    return m_moreMsgButton != nullptr && !m_moreMsgButton->isHidden();
}

// Creates the box on first use and refreshes its count each time. Calling it again after the
// person dismissed the box brings it back with the full count.
void QBIMChatViewController::showReminder() {
    if (m_moreMsgButton == nullptr) {
        m_moreMsgButton = new QBIMNewMessageRemindView();
        // Kept 20 pt from the right edge and 10 pt above the bottom edge.
        m_moreMsgButton->placeInParent(view());
        QPointer<QBIMChatViewController> weakSelf(this);
        m_moreMsgButton->setClickNewMessageBlock([weakSelf] {
            if (weakSelf) {
                weakSelf->moreMessage();
            }
        });
        m_moreMsgButton->setClickDeleteBlock([weakSelf] {
            // Only the box goes; the count stays and grows with the next unseen message.
            if (weakSelf && weakSelf->m_moreMsgButton != nullptr) {
                weakSelf->m_moreMsgButton->hide();
            }
        });
    }
    m_moreMsgButton->setupCount(static_cast<quint64>(m_unreadMessageCount));
    m_moreMsgButton->show();
    m_moreMsgButton->raise();
}

void QBIMChatViewController::hideReminder() {
    if (m_moreMsgButton != nullptr) {
        m_moreMsgButton->hide();
    }
}

// Jumps to where the unread stretch begins. Nothing is reset here: the scrolling this causes
// reaches scrolled(), which clears the count and hides the box.
void QBIMChatViewController::moreMessage() {
    if (m_tableView == nullptr || m_firstUnseenRow < 0 ||
        m_firstUnseenRow >= m_tableView->numberOfRows()) {
        return;
    }
    m_tableView->scrollRowToTop(m_firstUnseenRow);
}

// Decides on each scroll or range change whether the unseen messages have been reached: at the
// bottom, or as soon as the first of them shows at the lower edge. Then the box, the count and the
// mark are reset together.
void QBIMChatViewController::scrolled() {
    if (m_unreadMessageCount == 0 && !isReminderShown()) {
        return;
    }
    bool seen = scrollViewIsAtBottom();
    if (!seen && m_firstUnseenRow >= 0 && m_firstUnseenRow < m_tableView->numberOfRows()) {
        const int visibleBottom =
            m_tableView->verticalScrollBar()->value() + m_tableView->viewport()->height();
        // One visible pixel is enough. At scroll value 600 with a viewport 400 high the visible
        // bottom is 1000: a row starting at 999 counts as seen, one starting at 1000 does not.
        seen = visibleBottom > m_tableView->rectOfRow(m_firstUnseenRow).top();
    }
    if (seen) {
        hideReminder();
        m_unreadMessageCount = 0;
        m_firstUnseenRow = -1;
    }
}

// ---- cells ----

void QBIMChatViewController::configureCell(QBIMConversationBaseCellView* cell, int row) {
    const Messages& rows = dataArray();
    if (row < 0 || row >= rows.size()) {
        return;
    }
    // Held by value, so the model stays alive even if the list changes while the cell is being set
    // up.
    const MessagePtr message = rows[row];
    QPointer<QBIMChatViewController> weakSelf(this);
    if (auto* avatarCell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(cell)) {
        avatarCell->setIsMergePreview(false);
        avatarCell->setSelectionButtonShown(m_isSelectMsg);
        avatarCell->setIsSelect(m_selectedIds.contains(message->messageId()));
        QPointer<QBIMConversationBaseAvatarCellView> weakCell(avatarCell);
        // Each action is handed the message the person chose (the cell may show another by
        // then) and acts on that message's row as listed now, or on nothing once it is gone.
        const auto act = [weakSelf](void (QBIMChatViewController::*action)(const MessagePtr&)) {
            return [weakSelf, action](const MessagePtr& chosen) {
                if (weakSelf) {
                    if (const MessagePtr listed = weakSelf->listedMessage(chosen)) {
                        (weakSelf.data()->*action)(listed);
                    }
                }
            };
        };
        avatarCell->setResendBlock(act(&QBIMChatViewController::resendMessage));
        avatarCell->setRecallBlock(act(&QBIMChatViewController::recallMessage));
        avatarCell->setSelectBlock(act(&QBIMChatViewController::startSelection));
        avatarCell->setSelectActionBlock(act(&QBIMChatViewController::toggleSelection));
        avatarCell->setQuoteBlock(act(&QBIMChatViewController::quoteMessage));
        avatarCell->setClickAvatarBlock([weakSelf, weakCell](const MessagePtr& chosen) {
            if (!weakSelf || !weakCell) {
                return;
            }
            if (const MessagePtr listed = weakSelf->listedMessage(chosen)) {
                weakSelf->showContactCard(listed, weakCell);
            }
        });
        avatarCell->setMergePreviewBlock([weakSelf](const MessagePtr& record) {
            if (weakSelf) {
                weakSelf->mergePreview(record);
            }
        });
        avatarCell->setQuotePreviewBlock([weakSelf, weakCell](const MessagePtr& quoting) {
            if (weakSelf && weakCell) {
                weakSelf->quotePreview(quoting, weakCell);
            }
        });
        if (auto* fileCell = dynamic_cast<QBIMConversationFileCellView*>(cell)) {
            // Copied into the callbacks below, so a file action can use it after this method has
            // returned.
            const QBIMChatFileActions files(m_environment.fileActions());
            const auto fileAction = [weakSelf, files](auto action) {
                return [weakSelf, files, action](const MessagePtr& chosen) {
                    if (weakSelf) {
                        if (const MessagePtr listed = weakSelf->listedMessage(chosen)) {
                            action(*weakSelf, files, listed);
                        }
                    }
                };
            };
            fileCell->setOpenFileBlock(
                fileAction([](QBIMChatViewController&, const QBIMChatFileActions& actions,
                              const MessagePtr& file) { actions.openFile(file); }));
            fileCell->setOpenFolderBlock(
                fileAction([](QBIMChatViewController& chat, const QBIMChatFileActions& actions,
                              const MessagePtr& file) { actions.openFolder(file, chat.view()); }));
            fileCell->setDownloadBlock(
                fileAction([](QBIMChatViewController&, const QBIMChatFileActions& actions,
                              const MessagePtr& file) { actions.downloadFile(file); }));
            // Sending a file again keeps its row: the sender uploads it anew.
            fileCell->setUploadBlock(act(&QBIMChatViewController::resendMessage));
            fileCell->setCancelBlock(act(&QBIMChatViewController::cancelTransfer));
        }
        return;
    }
    // Tried only after the avatar cell, whose branch returns. The edit request goes out through
    // the account's notifications, with this controller as the object and the text under
    // kReeditContentKey.
    if (auto* notice = dynamic_cast<QBIMConversationNoticeCellView*>(cell)) {
        notice->setNoticeEditBlock([weakSelf](const QString& content) {
            if (!weakSelf || !weakSelf->m_environment.data) {
                return;
            }
            weakSelf->m_environment.data->notifications().post(
                kReeditNotification, QVariant::fromValue<QObject*>(weakSelf.data()),
                {{kReeditContentKey, content}});
        });
    }
}

// Finds the cell that shows a message at this moment, or null when the message is not listed or
// its row has no avatar cell. Callers ask again after an asynchronous answer instead of keeping
// the cell they started from.
QBIMConversationBaseAvatarCellView* QBIMChatViewController::visibleCellOf(
    const MessagePtr& message) const {
    if (m_tableView == nullptr || !message) {
        return nullptr;
    }
    const int row = static_cast<int>(dataArray().indexOf(message));
    if (row < 0) {
        return nullptr;
    }
    return dynamic_cast<QBIMConversationBaseAvatarCellView*>(m_tableView->viewAtRow(row));
}

// ---- the rows' actions ----

QBIMChatViewController::MessagePtr QBIMChatViewController::listedMessage(
    const MessagePtr& chosen) const {
    if (!chosen) {
        return nullptr;
    }
    const Messages& rows = dataArray();
    if (rows.contains(chosen)) {
        return chosen;
    }
    // A sync lists new models of the same messages.
    const QString id = chosen->messageId();
    // An empty id identifies nothing: matching on it could pick a different message that also has
    // no id yet.
    if (id.isEmpty()) {
        return nullptr;
    }
    const auto found = std::find_if(
        rows.begin(), rows.end(), [&id](const MessagePtr& row) { return row->messageId() == id; });
    return found != rows.end() ? *found : nullptr;
}

// Enters selection mode with this message already chosen. Calls made while the mode is on, and
// rows that cannot be chosen, are ignored.
void QBIMChatViewController::startSelection(const MessagePtr& message) {
    if (!message || m_isSelectMsg || !isSelectable(*message)) {
        return;
    }
    // Chosen before the mode is switched on, because switching redraws the rows and they read this
    // set. Turning the mode on does not clear it.
    m_selectedIds.insert(message->messageId());
    // With a block set, switching the mode is left to whoever set it; otherwise the chat switches
    // itself.
    if (m_chatVCSelectBlock) {
        m_chatVCSelectBlock();
    } else {
        setIsSelectMsg(true);
    }
}

void QBIMChatViewController::quoteMessage(const MessagePtr& message) {
    if (message && m_chatVCQuoteBlock) {
        m_chatVCQuoteBlock(message);
    }
}

// Asks whether this message may be sent in this chat now, and tells the person when it may not.
// False can also mean not yet: with the group's members unknown they are looked up first, and
// resendMessage is then called again from the answer.
bool QBIMChatViewController::maySend(const MessagePtr& message) {
    if (!m_environment.data || !m_conversation) {
        return false;
    }
    const QBIMSendPermission::Verdict verdict = QBIMSendPermission::checkMessages(
        QBIMSendPermission::subjectFor(*m_environment.data, m_conversation,
                                       m_environment.isNetworkReachable()),
        {message});
    if (verdict == QBIMSendPermission::Verdict::Allowed) {
        return true;
    }
    if (verdict == QBIMSendPermission::Verdict::MembersUnknown) {
        // The group's rights are learnt first; then the resend asks again, in the same chat.
        const QPointer<QBIMChatViewController> self(this);
        // Kept to compare with the chat's conversation when the answer comes, so the retry and the
        // refusal apply only to the chat that asked.
        const ConversationPtr asked = m_conversation;
        QBIMSendPermission::findOutMembers(
            *m_environment.data, asked->peerId(),
            [self, asked, message] {
                if (self && self->m_conversation == asked) {
                    self->resendMessage(message);
                }
            },
            [self, asked] {
                if (self && self->m_conversation == asked) {
                    self->showSendRefusal(QBIMSendPermission::Verdict::MembersUnknown);
                }
            });
        return false;
    }
    showSendRefusal(verdict);
    return false;
}

void QBIMChatViewController::showSendRefusal(QBIMSendPermission::Verdict verdict) {
    ZRHudAlert::alertWithWindow(view()->window(), ZRHudAlert::kTypeError,
                                QBLocalized(QBIMSendPermission::alertKey(verdict)));
}

// Sends a message again, with the fate of its old row depending on the type: a file keeps it, a
// picture loses it once the sender has accepted, and other types lose it beforehand. maySend comes
// last in the test, since it may show an alert or start a lookup.
void QBIMChatViewController::resendMessage(const MessagePtr& message) {
    if (!message || !m_environment.data || !m_conversation || !maySend(message)) {
        return;
    }
    const std::shared_ptr<QBIMMessageSender> sender = m_environment.data->imMessageSender();
    if (!sender) {
        return;
    }
    switch (message->type()) {
        case QBIMMessageType::File:
            // Sending a file again keeps its row: the sender uploads it anew.
            sender->resendMessage(message, m_conversation, {}, {});
            return;
        case QBIMMessageType::Image:
            // A picture goes out as a new message at the end; the failed row goes only once that
            // one is on its way, and stays when the picture is no longer here to send.
            if (sender->resendMessage(message, m_conversation, {}, {})) {
                removeResentRow(message);
            } else {
                ZRHudAlert::alertWithWindow(view()->window(), ZRHudAlert::kTypeError,
                                            QBLocalized(kResendImageGoneKey));
            }
            return;
        default:
            // It comes back as a new message at the end of the list; the row's own state
            // (sending, failed with its resend mark) tells how it went.
            removeResentRow(message);
            sender->resendMessage(message, m_conversation, {}, {});
            return;
    }
}

// Takes a message out of the table, the view model and the selection. All three must agree: a
// message left in the view model would shift the indexes of its later reports against the rows.
void QBIMChatViewController::removeResentRow(const MessagePtr& message) {
    // The message may itself still be waiting in the batch; without this it would have no row to
    // remove and would appear later.
    flushPendingInserts();
    const int row = static_cast<int>(dataArray().indexOf(message));
    if (row >= 0) {
        m_dataSource->removeMessageAtRow(row);
        // Keeps the unseen mark on the same message. With the mark at 12, removing row 10 moves it
        // to 11. Removing row 12 itself leaves it on the row that moved up into its place, or
        // clears it when that was the last one.
        if (m_firstUnseenRow > row) {
            --m_firstUnseenRow;
        } else if (m_firstUnseenRow == row) {
            m_firstUnseenRow = row < m_tableView->numberOfRows() ? row : -1;
        }
    }
    if (m_viewModel) {
        m_viewModel->removeMessage(message);
    }
    m_selectedIds.remove(message->messageId());
}

// Asks the sender to recall a message and reports the outcome by notification, true or false. A
// failure is also explained in a sheet, provided this chat still exists; the notification does not
// depend on the chat.
void QBIMChatViewController::recallMessage(const MessagePtr& message) {
    if (!message || !m_environment.data || !m_conversation) {
        return;
    }
    const std::shared_ptr<QBIMMessageSender> sender = m_environment.data->imMessageSender();
    if (!sender) {
        return;
    }
    const QPointer<QBIMChatViewController> weakSelf(this);
    // The answers hold the account's data weakly: they may come after a sign-out.
    const std::weak_ptr<QBIMAccountData> weakData = m_environment.data;
    sender->recallMessage(
        message, m_conversation,
        [weakData] {
            // The conversation list shows the recall in its last line.
            if (const auto data = weakData.lock()) {
                data->notifications().post(
                    QBIMConversationListViewController::kRecallMessageNotification, QVariant(true));
            }
        },
        [weakData, weakSelf](const QBError& error) {
            if (const auto data = weakData.lock()) {
                data->notifications().post(
                    QBIMConversationListViewController::kRecallMessageNotification,
                    QVariant(false));
            }
            if (weakSelf) {
                weakSelf->recallFailed(error);
            }
        });
}

// Prefers the text stored in the error's user info and falls back to the error's own text when
// that is empty.
void QBIMChatViewController::recallFailed(const QBError& error) {
    QString reason = error.userInfo().value(QBError::kTextKey).toString();
    if (reason.isEmpty()) {
        reason = error.text();
    }
    QBSheet::show(view(), QBSheet::Style::Informational, QBLocalized(kRecallFailKey), reason,
                  {QBLocalized(QBIMChatFileActions::kOkKey)});
}

// Looks up the sender's contact details and shows them in a popover over the avatar. The answer
// comes later, so the contact, the cell and the account data are fetched again then instead of
// being reused from the click.
void QBIMChatViewController::showContactCard(const MessagePtr& message,
                                             QBIMConversationBaseAvatarCellView* cell) {
    if (!message || cell == nullptr || !m_environment.data || message->from().isEmpty()) {
        return;
    }
    const std::shared_ptr<QBIMAccountData> data = m_environment.data;
    QBContactManager contacts(data->account(), data->contactContext());
    if (!contacts.getOrCreateContactWithEmail(message->from(), QString())) {
        return;
    }
    // Numbers the lookups so that the latest click wins: if request 4 answers after request 5 was
    // made, 4 no longer equals m_cardRequest and its card is not shown.
    const quint64 request = ++m_cardRequest;
    const QPointer<QBIMChatViewController> weakSelf(this);
    const QString email = message->from();
    const std::weak_ptr<QBIMAccountData> weakData = data;
    contacts.synNewPersonalContactWithEmail(
        email,
        [weakSelf, request, message, email, weakData](const QBContactDetailInfoConfig&) {
            const auto data = weakData.lock();
            if (!weakSelf || !data || request != weakSelf->m_cardRequest) {
                return;
            }
            // The row may have scrolled or been reused meanwhile: the card goes over the avatar
            // of the message's row when it is still on screen.
            QBIMConversationBaseAvatarCellView* anchor = weakSelf->visibleCellOf(message);
            const QBContactManager refreshed(data->account(), data->contactContext());
            const auto contact = refreshed.getContactWithEmail(email);
            if (anchor == nullptr || !contact) {
                return;
            }
            // One popover is created on first need and then refilled for the following contacts.
            if (weakSelf->m_popover == nullptr) {
                weakSelf->m_popover = new QBContactDetailSummaryPopover(
                    weakSelf->m_environment.cardEnvironment(), weakSelf.data());
            }
            weakSelf->m_popover->setupWithContact(contact);
            weakSelf->m_popover->showRelativeToRect(
                QRect(anchor->avatarCenterPoint().toPoint(), QSize(1, 1)), anchor, Qt::TopEdge);
        },
        [email](const QBError& error) {
            QB_LOG_INFO("chat", "no card for {}: {}", email, error.text());
        });
}

// Opens a merged record in its own window. Both a record in the list and a quoted one found by
// quotePreview come through here.
void QBIMChatViewController::mergePreview(const MessagePtr& record) {
    if (!record) {
        return;
    }
    QBIMChatMergePreviewWindowController::openWithMergeMsg(record, m_conversation,
                                                           m_environment.fileActions(), view());
}

// Looks up the message that another one quotes and shows it according to its type. Text and files
// open in a popover over the quoting cell, pictures in the preview panel and merged records in
// their own window.
void QBIMChatViewController::quotePreview(const MessagePtr& message,
                                          QBIMConversationBaseAvatarCellView* cell) {
    if (!message || cell == nullptr || !m_environment.data) {
        return;
    }
    // Works like the card counter: an answer to an earlier quote is dropped once a later one has
    // been asked for.
    const quint64 request = ++m_quoteRequest;
    const QPointer<QBIMChatViewController> weakSelf(this);
    const QBIMMessageManager messages = m_environment.data->makeMessageManager();
    messages.searchQuoteHistoryMessage(
        *message,
        [weakSelf, request, message](const MessagePtr& quoted) {
            if (!weakSelf || request != weakSelf->m_quoteRequest || !quoted) {
                return;
            }
            // Null when the quoting row has scrolled away. That stops the popovers, which need a
            // cell to point at, but not pictures and records, which open in windows of their own.
            QBIMConversationBaseAvatarCellView* anchor = weakSelf->visibleCellOf(message);
            switch (quoted->type()) {
                case 0:
                case QBIMMessageType::Text:
                case QBIMMessageType::Tips:
                    if (anchor != nullptr) {
                        weakSelf->showQuotedText(message, anchor);
                    }
                    break;
                case QBIMMessageType::Image:
                    weakSelf->showQuotedImage(quoted);
                    break;
                case QBIMMessageType::File: {
                    // The chat's own model when the file's row is loaded, so the row follows a
                    // download started in the preview and a later save keeps it.
                    const auto& rows = weakSelf->dataArray();
                    const auto loaded =
                        std::find_if(rows.begin(), rows.end(), [&quoted](const MessagePtr& row) {
                            return row->messageId() == quoted->messageId();
                        });
                    const auto file = std::dynamic_pointer_cast<QBIMFileModel>(
                        loaded != rows.end() ? *loaded : quoted);
                    if (file && anchor != nullptr) {
                        weakSelf->showQuotedFile(file, anchor);
                    }
                    break;
                }
                case QBIMMessageType::Merge:
                    weakSelf->mergePreview(quoted);
                    break;
                default:
                    break;
            }
        },
        [](const QBError& error) {
            QB_LOG_INFO("chat", "quoted message not found: {}", error.text());
        });
}

// Opens the panel empty at once and fills it when the picture has loaded. The token ties the
// answer to this preview, so the panel can tell it from one begun later.
void QBIMChatViewController::showQuotedImage(const MessagePtr& quoted) {
    const auto image = std::dynamic_pointer_cast<QBIMImageModel>(quoted);
    if (!image) {
        return;
    }
    // Shown from memory: the picture never passes through a file another preview could write.
    QBImagePreviewPanel& panel = m_environment.preview();
    const QBImagePreviewPanel::Token token = panel.beginPreview(QImage());
    panel.setWindowTitle(QBLocalized(QStringLiteral("PreviewImage")));
    panel.present();
    const QPointer<QBImagePreviewPanel> shownIn(&panel);
    m_environment.images().loadImage(image->imageOssUrl(),
                                     [shownIn, token](const QImage& picture, const QBError&) {
                                         if (!shownIn) {
                                             return;
                                         }
                                         // A null picture is how a failed load is recognised here;
                                         // the error itself is not looked at.
                                         if (picture.isNull()) {
                                             shownIn->failPreview(token);
                                         } else {
                                             shownIn->finishPreview(token, picture);
                                         }
                                     });
}

void QBIMChatViewController::cancelTransfer(const MessagePtr& message) {
    QBIMChatFileActions(m_environment.fileActions()).cancelTransfer(message);
}

void QBIMChatViewController::showQuotedText(const MessagePtr& quoting,
                                            QBIMConversationBaseAvatarCellView* cell) {
    // The quoting message keeps the quoted text as it was sent; a blank one has nothing to show.
    if (QBString::isBlank(quoting->quoteMessage())) {
        return;
    }
    // Text and file previews share m_quotePreview, so opening one closes whichever was shown
    // before.
    if (m_quotePreview) {
        m_quotePreview->close();
    }
    m_quotePreview = IMMessageQuoteTextPreview::showText(
        quoting->quoteMessage(), cell->quoteMessageCenterPoint().toPoint(), cell);
}

void QBIMChatViewController::showQuotedFile(const std::shared_ptr<QBIMFileModel>& quoted,
                                            QBIMConversationBaseAvatarCellView* cell) {
    if (m_quotePreview) {
        m_quotePreview->close();
    }
    m_quotePreview = IMMessageQuoteFilePreview::showFile(
        quoted, cell->quoteMessageCenterPoint().toPoint(), cell, m_environment.fileActions());
}

QBPopover* QBIMChatViewController::quotePreviewIfShown() const {
    return m_quotePreview && m_quotePreview->isShown() ? m_quotePreview.data() : nullptr;
}

bool QBIMChatViewController::isSelectable(const QBIMMessageModel& message) {
    // The rows with a selection button: a recalled message is nothing to forward.
    return !QBIMLayoutManager::isNoticeRow(message) && !QBIMLayoutManager::isHiddenRow(message);
}

// Chooses a message or drops it again, then redraws its row. The choice is kept by message id, so
// it survives the exchange of models in a sync.
void QBIMChatViewController::toggleSelection(const MessagePtr& message) {
    if (!message || !isSelectable(*message)) {
        return;
    }
    const QString id = message->messageId();
    // remove() tells whether the id was in the set, so one call both drops a chosen message and
    // detects one still to be added.
    if (!m_selectedIds.remove(id)) {
        m_selectedIds.insert(id);
    }
    const int row = static_cast<int>(dataArray().indexOf(message));
    if (row >= 0) {
        m_dataSource->reloadRows({row});
    }
}

// Clicks on a row matter in selection mode alone, where a click anywhere on the row acts like its
// selection button.
void QBIMChatViewController::tableViewDidClickedRow(QBBaseTableView* tableView, int row) {
    Q_UNUSED(tableView);
    // The row under the click now: the table hands it over at once.
    if (m_isSelectMsg && row >= 0 && row < dataArray().size()) {
        toggleSelection(dataArray()[row]);
    }
}

void QBIMChatViewController::tableViewDidActivateRow(QBBaseTableView* tableView, int row) {
    tableViewDidClickedRow(tableView, row);
}

void QBIMChatViewController::tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) {
    Q_UNUSED(tableView);
    Q_UNUSED(row);
}

// Turning the mode off clears the choice even if the mode was off already, which also drops an id
// that startSelection stored before the mode came on. Turning it on keeps the choice.
void QBIMChatViewController::setIsSelectMsg(bool isSelectMsg) {
    if (!isSelectMsg) {
        m_selectedIds.clear();
    }
    if (m_isSelectMsg == isSelectMsg) {
        return;
    }
    m_isSelectMsg = isSelectMsg;
    reloadTableView();
}

// Redraws the visible rows without touching the messages. The other rows pick up the selection
// state in configureCell when they are shown.
void QBIMChatViewController::reloadTableView() {
    if (m_dataSource != nullptr) {
        m_dataSource->reloadVisibleRows();
    }
}

// Gives the chosen messages that are still listed, oldest first. Messages waiting in the batch
// have no row yet and are not included.
QBIMChatViewController::Messages QBIMChatViewController::selectedMessages() const {
    Messages chosen;
    for (const MessagePtr& message : dataArray()) {
        // One recalled since it was chosen is left out.
        if (m_selectedIds.contains(message->messageId()) && isSelectable(*message)) {
            chosen.append(message);
        }
    }
    // Rows are oldest first, but a live row can be older than the one above it.
    std::stable_sort(chosen.begin(), chosen.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->time() < b->time();
    });
    return chosen;
}

void QBIMChatViewController::inputViewOneForward() {
    forward(false);
}

void QBIMChatViewController::inputViewMergeForward() {
    forward(true);
}

// Hands the chosen messages to the forward window with the mode and the peer id of this chat.
// Selection mode is left as it is, and with nothing chosen no window opens.
void QBIMChatViewController::forward(bool merged) {
    const Messages chosen = selectedMessages();
    if (chosen.isEmpty() || !m_conversation) {
        return;
    }
    QBIMChatForwardWindowController::open(
        chosen, merged ? QBCreateChatRequest::kMerged : QBCreateChatRequest::kOneByOne,
        m_conversation->peerId(), m_environment, view());
}

// ---- unread count, timers, the network ----

bool QBIMChatViewController::viewIsVisible() const {
    // The table shows exactly when the chat's view does.
    return QBFrontWindow::isInFront(m_tableView);
}

// Asks the server for the newest messages unless a sync is running or the last one ended less than
// kSyncInterval ago. Exactly at the interval a new one is allowed.
void QBIMChatViewController::syncMsgIfNeed() {
    if (m_isSyncing || !m_viewModel) {
        return;
    }
    if (QBClock::nowSeconds() - m_lastSyncConversationTime < kSyncInterval) {
        return;
    }
    // Set before the request, so that further calls are turned away until syncMessages has taken
    // the answer.
    m_isSyncing = true;
    m_viewModel->forceSyncMsg();
}

void QBIMChatViewController::reachabilityNetworkStatusChangedWithStatus(int status) {
    // Just the two connected states lead to a sync; other statuses are ignored. A connection that
    // flickers is held back by the checks in syncMsgIfNeed.
    if (status == QBReachabilityManager::kWideArea || status == QBReachabilityManager::kWiFi) {
        syncMsgIfNeed();
    }
}
