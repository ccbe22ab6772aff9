/*
 * Lets the user pick a conversation and forwards the given messages to it, either one by one or
 * merged into one record. A list-only view model supplies the conversations, updateRows merges
 * them into the rows on screen, and the table reads those rows back through the data source
 * methods. A press takes the conversation from the cell, asks for a send verdict, learns a group's
 * members first if need be, and hands over to the forwarder. Once the forward has started the
 * window closes and a notification is posted. The entry above the list leads to the create-chat
 * window instead.
 */
#include "ui/chat/QBIMChatForwardViewController.h"

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMMessageForwarder.h"
#include "im/QBIMMessageManager.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/chat/QBChatListCellViewItem.h"
#include "ui/chat/QBIMChatForwardCellView.h"
#include "ui/chat/QBIMChatForwardRowView.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/chat/QBIMConversationViewModel.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBCreateChatOpener.h"
#include "ui/shell/QBCreateChatRequest.h"
#include "ui/shell/QBForwardReport.h"

namespace {

// The picture cut to a rounded square of the size.
QPixmap roundedPixmap(const QPixmap& source, int size, qreal radius) {
    // The canvas is made in device pixels: a size of 20 at ratio 2 gives 40 by 40 pixels. With the
    // ratio set on it, the painter still works in units from 0 to 20, and the picture stays sharp.
    const qreal ratio = source.devicePixelRatio() > 0 ? source.devicePixelRatio() : 1;
    QPixmap rounded(QSize(size, size) * ratio);
    rounded.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, and the corners outside the clip are not painted over,
    // so they must be cleared first.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    // The target rectangle scales the source to the full square whatever its own size; the clip
    // alone makes the corners round.
    painter.drawPixmap(QRect(0, 0, size, size), source);
    return rounded;
}

// What is sent of the message, as the permission check tells kinds apart.
}  // namespace

QBIMChatForwardViewController::Environment
QBIMChatForwardViewController::Environment::forCurrentAccount() {
    Environment environment;
    environment.chat = QBIMChatEnvironment::forCurrentAccount();
    return environment;
}

QBIMConversationListEnvironment QBIMChatForwardViewController::Environment::listEnvironment()
    const {
    // A list-only model needs the account's IM data alone: it raises no notifications, tells
    // nobody it is online and leaves the server alone.
    QBIMConversationListEnvironment list;
    list.data = chat.data;
    list.reachability = chat.reachability;
    // Without account data the account and the notifications stay unset and the list has no data
    // to work from.
    if (chat.data) {
        list.search.account = chat.data->account();
        list.search.notifications = &chat.data->notifications();
    }
    return list;
}

QBIMChatForwardViewController::QBIMChatForwardViewController(QObject* parent)
    : QBIMChatForwardViewController(Environment::forCurrentAccount(), parent) {}

