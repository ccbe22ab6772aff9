#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "foundation/QBReachabilityManager.h"
#include "ui/chat/QBIMConversationListEnvironment.h"
#include "ui/chat/QBIMConversationViewModel.h"
#include "ui/chat/QBIMNetworkDisconnetedView.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBTableViewDataSource.h"
#include "ui/shell/QBBaseSearchViewController.h"
#include "ui/shell/QBIMConversationListPage.h"

class QMenu;
class QBIMGroupModel;
struct QBNotification;

// The chat tab's list pane: under the search bar the account's conversations, one 54-point row
// each, pinned ones first and then the newest; a red band while the network is down; a context
// menu per row (pin, delete, do-not-remind for groups). It keeps the list in step with the app
// server (one sync at a time, not within 10 s of the last good one, a spinner meanwhile and a
// retry button after a failure) and tells its host which conversation was chosen and how many
// messages are unread. Order, counts and desktop notifications belong to its model.
class QBIMConversationListViewController : public QBBaseSearchViewController,
                                           public QBIMConversationListPage,
                                           public QBTableViewDataSource,
                                           public ExtendedTableViewDelegate,
                                           public QBReachabilityObserver,
                                           public QBIMConversationViewModelDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 54;
    static constexpr int kBannerHeight = 30;
    static constexpr double kSyncInterval = 10;  // seconds after a good sync
    static constexpr int kRetryWidth = 80;
    static constexpr int kRetryHeight = 30;
    static constexpr double kRetryFontSize = 15;
    static inline const QString kStickKey = QStringLiteral("Stick");
    static inline const QString kUnstickKey = QStringLiteral("Unstick");
    static inline const QString kDeleteKey = QStringLiteral("Delete");
    static inline const QString kMsgRemindKey = QStringLiteral("MsgRemind");
    static inline const QString kMsgDoNotRemindKey = QStringLiteral("MsgDoNotRemind");
    static inline const QString kRetryKey = QStringLiteral("Retry");
    // Posted by the chat view after a recall, with true when it succeeded.
    static inline const QString kRecallMessageNotification =
        QStringLiteral("com.quillbox.notify.recallMessage");

    // Over the current account.
    explicit QBIMConversationListViewController(QObject* parent = nullptr);
    // A list-only page (Mode::ListOnly) raises no notifications and leaves the server alone:
    // it shows what the engine holds.
    QBIMConversationListViewController(
        QBIMConversationListEnvironment environment,
        QBIMConversationViewModel::Mode mode = QBIMConversationViewModel::Mode::Main,
        QObject* parent = nullptr);
    ~QBIMConversationListViewController() override;

    // ---- the host ----
    QBBaseViewController* pageViewController() override { return this; }
    void selectConversation(const ConversationPtr& conversation) override;
    void setDidSelectedConversationBlock(
        std::function<void(const ConversationPtr&)> block) override {
        m_didSelectedConversationBlock = std::move(block);
    }
    void setDidChangeUnreadCountBlock(std::function<void(qint64)> block) override;

    QBIMConversationViewModel* viewModel() const { return m_viewModel; }
    QBBaseTableView* tableView() const { return m_tableView; }
    QBIndicator* indicator() const { return m_indicator; }
    // Null until first needed.
    QBHandCursorButton* retryButtonIfMade() const { return m_retryButton; }
    QBIMNetworkDisconnetedView* networkDisconnetedViewIfMade() const {
        return m_networkDisconnetedView;
    }
    bool isBannerShown() const;
    bool isSyncing() const { return m_isSyncing; }
    double lastSyncConversationTime() const { return m_lastSyncConversationTime; }
    // The clock of the sync throttle, seconds since 1970 (tests move it).
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // ---- the list ----
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    // The conversation's uid: a row's view follows its conversation through re-sorts.
    QVariant identityOfRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;
    // The chat the arrow keys reach opens, as a click opens it.
    void tableViewDidSelectRowByKey(QBBaseTableView* tableView, int row) override {
        tableViewDidClickedRow(tableView, row);
    }

    // The row's menu; its actions act on the conversation of that row as it was when the menu
    // was made, wherever the list has moved it since. Null for no row.
    QMenu* createMenuWithRow(int row);
    void deleteConversation(const ConversationPtr& conversation);
    void syncConversationIfNeed();
    void reachabilityNetworkStatusChangedWithStatus(int status) override;
    bool currentViewIsVisible() override { return viewIsVisible(); }
    // The list is shown in the window in front (QBFrontWindow): the open chat beside it is read.
    bool viewIsVisible();

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Filled {};
    // Over an environment whose defaults are filled in.
    QBIMConversationListViewController(Filled, QBIMConversationListEnvironment environment,
                                       QBIMConversationViewModel::Mode mode, QObject* parent);

    ConversationPtr conversationAtRow(int row) const;
    int currentRow() const;
    void reloadTable();
    void layoutContent();
    // The page shown again, its window activated or back from minimized: the open chat's
    // messages that came while nobody looked are read now.
    void userMayBeBack();
    void startIndicatorAnimation();
    void stopIndicatorAnimation();
    void showRetry();
    QBHandCursorButton* retryButton();
    QBIMNetworkDisconnetedView* networkDisconnetedView();
    void clickStick(const ConversationPtr& conversation);
    void clickDoNotRemind(const ConversationPtr& conversation);
    void refreshConversationIfRecall(const QBNotification& notification);
    void groupDismiss(const QBNotification& notification);
    // Binds again the row of the group whose kept state changed.
    void groupUpdated(const std::shared_ptr<QBIMGroupModel>& group);
    // The conversation to show after the one at `row` goes: the one above, else the one below,
    // else itself.
    ConversationPtr neighbourOfRow(int row) const;

    QBIMConversationListEnvironment m_environment;
    QPointer<QBIMConversationViewModel> m_viewModel;
    QPointer<QWidget> m_contentView;
    // The window the page was last shown in, watched for coming back from minimized.
    QPointer<QWidget> m_watchedWindow;
    QPointer<QBBaseTableView> m_tableView;
    QPointer<QBIndicator> m_indicator;
    QPointer<QBHandCursorButton> m_retryButton;
    QPointer<QBIMNetworkDisconnetedView> m_networkDisconnetedView;
    bool m_isSyncing = false;
    double m_lastSyncConversationTime = 0;
    std::function<double()> m_clock;
    std::function<void(const ConversationPtr&)> m_didSelectedConversationBlock;
    std::function<void(qint64)> m_didChangeUnreadCountBlock;
};
