#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBLabel.h"

class QBContactDataManager;

// The login window's enterprise directory sync page: a spinner and a tip while the current
// account's directory syncs, "Complete" when it is done, a retry button when it failed. The
// sync itself runs off the main thread in the contact data manager; the page only follows it.
// Main thread only.
class QBLoginSyncViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using SyncComplete = std::function<void()>;

    static inline const QString kBackgroundImage = QStringLiteral(":/images/LoginBackground.png");
    // Distances from the page's centre and sizes, in points.
    static constexpr int kTipBelowCentre = 10;
    static constexpr int kSpinnerAboveCentre = 20;
    static constexpr double kTipFontSize = 15;
    static constexpr int kRetryWidth = 80;
    static constexpr int kRetryHeight = 30;
    static constexpr double kRetryFontSize = 15;

    explicit QBLoginSyncViewController(QObject* parent = nullptr);
    ~QBLoginSyncViewController() override;

    // Called after a successful sync when set.
    void setSyncCompleteBlock(SyncComplete block) { m_syncCompleteBlock = std::move(block); }
    // The directory sync goes through this manager (the shared one unless set); it must
    // outlive the page's syncs.
    void setContactDataManager(QBContactDataManager* manager) { m_dataManager = manager; }

    // Shows the spinner and the tip "EnterpriseAddressBookSync".
    void willSync();
    // Starts the sync (the container calls it a moment after willSync).
    void syncData();
    // Starts one directory sync of the current account.
    void synchronizeEnterprise();
    // The retry button's action: back to syncing, and a new sync.
    void retry();

    // Adds the spinner to the page and starts it, unless it is already there.
    void startIndicatorAnimation();
    // Takes the spinner out of the page and stops it.
    void stopIndicatorAnimation();

    // Null until the view is loaded; the retry button until first needed.
    QBIndicator* indicator() const { return m_indicator; }
    QBLabel* tipLabel() const { return m_tipLabel; }
    QBHandCursorButton* retryButton() const { return m_retryButton; }
    QLabel* backgroundView() const { return m_backgroundView; }

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    QBHandCursorButton* ensureRetryButton();
    void layoutPage();
    QBContactDataManager& dataManager() const;

    SyncComplete m_syncCompleteBlock;
    QBContactDataManager* m_dataManager = nullptr;
    // Owned here while out of the page; the page holds it (as a child) only while it spins.
    QPointer<QBIndicator> m_indicator;
    QPointer<QBLabel> m_tipLabel;
    QPointer<QBHandCursorButton> m_retryButton;
    QPointer<QLabel> m_backgroundView;
};