QBIMChatForwardViewController::QBIMChatForwardViewController(Environment environment,
                                                             QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

QBIMChatForwardViewController::~QBIMChatForwardViewController() = default;

QBIMConversationViewModel* QBIMChatForwardViewController::viewModel() const {
    return m_viewModel;
}

QBIMConversationTopView* QBIMChatForwardViewController::topView() const {
    return m_topView;
}

QBBaseView* QBIMChatForwardViewController::createChatView() const {
    return m_createChatView;
}

QBHighlightButton* QBIMChatForwardViewController::createChatButton() const {
    return m_createChatButton;
}

QBLabel* QBIMChatForwardViewController::createChatLabel() const {
    return m_createChatLabel;
}

QBBaseTableView* QBIMChatForwardViewController::tableView() const {
    return m_tableView;
}

// The values are read when the user presses. The source chooses the path: kMerged and kOneByOne
// forward to a pressed row, any other value forwards nothing there. The peer id goes along with a
// merged forward and with the create-chat request.
void QBIMChatForwardViewController::initWithObject(const Messages& messages, qint64 source,
                                                   const QString& peerId) {
    m_dataArray = messages;
    m_sourceFrom = source;
    m_peerId = peerId;
}

void QBIMChatForwardViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    root->setAccessibleName(QBLocalized(kTitleKey));
    QBViewExtension::setBackgroundColor(root, Qt::white);

    m_topView = new QBIMConversationTopView(root);
    // The picker's bar is lower than the chat's.
    m_topView->setFixedHeight(kTopHeight);
    m_topView->backBtn()->hide();
    m_topView->setTitle(QBLocalized(kTitleKey));

    // The forward-to-contact entry: white with rounded corners, light grey under the pointer.
    m_createChatView = new QBBaseView(root);
    m_createChatView->setObjectName(QStringLiteral("forwardContactEntry"));
    // Without this attribute a plain QWidget subclass does not paint the background its style
    // sheet gives it.
    m_createChatView->setAttribute(Qt::WA_StyledBackground, true);
    setEntryHovered(false);
    m_createChatImage = new QLabel(m_createChatView);
    m_createChatImage->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_createChatImage->setPixmap(roundedPixmap(
        QBImageResource::pixmap(kForwardContactImage, QSize(kEntryImageSize, kEntryImageSize)),
        kEntryImageSize, kEntryImageRadius));
    m_createChatLabel = new QBLabel(m_createChatView);
    m_createChatLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_createChatLabel->setTextColor(QColor::fromRgb(kEntryTextColor));
    m_createChatLabel->setText(QBLocalized(kForwardContactKey));
    // Made after the picture and the label, so it is stacked above them; layoutContent gives it
    // the whole entry, so a press anywhere on the entry reaches it.
    m_createChatButton = new QBHighlightButton(m_createChatView);
    m_createChatButton->setAccessibleName(QBLocalized(kForwardContactKey));
    m_createChatButton->setToolTip(QBLocalized(kForwardContactKey));
    m_createChatButton->setCursor(Qt::PointingHandCursor);
    QBKeyboardReach::makeReachable(m_createChatButton);
    connect(m_createChatButton, &QAbstractButton::clicked, this,
            &QBIMChatForwardViewController::createChatAction);
    // The blocks below are held by other objects and may be called late. The guarded pointer turns
    // null once the controller is destroyed, and they then do nothing.
    const QPointer<QBIMChatForwardViewController> self(this);
    QBViewExtension::setMouseEntered(m_createChatView, [self] {
        if (self) {
            self->setEntryHovered(true);
        }
    });
    QBViewExtension::setMouseExited(m_createChatView, [self] {
        if (self) {
            self->setEntryHovered(false);
        }
    });

    m_tableView = new QBBaseTableView(root);
    m_tableView->setAccessibleName(QBLocalized(kTitleKey));
    m_tableView->setBackgroundColor(Qt::white);
    // The row count comes from m_conversations, so a table that asks before the first sync is told
    // there are no rows.
    m_tableView->setDataSource(this);
    m_tableView->setExtendedDelegate(this);

    m_viewModel = new QBIMConversationViewModel(m_environment.listEnvironment(),
                                                QBIMConversationViewModel::Mode::ListOnly, this);
    // Set before the sync starts, so that a change announced while it runs is not missed.
    m_viewModel->setDataNeedReloadBlock([self] {
        if (self) {
            self->updateRows();
        }
    });
    layoutContent();
    // The completion and the reload block may both report the same change. That does no harm:
    // updateRows merges by peer id, so a second run over the same conversations gives the same
    // rows.
    m_viewModel->syncConversationSuccess(
        [self](bool) {
            if (self) {
                self->updateRows();
            }
        },
        nullptr);
}

void QBIMChatForwardViewController::viewDidLayout() {
    layoutContent();
}

