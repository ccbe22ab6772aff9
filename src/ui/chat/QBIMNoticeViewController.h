#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

#include "foundation/QBReachabilityManager.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMNetworkDisconnetedView.h"
#include "ui/chat/QBIMNoticeEnvironment.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBTableViewDataSource.h"
#include "ui/shell/QBIMNoticeListPage.h"

class QBPublicNoticeModel;
struct QBNotification;

// The public-notice list: under its title bar the company's notices as the server orders them,
// one 54-point row each. It loads them when it loads, again when a notice arrives or the network
// comes back, shows a spinner meanwhile and a retry button after a failure, and a red band while
// the network is down. Requests may overlap; only the newest one's reply counts. Picking a
// notice tells the host, and marks an unread one read on the server.
class QBIMNoticeViewController : public QBBaseViewController,
                                 public QBIMNoticeListPage,
                                 public QBTableViewDataSource,
                                 public QBReachabilityObserver {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 54;
    static constexpr int kBannerHeight = 30;
    static constexpr int kRetryWidth = 80;
    static constexpr int kRetryHeight = 30;
    static constexpr double kRetryFontSize = 15;
    static inline const QString kTitleKey = QStringLiteral("PublicNotice");
    static inline const QString kRetryKey = QStringLiteral("Retry");
    static inline const QString kEmptyKey = QStringLiteral("PublicNoticeEmpty");

    // Over the current account.
    explicit QBIMNoticeViewController(QObject* parent = nullptr);
    explicit QBIMNoticeViewController(QBIMNoticeEnvironment environment, QObject* parent = nullptr);
    ~QBIMNoticeViewController() override;

    // ---- the host ----
    QBBaseViewController* pageViewController() override { return this; }
    void setDidSelectedNoticeBlock(std::function<void(const NoticePtr&)> block) override {
        m_didSelectedNoticeBlock = std::move(block);
    }

    // Asks the server for the list; the retry button's action too.
    void getPublicNoticeList();
    void didReceiveMessageNotification(const QBNotification& notification);
    void reachabilityNetworkStatusChangedWithStatus(int status) override;

    const QList<NoticePtr>& dataArray() const { return m_dataArray; }
    qint64 skip() const { return m_skip; }
    const QString& currentNoticeId() const { return m_currentNoticeId; }
    QBIMConversationTopView* topView() const { return m_topView; }
    QBBaseTableView* tableView() const { return m_tableView; }
    QBIndicator* indicator() const { return m_indicator; }
    // Null until first needed.
    QBHandCursorButton* retryButtonIfMade() const { return m_retryButton; }
    QBIMNetworkDisconnetedView* networkDisconnetedViewIfMade() const {
        return m_networkDisconnetedView;
    }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    bool isBannerShown() const;
    bool isRetryShown() const;
    bool isEmptyStateShown() const;
    // Requests sent and not yet answered.
    int pendingRequests() const { return m_pendingRequests; }

    // ---- the list ----
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    bool shouldSelectRow(QBBaseTableView* tableView, int row) override;
    // The notice the host shows as chosen, as if the user had picked its row.
    void selectNoticeAtRow(int row);
    // The row of the notice chosen last; -1 when it is not listed.
    int currentRow() const;

    // Does nothing: notices have no conversation.
    void setupConversation(const QVariant& conversation);

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void applyReply(const QJsonObject& reply);
    void reloadTable();
    void markRead(const NoticePtr& notice);
    void showRetry();
    void startIndicatorAnimation();
    void stopIndicatorAnimation();
    void updateEmptyState();
    QBHandCursorButton* retryButton();
    QBIMNetworkDisconnetedView* networkDisconnetedView();

    QBIMNoticeEnvironment m_environment;
    QList<NoticePtr> m_dataArray;
    qint64 m_skip = 0;
    QString m_currentNoticeId;
    // Numbers the list requests: a reply counts only while its number is the newest.
    quint64 m_requestSerial = 0;
    int m_pendingRequests = 0;
    bool m_loadFailed = false;
    QPointer<QBIMConversationTopView> m_topView;
    QPointer<QBBaseTableView> m_tableView;
    QPointer<QBIndicator> m_indicator;
    QPointer<QBHandCursorButton> m_retryButton;
    QPointer<QBIMNetworkDisconnetedView> m_networkDisconnetedView;
    QPointer<QLabel> m_emptyLabel;
    std::function<void(const NoticePtr&)> m_didSelectedNoticeBlock;
};
