#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "ui/chat/QBIMChatFileActions.h"
#include "ui/kit/QBBaseViewController.h"

class QBBaseTableView;
class QBIMConversationBaseCellView;
class QBIMConversationModel;
class QBIMConversationTopView;
class QBIMMessageModel;
class QBIMMessageTableDataSource;
class QJsonObject;

// The content of the merged-record preview window: a title naming whose chat the record is (as
// its bubble names it, QBIMMergeRecordNames, with the contacts of the window's account) and
// the record's messages in the chat's own rows, read-only (no quote, select or recall). The
// rows come from the record as it is stored; only records nested in it are fetched from the app
// server, each completing its own row when its reply arrives. A reply that is not a record
// leaves the row as it was. Main thread only.
class QBIMMergePreviewController : public QBBaseViewController {
    Q_OBJECT

public:
    using Message = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<Message>;
    using Conversation = std::shared_ptr<QBIMConversationModel>;
    using Environment = QBIMChatFileActions::Environment;

    static constexpr int kTopViewHeight = 30;

    explicit QBIMMergePreviewController(Environment environment, QObject* parent = nullptr);
    ~QBIMMergePreviewController() override;

    // Shows the record, opened from the conversation: its title and messages, then fetches the
    // records nested in it. Called once.
    void initWithMergeMsg(const Message& mergeMsg, const Conversation& conversation);

    const Message& mergeMsg() const { return m_mergeMsg; }
    const Conversation& conversation() const { return m_conversation; }
    const Messages& msgList() const { return m_msgList; }
    QBIMConversationTopView* topView() const;
    QBBaseTableView* tableView() const;
    QBIMMessageTableDataSource* dataSource() const;
    const QBIMChatFileActions& fileActions() const { return m_fileActions; }
    // Nested-record requests sent and not yet answered.
    int pendingHistoryRequests() const { return m_pendingRequests; }

    // Takes a nested record's reply into the record; false, and the record unchanged, when the
    // reply is not a whole record.
    static bool fillMergeMsg(QBIMMessageModel& record, const QJsonObject& reply);

Q_SIGNALS:
    // A merged record inside this one was clicked: the window shows it instead.
    void openMergeMsg(const std::shared_ptr<QBIMMessageModel>& record);
    // A nested record's request ended; filled tells whether its row took the reply.
    void historyFinished(int row, bool filled);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void setupUI();
    void loadData();
    void getChatHistory();
    void historyArrived(const Message& record, const QJsonObject& reply);
    int rowOf(const Message& record) const;
    void setupCellView(QBIMConversationBaseCellView* cell, int row);
    // The directory's name for an address among the contacts of the window's account.
    QString directoryName(const QString& address) const;

    Environment m_environment;
    QBIMChatFileActions m_fileActions;
    Message m_mergeMsg;
    Conversation m_conversation;
    Messages m_msgList;
    QPointer<QBIMConversationTopView> m_topView;
    QPointer<QBBaseTableView> m_tableView;
    QPointer<QBIMMessageTableDataSource> m_dataSource;
    int m_pendingRequests = 0;
};
