#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "contacts/QBContactManager.h"
#include "foundation/QBError.h"
#include "foundation/QBNotificationCenter.h"
#include "model/im/QBIMConversationModel.h"
#include "storage/QBIMConversationTable.h"

class QBAccount;
class QBChatEndpoints;
class QBContactModel;
class QBDatabaseQueue;
class QBIMAccountConfig;
class QBIMGroupManager;
class QBIMGroupModel;
class QBIMMessageModel;
class QBIMPeerModelProtocol;
class QBIMSystemModel;
class QBUserDefaults;

// Told of conversations that were inserted, deleted (removed from the list) or updated, on the
// thread where the change happened; the list view model moves the work to the main thread.
class QBIMConversationProtocol {
public:
    virtual ~QBIMConversationProtocol() = default;
    virtual void conversationDidInserted(const std::shared_ptr<QBIMConversationModel>&) {}
    virtual void conversationDidDeleted(const std::shared_ptr<QBIMConversationModel>&) {}
    virtual void conversationDidUpdated(const std::shared_ptr<QBIMConversationModel>&) {}
};

// What a conversation manager works with. QBIMAccountData fills it for the process; tests give
// their own database, server and defaults.
struct QBIMConversationDependencies {
    using SysCommandSender =
        std::function<void(std::shared_ptr<QBIMSystemModel> command, std::function<void()> success,
                           std::function<void(const QBError&)> failure)>;

    std::shared_ptr<QBDatabaseQueue> database;
    std::shared_ptr<QBIMAccountConfig> config;
    std::shared_ptr<QBIMGroupManager> groupMgr;
    QBContactContext contacts;
    // Not owned; must outlive the manager. Null: the shared app-server client.
    QBChatEndpoints* api = nullptr;
    // Where the do-not-remind flags live. Null: the user's own defaults.
    std::shared_ptr<QBUserDefaults> userDefaults;
    // Publishes a system command on the account's own system topic (the message sender's).
    SysCommandSender sendSysCommand;
    // Not owned. Null: the shared notification center.
    QBNotificationCenter* notifications = nullptr;
    QString helperAddress;
    QString appPeerAddress;
};

// Every conversation of one account, in memory by peer id (removed ones included) and in its
// IMConversation table: resolves each conversation's peer, applies new messages, pins, removes
// and deletes conversations with the app server and merges the server's conversation list.
//
// A pin touches local state only after the server agreed. Removing and deleting change local
// state at once and then tell the server, whose refusal is only logged: the user's choice holds
// offline too. Every asynchronous operation calls exactly one of its callbacks, once, on the
// main thread. A write that fails is logged and reported: synchronous operations return false
// (or null), the asynchronous ones call their failure callback, and the error handler hears of
// both.
//
// A sync answer never undoes a local change of state or pin made after its request went out
// (or before the server took it): a chat removed or deleted meanwhile stays so unless the
// server shows a message newer than the removal.
//
// Threads: callable from the main thread, the message processor and background work. The
// conversations are guarded by one lock; table calls run on the account's database queue.
class QBIMConversationManager : public std::enable_shared_from_this<QBIMConversationManager> {
public:
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using Conversations = QList<ConversationPtr>;
    using PeerPtr = std::shared_ptr<QBIMPeerModelProtocol>;
    using Success = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;
    using SyncSuccess = std::function<void(bool listWasNotEmpty)>;

    static inline const QString kPublicNoticeNotification =
        QStringLiteral("com.quillbox.notify.publicnotice");
    // The notice's sender, when the notification's object is not the address itself.
    static inline const QString kPublicNoticeFromKey = QStringLiteral("from");
    static inline const QString kHelperNameKey = QStringLiteral("羽函iOS小助手");
    // Deployment settings: the helper's address and the office-application channel's address.
    static inline const QString kHelperAddressKey = QStringLiteral("helperAddress");
    static inline const QString kAppPeerAddressKey = QStringLiteral("appPeerAddress");
    static inline const QString kDefaultHelperAddress = QStringLiteral("helper@quillbox.im");
    static inline const QString kDefaultAppPeerAddress = QStringLiteral("oa@quillbox.im");
    static inline const QString kFileTransferKey = QStringLiteral("PM_Msg_FileTransfer");
    static inline const QString kFileTransferPeerKey = QStringLiteral("File Transfer");
    static inline const QString kAppPeerNameKey = QStringLiteral("72PushOA");
    static inline const QString kPublicNoticeNameKey = QStringLiteral("PublicNotice");
    static inline const QString kAppPeerImage = QStringLiteral("qb_chat_oa.png");
    static inline const QString kPublicNoticeImage = QStringLiteral("qb_chat_notice.png");

    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.conversation");
    static constexpr int kDatabaseErrorCode = 1;
    static constexpr int kNoSenderErrorCode = 2;
    static inline const QString kDatabaseErrorText =
        QStringLiteral("The conversation could not be stored");
    static inline const QString kNoSenderErrorText =
        QStringLiteral("There is no way to send the command");

