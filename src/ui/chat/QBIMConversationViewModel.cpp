#include "ui/chat/QBIMConversationViewModel.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBReachabilityManager.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMSendPermission.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMDataModel.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMInvitationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMNotificationItem.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "ui/shell/QBNotificationManager.h"

// Hears the conversation manager on whatever thread it reports from and hands each change to
// the model on the main thread, later, as the manager's other listeners expect: a caller that
// just asked for a change still sees the list as it was.
class QBIMConversationViewModel::Listener : public QBIMConversationProtocol,
                                            public std::enable_shared_from_this<Listener> {
public:
    explicit Listener(QBIMConversationViewModel* model) : m_model(model) {}

    void conversationDidInserted(const ConversationPtr& conversation) override {
        post([conversation](QBIMConversationViewModel& model) {
            model.updateDataWithConversation(conversation);
        });
    }
    void conversationDidUpdated(const ConversationPtr& conversation) override {
        post([conversation](QBIMConversationViewModel& model) {
            model.updateDataWithConversation(conversation);
        });
    }
    void conversationDidDeleted(const ConversationPtr& conversation) override {
        post([conversation](QBIMConversationViewModel& model) {
            model.didDeleteConversation(conversation);
        });
    }

private:
    void post(std::function<void(QBIMConversationViewModel&)> change) {
        const std::weak_ptr<Listener> weak = weak_from_this();
        QBMainThread::runOnMain([weak, change = std::move(change)] {
            // The model pointer is read on the main thread only, where the model dies.
            const auto self = weak.lock();
            if (self && self->m_model) {
                change(*self->m_model);
            }
        });
    }

    QPointer<QBIMConversationViewModel> m_model;
};

namespace {

// What the order of a row depends on, read once per sort: the engine may change a
// conversation on another thread meanwhile, and a comparison that changes its mind in the
// middle of a sort is undefined behaviour.
struct SortKey {
    bool pinned = false;
    double lastMsgTime = 0;
};

SortKey sortKeyOf(const QBIMConversationModel& conversation) {
    const double time = conversation.lastMsgTime();
    // A missing (or unreadable) time counts as 0.
    return {conversation.onTopTime() > 0, std::isfinite(time) ? time : 0};
}

// Handlers are optional: an unset one is skipped.
void run(const std::function<void()>& block) {
    if (block) {
        block();
    }
}

bool keyPrecedes(const SortKey& a, const SortKey& b) {
    if (a.pinned != b.pinned) {
        return a.pinned;
    }
    return a.lastMsgTime > b.lastMsgTime;
}

}  // namespace

QBIMConversationViewModel::QBIMConversationViewModel(QBIMConversationListEnvironment environment,
                                                     Mode mode, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)), m_mode(mode) {
    const auto& data = m_environment.data;
    if (!data) {
        QB_LOG_WARN("chat", "conversation list without IM data: it stays empty");
        return;
    }
    m_accountEmail = data->account() ? data->account()->email() : QString();
    m_conversationManager = data->conversationMgr();
    m_groupManager = data->groupMgr();
    m_listener = std::make_shared<Listener>(this);
    m_conversationManager->addObserver(m_listener);
    if (m_mode == Mode::ListOnly) {
        return;
    }
    m_environment.notifications().addObserver(this);
    m_center = &data->notifications();
    m_notificationObj = m_center->addObserver(
        QBIMNotifications::kReceiveMessage, this,
        [this](const QBNotification& notification) { receiveMessage(notification); });
}

QBIMConversationViewModel::~QBIMConversationViewModel() {
    if (m_conversationManager && m_listener) {
        m_conversationManager->removeObserver(m_listener.get());
    }
    if (m_mode == Mode::Main && m_center != nullptr) {
        m_environment.notifications().removeObserver(this);
        m_center->removeObserver(m_notificationObj);
    }
}

QString QBIMConversationViewModel::identifierFor(qint64 conversationId, const QString& messageId) {
    return kIdentifierFormat.arg(conversationId).arg(messageId);
}

