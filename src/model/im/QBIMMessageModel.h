#pragma once

#include <QList>
#include <QMap>
#include <QVariant>

#include <optional>

#include "model/im/QBIMDataModel.h"
#include "model/im/QBIMPeerModelProtocol.h"

// Message types ("b"."t" of a chat message).
namespace QBIMMessageType {
constexpr quint64 Text = 1;
constexpr quint64 Image = 2;
constexpr quint64 Voice = 3;
constexpr quint64 File = 4;
constexpr quint64 Tips = 10;
constexpr quint64 Hello = 13;
constexpr quint64 Jitter = 14;
constexpr quint64 Recall = 15;
constexpr quint64 OAMessage = 16;
constexpr quint64 Bulletin = 17;
constexpr quint64 FileACK = 18;
constexpr quint64 Merge = 19;
}  // namespace QBIMMessageType

// Send states of a chat message.
namespace QBIMMessageState {
constexpr quint64 Sent = 0;
constexpr quint64 Sending = 1;
constexpr quint64 Failed = 2;
}  // namespace QBIMMessageState

// A chat message (service type 0). Typed subclasses add the body's "p" fields.
class QBIMMessageModel : public QBIMDataModel {
    Q_OBJECT
    Q_PROPERTY(quint64 state READ state WRITE setState NOTIFY stateChanged)
    QBIM_MODEL_NEW_INSTANCE(QBIMMessageModel)

public:
    static inline const QString kTypeKey = QStringLiteral("t");
    static inline const QString kFromKey = QStringLiteral("f");
    static inline const QString kConversationTypeKey = QStringLiteral("tt");
    static inline const QString kToKey = QStringLiteral("to");

    // Mentioned members: the display name the sender saw -> the member's address ("**" for all).
    using Mentions = QMap<QString, QString>;

    QBIMMessageModel();

    quint64 serviceType() const override { return static_cast<quint64>(QBIMServiceType::Message); }
    QJsonObject toJson() const override;

    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    qint64 conversationId() const { return m_conversationId; }
    void setConversationId(qint64 conversationId) { m_conversationId = conversationId; }
    virtual quint64 conversationType() const { return m_conversationType; }
    void setConversationType(quint64 conversationType) {
        m_conversationType = conversationType;
        touchLayout();
    }
    // The conversation's peer: the group id for group messages, else the other party.
    QString peerId() const;
    virtual quint64 type() const { return m_type; }
    void setType(quint64 type) {
        m_type = type;
        touchLayout();
    }
    const QString& from() const { return m_from; }
    void setFrom(const QString& from) {
        m_from = from;
        touchLayout();
    }
    const QString& to() const { return m_to; }
    void setTo(const QString& to) { m_to = to; }
    // The text of the message; for structured types the stored form of its fields.
    virtual QString content() const { return m_content; }
    virtual void setContent(const QString& content) {
        m_content = content;
        touchLayout();
    }
    // The stored form as a server gave it (the conversation list's last message): as
    // setContent, but what only this machine may set (local paths, transfer state) stays empty.
    virtual void setReceivedContent(const QString& content) { setContent(content); }
    quint64 state() const { return m_state; }
    void setState(quint64 state);
    bool isSender() const { return m_isSender; }
    void setIsSender(bool isSender) {
        m_isSender = isSender;
        touchLayout();
    }
    bool isRead() const { return m_isRead; }
    void setIsRead(bool isRead) { m_isRead = isRead; }
    // MQTT packet id the message was published under.
    qint64 sendMsgId() const { return m_sendMsgId; }
    void setSendMsgId(qint64 sendMsgId) { m_sendMsgId = sendMsgId; }
    // Position in the server's chat log.
    qint64 syncId() const { return m_syncId; }
    void setSyncId(qint64 syncId) { m_syncId = syncId; }
    // One line for lists and notifications.
    virtual QString shortDescription() const;

    // The sender as a chat peer (its peerName is the display name), attached by the receiver.
    std::shared_ptr<QBIMPeerModelProtocol> contactModel() const { return m_contactModel; }
    void setContactModel(std::shared_ptr<QBIMPeerModelProtocol> contact) {
        m_contactModel = std::move(contact);
    }
    // Free slot for the user interface.
    const QVariant& tag() const { return m_tag; }
    void setTag(const QVariant& tag) { m_tag = tag; }
    const std::optional<Mentions>& mentionMembersDict() const { return m_mentions; }
    void setMentionMembersDict(std::optional<Mentions> mentions) {
        m_mentions = std::move(mentions);
    }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool isSelected) { m_isSelected = isSelected; }

    // Merged chat record fields (message type 19).
    const QString& summary() const { return m_summary; }
    void setSummary(const QString& summary) { m_summary = summary; }
    const QString& history_id() const { return m_historyId; }
    void setHistory_id(const QString& historyId) { m_historyId = historyId; }
    const QString& chat_key() const { return m_chatKey; }
    void setChat_key(const QString& chatKey) { m_chatKey = chatKey; }
    qint64 expire() const { return m_expire; }
    void setExpire(qint64 expire) { m_expire = expire; }
    const QString& usersJosn() const { return m_usersJson; }
    void setUsersJosn(const QString& usersJson) {
        m_usersJson = usersJson;
        touchLayout();
    }
    const QString& messagesJson() const { return m_messagesJson; }
    void setMessagesJson(const QString& messagesJson) {
        m_messagesJson = messagesJson;
        touchLayout();
    }
    // The record's users, parsed from usersJosn each time.
    QJsonArray users() const;
    // The record's messages, parsed from messagesJson each time, oldest first.
    QList<std::shared_ptr<QBIMMessageModel>> messages() const;

    // The sender's name for summaries: the attached contact's name, else the address.
    QString senderDisplayName() const;
    // The summary of a recalled message.
    QString recallDescription() const;

Q_SIGNALS:
    void stateChanged();

protected:
    void initNew() override;
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;
    // The body "b" without "p"; subclasses add "p".
    QJsonObject bodyJson() const;

private:
    qint64 m_uid = 0;
    qint64 m_conversationId = 0;
    quint64 m_conversationType = 0;
    quint64 m_type = 0;
    QString m_from;
    QString m_to;
    QString m_content;
    quint64 m_state = QBIMMessageState::Sent;
    bool m_isSender = false;
    bool m_isRead = false;
    qint64 m_sendMsgId = 0;
    qint64 m_syncId = 0;
    std::shared_ptr<QBIMPeerModelProtocol> m_contactModel;
    QVariant m_tag;
    std::optional<Mentions> m_mentions;
    bool m_isSelected = false;
    QString m_summary;
    QString m_historyId;
    QString m_chatKey;
    qint64 m_expire = 0;
    QString m_usersJson;
    QString m_messagesJson;
};
