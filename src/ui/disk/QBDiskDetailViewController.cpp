/*
 * Builds the disk settings page as a column of fixed rows, with the interval list floating over
 * them, and wires the rows together by callbacks. loadView creates the widgets; viewDidLoad then
 * places the list, fills it and connects the blocks. The interval row's button asks for the list
 * to be shown or hidden, and a click in the list comes back to didSelectRate, which closes it and
 * resets that button. The button's highlighted status stands for whether the list is open, so the
 * two must change together.
 */
#include "ui/disk/QBDiskDetailViewController.h"

#include <QVBoxLayout>

#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/disk/QBDiskAutoRunView.h"
#include "ui/disk/QBDiskCacheView.h"
#include "ui/disk/QBDiskLocalFileView.h"
#include "ui/disk/QBDiskRateTableView.h"
#include "ui/disk/QBDiskRemoteFileView.h"
#include "ui/disk/QBDiskSyncFileRateView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

QStringList QBDiskDetailViewController::rates() {
    // The keys are built once, but the texts are looked up on each call. The first key is the same
    // text as QBDiskSyncFileRateView::kFirstRateKey, which the interval box shows.
    static const QStringList keys{QStringLiteral("每隔1分钟"), QStringLiteral("每隔2分钟"),
                                  QStringLiteral("每隔3分钟"), QStringLiteral("每隔4分钟"),
                                  QStringLiteral("每隔5分钟"), QStringLiteral("每隔6分钟")};
    QStringList list;
    for (const QString& key : keys) {
        list << QBLocalized(key);
    }
    return list;
}

QBDiskDetailViewController::QBDiskDetailViewController(QObject* parent)
    : QBBaseViewController(parent) {}

QWidget* QBDiskDetailViewController::loadView() {
    auto* view = new QBBaseView();
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topView = new QBIMConversationTopView(view);
    m_autoRunView = new QBDiskAutoRunView(view);
    m_localFileView = new QBDiskLocalFileView(view);
    m_remoteFileView = new QBDiskRemoteFileView(view);
    m_syncFileRateView = new QBDiskSyncFileRateView(view);
    m_cacheView = new QBDiskCacheView(view);
    // The order here is the order on the page from the top down. viewDidLoad counts on the
    // interval row being the fourth setting row when it places the list.
    for (QWidget* row :
         std::initializer_list<QWidget*>{m_topView, m_autoRunView, m_localFileView,
                                         m_remoteFileView, m_syncFileRateView, m_cacheView}) {
        layout->addWidget(row);
    }
    // Takes up the spare height, so the rows stay together at the top.
    layout->addStretch(1);
    // Over the rows, not in the layout: it drops below the interval box.
    m_rateTableView = new QBDiskRateTableView(view);
    m_rateTableView->setAccessibleName(QBLocalized(QStringLiteral("PM_Disk_ChooseSyncFileRate")));
    // A thin frame in the line colour sets the open list apart from the rows it covers.
    m_rateTableView->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_rateTableView->setLineWidth(1);
    // A plain QFrame draws its line in the palette's WindowText colour, so the frame is coloured
    // through a changed copy of the list's palette.
    QPalette framePalette = m_rateTableView->palette();
    framePalette.setColor(QPalette::WindowText,
                          QBThemeManager::sharedManager().currentTheme()->commomStyle()->lineColor);
    m_rateTableView->setPalette(framePalette);
    return view;
}

void QBDiskDetailViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QBViewExtension::setBackgroundColor(view(), Qt::white);
    QBViewExtension::setBackgroundColor(m_topView, Qt::white);
    m_topView->backBtn()->hide();
    m_topView->setTitle(QBLocalized(QStringLiteral("PM_Disk_Deploy")));

    // Worked out from constants, since the layout may not have placed the rows yet. The four rows
    // from auto-run to the interval row add 4 * 48 = 192 to the title bar's height; a row added
    // above the interval row must be counted here too.
    const int rateRowBottom = QBIMConversationTopView::kHeight + 4 * QBDiskSettingRowView::kHeight;
    // The list starts 5 above the row's bottom, at 43 within the row, just under the box that ends
    // at 10 + 30 = 40. The left edge of 155 matches the box while the row's title keeps its
    // minimum width: 15 + 125 + 15. A longer title moves the box but not the list. Six rows of 40
    // need 240, more than the height of 168, so they don't all fit at once.
    m_rateTableView->setGeometry(kRateListLeft, rateRowBottom - kRateListOverlap, kRateListWidth,
                                 kRateListHeight);
    QBViewExtension::setBackgroundColor(m_rateTableView->viewport(), Qt::white);
    for (const QString& rate : rates()) {
        m_rateTableView->dataArray().append({{QBDiskRateTableView::kRateKey, rate}});
    }
    m_rateTableView->reloadData();
    // Hidden explicitly, because a child widget otherwise appears together with its parent. From
    // here on the interval row's block decides when it shows.
    m_rateTableView->hide();
    m_rateTableView->raise();

    // The blocks are kept by the views, so they hold a QPointer instead of this: once the
    // controller is destroyed it reads as null and the blocks do nothing.
    QPointer<QBDiskDetailViewController> weakSelf(this);
    m_autoRunView->setAutoRunBlock([weakSelf](bool on) {
        if (weakSelf) {
            weakSelf->m_isAutoRun = on;
        }
    });
    m_syncFileRateView->setDidDiskRateShowBlock([weakSelf](bool show) {
        if (!weakSelf) {
            return;
        }
        weakSelf->m_rateTableView->setVisible(show);
    });
    m_rateTableView->setDidSelectedDiskBlock([weakSelf](qint64 row) {
        if (weakSelf) {
            weakSelf->didSelectRate(row);
        }
    });
}

void QBDiskDetailViewController::didSelectRate(qint64 row) {
    // value() gives an empty map for a row outside the list, so a bad row logs an empty text
    // instead of failing.
    const QString rate =
        m_rateTableView->dataArray().value(row).value(QBDiskRateTableView::kRateKey).toString();
    // The interval is not kept or applied anywhere; the choice is only recorded.
    QB_LOG_INFO("ui", "rate--{}", rate);
    m_rateTableView->hide();
    QBHighlightButton* button = m_syncFileRateView->rateBtn();
    // The list was closed without a press of the button, so the button is reset by hand. If it
    // stayed highlighted, the next press would be taken as a request to close, and the list would
    // need a second press to open.
    button->setDown(false);
    button->setHighlightedStatus(false);
}

void QBDiskDetailViewController::setTopViewTitle(const QString& title) {
    topView()->setTitle(title);
}

// Like the getters below, this calls view() first because the member is null until loadView has
// run. The members are QPointers, so they also read as null after the widget is destroyed.
QBIMConversationTopView* QBDiskDetailViewController::topView() {
    view();
    return m_topView;
}

QBDiskAutoRunView* QBDiskDetailViewController::autoRunView() {
    view();
    return m_autoRunView;
}

QBDiskLocalFileView* QBDiskDetailViewController::localFileView() {
    view();
    return m_localFileView;
}

QBDiskRemoteFileView* QBDiskDetailViewController::remoteFileView() {
    view();
    return m_remoteFileView;
}

QBDiskSyncFileRateView* QBDiskDetailViewController::syncFileRateView() {
    view();
    return m_syncFileRateView;
}

QBDiskCacheView* QBDiskDetailViewController::cacheView() {
    view();
    return m_cacheView;
}

QBDiskRateTableView* QBDiskDetailViewController::rateTableView() {
    view();
    return m_rateTableView;
}

void QBDiskDetailViewController::setCurrentViewController(QBBaseViewController* controller) {
    m_currentPage.setCurrent(view(), controller);
}
