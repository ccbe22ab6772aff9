#pragma once

#include <QHashFunctions>
#include <QString>

#include <memory>

#include "model/im/QBIMConversationType.h"

class QBIMMessageModel;
class QBIMPeerModelProtocol;

// States of a conversation row.
namespace QBIMConversationState {
constexpr quint64 Shown = 0;
constexpr quint64 Removed = 1;
}  // namespace QBIMConversationState

// One entry of an account's conversation list: a chat with a contact, a group chat, the
// office-application channel or the public-notice channel. A conversation is identified by
// its peer: one account never has two conversations with the same peer id, so equality and
// hashing look at peerId alone.
class QBIMConversationModel {
public:
    QBIMConversationModel();
    explicit QBIMConversationModel(const QString& peerId,
                                   quint64 type = QBIMConversationType::Single);

    // Row id; 0 while not stored.
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    // QBIMConversationType.
    quint64 type() const { return m_type; }
    void setType(quint64 type) { m_type = type; }
    // An address (one-to-one), a group id, the application peer id or the notice channel id.
    const QString& peerId() const { return m_peerId; }
    void setPeerId(const QString& peerId) { m_peerId = peerId; }
    // Seconds since 1970 of the last message, like QBIMDataModel::time().
    double lastMsgTime() const { return m_lastMsgTime; }
    void setLastMsgTime(double secondsSince1970) { m_lastMsgTime = secondsSince1970; }
    // One-line summary of the last message.
    const QString& content() const { return m_content; }
    void setContent(const QString& content) { m_content = content; }
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& draft) { m_draft = draft; }
    qint64 unreadCount() const { return m_unreadCount; }
    void setUnreadCount(qint64 unreadCount) { m_unreadCount = unreadCount; }
    // A group bulletin is unread.
    bool hasUnreadNotice() const { return m_hasUnreadNotice; }
    void setHasUnreadNotice(bool hasUnreadNotice) { m_hasUnreadNotice = hasUnreadNotice; }
    // Seconds since 1970 at which it was pinned; 0 when not pinned.
    double onTopTime() const { return m_onTopTime; }
    void setOnTopTime(double onTopTime) { m_onTopTime = onTopTime; }
    // Do not disturb: no desktop notification.
    bool isShield() const { return m_isShield; }
    void setIsShield(bool isShield) { m_isShield = isShield; }
    // Its chat is open on screen; never stored.
    bool isChatting() const { return m_isChatting; }
    void setIsChatting(bool isChatting) { m_isChatting = isChatting; }
    // QBIMConversationState.
    quint64 state() const { return m_state; }
    void setState(quint64 state) { m_state = state; }

    const std::shared_ptr<QBIMMessageModel>& lastMessage() const { return m_lastMessage; }
    // Also takes the message's time and one-line summary as this conversation's; no message
    // clears both.
    void setLastMessage(std::shared_ptr<QBIMMessageModel> message);

    // A contact, a group, the application peer or the notice channel.
    const std::shared_ptr<QBIMPeerModelProtocol>& peer() const { return m_peer; }
    void setPeer(std::shared_ptr<QBIMPeerModelProtocol> peer) { m_peer = std::move(peer); }

    // The owning account, by its e-mail address: the account model lives in the accounts
    // layer, which this model must not depend on. Callers resolve it through the account
    // manager.
    const QString& accountEmail() const { return m_accountEmail; }
    void setAccountEmail(const QString& accountEmail) { m_accountEmail = accountEmail; }

    bool operator==(const QBIMConversationModel& other) const { return m_peerId == other.m_peerId; }

private:
    qint64 m_uid = 0;
    quint64 m_type = QBIMConversationType::Single;
    QString m_peerId;
    double m_lastMsgTime = 0;
    QString m_content;
    QString m_draft;
    qint64 m_unreadCount = 0;
    bool m_hasUnreadNotice = false;
    double m_onTopTime = 0;
    bool m_isShield = false;
    bool m_isChatting = false;
    quint64 m_state = QBIMConversationState::Shown;
    std::shared_ptr<QBIMMessageModel> m_lastMessage;
    std::shared_ptr<QBIMPeerModelProtocol> m_peer;
    QString m_accountEmail;
};

inline size_t qHash(const QBIMConversationModel& conversation, size_t seed = 0) noexcept {
    return qHash(conversation.peerId(), seed);
}
