#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QBContactManager;
class QBIMAccountData;
class QBIMConversationModel;
class QBIMMessageManager;
class QBIMMessageModel;
class QBNotificationCenter;
struct QBNotification;

// The messages of one open conversation, oldest first, as its chat view shows them: the newest
// stored ones at once, then the newest ten from the app server, older pages ten at a time
// (from the store when they continue the oldest message's sync run, else from the server),
// live messages of this conversation as the engine announces them, recalls, and the quote
// texts and merged records of what it shows.
//
// The chat view keeps a copy of the list: it gets the whole list after every newest-sync and
// page, each live message with the index it took, and each message changed in place (a quote
// or merged record filled in, a message recalled) with its index. A live message is appended
// at once, in arrival order; its quote or merged record is fetched afterwards and fills in when
// it comes, so a slow server never reorders or drops a row.
//
// Server work is bounded: one newest-sync in flight and at most one more waiting, one page
// request at a time, and one request per merged record or quoted message however many rows
// need it.
//
// Main thread only: every callback of the engine arrives there.
class QBIMChatViewModel : public QObject {
    Q_OBJECT

public:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<MessagePtr>;
    // The whole list (after a newest-sync or a page, successful or not).
    using SyncMessagesBlock = std::function<void(const Messages& messages)>;
    // A message took this index of the list (a live message, a recall record).
    using DidReceiveNewMessageBlock = std::function<void(const MessagePtr& message, int index)>;
    // The message at this index changed what its row shows.
    using DidUpdateMessageBlock = std::function<void(const MessagePtr& message, int index)>;

    static constexpr int kPageSize = 10;
    // The newest-sync asks for messages up to this far ahead of the clock (a peer's clock may
    // run ahead of ours).
    static constexpr double kSyncAheadSeconds = 24 * 60 * 60;

    // Reads the newest stored messages at once and starts the newest-sync. data: the
    // conversation's account's IM objects (messages, contacts, the center where received
    // messages are announced); null leaves the list empty.
    QBIMChatViewModel(ConversationPtr conversation, std::shared_ptr<QBIMAccountData> data,
                      SyncMessagesBlock syncMessages,
                      DidReceiveNewMessageBlock didReceiveNewMessage, QObject* parent = nullptr);
    ~QBIMChatViewModel() override;

    const ConversationPtr& conversation() const { return m_conversation; }
    const Messages& dataArray() const { return m_dataArray; }

    void setDidUpdateMessageBlock(DidUpdateMessageBlock block) {
        m_didUpdateMessageBlock = std::move(block);
    }

    // Syncs the newest messages with the server; the list callback follows, successful or not.
    // While one runs, a second call waits for it (a third joins the second).
    void forceSyncMsg();
    bool isSyncing() const { return m_syncInFlight; }
    // Puts the next older page in front of the list; completion gets the whole list (unchanged
    // when the server failed). On an empty list it runs the newest-sync instead. The completion
    // runs at once when the page came from the store, else later on the main thread.
    void loadHistoryData(std::function<void(const Messages& messages)> completion);
    bool isLoadingHistory() const { return m_loadingHistory; }
    // Takes the message object out of the list (before it is sent again).
    void removeMessage(const MessagePtr& message);
    // Marks a listed message recalled and stores it.
    void recallMessage(const MessagePtr& message);
    // Clears the conversation's unread count on the server when it is not 0.
    void shoudClearUnreadCount();

    // The first listed message with that id; -1 when none.
    int indexWithMessageId(const QString& messageId) const;

private:
    // Runs a newest-sync, or joins the one waiting behind the sync in flight; completion (may be
    // empty) runs after the list callback of the run it joined.
    void asyncFetchMessageFromService(std::function<void()> completion);
    void startSync();
    void syncFinished();
    // The sync id of a server request: now in whole seconds; a fresh one also differs from
    // every id this model sent before.
    qint64 nextSyncId(bool fresh);
    void loadHistoryWithLastMessage(const MessagePtr& anchor,
                                    std::function<void(const Messages&)> completion);
    static bool isContinousArray(const Messages& page);
    void insertToMessageList(const Messages& page);
    void receiveMessage(const QBNotification& notification);
    void addMessage(const MessagePtr& message);
    void applyRecall(const MessagePtr& recall);
    // Quote texts of a freshly synced page: from the list when the quoted message is there,
    // else searched once.
    void matchQuoteMessage(const Messages& page);
    void searchQuote(const MessagePtr& message);
    void setQuoteText(const MessagePtr& message, const MessagePtr& quoted);
    // Sets the text on the message and on the listed message of the same id, stores it once
    // (unless store is false) and reports the listed rows.
    void applyQuoteText(const MessagePtr& message, const QString& text, bool store = true);
    void ensureContact(const MessagePtr& message) const;
    // Fetches the merged records of the page (one request per record id).
    void getChatHistory(const Messages& page);
    void fillMergedRecord(const QString& historyId, const Messages& rows, const QJsonObject& reply);
    void messageChanged(const MessagePtr& message);

    ConversationPtr m_conversation;
    std::shared_ptr<QBIMAccountData> m_data;
    std::unique_ptr<QBIMMessageManager> m_messageMgr;
    std::unique_ptr<QBContactManager> m_contactMgr;
    QBNotificationCenter* m_center = nullptr;
    quint64 m_notificationObj = 0;
    Messages m_dataArray;
    SyncMessagesBlock m_syncMessagesBlock;
    DidReceiveNewMessageBlock m_didReceiveNewMessageBlock;
    DidUpdateMessageBlock m_didUpdateMessageBlock;
    bool m_syncInFlight = false;
    bool m_syncPending = false;
    // Completions of the sync in flight and of the one waiting behind it.
    QList<std::function<void()>> m_syncCompletions;
    QList<std::function<void()>> m_pendingSyncCompletions;
    // The highest sync id this model sent.
    qint64 m_lastSyncId = 0;
    bool m_loadingHistory = false;
    // Merged-record fetches in flight by record id, with the rows waiting for each.
    QHash<QString, Messages> m_historyRequests;
    // Quote searches in flight, by the quoting message's id.
    QSet<QString> m_quoteSearches;
};