void QBIMChatForwardViewController::layoutContent() {
    // A layout that comes before viewDidLoad has made the children has nothing to place.
    if (!m_topView) {
        return;
    }
    const QRect area = view()->rect();
    m_topView->setGeometry(0, 0, area.width(), kTopHeight);
    const int entryTop = kTopHeight + kEntryTop;
    // Held at zero for a window narrower than both insets, as the list's height is below for one
    // that is too short; a negative size would make an invalid rectangle.
    const int entryWidth = qMax(0, area.width() - 2 * kEntryInset);
    m_createChatView->setGeometry(kEntryInset, entryTop, entryWidth, kEntryHeight);
    const int imageLeft = qRound(kEntryImageLeft);
    m_createChatImage->setGeometry(imageLeft, (kEntryHeight - kEntryImageSize) / 2, kEntryImageSize,
                                   kEntryImageSize);
    const QSize text = m_createChatLabel->sizeHint();
    // The text begins right at the picture's edge. It keeps its natural width while that fits and
    // is otherwise cut where the entry ends.
    const int textLeft = imageLeft + kEntryImageSize;
    m_createChatLabel->setGeometry(textLeft, (kEntryHeight - text.height()) / 2,
                                   qMax(0, qMin(text.width(), entryWidth - textLeft)),
                                   text.height());
    // The button is a child of the entry, so its geometry starts at 0, 0 and not at the entry's
    // place in the window.
    m_createChatButton->setGeometry(0, 0, entryWidth, kEntryHeight);
    const int listTop = entryTop + kEntryHeight + kListTop;
    m_tableView->setGeometry(0, listTop, area.width(), qMax(0, area.height() - listTop));
}

// Needs m_createChatView to exist. The selector names the entry's object name, which keeps the
// background and the radius off its children; the two strings must change together.
void QBIMChatForwardViewController::setEntryHovered(bool hovered) {
    const QString color =
        hovered ? QColor::fromRgb(kEntryHoverColor).name() : QStringLiteral("white");
    m_createChatView->setStyleSheet(
        QStringLiteral("#forwardContactEntry { background-color: %1; border-radius: %2px; }")
            .arg(color)
            .arg(kEntryRadius));
}

// ---- the list ----

QBIMChatForwardViewController::ConversationPtr QBIMChatForwardViewController::conversationAtRow(
    int row) const {
    // A row number may be older than the last reload, so one outside the list gives null instead
    // of reading past its end.
    if (row < 0 || row >= m_conversations.size()) {
        return nullptr;
    }
    return m_conversations.at(row);
}

// Compared by peer id and not by pointer, because updateRows may put another object for the same
// conversation into the row.
int QBIMChatForwardViewController::rowOfConversation(const ConversationPtr& conversation) const {
    if (!conversation) {
        return -1;
    }
    for (int row = 0; row < m_conversations.size(); ++row) {
        if (m_conversations.at(row)->peerId() == conversation->peerId()) {
            return row;
        }
    }
    return -1;
}

// Merges the model's conversations into the rows without moving those already listed. With rows A,
// B, C and a model that now holds D, C, A, the first pass keeps A, drops B and keeps C, and the
// second appends D: the result is A, C, D. A row therefore does not jump away under the pointer
// when a message arrives.
void QBIMChatForwardViewController::updateRows() {
    if (!m_viewModel) {
        return;
    }
    // The model's order only decides where new conversations go among themselves.
    QHash<QString, ConversationPtr> live;
    for (const ConversationPtr& conversation : m_viewModel->conversations()) {
        live.insert(conversation->peerId(), conversation);
    }
    QList<ConversationPtr> rows;
    rows.reserve(live.size());
    QSet<QString> listed;
    for (const ConversationPtr& conversation : std::as_const(m_conversations)) {
        // A peer id the model no longer has gives null, which drops the row. Otherwise the model's
        // current object replaces the one the row held.
        if (const ConversationPtr current = live.value(conversation->peerId())) {
            rows.append(current);
            listed.insert(current->peerId());
        }
    }
    for (const ConversationPtr& conversation : m_viewModel->conversations()) {
        if (!listed.contains(conversation->peerId())) {
            rows.append(conversation);
        }
    }
    // The new list must be in place before the reload, since the table's questions are answered
    // from it.
    m_conversations = std::move(rows);
    if (m_tableView) {
        m_tableView->reloadData();
    }
}

