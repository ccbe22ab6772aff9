#pragma once

#include <QPointer>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBChildPageSlot.h"
#include "ui/shell/QBDiskDetailPage.h"

class QBDiskAutoRunView;
class QBDiskCacheView;
class QBDiskLocalFileView;
class QBDiskRateTableView;
class QBDiskRemoteFileView;
class QBDiskSyncFileRateView;
class QBIMConversationTopView;

// The disk module's settings page: auto-run, the local and remote file headers, the sync
// interval and the cache. Nothing on it is stored or applied: the auto-run box only sets
// isAutoRun, a chosen interval is only logged, and the cache buttons do nothing.
class QBDiskDetailViewController : public QBBaseViewController, public QBDiskDetailPage {
    Q_OBJECT

public:
    static constexpr int kRateListLeft = 155;
    static constexpr int kRateListWidth = 120;
    static constexpr int kRateListHeight = 168;
    // The list's top lies this far above the interval row's bottom.
    static constexpr int kRateListOverlap = 5;
    static QStringList rates();

    explicit QBDiskDetailViewController(QObject* parent = nullptr);

    QBBaseViewController* pageViewController() override { return this; }
    void setTopViewTitle(const QString& title) override;

    bool isAutoRun() const { return m_isAutoRun; }

    QBIMConversationTopView* topView();
    QBDiskAutoRunView* autoRunView();
    QBDiskLocalFileView* localFileView();
    QBDiskRemoteFileView* remoteFileView();
    QBDiskSyncFileRateView* syncFileRateView();
    QBDiskCacheView* cacheView();
    QBDiskRateTableView* rateTableView();

    // A page shown over this one, filling it; nothing in the module sets one yet.
    QBBaseViewController* currentViewController() const { return m_currentPage.current(); }
    void setCurrentViewController(QBBaseViewController* controller);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QBChildPageSlot m_currentPage;
    void didSelectRate(qint64 row);

    QPointer<QBIMConversationTopView> m_topView;
    QPointer<QBDiskAutoRunView> m_autoRunView;
    QPointer<QBDiskLocalFileView> m_localFileView;
    QPointer<QBDiskRemoteFileView> m_remoteFileView;
    QPointer<QBDiskSyncFileRateView> m_syncFileRateView;
    QPointer<QBDiskCacheView> m_cacheView;
    QPointer<QBDiskRateTableView> m_rateTableView;
    bool m_isAutoRun = false;
};
