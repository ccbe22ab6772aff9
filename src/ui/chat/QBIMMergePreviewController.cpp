/*
 * Fills a read-only table from a merged record and completes the records nested in it as their
 * replies come in. initWithMergeMsg drives it: it has the view loaded, hands the messages to the
 * data source, sets the title, then sends one history request for each nested merged record. A
 * reply is written into the same shared message object the list holds, and only that row is
 * reloaded. The data source calls back into setupCellView to adapt cells to the preview. The
 * stored callbacks hold a QPointer to the controller, so a late reply or click does nothing once
 * it is gone.
 */
#include "ui/chat/QBIMMergePreviewController.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>

#include <vector>

#include "contacts/QBContactManager.h"
#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMMessageManager.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "server/QBChatEndpoints.h"
#include "ui/cells/QBIMConversationBaseAvatarCellView.h"
#include "ui/cells/QBIMConversationFileCellView.h"
#include "ui/cells/QBIMConversationNoticeCellView.h"
#include "ui/cells/QBIMMergeRecordNames.h"
#include "ui/cells/QBIMMessageTableDataSource.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

// The file actions are built from the member, not from the parameter, which has been moved from by
// then. This relies on m_environment being declared before m_fileActions.
QBIMMergePreviewController::QBIMMergePreviewController(Environment environment, QObject* parent)
    : QBBaseViewController(parent),
      m_environment(std::move(environment)),
      m_fileActions(m_environment) {}

QBIMMergePreviewController::~QBIMMergePreviewController() = default;

QBIMConversationTopView* QBIMMergePreviewController::topView() const {
    return m_topView;
}

QBBaseTableView* QBIMMergePreviewController::tableView() const {
    return m_tableView;
}

QBIMMessageTableDataSource* QBIMMergePreviewController::dataSource() const {
    return m_dataSource;
}