int QBIMChatForwardViewController::numberOfRowsInTableView(QBBaseTableView*) {
    return static_cast<int>(m_conversations.size());
}

int QBIMChatForwardViewController::heightOfRow(QBBaseTableView*, int) {
    return kRowHeight;
}

QBBaseTableRowView* QBIMChatForwardViewController::rowViewForRow(QBBaseTableView* tableView, int) {
    return tableView->dequeueView<QBIMChatForwardRowView>();
}

QWidget* QBIMChatForwardViewController::viewForRow(QBBaseTableView* tableView, int row) {
    const ConversationPtr conversation = conversationAtRow(row);
    if (!conversation) {
        return nullptr;
    }
    auto* cell = tableView->dequeueView<QBIMChatForwardCellView>();
    // A dequeued cell may have shown another row, so both its item and its conversation must be
    // set; leaving out the second would send a press to the earlier conversation.
    cell->setupWithModel(QBChatListCellViewItem::createItemWithConversation(*conversation));
    cell->setConversation(conversation);
    return cell;
}

void QBIMChatForwardViewController::tableViewDidClickedRow(QBBaseTableView* tableView, int row) {
    // The press goes to what the row showed under the pointer.
    const auto* cell = dynamic_cast<QBIMChatForwardCellView*>(tableView->viewAtRow(row));
    // The cell holds its conversation weakly. When the row has no such cell, or the conversation
    // is gone, this is null and the press does nothing.
    const ConversationPtr conversation = cell != nullptr ? cell->conversation() : nullptr;
    if (conversation) {
        sendMessageToConversation(conversation);
    }
}

// ---- forwarding ----

bool QBIMChatForwardViewController::isWorking() const {
    // Before the first forward there is no forwarder, which counts as idle.
    return m_forwarder && m_forwarder->isMakingRecords();
}

// Made at first use and then kept, so that isWorking asks the very object that is making records.
// The null arguments are for a picker without account data; a press does not get this far then,
// because verdictFor has answered SendDenied.
QBIMMessageForwarder& QBIMChatForwardViewController::forwarder() {
    if (!m_forwarder) {
        const auto& data = m_environment.chat.data;
        m_forwarder = std::make_unique<QBIMMessageForwarder>(
            data ? data->imMessageSender() : nullptr,
            data ? std::make_shared<QBIMMessageManager>(data->makeMessageManager()) : nullptr);
    }
    return *m_forwarder;
}

QBIMSendPermission::Verdict QBIMChatForwardViewController::verdictFor(
    const ConversationPtr& conversation) const {
    const auto& data = m_environment.chat.data;
    if (!data) {
        return QBIMSendPermission::Verdict::SendDenied;
    }
    return QBIMSendPermission::checkForward(*data, conversation,
                                            m_environment.chat.isNetworkReachable(), m_dataArray,
                                            m_environment.operatorDomains);
}

