/*
 * Fetches the public notices and shows them in a table, with a spinner, a retry button, an
 * empty-list line and a network band around it. First load, an announced notice, the retry button
 * and a regained network all go through getPublicNoticeList, which ends in applyReply or
 * showRetry. A serial number decides whether a reply may touch the list. The chosen notice is
 * remembered by id, not by row, so a reload can select it again.
 */
#include "ui/chat/QBIMNoticeViewController.h"

#include <QJsonObject>
#include <QPushButton>

#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMConversationManager.h"
#include "model/im/QBPublicNoticeModel.h"
#include "server/QBChatEndpoints.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMNetworkDisconnetedView.h"
#include "ui/chat/QBPublicNoticeCell.h"
#include "ui/chat/QBPublicNoticeRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIndicator.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// The quiet line of an empty list, on the white page.
constexpr QRgb kEmptyTextColor = 0x999999;
constexpr int kEmptyTextMargin = 20;

}  // namespace

QBIMNoticeViewController::QBIMNoticeViewController(QObject* parent)
    : QBIMNoticeViewController(QBIMNoticeEnvironment::forCurrentAccount(), parent) {}

// withDefaults leaves no null pointer in the environment, which is why the rest of the class uses
// api, notifications and reachability unchecked.
QBIMNoticeViewController::QBIMNoticeViewController(QBIMNoticeEnvironment environment,
                                                   QObject* parent)
    : QBBaseViewController(parent), m_environment(environment.withDefaults()) {}

// The environment holds bare pointers, so the reachability and notification objects must outlive
// this controller.
QBIMNoticeViewController::~QBIMNoticeViewController() {
    m_environment.reachability->removeObserver(this);
    m_environment.notifications->removeObserver(this);
}

void QBIMNoticeViewController::setupConversation(const QVariant& conversation) {
    (void)conversation;
}

void QBIMNoticeViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    // Nothing later advances this, so each request sends 0 and a reply replaces the list instead
    // of extending it.
    m_skip = 0;
    QWidget* root = view();
    const QColor background(Qt::white);
    QBViewExtension::setBackgroundColor(root, background);

    m_topView = new QBIMConversationTopView(root);
    m_topView->backBtn()->hide();
    m_topView->setTitle(QBLocalized(kTitleKey));

    m_tableView = new QBBaseTableView(root);
    m_tableView->setDataSource(this);
    m_tableView->setAccessibleName(QBLocalized(kTitleKey));
    // The list is the page's white under any desktop palette.
    m_tableView->setBackgroundColor(background);

    m_emptyLabel = new QLabel(root);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setText(QBLocalized(kEmptyKey));
    QPalette palette = m_emptyLabel->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(kEmptyTextColor));
    m_emptyLabel->setPalette(palette);
    m_emptyLabel->hide();

    m_indicator = new QBIndicator(root);
    m_indicator->resize(m_indicator->sizeHint());
    m_indicator->hide();

    // Observing starts after the views are made: the status handler ignores changes while there is
    // no title bar, and the layout it triggers uses the table, label and spinner unchecked.
    m_environment.reachability->addObserver(this);
    // Observers hear changes only: a network already known to be down shows the band now.
    if (m_environment.reachability->currentReachabilityStatus() ==
        QBReachabilityManager::kNotReachable) {
        reachabilityNetworkStatusChangedWithStatus(QBReachabilityManager::kNotReachable);
    }
    getPublicNoticeList();
    const QPointer<QBIMNoticeViewController> self(this);
    m_environment.notifications->addObserver(
        QBIMConversationManager::kPublicNoticeNotification, this,
        [self](const QBNotification& notification) {
            if (self) {
                self->didReceiveMessageNotification(notification);
            }
        });
    viewDidLayout();
}

void QBIMNoticeViewController::viewDidLayout() {
    // The title bar is the first view viewDidLoad makes, so without it there is nothing to place
    // yet.
    if (!m_topView) {
        return;
    }
    const QRect area = view()->rect();
    const int barHeight = QBIMConversationTopView::kHeight;
    m_topView->setGeometry(0, 0, area.width(), barHeight);
    // The band pushes the content down rather than covering it: while it shows, the table and the
    // empty line start 30 lower and lose that height.
    const int top = barHeight + (isBannerShown() ? kBannerHeight : 0);
    m_tableView->setGeometry(0, top, area.width(), qMax(0, area.height() - top));
    if (m_networkDisconnetedView) {
        m_networkDisconnetedView->setGeometry(0, barHeight, area.width(), kBannerHeight);
    }
    // On a page 300 wide the label starts at 20 and is 260 wide; qMax keeps a very narrow page
    // from giving a negative size.
    m_emptyLabel->setGeometry(kEmptyTextMargin, top, qMax(0, area.width() - 2 * kEmptyTextMargin),
                              qMax(0, area.height() - top));
    m_indicator->centreInParent();
    if (m_retryButton) {
        // QRect::center rounds down: a page 300 wide has its centre at 149, so the 80-wide button
        // starts at 109.
        m_retryButton->setGeometry(area.center().x() - kRetryWidth / 2,
                                   area.center().y() - kRetryHeight / 2, kRetryWidth, kRetryHeight);
    }
}