int QBIMConversationViewModel::indexOfConversation(const ConversationPtr& conversation) const {
    if (!conversation) {
        return -1;
    }
    const QString& peerId = conversation->peerId();
    for (int row = 0; row < m_conversations.size(); ++row) {
        if (m_conversations[row]->peerId() == peerId) {
            return row;
        }
    }
    return -1;
}

// ---- the sync chain ----

void QBIMConversationViewModel::syncConversationSuccess(SyncSuccess success, Failure failure) {
    if (!m_conversationManager || m_mode == Mode::ListOnly) {
        // A picker lists what the engine holds and leaves the server to the chat tab.
        reloadFromManager();
        if (success) {
            success(false);
        }
        return;
    }
    const QPointer<QBIMConversationViewModel> self(this);
    joinInvitationsSuccess(
        [self, success, failure] {
            if (!self) {
                return;
            }
            self->m_groupManager->updateUserGroupsSuccess(
                [self, success, failure](const auto&) {
                    if (!self) {
                        return;
                    }
                    self->catchUpGroups();
                    self->m_conversationManager->syncConversationsSuccess(
                        [self, success](bool listWasNotEmpty) {
                            if (!self) {
                                return;
                            }
                            self->reloadFromManager();
                            if (success) {
                                success(listWasNotEmpty);
                            }
                        },
                        failure);
                },
                failure);
        },
        failure);
}

void QBIMConversationViewModel::catchUpGroups() {
    // A group chat whose group was lost here (stored without its row by an older client) gets
    // its group again.
    QStringList groupChats;
    for (const ConversationPtr& conversation : m_conversationManager->getAllConversations()) {
        if (conversation->type() == QBIMConversationType::Group) {
            groupChats.append(conversation->peerId());
        }
    }
    m_groupManager->completeGroups(groupChats);
    const auto ended = m_groupManager->takeGroupsEndedAtSync();
    if (ended.isEmpty()) {
        return;
    }
    const auto operations =
        m_environment.groupOperations ? m_environment.groupOperations() : nullptr;
    if (!operations) {
        QB_LOG_WARN("chat", "{} ended groups not told: no group operations", ended.size());
        return;
    }
    // The chat of each says so, as it would have said had the client been running.
    for (const auto& group : ended) {
        operations->groupGone(group->groupId(), {}, {});
    }
}

void QBIMConversationViewModel::joinInvitationsSuccess(Block success, Failure failure) {
    const QPointer<QBIMConversationViewModel> self(this);
    m_groupManager->getInvitationsSuccess(
        [self, success, failure](const QList<QBIMInvitationModel>& invitations) {
            if (!self) {
                return;
            }
            if (invitations.isEmpty()) {
                run(success);
                return;
            }
            const auto operations = self->m_environment.groupOperations
                                        ? self->m_environment.groupOperations()
                                        : nullptr;
            if (!operations) {
                QB_LOG_WARN("chat", "{} group invitations left: no group operations",
                            invitations.size());
                run(success);
                return;
            }
            operations->joinGroupsWithInvitations(
                invitations, [success](const auto&) { run(success); }, failure);
        },
        failure);
}

void QBIMConversationViewModel::syncInBackground() {
    if (m_backgroundSyncRunning) {
        m_backgroundSyncPending = true;
        return;
    }
    m_backgroundSyncRunning = true;
    const QPointer<QBIMConversationViewModel> self(this);
    const auto finished = [self] {
        if (!self) {
            return;
        }
        self->m_backgroundSyncRunning = false;
        if (std::exchange(self->m_backgroundSyncPending, false)) {
            self->syncInBackground();
        }
    };
    syncConversationSuccess([finished](bool) { finished(); },
                            [finished](const QBError& error) {
                                QB_LOG_INFO("chat", "conversation sync failed: {}", error.text());
                                finished();
                            });
}

void QBIMConversationViewModel::reloadFromManager() {
    if (!m_conversationManager) {
        return;
    }
    run(m_dataWillUpdateBlock);
    m_conversations = m_conversationManager->getAllConversations();
    run(m_dataEndUpdateBlock);
    sortAllConversation();
    updateUnreadCount();
}

// ---- changes of the list ----