    // The manager of the account's IM data (built there on first use).
    static std::shared_ptr<QBIMConversationManager> initWithAccount(
        std::shared_ptr<QBAccount> account);
    // A manager on these dependencies; it loads the stored conversations at once.
    static std::shared_ptr<QBIMConversationManager> initWithAccount(
        std::shared_ptr<QBAccount> account, QBIMConversationDependencies dependencies);
    ~QBIMConversationManager();

    QBIMConversationManager(const QBIMConversationManager&) = delete;
    QBIMConversationManager& operator=(const QBIMConversationManager&) = delete;

    const std::shared_ptr<QBAccount>& account() const { return m_account; }
    const std::shared_ptr<QBIMAccountConfig>& config() const { return m_deps.config; }
    const std::shared_ptr<QBIMGroupManager>& groupMgr() const { return m_deps.groupMgr; }
    const QBContactManager& contactMgr() const { return m_contactMgr; }
    const QBIMConversationTable& db() const { return m_db; }

    std::shared_ptr<QBIMConversationProtocol> delegate() const;
    void setDelegate(const std::shared_ptr<QBIMConversationProtocol>& delegate);
    // Further listeners, held weakly: every list that shows the conversations hears of every
    // change, besides the delegate; a second list never takes the first one's place. Adding one
    // twice adds it once.
    void addObserver(const std::shared_ptr<QBIMConversationProtocol>& observer);
    void removeObserver(const QBIMConversationProtocol* observer);
    // Hears of every failed write, on the main thread.
    void setErrorHandler(Failure handler);

    // Shown conversations other than the application and notice channels, in no order.
    Conversations getAllConversations() const;
    // Whether getAllConversations() lists the conversation as it stands now.
    static bool isListed(const QBIMConversationModel& conversation);
    // Every conversation in memory, removed ones included.
    QHash<QString, ConversationPtr> conversationDict() const;

    // ---- get-or-create ----
    // Null when no peer can be resolved or the conversation could not be stored: the caller
    // drops the message.
    ConversationPtr conversationForMessage(const QBIMMessageModel& message);
    ConversationPtr conversationForGroup(const std::shared_ptr<QBIMGroupModel>& group);
    ConversationPtr conversationForContact(const std::shared_ptr<QBContactModel>& contact);
    ConversationPtr fileTransferConversation();
    // The conversation in memory; a removed one is shown again.
    ConversationPtr getConversationWithPeerId(const QString& peerId);

    // ---- local changes; false when the row could not be written ----
    // Applies a new message (last message, unread count, notice flag) and gives the message
    // the conversation's row id.
    bool updateConversation(const ConversationPtr& conversation,
                            const std::shared_ptr<QBIMMessageModel>& withMessage);
    bool saveConversation(const ConversationPtr& conversation);
    bool updateConversation(const ConversationPtr& conversation);
    bool updateUnreadCount(const ConversationPtr& conversation);
    bool clearUnreadNotice(const ConversationPtr& conversation);
    // The do-not-remind choice: stored per peer id in the user defaults, so it outlives the
    // conversation row, then the conversation is written.
    bool setDoNotRemind(bool shield, const ConversationPtr& conversation);
    bool doNotRemindForPeerId(const QString& peerId) const;

