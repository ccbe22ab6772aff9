#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <memory>

#include "foundation/QBError.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMSendPermission.h"
#include "ui/chat/QBIMConversationListEnvironment.h"
#include "ui/shell/QBNotificationManagerObserver.h"

class QBIMConversationManager;
class QBIMConversationModel;
class QBIMGroupManager;
class QBIMMessageModel;
class QBIMMessageSender;
class QBNotificationManager;
struct QBNotification;

// What the list page answers the model.
class QBIMConversationViewModelDelegate {
public:
    virtual ~QBIMConversationViewModelDelegate() = default;
    // Whether the list is on screen in the active window.
    virtual bool currentViewIsVisible() = 0;
};

// The conversations of one account as a list shows them: pinned ones first, then the newest
// last message, with the unread total of the chat tab. Every list that shows conversations
// makes one; each hears every change of the account's conversation manager as an observer,
// moved to the main thread.
//
// The chat tab's model (Mode::Main) also keeps the list in step with the app server (a sync
// chain: pending group invitations, the user's groups, the conversation list) and owns the
// desktop notifications of received messages: it raises one for a message of a conversation
// not muted and not open in front of the user, withdraws it when the message is recalled,
// opens the conversation when it is clicked and sends a reply typed into it. A picker's model
// (Mode::ListOnly) only lists: it never notifies, replies or asks the server; its "sync" reads
// the conversations the manager holds.
//
// Main thread only.
class QBIMConversationViewModel : public QObject, public QBNotificationManagerObserver {
    Q_OBJECT

public:
    enum class Mode { Main, ListOnly };
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using MessagePtr = std::shared_ptr<QBIMMessageModel>;
    using Conversations = QList<ConversationPtr>;
    using Block = std::function<void()>;
    using SyncSuccess = std::function<void(bool listWasNotEmpty)>;
    using Failure = std::function<void(const QBError&)>;

    // No conversation open.
    static constexpr qint64 kNoConversation = std::numeric_limits<qint64>::max();
    // %1: the conversation's row id, %2: the message id.
    static inline const QString kIdentifierFormat = QStringLiteral("%1_%2");

    QBIMConversationViewModel(QBIMConversationListEnvironment environment, Mode mode,
                              QObject* parent = nullptr);
    ~QBIMConversationViewModel() override;

    static QString identifierFor(qint64 conversationId, const QString& messageId);

    Mode mode() const { return m_mode; }
    const QBIMConversationListEnvironment& environment() const { return m_environment; }
    // Null when the account has no IM data.
    const std::shared_ptr<QBIMConversationManager>& conversationManager() const {
        return m_conversationManager;
    }
    const Conversations& conversations() const { return m_conversations; }
    // The row of the conversation of that peer; -1 when it is not listed.
    int indexOfConversation(const ConversationPtr& conversation) const;
    qint64 currentConversationUid() const { return m_currentConversationUid; }
    qint64 unreadCount() const { return m_unreadCount; }

    void setDelegate(QBIMConversationViewModelDelegate* delegate) { m_delegate = delegate; }
    void setDataWillUpdateBlock(Block block) { m_dataWillUpdateBlock = std::move(block); }
    void setDataEndUpdateBlock(Block block) { m_dataEndUpdateBlock = std::move(block); }
    void setDataNeedReloadBlock(Block block) { m_dataNeedReloadBlock = std::move(block); }
    void setJitterBlock(Block block) { m_jitterBlock = std::move(block); }
    void setDidChangeUnreadCountBlock(std::function<void(qint64)> block) {
        m_didChangeUnreadCountBlock = std::move(block);
    }
    void setDidActivateNotificationBlock(std::function<void(const ConversationPtr&)> block) {
        m_didActivateNotificationBlock = std::move(block);
    }