// ---- the server ----

void QBIMNoticeViewController::didReceiveMessageNotification(const QBNotification& notification) {
    (void)notification;
    getPublicNoticeList();
}

// Can run before the view exists: the spinner, table and label helpers each return early then, and
// the notices are still stored.
void QBIMNoticeViewController::getPublicNoticeList() {
    startIndicatorAnimation();
    // With requests 1 and 2 both out, the answer to 1 finds the newest number is 2 and only lowers
    // the pending count; the answer to 2 is applied, whichever comes first.
    const quint64 serial = ++m_requestSerial;
    ++m_pendingRequests;
    const QPointer<QBIMNoticeViewController> self(this);
    m_environment.api->getPublicNoticeServicesWithSkip(
        m_skip, m_environment.email,
        [self, serial](const QJsonObject& reply) {
            if (!self) {
                return;
            }
            // Counted down before the serial check, so that a superseded reply also stops being
            // pending.
            --self->m_pendingRequests;
            // An older request answering late would put back a list the newer one replaced.
            if (serial != self->m_requestSerial) {
                return;
            }
            self->applyReply(reply);
        },
        [self, serial](const QBError& error) {
            if (!self) {
                return;
            }
            --self->m_pendingRequests;
            // A superseded failure must not put the retry button over a list that a newer request
            // is loading or has loaded.
            if (serial != self->m_requestSerial) {
                return;
            }
            QB_LOG_INFO("chat", "public notices not loaded: {}", error.text());
            // The order matters. The flag is set first because stopping the spinner re-evaluates
            // the empty line, which would otherwise claim there are no notices; the retry button
            // comes last because stopping the spinner hides it.
            self->m_loadFailed = true;
            self->stopIndicatorAnimation();
            self->showRetry();
        });
}

void QBIMNoticeViewController::applyReply(const QJsonObject& reply) {
    m_loadFailed = false;
    const QList<NoticePtr> notices = QBPublicNoticeModel::itemsWithDictionaryItems(
        reply.value(QBChatEndpoints::kReplyDataKey).toVariant());
    // An empty page leaves the notices shown as they were.
    if (!notices.isEmpty()) {
        m_dataArray = notices;
    }
    // The table is refilled while the spinner still runs, which keeps the empty line off; stopping
    // the spinner then decides whether it shows.
    reloadTable();
    stopIndicatorAnimation();
}

void QBIMNoticeViewController::markRead(const NoticePtr& notice) {
    // A notice already read, or one without an id to send, needs no request.
    if (!notice || !notice->unread() || notice->_id().isEmpty()) {
        return;
    }
    const QPointer<QBIMNoticeViewController> self(this);
    // The pending request does not keep the notice alive: if a newer list has replaced it and
    // nobody else holds it, there is nothing left to update.
    const std::weak_ptr<QBPublicNoticeModel> weakNotice = notice;
    m_environment.api->readPublicNoticeServicesWithID(
        notice->_id(), m_environment.email,
        [self, weakNotice](const QJsonObject&) {
            const NoticePtr read = weakNotice.lock();
            if (!self || !read) {
                return;
            }
            // The flag changes only once the server has accepted it. After a failure the notice
            // stays unread, so picking it again sends the request again.
            read->setUnread(false);
            self->reloadTable();
        },
        [](const QBError& error) {
            QB_LOG_INFO("chat", "public notice not marked read: {}", error.text());
        });
}

// ---- spinner, retry and empty state ----

void QBIMNoticeViewController::startIndicatorAnimation() {
    // Overlapping requests share one spinner: a second start changes nothing, and the newest
    // request's answer stops it.
    if (!m_indicator || m_indicator->isAnimating()) {
        return;
    }
    if (m_retryButton) {
        m_retryButton->hide();
    }
    m_indicator->startAnimationInPlaceOf(m_tableView);
    updateEmptyState();
}

void QBIMNoticeViewController::stopIndicatorAnimation() {
    if (!m_indicator) {
        return;
    }
    m_indicator->stopAnimationShowing(m_tableView);
    if (m_retryButton) {
        m_retryButton->hide();
    }
    updateEmptyState();
}

void QBIMNoticeViewController::showRetry() {
    if (!m_tableView) {
        return;
    }
    // The table goes even if it held notices. They stay in m_dataArray, so a later successful but
    // empty reply brings them back.
    m_tableView->hide();
    retryButton()->show();
    retryButton()->raise();
    updateEmptyState();
}

void QBIMNoticeViewController::updateEmptyState() {
    if (!m_emptyLabel) {
        return;
    }
    // The line shows only when the list is known to be empty, not while loading or after a
    // failure. isHidden tells whether the table itself was hidden, so the answer does not depend
    // on the page being on screen.
    const bool empty = m_dataArray.isEmpty() && !m_loadFailed && !m_indicator->isAnimating() &&
                       !m_tableView->isHidden();
    m_emptyLabel->setVisible(empty);
    if (empty) {
        m_emptyLabel->raise();
    }
}