// True means that the messages were handed on, not that they arrived: a merged forward can still
// be refused through its handler. False covers a press ignored while records are being made, one
// that was denied, and one still waiting for the group's members.
bool QBIMChatForwardViewController::sendMessageToConversation(const ConversationPtr& conversation) {
    if (!conversation || isWorking()) {
        return false;
    }
    const QBIMSendPermission::Verdict verdict = verdictFor(conversation);
    if (verdict == QBIMSendPermission::Verdict::MembersUnknown && m_environment.chat.data) {
        // The group's rights are learnt first; the press counts once they are known.
        const QPointer<QBIMChatForwardViewController> self(this);
        // The conversation is captured by shared pointer, so it is still there when the answer
        // comes, even if its row has gone. The retry goes through the whole check again, so the
        // verdict rests on the network and the rights of that moment.
        QBIMSendPermission::findOutMembers(
            *m_environment.chat.data, conversation->peerId(),
            [self, conversation] {
                // Not when another press forwarded meanwhile.
                if (self && !self->m_forwardStarted) {
                    self->sendMessageToConversation(conversation);
                }
            },
            [self] {
                if (self) {
                    self->showError(QBLocalized(
                        QBIMSendPermission::alertKey(QBIMSendPermission::Verdict::MembersUnknown)));
                }
            });
        return false;
    }
    if (verdict != QBIMSendPermission::Verdict::Allowed) {
        showError(QBLocalized(QBIMSendPermission::alertKey(verdict)));
        return false;
    }
    // Merged forwarding closes the picker from its started handler, while the one-by-one path
    // below closes it as soon as the messages are handed over.
    if (m_sourceFrom == QBCreateChatRequest::kMerged) {
        getChatHistory(conversation);
        return true;
    }
    if (m_sourceFrom != QBCreateChatRequest::kOneByOne) {
        return false;
    }
    // The report is given nothing of the picker, so it does not depend on the window that closes
    // next.
    forwarder().forwardOneByOne(m_dataArray, {conversation}, QBForwardReport::showWhenFinished());
    forwardStarted();
    return true;
}

// Forwards the messages as one merged record. The picker stays open until the forwarder calls
// started, so a refusal can still be shown on it and the user can choose again.
void QBIMChatForwardViewController::getChatHistory(const ConversationPtr& conversation) {
    if (isWorking()) {
        return;
    }
    const QPointer<QBIMChatForwardViewController> self(this);
    QBIMMessageForwarder::MergedHandlers handlers;
    handlers.started = [self] {
        if (self) {
            self->forwardStarted();
        }
    };
    // The error's own details are dropped; the user sees one general text.
    handlers.refused = [self](const QBError&) {
        if (self) {
            self->showError(QBLocalized(kFailedToSendKey));
        }
    };
    handlers.finished = QBForwardReport::showWhenFinished();
    forwarder().forwardMerged(m_peerId, m_dataArray, {conversation}, std::move(handlers));
}

void QBIMChatForwardViewController::forwardStarted() {
    // Set before the window closes: a member lookup still on its way checks this flag and must not
    // forward the messages a second time.
    m_forwardStarted = true;
    closeCurrentWindow();
    // The chat's multi-select bar closes on it.
    m_environment.listEnvironment().search.notificationCenter().post(
        QBCreateChatRequest::kForwardStartedNotification);
}

void QBIMChatForwardViewController::createChatAction() {
    // The create-chat window opens over the window the picker was opened over (the picker
    // itself goes).
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    QWidget* over = window != nullptr && window != view() ? window->parentWidget() : nullptr;
    closeCurrentWindow();
    QBCreateChatRequest request;
    request.createType = QBCreateChatRequest::kForward;
    request.messages = m_dataArray;
    request.peerId = m_peerId;
    request.sourceFrom = m_sourceFrom;
    // The picker has already closed by now, so a failure is logged and not shown on it.
    if (!QBCreateChatOpener::open(request, over)) {
        QB_LOG_WARN("chat", "forward to a contact: the create-chat window cannot be opened");
    }
}

// Slots connected directly run inside this call, and both callers go on to use members afterwards.
// A slot must therefore not delete the controller at once; deleteLater leaves it alive until they
// return.
void QBIMChatForwardViewController::closeCurrentWindow() {
    Q_EMIT closeWindow();
}

// The alert belongs to the picker's window; before the view is loaded there is none, and null is
// passed without loading the view just for this.
void QBIMChatForwardViewController::showError(const QString& text) {
    ZRHudAlert::alertWithWindow(isViewLoaded() ? view()->window() : nullptr, ZRHudAlert::kTypeError,
                                text);
}
