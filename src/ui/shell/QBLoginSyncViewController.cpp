/*
 * Runs the sync page: it shows a spinner and a tip, starts one directory sync, and ends in a
 * completed tip or a retry button. willSync sets up the look and synchronizeEnterprise does the
 * work, so a first run needs both, in that order; retry calls both itself. The outcome comes back
 * through two callbacks that hold the page weakly. The spinner moves in and out of the page, and
 * its parent tells the other methods whether it is in use.
 */
#include "ui/shell/QBLoginSyncViewController.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "contacts/QBContactDataManager.h"
#include "foundation/QBColor.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBLabel.h"

QBLoginSyncViewController::QBLoginSyncViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QBLoginSyncViewController::~QBLoginSyncViewController() {
    // A spinner outside the page has no parent to delete it, so it is deleted here; one inside
    // goes with the page.
    if (m_indicator && m_indicator->parent() == nullptr) {
        delete m_indicator.data();
    }
}

QBContactDataManager& QBLoginSyncViewController::dataManager() const {
    return m_dataManager ? *m_dataManager : QBContactDataManager::sharedManager();
}

void QBLoginSyncViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* page = view();

    m_backgroundView = new QLabel(page);
    m_backgroundView->setPixmap(QPixmap(kBackgroundImage));
    m_backgroundView->setScaledContents(true);

    m_indicator = new QBIndicator();

    m_tipLabel = new QBLabel(page);
    m_tipLabel->setFontSize(kTipFontSize);
    m_tipLabel->setAlignment(Qt::AlignCenter);

    layoutPage();
}

void QBLoginSyncViewController::viewDidLayout() {
    layoutPage();
}

void QBLoginSyncViewController::layoutPage() {
    QWidget* page = view();
    const QPoint centre(page->width() / 2, page->height() / 2);
    if (m_backgroundView) {
        m_backgroundView->setGeometry(page->rect());
    }
    if (m_tipLabel) {
        // As wide as its text, but never wider than the page.
        const QSize hint = m_tipLabel->sizeHint();
        const int width = std::min(hint.width(), page->width());
        // With a page of 400 by 300 and a hint of 100 by 20, the centre is 200, 150 and the tip
        // lands at 150, 150.
        m_tipLabel->setGeometry(centre.x() - width / 2,
                                centre.y() + kTipBelowCentre - hint.height() / 2, width,
                                hint.height());
    }
    if (m_indicator && m_indicator->parent() == page) {
        const QSize size = m_indicator->sizeHint();
        m_indicator->setGeometry(centre.x() - size.width() / 2,
                                 centre.y() - kSpinnerAboveCentre - size.height() / 2, size.width(),
                                 size.height());
    }
    if (m_retryButton) {
        m_retryButton->setGeometry(centre.x() - kRetryWidth / 2, centre.y() - kRetryHeight / 2,
                                   kRetryWidth, kRetryHeight);
    }
}

void QBLoginSyncViewController::startIndicatorAnimation() {
    QWidget* page = view();
    if (m_indicator && m_indicator->parent() == page) {
        return;
    }
    if (!m_indicator) {
        m_indicator = new QBIndicator();
    }
    m_indicator->setParent(page);
    // Qt hides a widget when its parent changes, so it must be shown again. layoutPage comes after
    // setParent because it skips a spinner that is not on the page.
    m_indicator->show();
    layoutPage();
    m_indicator->startAnimation();
}

void QBLoginSyncViewController::stopIndicatorAnimation() {
    if (!m_indicator) {
        return;
    }
    m_indicator->setParent(nullptr);
    m_indicator->stopAnimation();
}

void QBLoginSyncViewController::willSync() {
    startIndicatorAnimation();
    m_tipLabel->setText(QBLocalized(QStringLiteral("EnterpriseAddressBookSync")));
    layoutPage();
}

void QBLoginSyncViewController::syncData() {
    synchronizeEnterprise();
}

QBHandCursorButton* QBLoginSyncViewController::ensureRetryButton() {
    // One button is kept and reused, so its click is connected only once.
    if (m_retryButton) {
        return m_retryButton;
    }
    m_retryButton = QBHandCursorButton::primaryButton(QBLocalized(QStringLiteral("Retry")),
                                                      kRetryFontSize, view());
    connect(m_retryButton, &QPushButton::clicked, this, [this] { retry(); });
    layoutPage();
    return m_retryButton;
}

void QBLoginSyncViewController::synchronizeEnterprise() {
    // Loads the page if needed, because the tip label does not exist before viewDidLoad.
    view();
    m_tipLabel->show();
    ensureRetryButton()->hide();
    QPointer<QBLoginSyncViewController> self(this);
    dataManager().asyncSynchronizeEnterpriseContacts(
        [self](const auto&) {
            if (!self) {
                return;
            }
            self->ensureRetryButton()->hide();
            self->m_tipLabel->setText(QBLocalized(QStringLiteral("Complete")));
            self->layoutPage();
            self->stopIndicatorAnimation();
            if (self->m_syncCompleteBlock) {
                // The copy keeps the running function alive if the block is replaced or the page
                // is deleted during the call.
                const SyncComplete block = self->m_syncCompleteBlock;
                block();
            }
        },
        [self](const QBError& error) {
            // Logged before the page check, so a failure is recorded even when the page is gone.
            QB_LOG_WARN("ui", "the directory sync failed: {}", error.description().toStdString());
            if (!self) {
                return;
            }
            self->stopIndicatorAnimation();
            // The button spans 15 above to 15 below the centre and would cover the tip, which is
            // centred 10 below it.
            self->m_tipLabel->hide();
            self->ensureRetryButton()->show();
        });
}

void QBLoginSyncViewController::retry() {
    willSync();
    synchronizeEnterprise();
}