void QBIMConversationViewModel::setupCurrentConversationUid(qint64 uid) {
    m_currentConversationUid = uid;
    // Every way of opening a chat (a click, a search or card, a notification, the neighbour of
    // a deleted one) comes through here: the server hears it was read, whoever shows it, once
    // somebody looks.
    for (const ConversationPtr& conversation : std::as_const(m_conversations)) {
        if (conversation->uid() == uid && conversation->unreadCount() > 0) {
            tellServerRead(conversation);
        }
    }
}

bool QBIMConversationViewModel::listIsVisible() const {
    return m_delegate != nullptr && m_delegate->currentViewIsVisible();
}

void QBIMConversationViewModel::tellServerRead(const ConversationPtr& conversation) {
    // The one place that tells the server the open chat was read: only while the list (and the
    // chat beside it) is in front of the user; the list recounts when the user comes back. A
    // picker's list never speaks for the account.
    if (m_mode == Mode::ListOnly || !m_conversationManager || !listIsVisible()) {
        return;
    }
    m_conversationManager->clearUnreadCountWithConversation(
        conversation, [] {},
        [peerId = conversation->peerId()](const QBError& error) {
            QB_LOG_INFO("chat", "unread count of {} not cleared: {}", peerId, error.text());
        });
}

void QBIMConversationViewModel::setupTop(bool top, const ConversationPtr& ofConversation) {
    if (!m_conversationManager || !ofConversation) {
        return;
    }
    const QPointer<QBIMConversationViewModel> self(this);
    m_conversationManager->updateOnTop(
        top, ofConversation,
        [self, ofConversation] {
            if (self) {
                self->updateDataWithConversation(ofConversation);
            }
        },
        [peerId = ofConversation->peerId()](const QBError& error) {
            QB_LOG_INFO("chat", "pin of {} refused: {}", peerId, error.text());
        });
}

void QBIMConversationViewModel::deleteConversation(const ConversationPtr& conversation) {
    if (!m_conversationManager || indexOfConversation(conversation) < 0) {
        return;
    }
    m_conversationManager->removeConversation(
        conversation, [] {},
        [peerId = conversation->peerId()](const QBError& error) {
            QB_LOG_WARN("chat", "conversation {} not removed: {}", peerId, error.text());
        });
}

void QBIMConversationViewModel::deleteConversationPermantelyWithPeerId(const QString& peerId) {
    if (!m_conversationManager || QBString::isBlank(peerId)) {
        return;
    }
    m_conversationManager->deleteConversationPermantelyWithPeerId(
        peerId, [] {},
        [peerId](const QBError& error) {
            QB_LOG_WARN("chat", "conversation {} not deleted: {}", peerId, error.text());
        });
}

void QBIMConversationViewModel::clearUnreadCount(const ConversationPtr& conversation) {
    if (!m_conversationManager || !conversation) {
        return;
    }
    const QPointer<QBIMConversationViewModel> self(this);
    m_conversationManager->clearUnreadCountWithConversation(
        conversation,
        [self] {
            if (self) {
                self->updateUnreadCount();
            }
        },
        [peerId = conversation->peerId()](const QBError& error) {
            QB_LOG_INFO("chat", "unread count of {} not cleared: {}", peerId, error.text());
        });
}

void QBIMConversationViewModel::updateDataWithConversation(const ConversationPtr& conversation) {
    if (!conversation) {
        return;
    }
    const int row = indexOfConversation(conversation);
    if (row >= 0) {
        // The manager may hold a new object for the peer (a conversation deleted and made
        // again): the row shows the live one.
        m_conversations[row] = conversation;
    } else {
        // A hidden conversation, or one of the channels listed elsewhere, is no row here.
        if (!QBIMConversationManager::isListed(*conversation)) {
            return;
        }
        m_conversations.append(conversation);
    }
    sortAllConversation();
    updateUnreadCount();
}

void QBIMConversationViewModel::removeConversation(const ConversationPtr& conversation) {
    const int row = indexOfConversation(conversation);
    if (row >= 0) {
        m_conversations.removeAt(row);
    }
}

void QBIMConversationViewModel::didDeleteConversation(const ConversationPtr& conversation) {
    run(m_dataWillUpdateBlock);
    removeConversation(conversation);
    run(m_dataEndUpdateBlock);
    run(m_dataNeedReloadBlock);
    updateUnreadCount();
}

