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

// The content of the merged-record preview window: a title naming whose chat the record is and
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
    // A contact's product nickname by address; empty when unknown.
    using NickNameLookup = std::function<QString(const QString& email)>;

    static constexpr int kTopViewHeight = 30;
    static inline const QString kGroupTitleKey = QStringLiteral("群聊的聊天记录");
    static inline const QString kOneTitleKey = QStringLiteral("%1的聊天记录");
    static inline const QString kTwoTitleKey = QStringLiteral("%1和%2的聊天记录");

    explicit QBIMMergePreviewController(Environment environment, QObject* parent = nullptr);
    ~QBIMMergePreviewController() override;

    // Shows the record, opened from the conversation: its title and messages, then fetches the
    // records nested in it. Called once.
    void initWithMergeMsg(const Message& mergeMsg, const Conversation& conversation);

    // The title of a record: a group chat's ("群聊的聊天记录") when its key does not name its
    // sender, none when the key is not a pair of addresses, else the one or two people of the
    // chat by the names the record carries (a blank name: the contact's nickname, else the
    // address).
    static QString titleForMergeMsg(const QBIMMessageModel& mergeMsg,
                                    const NickNameLookup& nickNameOf);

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
    QString nickNameOf(const QString& email) const;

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