    // ---- with the app server ----
    // Hides the conversation (state 1; it stays in memory), then tells the server. Failure only
    // when the row could not be written; the conversation is then left as it was.
    void removeConversation(const ConversationPtr& conversation, Success success, Failure failure);
    // Drops the conversation and its row (its messages stay), then tells the server. No
    // conversation for the peer: success. Failure only when the row could not be deleted; the
    // conversation is then kept.
    void deleteConversationPermantelyWithPeerId(const QString& peerId, Success success,
                                                Failure failure);
    // Pins (stamped with the time of the server's answer) or unpins once the server agreed.
    void updateOnTop(bool top, const ConversationPtr& ofConversation, Success success,
                     Failure failure);
    // Publishes an unread-clear command; the local count is the caller's. While one for the
    // peer is out, another ask with no newer message in the conversation joins it: each caller
    // hears that one's outcome. An ask after a newer message goes out at once, or the server
    // would keep that message unread.
    void clearUnreadCountWithConversation(const ConversationPtr& conversation, Success success,
                                          Failure failure);
    // Merges the conversations changed since the last sync, off the main thread. The sync time
    // advances only when every merged conversation was written.
    void syncConversationsSuccess(SyncSuccess success, Failure failure);
    // Merges one conversation of the server's list, as an answer asked for now; false when it
    // could not be written.
    bool mergeServerConversation(const ConversationPtr& serverConversation);

    void addPublicNoticeConversation(const QString& email);
    void addHelperConversation();
    PeerPtr getPeerWithPeerId(const QString& peerId, quint64 conversationType);

private:
    // Counts local changes of state, pin and unread count: a sync answer is as old as the count
    // when its request went out.
    using ChangeStamp = quint64;
    // The last local changes of one peer's conversation (also of one deleted for good).
    struct LocalChange {
        ChangeStamp state = 0;
        ChangeStamp pin = 0;
        // A message counted, or a clear heard.
        ChangeStamp unread = 0;
        // When the user last removed or deleted it, seconds since 1970; 0: never.
        double removedAt = 0;
        // Removals the server has not answered yet: newer than any sync answer.
        int removalsUntold = 0;
    };

    QBIMConversationManager(std::shared_ptr<QBAccount> account,
                            QBIMConversationDependencies dependencies);
    void commonInit();
    QString ownAddress() const;
    QBChatEndpoints& api() const;
    QBUserDefaults& userDefaults() const;
    // Asks the server to delete the conversation too; a refusal is logged, not reported. Until
    // the server answered, the removal counts as newer than any sync answer.
    void tellServerDeleted(const QBIMConversationModel& conversation, const char* what);
    // Stamp local changes; call with m_mutex held.
    void noteStateChange(const QString& peerId);
    void notePinChange(const QString& peerId);
    void noteUnreadChange(const QString& peerId);
    void noteRemoval(const QString& peerId);
    bool mergeServerConversation(const ConversationPtr& serverConversation, ChangeStamp asOf);
    ConversationPtr createConversation(const QString& peerId, quint64 type, PeerPtr peer,
                                       double lastMsgTime = 0);
    // Logs and reports a failed write of what; returns ok.
    bool checkWrite(bool ok, const char* what, const QBIMConversationModel& conversation) const;
    QBError databaseError() const;
    void notifyInserted(const ConversationPtr& conversation) const;
    void notifyUpdated(const ConversationPtr& conversation) const;
    void notifyDeleted(const ConversationPtr& conversation) const;

    const std::shared_ptr<QBAccount> m_account;
    QBIMConversationDependencies m_deps;
    QBIMConversationTable m_db;
    QBContactManager m_contactMgr;
    QBNotificationCenter::Token m_noticeToken = 0;

    // Re-entrant: a save inside a merge or a get-or-create takes it again.
    mutable std::recursive_mutex m_mutex;
    QHash<QString, ConversationPtr> m_conversations;
    ChangeStamp m_lastChange = 0;
    QHash<QString, LocalChange> m_localChanges;

    // Everyone to tell of a change: the delegate, then the observers still alive.
    std::vector<std::shared_ptr<QBIMConversationProtocol>> listeners() const;

    // The unread-clears that are out, by serial: the peer, the last message it clears up to,
    // and the callers waiting for its outcome.
    struct ClearWaiter {
        Success success;
        Failure failure;
    };
    struct ClearOut {
        QString peerId;
        QString upTo;
        QList<ClearWaiter> waiters;
    };
    std::mutex m_clearsMutex;
    quint64 m_lastClear = 0;
    QHash<quint64, ClearOut> m_clearsOut;
    void finishClear(quint64 serial, const std::optional<QBError>& error);

    mutable std::mutex m_delegateMutex;
    std::weak_ptr<QBIMConversationProtocol> m_delegate;
    std::vector<std::weak_ptr<QBIMConversationProtocol>> m_observers;
    Failure m_errorHandler;
};
