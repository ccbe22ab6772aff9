#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "foundation/QBReachabilityManager.h"
#include "im/QBIMSendPermission.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/chat/QBIMChatViewModel.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseViewController.h"

class QBBaseTableView;
class QBContactDetailSummaryPopover;
class QBError;
class QBIMConversationBaseAvatarCellView;
class QBIMConversationBaseCellView;
class QBIMFileModel;
class QBIMConversationModel;
class QBIMMessageModel;
class QBIMMessageTableDataSource;
class QBIMNewMessageRemindView;
class QBIndicator;
class QBPopover;

// The chat view of one conversation: its messages as a table, newest at the bottom. It shows
// the stored messages at once and the server's newest when they come, loads an older page
// when the wheel turns upward at the very top (the first row on screen stays where it was),
// takes in live messages (following the bottom only when the reader was there, else counting
// the new ones from others in the reminder at its lower right). The conversation's unread count
// is not its to clear: the conversation list beside it tells the server, while the user looks.
// In multi-select mode each row has a tick box and the selection can be forwarded.
//
// The rows' actions land here: the sender's card over a clicked avatar, resending a failed
// message and recalling one's own (both after the one permission check of sending), quoting,
// previews of quoted messages (text and files in a popover over the quote strip, pictures in
// the picture window, merged records in their window) and the file buttons.
//
// Live messages are put into the table in batches, once per turn of the event loop, so a
// burst of messages costs one layout. A row is measured only when it first comes into view or
// what it shows changed; selecting, switching multi-select and recalls of other rows bind the
// rows on screen again without measuring them.
class QBIMChatViewController : public QBBaseViewController,
                               public QBReachabilityObserver,
                               public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    // The message list's name to a screen reader, not the input's "Message".
    static inline const QString kMessageListNameKey = QStringLiteral("PM_IMChat_MessageHistory");
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<MessagePtr>;
    using Block = std::function<void()>;
    using MessageBlock = std::function<void(const MessagePtr& message)>;

    // After a completed sync the network coming back starts no other this soon (seconds).
    static constexpr double kSyncInterval = 10;
    // Room under the last row.
    static constexpr int kBottomInset = 10;
    static inline const QString kRecallFailKey = QStringLiteral("RecallFail");
    static inline const QString kResendImageGoneKey = QStringLiteral("ResendImageGone");
    // Posted with the recalled text (user-info key kReeditContentKey) for the input to edit.
    static inline const QString kReeditNotification = QStringLiteral("com.quillbox.reedit");
    static inline const QString kReeditContentKey = QStringLiteral("content");

    // Over the current account.
    explicit QBIMChatViewController(QObject* parent = nullptr);
    explicit QBIMChatViewController(QBIMChatEnvironment environment, QObject* parent = nullptr);
    ~QBIMChatViewController() override;

    // Binds the view to the conversation (once).
    void setupConversation(const ConversationPtr& conversation);
    const ConversationPtr& conversation() const { return m_conversation; }
    // The conversation's row id as decimal text: the key of the kept chat views.
    QString fetchConversationId() const;

    // Run when the user starts selecting messages; the host shows the multi-select bar.
    void setChatVCSelectBlock(Block block) { m_chatVCSelectBlock = std::move(block); }
    // Run with the message the user quotes; the host shows the quote strip.
    void setChatVCQuoteBlock(MessageBlock block) { m_chatVCQuoteBlock = std::move(block); }
    bool isSelectMsg() const { return m_isSelectMsg; }
    // Switches multi-select mode; leaving it clears the selection.
    void setIsSelectMsg(bool isSelectMsg);
    // Binds the rows on screen again (after a change of mode or selection).
    void reloadTableView();
    // The chosen messages, oldest first: the order they are forwarded in. Recalled messages
    // (and the other rows without a selection button) are never among them.
    Messages selectedMessages() const;
    // Chooses the message or lets it go, in multi-select mode.
    void toggleSelection(const MessagePtr& message);
    static bool isSelectable(const QBIMMessageModel& message);
    // Forward the chosen messages one by one or as one merged record: the forward window picks
    // where to. Nothing when none is chosen.
    void inputViewOneForward();
    void inputViewMergeForward();

    // ---- the rows' actions ----
    // Sends a failed message again once sending is allowed: a text, picture or voice message
    // leaves its row and comes back as a new one at the end; a file is sent again in its row. A
    // picture no longer on this computer keeps its row, and a notice says why.
    void resendMessage(const MessagePtr& message);
    // Recalls one of the user's own messages; a refusal or no answer is told in a sheet.
    void recallMessage(const MessagePtr& message);
    // The sender's card over the avatar of the cell (which shows message), once the server has
    // the sender's newest details.
    void showContactCard(const MessagePtr& message, QBIMConversationBaseAvatarCellView* cell);
    // Previews the message quoted by message over the cell's quote strip.
    void quotePreview(const MessagePtr& message, QBIMConversationBaseAvatarCellView* cell);
    void mergePreview(const MessagePtr& record);
    // Stops the file's upload or download and stores its new state.
    void cancelTransfer(const MessagePtr& message);

    void loadHistoryData();
    bool scrollViewIsAtBottom() const;
    void scrollViewScrollToBottom();
    // Scrolls to the first message the reminder counts.
    void moreMessage();
    bool viewIsVisible() const;
    void syncMsgIfNeed();

    void reachabilityNetworkStatusChangedWithStatus(int status) override;
    // In multi-select mode a click on a row chooses its message or lets it go.
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;
    // Return or Space on the selected message: in multi-select mode it ticks it, as a click does.
    void tableViewDidActivateRow(QBBaseTableView* tableView, int row) override;

    // ---- what tests and the host look at ----
    QBIMChatViewModel* viewModel() const { return m_viewModel; }
    QBBaseTableView* tableView() const { return m_tableView; }
    QBIMMessageTableDataSource* dataSource() const { return m_dataSource; }
    const Messages& dataArray() const;
    // Null until first needed.
    QBIMNewMessageRemindView* moreMsgButtonIfMade() const { return m_moreMsgButton; }
    QBIndicator* indicatorIfMade() const { return m_indicator; }
    bool isReminderShown() const;
    int unreadMessageCount() const { return m_unreadMessageCount; }
    bool isSyncing() const { return m_isSyncing; }
    bool tableViewIsUpdating() const { return m_tableViewIsUpdating; }
    // Live messages waiting for the next batch.
    int pendingInsertCount() const { return static_cast<int>(m_pendingInserts.size()); }
    // Puts the waiting live messages in now.
    void flushPendingInserts();
    // Null until first needed.
    QBContactDetailSummaryPopover* popoverIfMade() const { return m_popover; }
    // The quote preview shown now; null when none.
    QBPopover* quotePreviewIfShown() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void syncMessages(const Messages& messages);
    void didReceiveNewMessage(const MessagePtr& message, int index);
    void didUpdateMessage(const MessagePtr& message, int index);
    void historyLoaded(const Messages& messages);
    void configureCell(QBIMConversationBaseCellView* cell, int row);
    // The listed row of the message chosen in a cell: the same model, or the one listed now
    // under its id; null when the message is no longer listed.
    MessagePtr listedMessage(const MessagePtr& chosen) const;
    // The cell menu's Select: multi-select mode starts with the message chosen.
    void startSelection(const MessagePtr& message);
    void quoteMessage(const MessagePtr& message);
    // Takes a resent message's row out: the message comes back at the end.
    void removeResentRow(const MessagePtr& message);
    void showReminder();
    void hideReminder();
    void scrolled();
    void startIndicatorAnimation();
    void stopIndicatorAnimation();
    void forward(bool merged);
    // Whether sending the message into this chat is allowed; tells the user why not. Where the
    // group's rights are not known yet it says no, learns them and resends once they are.
    bool maySend(const MessagePtr& message);
    void showSendRefusal(QBIMSendPermission::Verdict verdict);
    void recallFailed(const QBError& error);
    void showQuotedText(const MessagePtr& quoting, QBIMConversationBaseAvatarCellView* cell);
    void showQuotedImage(const MessagePtr& quoted);
    void showQuotedFile(const std::shared_ptr<QBIMFileModel>& quoted,
                        QBIMConversationBaseAvatarCellView* cell);
    // The cell on screen that shows the message; null when it scrolled away.
    QBIMConversationBaseAvatarCellView* visibleCellOf(const MessagePtr& message) const;

    QBIMChatEnvironment m_environment;
    ConversationPtr m_conversation;
    QPointer<QBIMChatViewModel> m_viewModel;
    QBBaseTableView* m_tableView = nullptr;
    QBIMMessageTableDataSource* m_dataSource = nullptr;
    QBIndicator* m_indicator = nullptr;
    QBIMNewMessageRemindView* m_moreMsgButton = nullptr;
    QTimer m_insertBatch;
    Messages m_pendingInserts;
    bool m_pendingWasAtBottom = false;
    int m_unreadMessageCount = 0;
    // The first row the reminder counts; its position is read when needed, since rows above
    // it are measured and older pages come in meanwhile.
    int m_firstUnseenRow = -1;
    double m_lastSyncConversationTime = 0;
    bool m_isSyncing = false;
    bool m_tableViewIsUpdating = false;
    bool m_isSelectMsg = false;
    QSet<QString> m_selectedIds;
    Block m_chatVCSelectBlock;
    MessageBlock m_chatVCQuoteBlock;
    QBContactDetailSummaryPopover* m_popover = nullptr;
    // Only the newest click's answer shows (a card, a quote preview).
    quint64 m_cardRequest = 0;
    quint64 m_quoteRequest = 0;
    QPointer<QBPopover> m_quotePreview;
};