QBHandCursorButton* QBIMNoticeViewController::retryButton() {
    // Made at the first failure and kept for later ones.
    if (!m_retryButton) {
        m_retryButton =
            QBHandCursorButton::primaryButton(QBLocalized(kRetryKey), kRetryFontSize, view());
        connect(m_retryButton, &QPushButton::clicked, this,
                &QBIMNoticeViewController::getPublicNoticeList);
        m_retryButton->hide();
        // The layout places the button only if it exists, so a new one needs a pass of its own.
        viewDidLayout();
    }
    return m_retryButton;
}

bool QBIMNoticeViewController::isRetryShown() const {
    return m_retryButton && !m_retryButton->isHidden();
}

bool QBIMNoticeViewController::isEmptyStateShown() const {
    return m_emptyLabel && !m_emptyLabel->isHidden();
}

// ---- the network ----

QBIMNetworkDisconnetedView* QBIMNoticeViewController::networkDisconnetedView() {
    if (!m_networkDisconnetedView) {
        m_networkDisconnetedView = new QBIMNetworkDisconnetedView(view());
        // Starts hidden, because isBannerShown takes a band that is not hidden as one to make room
        // for.
        m_networkDisconnetedView->hide();
    }
    return m_networkDisconnetedView;
}

bool QBIMNoticeViewController::isBannerShown() const {
    return m_networkDisconnetedView && !m_networkDisconnetedView->isHidden();
}

void QBIMNoticeViewController::reachabilityNetworkStatusChangedWithStatus(int status) {
    if (!m_topView) {
        return;
    }
    // A lost network shows the band, kWideArea removes it and loads the list again, and any other
    // status changes nothing.
    if (status == QBReachabilityManager::kNotReachable) {
        networkDisconnetedView()->show();
        networkDisconnetedView()->raise();
        // Must follow show(), since the layout reads the band's visibility to place the table.
        viewDidLayout();
    } else if (status == QBReachabilityManager::kWideArea) {
        // Checks the member instead of calling the accessor, which would create a band just to
        // hide it.
        if (m_networkDisconnetedView) {
            m_networkDisconnetedView->hide();
        }
        viewDidLayout();
        getPublicNoticeList();
    }
}

// ---- rows ----

void QBIMNoticeViewController::reloadTable() {
    if (!m_tableView) {
        return;
    }
    m_tableView->reloadData();
    // The notice chosen before stays chosen wherever the new list puts it.
    m_tableView->selectRow(currentRow());
    updateEmptyState();
}

// Searches by id because rows shift: if the chosen notice was at row 0 and a new one is listed
// above it, this returns 1. A chosen notice without an id is not found again after a reload.
int QBIMNoticeViewController::currentRow() const {
    if (m_currentNoticeId.isEmpty()) {
        return -1;
    }
    for (int row = 0; row < m_dataArray.size(); ++row) {
        if (m_dataArray[row]->_id() == m_currentNoticeId) {
            return row;
        }
    }
    return -1;
}

int QBIMNoticeViewController::numberOfRowsInTableView(QBBaseTableView*) {
    return static_cast<int>(m_dataArray.size());
}

int QBIMNoticeViewController::heightOfRow(QBBaseTableView*, int) {
    return kRowHeight;
}

QBBaseTableRowView* QBIMNoticeViewController::rowViewForRow(QBBaseTableView* tableView, int) {
    return tableView->dequeueView<QBPublicNoticeRowView>();
}

QWidget* QBIMNoticeViewController::viewForRow(QBBaseTableView* tableView, int row) {
    auto* cell = tableView->dequeueView<QBPublicNoticeCell>();
    if (row >= 0 && row < m_dataArray.size()) {
        cell->setNModel(m_dataArray.at(row));
    }
    cell->setBackgroundStyle();
    return cell;
}

// The pick takes effect here, on the same path as a choice made through selectNoticeAtRow.
bool QBIMNoticeViewController::shouldSelectRow(QBBaseTableView*, int row) {
    selectNoticeAtRow(row);
    return true;
}

void QBIMNoticeViewController::selectNoticeAtRow(int row) {
    if (row < 0 || row >= m_dataArray.size()) {
        return;
    }
    // Holds its own reference, so the notice stays valid even if the host's block causes the list
    // to be replaced.
    const NoticePtr notice = m_dataArray.at(row);
    m_currentNoticeId = notice->_id();
    // Skipped when the table already has the row selected; the host is still told, so picking the
    // same notice twice calls its block twice.
    if (m_tableView && m_tableView->selectedRow() != row) {
        m_tableView->selectRow(row);
    }
    if (m_didSelectedNoticeBlock) {
        m_didSelectedNoticeBlock(notice);
    }
    markRead(notice);
}