    // Brings the list up to date with the app server; the list keeps its rows when a step
    // fails. Both handlers may be empty.
    void syncConversationSuccess(SyncSuccess success, Failure failure);
    void joinInvitationsSuccess(Block success, Failure failure);
    // After a group sync: fetches the groups of group chats that are not kept whole, and gives
    // each group the sync found gone while the client was away the line saying so.
    void catchUpGroups();
    // The conversation open in the chat pane; one with unread messages is cleared on the server
    // when the list is in front of the user.
    void setupCurrentConversationUid(qint64 uid);
    // Pins or unpins once the server agreed; a refusal changes nothing.
    void setupTop(bool top, const ConversationPtr& ofConversation);
    // Hides a listed conversation; its row leaves the list shortly after, on the main thread.
    void deleteConversation(const ConversationPtr& conversation);
    void deleteConversationPermantelyWithPeerId(const QString& peerId);
    // Tells the server (and the account's other clients) the conversation was read.
    void clearUnreadCount(const ConversationPtr& conversation);
    void updateDataWithConversation(const ConversationPtr& conversation);
    void removeConversation(const ConversationPtr& conversation);
    void sortAllConversation();
    // Recounts the total. The open conversation counts as read while the list is in front of
    // the user (and the server is told so); the list page also calls it when the user comes
    // back (its window activated, its page shown again).
    void updateUnreadCount();
    // Whether a comes before b: pinned (pin time above 0) first, then the later last message.
    static bool conversationPrecedes(const QBIMConversationModel& a,
                                     const QBIMConversationModel& b);

    void sendNotificationIfNeed(const MessagePtr& message);
    void didActivateNotificationWithIdentifier(const QString& identifier) override;
    void didActivateNotificationActivationTypeReplied(const QVariantMap& reply) override;

    // The conversations a shown notification may belong to, by row id.
    const QHash<QString, ConversationPtr>& conversationDict() const { return m_conversationDict; }

private:
    class Listener;

    void receiveMessage(const QBNotification& notification);
    // The unread-clear for the open conversation, while the list is in front of the user;
    // nothing from a picker's list.
    void tellServerRead(const ConversationPtr& conversation);
    // Whether the delegate says the list is on screen in the active window.
    bool listIsVisible() const;
    // The account's conversation a message belongs to; null when it is none of this account's.
    // Never makes one.
    ConversationPtr conversationOfMessage(const QBIMMessageModel& message) const;
    ConversationPtr conversationForIdentifier(const QString& identifier) const;
    bool isOwnMessage(const QBIMMessageModel& message) const;
    // The conversation's name, or its peer id when it has none.
    static QString notificationTitle(const QBIMConversationModel& conversation);
    // A notification saying why an inline reply was not sent.
    void refuseReply(const QBIMConversationModel& conversation,
                     QBIMSendPermission::Verdict verdict);
    // The chain a received message starts, without handlers: while one runs, later messages
    // ask for one more after it instead of a chain each.
    void syncInBackground();
    void reloadFromManager();
    void didDeleteConversation(const ConversationPtr& conversation);

    QBIMConversationListEnvironment m_environment;
    const Mode m_mode;
    QString m_accountEmail;
    std::shared_ptr<QBIMConversationManager> m_conversationManager;
    std::shared_ptr<QBIMGroupManager> m_groupManager;
    std::shared_ptr<QBIMMessageSender> m_sender;
    std::shared_ptr<Listener> m_listener;
    QBNotificationCenter* m_center = nullptr;
    QBNotificationCenter::Token m_notificationObj = 0;

    Conversations m_conversations;
    QHash<QString, ConversationPtr> m_conversationDict;
    qint64 m_currentConversationUid = kNoConversation;
    qint64 m_unreadCount = 0;
    bool m_backgroundSyncRunning = false;
    bool m_backgroundSyncPending = false;

    QBIMConversationViewModelDelegate* m_delegate = nullptr;
    Block m_dataWillUpdateBlock;
    Block m_dataEndUpdateBlock;
    Block m_dataNeedReloadBlock;
    Block m_jitterBlock;
    std::function<void(qint64)> m_didChangeUnreadCountBlock;
    std::function<void(const ConversationPtr&)> m_didActivateNotificationBlock;
};