bool QBIMConversationViewModel::conversationPrecedes(const QBIMConversationModel& a,
                                                     const QBIMConversationModel& b) {
    return keyPrecedes(sortKeyOf(a), sortKeyOf(b));
}

void QBIMConversationViewModel::sortAllConversation() {
    run(m_dataWillUpdateBlock);
    std::vector<std::pair<SortKey, ConversationPtr>> rows;
    rows.reserve(static_cast<size_t>(m_conversations.size()));
    for (const ConversationPtr& conversation : std::as_const(m_conversations)) {
        rows.emplace_back(sortKeyOf(*conversation), conversation);
    }
    // Stable: rows of equal rank keep their places instead of trading them on every message.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return keyPrecedes(a.first, b.first); });
    for (size_t row = 0; row < rows.size(); ++row) {
        m_conversations[static_cast<qsizetype>(row)] = std::move(rows[row].second);
    }
    run(m_dataEndUpdateBlock);
    run(m_dataNeedReloadBlock);
}

void QBIMConversationViewModel::updateUnreadCount() {
    qint64 total = 0;
    for (const ConversationPtr& conversation : std::as_const(m_conversations)) {
        if (conversation->isShield()) {
            continue;
        }
        if (conversation->uid() == m_currentConversationUid && listIsVisible()) {
            // The user is reading it: shown as read, and the server told so, or the count would
            // come back after a restart (a message that came meanwhile, or a sync that crossed
            // the last clear, raised it again). While nobody looks it stays unread.
            if (conversation->unreadCount() != 0) {
                tellServerRead(conversation);
                conversation->setUnreadCount(0);
            }
            continue;
        }
        total += qMax<qint64>(0, conversation->unreadCount());
    }
    m_unreadCount = total;
    if (m_didChangeUnreadCountBlock) {
        m_didChangeUnreadCountBlock(total);
    }
}

// ---- received messages and desktop notifications ----

QBIMConversationViewModel::ConversationPtr QBIMConversationViewModel::conversationOfMessage(
    const QBIMMessageModel& message) const {
    if (!m_conversationManager) {
        return nullptr;
    }
    ConversationPtr conversation =
        m_conversationManager->conversationDict().value(message.peerId());
    if (!conversation) {
        return nullptr;
    }
    // A message the engine applied carries its conversation's row id: another signed-in
    // account's conversation with the same peer has another one. A recall record carries none;
    // a one-to-one one then has to name this account.
    if (message.conversationId() != 0) {
        return conversation->uid() == message.conversationId() ? conversation : nullptr;
    }
    if (conversation->type() != QBIMConversationType::Group &&
        !QBString::qb_isSameAddress(message.to(), m_accountEmail) &&
        !QBString::qb_isSameAddress(message.from(), m_accountEmail)) {
        return nullptr;
    }
    return conversation;
}

bool QBIMConversationViewModel::isOwnMessage(const QBIMMessageModel& message) const {
    return message.isSender() || QBString::qb_isSameAddress(message.from(), m_accountEmail);
}

void QBIMConversationViewModel::receiveMessage(const QBNotification& notification) {
    const auto message = std::dynamic_pointer_cast<QBIMMessageModel>(
        notification.object.value<std::shared_ptr<QBIMDataModel>>());
    if (!message) {
        return;
    }
    if (message->type() == QBIMMessageType::Recall) {
        // A recall carries the recalled message's id.
        if (const ConversationPtr conversation = conversationOfMessage(*message)) {
            m_environment.notifications().recallNotificationWithIdentifier(
                identifierFor(conversation->uid(), message->content()));
        }
        return;
    }
    sendNotificationIfNeed(message);
    if (message->type() == QBIMMessageType::Jitter) {
        run(m_jitterBlock);
    }
}