// Builds the parts but gives them no content or colours; setupUI does that. The table has the only
// stretch, so it takes the height the top view leaves: 570 of a 600 high page, once setupUI fixes
// the top view at 30.
QWidget* QBIMMergePreviewController::loadView() {
    auto* root = new QBBaseView();
    root->setObjectName(QStringLiteral("QBIMMergePreviewView"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_topView = new QBIMConversationTopView(root);
    m_tableView = new QBBaseTableView(root);
    layout->addWidget(m_topView);
    layout->addWidget(m_tableView, 1);
    // Made after the table so that it goes after it.
    m_dataSource = new QBIMMessageTableDataSource(m_tableView, root);
    return root;
}

void QBIMMergePreviewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    setupUI();
}

void QBIMMergePreviewController::setupUI() {
    const QColor background = QBThemeManager::sharedManager()
                                  .currentTheme()
                                  ->imConversationStyle()
                                  ->conversationBackground;
    QBViewExtension::setBackgroundColor(view(), background);
    m_tableView->setBackgroundColor(background);
    m_tableView->setAccessibleName(QBLocalized(QBIMChatViewController::kMessageListNameKey));
    m_topView->backBtn()->hide();
    m_topView->setFixedHeight(kTopViewHeight);
    // The data source is made with the root view as its parent, not this controller, so the
    // configurator checks that the controller still exists. It is in place before initWithMergeMsg
    // hands over any messages.
    QPointer<QBIMMergePreviewController> self(this);
    m_dataSource->setCellConfigurator([self](QBIMConversationBaseCellView* cell, int row) {
        if (self) {
            self->setupCellView(cell, row);
        }
    });
}

void QBIMMergePreviewController::initWithMergeMsg(const Message& mergeMsg,
                                                  const Conversation& conversation) {
    // Loads the view first: the top view and the data source used below are made in loadView.
    view();
    m_mergeMsg = mergeMsg;
    m_conversation = conversation;
    if (m_mergeMsg) {
        m_msgList.append(m_mergeMsg->messages());
    }
    // The rows are given before any request goes out, so the stored contents show without waiting
    // for the server.
    m_dataSource->setMessages(m_msgList);
    loadData();
    getChatHistory();
}

// Takes the title from the record, resolving addresses through directoryName. An empty result
// leaves the top view's title as it was.
void QBIMMergePreviewController::loadData() {
    if (!m_mergeMsg) {
        return;
    }
    const QString title = QBIMMergeRecordNames::title(
        *m_mergeMsg, [this](const QString& address) { return directoryName(address); });
    if (!title.isEmpty()) {
        m_topView->setTitle(title);
    }
}

// Returns an empty name when there is no account data or the address is blank, so the title is
// then worked out without the directory.
QString QBIMMergePreviewController::directoryName(const QString& address) const {
    if (!m_environment.data || QBString::isBlank(address)) {
        return {};
    }
    const QBContactManager contacts(m_environment.data->account(),
                                    m_environment.data->contactContext());
    return QBIMMergeRecordNames::nameOfContact(contacts.getContactWithEmail(address).get());
}

// Sends the requests without waiting for one another, and replies may come in any order. With five
// messages of which two are merged records, two requests go out and m_pendingRequests rises to 2;
// each reply or error takes one off. Without account data or a conversation nothing is sent, and
// historyFinished is not emitted.
void QBIMMergePreviewController::getChatHistory() {
    if (!m_environment.data || !m_conversation) {
        return;
    }
    const QString peerId = m_conversation->peerId();
    const QBIMMessageManager manager = m_environment.data->makeMessageManager();
    QPointer<QBIMMergePreviewController> self(this);
    for (const Message& record : m_msgList) {
        if (!record || record->type() != QBIMMessageType::Merge) {
            continue;
        }
        // Counted before the call, so the count is already right if an answer comes at once. Both
        // callbacks copy the shared pointer, which keeps the record alive until its answer.
        ++m_pendingRequests;
        manager.getChatHistory(
            record->history_id(), peerId,
            [self, record](const QJsonObject& reply) {
                if (self) {
                    self->historyArrived(record, reply);
                }
            },
            [self, record](const QBError&) {
                // The row keeps what it arrived with.
                if (self) {
                    --self->m_pendingRequests;
                    Q_EMIT self->historyFinished(self->rowOf(record), false);
                }
            });
    }
}

// Checks every field it insists on before the first setter runs, which is what leaves a refused
// record untouched.
bool QBIMMergePreviewController::fillMergeMsg(QBIMMessageModel& record, const QJsonObject& reply) {
    const QJsonValue chatKey = reply.value(QBChatEndpoints::kChatKeyKey);
    const QJsonValue historyId = reply.value(QBChatEndpoints::kHistoryIdKey);
    const QJsonValue users = reply.value(QBChatEndpoints::kUsersKey);
    const QJsonValue messages = reply.value(QBChatEndpoints::kMessagesKey);
    // The chat key and history id may be absent, but a null or a number in their place refuses the
    // reply. Users and messages must be arrays; empty ones pass. The expiry takes no part in the
    // check.
    const bool wellFormed = (chatKey.isString() || chatKey.isUndefined()) &&
                            (historyId.isString() || historyId.isUndefined()) && users.isArray() &&
                            messages.isArray();
    if (!wellFormed) {
        return false;
    }
    // An absent key or id reads as an empty string and replaces the value the record had.
    record.setChat_key(chatKey.toString());
    record.setHistory_id(historyId.toString());
    record.setExpire(QBJson::integer(reply.value(QBChatEndpoints::kExpireKey)));
    record.setUsersJosn(QBString::qb_jsonStringWithObject(users));
    record.setMessagesJson(QBString::qb_jsonStringWithObject(messages));
    return true;
}

// The count drops before the signal, so a slot that reads pendingHistoryRequests() no longer sees
// this request. A malformed reply ends here too, with filled false and no reload.
void QBIMMergePreviewController::historyArrived(const Message& record, const QJsonObject& reply) {
    --m_pendingRequests;
    const int row = rowOf(record);
    // The row is tested first: a record that is not in the list gives -1 and is not filled.
    const bool filled = row >= 0 && fillMergeMsg(*record, reply);
    if (filled && m_tableView) {
        // The record's new contents give it a new layout: only its row is measured again.
        m_tableView->reloadDataForRowIndexes(std::vector<int>{row});
    }
    Q_EMIT historyFinished(row, filled);
}

// Compares shared pointers, so it finds this very object and not one with equal contents. Gives -1
// when it is absent, and the first row if the same object is listed twice.
int QBIMMergePreviewController::rowOf(const Message& record) const {
    return static_cast<int>(m_msgList.indexOf(record));
}

// Sorts cells by their type: notices lose their edit action, avatar cells get the preview
// settings, and file cells get the file actions as well. Other cells stay as they are. A file cell
// reaches its part only by passing the avatar check first.
void QBIMMergePreviewController::setupCellView(QBIMConversationBaseCellView* cell, int /*row*/) {
    if (auto* notice = dynamic_cast<QBIMConversationNoticeCellView*>(cell)) {
        // Nobody edits again what was recalled in someone else's chat.
        notice->setNoticeEditBlock({});
        return;
    }
    auto* avatarCell = dynamic_cast<QBIMConversationBaseAvatarCellView*>(cell);
    if (avatarCell == nullptr) {
        return;
    }
    avatarCell->setIsMergePreview(true);
    avatarCell->setSelectionButtonShown(false);
    avatarCell->setIsSelect(false);
    QPointer<QBIMMergePreviewController> self(this);
    // Only passes the nested record on as a signal; this controller keeps showing its own.
    avatarCell->setMergePreviewBlock([self](const Message& record) {
        if (self && record) {
            Q_EMIT self->openMergeMsg(record);
        }
    });
    auto* fileCell = dynamic_cast<QBIMConversationFileCellView*>(cell);
    if (fileCell == nullptr) {
        return;
    }
    // The record the card showed when its button was pressed.
    fileCell->setOpenFileBlock([self](const Message& message) {
        if (self) {
            self->m_fileActions.openFile(message);
        }
    });
    fileCell->setOpenFolderBlock([self](const Message& message) {
        if (self) {
            self->m_fileActions.openFolder(message, self->view());
        }
    });
    fileCell->setDownloadBlock([self](const Message& message) {
        if (self) {
            self->m_fileActions.downloadFile(message);
        }
    });
}