void QBIMConversationViewModel::sendNotificationIfNeed(const MessagePtr& message) {
    if (!message || m_mode == Mode::ListOnly) {
        return;
    }
    syncInBackground();
    const ConversationPtr conversation = conversationOfMessage(*message);
    if (!conversation) {
        return;
    }
    m_conversationDict.insert(QString::number(conversation->uid()), conversation);
    if (listIsVisible() && conversation->uid() == m_currentConversationUid) {
        tellServerRead(conversation);
        return;
    }
    if (conversation->isShield() || isOwnMessage(*message)) {
        return;
    }
    QBIMNotificationItem item;
    item.setTitle(notificationTitle(*conversation));
    item.setSubTitle(message->shortDescription());
    item.setIdentifier(identifierFor(conversation->uid(), message->messageId()));
    m_environment.notifications().sendNotificationWithItem(item);
}

QString QBIMConversationViewModel::notificationTitle(const QBIMConversationModel& conversation) {
    const auto& peer = conversation.peer();
    return peer && !peer->peerName().isEmpty() ? peer->peerName() : conversation.peerId();
}

QBIMConversationViewModel::ConversationPtr QBIMConversationViewModel::conversationForIdentifier(
    const QString& identifier) const {
    const QStringList parts = identifier.split(QLatin1Char('_'));
    if (parts.size() != 2) {
        return nullptr;
    }
    return m_conversationDict.value(parts[0]);
}

void QBIMConversationViewModel::didActivateNotificationWithIdentifier(const QString& identifier) {
    const ConversationPtr conversation = conversationForIdentifier(identifier);
    if (!conversation) {
        return;
    }
    // Opening it is the one way a chat is read: the server hears it once the list's window is
    // in front, as with a click, and not a second time from here.
    if (m_didActivateNotificationBlock) {
        m_didActivateNotificationBlock(conversation);
    }
}

void QBIMConversationViewModel::didActivateNotificationActivationTypeReplied(
    const QVariantMap& reply) {
    const QString text = reply.value(QBNotificationManager::kReplyContentKey).toString();
    const ConversationPtr conversation = conversationForIdentifier(
        reply.value(QBNotificationManager::kReplyIdentifierKey).toString());
    if (!conversation || !m_environment.data) {
        return;
    }
    // An empty answer is no message: the chat's own input refuses one too.
    if (QBString::isBlank(text)) {
        return;
    }
    // The same rule as every other way of sending: the notification is no way around it.
    const QBIMSendPermission::Verdict verdict = QBIMSendPermission::check(
        QBIMSendPermission::subjectFor(*m_environment.data, conversation,
                                       m_environment.network().currentReachabilityStatus() !=
                                           QBReachabilityManager::kNotReachable));
    if (verdict == QBIMSendPermission::Verdict::MembersUnknown) {
        // After a restart the group's rights may be unknown: learnt first, then asked again.
        const QPointer<QBIMConversationViewModel> self(this);
        QBIMSendPermission::findOutMembers(
            *m_environment.data, conversation->peerId(),
            [self, reply] {
                if (self) {
                    self->didActivateNotificationActivationTypeReplied(reply);
                }
            },
            [self, conversation] {
                if (self) {
                    self->refuseReply(*conversation, QBIMSendPermission::Verdict::MembersUnknown);
                }
            });
        return;
    }
    if (verdict != QBIMSendPermission::Verdict::Allowed) {
        refuseReply(*conversation, verdict);
        return;
    }
    if (!m_sender) {
        m_sender = m_environment.data->imMessageSender();
    }
    const QPointer<QBIMConversationViewModel> self(this);
    m_sender->sendText(
        text, conversation,
        [self, conversation] {
            if (self) {
                self->clearUnreadCount(conversation);
            }
        },
        [peerId = conversation->peerId()](const QBError& error) {
            QB_LOG_WARN("chat", "reply to {} not sent: {}", peerId, error.text());
        });
}

void QBIMConversationViewModel::refuseReply(const QBIMConversationModel& conversation,
                                            QBIMSendPermission::Verdict verdict) {
    const QString reason = QBIMSendPermission::alertKey(verdict);
    QB_LOG_INFO("chat", "reply to {} not sent: {}", conversation.peerId(), reason);
    // The reply's notification is gone: a new one says why nothing was sent.
    QBIMNotificationItem item;
    item.setTitle(notificationTitle(conversation));
    item.setSubTitle(QBLocalized(reason));
    m_environment.notifications().sendNotificationWithItem(item);
}
