#pragma once

#include <QImage>

#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMMessageModel.h"
#include "model/im/QBIMPeerModelProtocol.h"
#include "model/im/QBIMSystemModel.h"

// A public notice from the app server (system type 10). It is shaped like a chat message so it
// can be stored and listed as one, and one instance also stands as the peer of the notice
// channel's conversation (conversation type 10).
class QBIMSystemPublicNoticeModel : public QBIMSystemModel, public QBIMPeerModelProtocol {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMSystemPublicNoticeModel)

public:
    static inline const QString kToKey = QStringLiteral("to");
    // The notice channel's conversation id, a number or a numeric text.
    static inline const QString kConversationIdKey = QStringLiteral("mid");
    static inline const QString kSubjectKey = QStringLiteral("subject");
    static inline const QString kContentKey = QStringLiteral("content");
    static inline const QString kSenderKey = QStringLiteral("sender");
    // Localized format of a recalled notice's summary; %1 is the sender's name.
    static inline const QString kRecallFormatKey = QStringLiteral("PM_Msg_Recall");

    QBIMSystemPublicNoticeModel();

    quint64 type() const override { return QBIMSystemType::PublicNotice; }
    // Only the server writes notices; this writes back the keys that are read, so a notice
    // can be relayed or kept as JSON.
    QJsonObject toJson() const override;

    // The recall text when recalled, else content (the subject).
    QString shortDescription() const;
    // The notice's own short text ("p"."content"), kept apart from the computed summary.
    const QString& storedShortDescription() const { return m_shortDescription; }
    void setShortDescription(const QString& text) { m_shortDescription = text; }

    const QString& subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }
    const QString& content() const { return m_content; }
    void setContent(const QString& content) { m_content = content; }
    const QString& peerId() const { return m_peerId; }
    void setPeerId(const QString& peerId) { m_peerId = peerId; }
    const QString& to() const { return m_to; }
    void setTo(const QString& to) { m_to = to; }
    const QString& from() const { return m_from; }
    void setFrom(const QString& from) { m_from = from; }
    const QString& appId() const { return m_appId; }
    void setAppId(const QString& appId) { m_appId = appId; }
    // Seconds since 1970, like time().
    double lastMsgTime() const { return m_lastMsgTime; }
    void setLastMsgTime(double secondsSince1970) { m_lastMsgTime = secondsSince1970; }

    qint64 conversationType() const { return m_conversationType; }
    void setConversationType(qint64 conversationType) { m_conversationType = conversationType; }
    qint64 state() const { return m_state; }
    void setState(qint64 state) { m_state = state; }
    qint64 conversationId() const { return m_conversationId; }
    void setConversationId(qint64 conversationId) { m_conversationId = conversationId; }
    qint64 sendMsgId() const { return m_sendMsgId; }
    void setSendMsgId(qint64 sendMsgId) { m_sendMsgId = sendMsgId; }
    qint64 syncId() const { return m_syncId; }
    void setSyncId(qint64 syncId) { m_syncId = syncId; }
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    qint64 unreadCount() const { return m_unreadCount; }
    void setUnreadCount(qint64 unreadCount) { m_unreadCount = unreadCount; }

    bool isSender() const { return m_isSender; }
    void setIsSender(bool isSender) { m_isSender = isSender; }
    bool isChatting() const { return m_isChatting; }
    void setIsChatting(bool isChatting) { m_isChatting = isChatting; }
    bool isRead() const { return m_isRead; }
    void setIsRead(bool isRead) { m_isRead = isRead; }
    bool isShield() const { return m_isShield; }
    void setIsShield(bool isShield) { m_isShield = isShield; }
    bool isMentionYou() const { return m_isMentionYou; }
    void setIsMentionYou(bool isMentionYou) { m_isMentionYou = isMentionYou; }
    // Seconds since 1970 at which it was pinned; 0 when not pinned.
    double onTopTime() const { return m_onTopTime; }
    void setOnTopTime(double onTopTime) { m_onTopTime = onTopTime; }
    // The unsent draft; formatting belongs to the chat input, so plain text here.
    const QString& draftAttributed() const { return m_draft; }
    void setDraftAttributed(const QString& draft) { m_draft = draft; }

    const std::shared_ptr<QBIMMessageModel>& lastMessage() const { return m_lastMessage; }
    void setLastMessage(std::shared_ptr<QBIMMessageModel> message) {
        m_lastMessage = std::move(message);
    }
    // The sender as a peer; its peerName is the display name used in summaries.
    const std::shared_ptr<QBIMPeerModelProtocol>& contactModel() const { return m_contactModel; }
    void setContactModel(std::shared_ptr<QBIMPeerModelProtocol> contact) {
        m_contactModel = std::move(contact);
    }
    const std::shared_ptr<QBIMPeerModelProtocol>& peer() const { return m_peer; }
    void setPeer(std::shared_ptr<QBIMPeerModelProtocol> peer) { m_peer = std::move(peer); }
    const std::optional<QBIMMessageModel::Mentions>& mentionMembersDict() const {
        return m_mentions;
    }
    void setMentionMembersDict(std::optional<QBIMMessageModel::Mentions> mentions) {
        m_mentions = std::move(mentions);
    }

    // QBIMPeerModelProtocol. Nothing is published to the notice channel: no topics.
    QString peerName() const override { return m_peerName; }
    void setPeerName(const QString& peerName) { m_peerName = peerName; }
    QString avatarUrl() const override { return m_avatarUrl; }
    void setAvatarUrl(const QString& avatarUrl) { m_avatarUrl = avatarUrl; }
    QImage avatarPlaceHolder() const override { return m_avatarPlaceHolder; }
    void setAvatarPlaceHolder(const QImage& image) { m_avatarPlaceHolder = image; }
    QString topic() const override { return QString(); }
    QString sysTopic() const override { return QString(); }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_subject;
    QString m_shortDescription;
    QString m_content;
    QString m_peerId;
    QString m_to;
    QString m_from;
    QString m_appId;
    double m_lastMsgTime = 0;
    qint64 m_conversationType = static_cast<qint64>(QBIMConversationType::PublicNotice);
    qint64 m_state = 0;
    qint64 m_conversationId = 0;
    qint64 m_sendMsgId = 0;
    qint64 m_syncId = 0;
    qint64 m_uid = 0;
    qint64 m_unreadCount = 0;
    bool m_isSender = false;
    bool m_isChatting = false;
    bool m_isRead = false;
    bool m_isShield = false;
    bool m_isMentionYou = false;
    double m_onTopTime = 0;
    QString m_draft;
    std::shared_ptr<QBIMMessageModel> m_lastMessage;
    std::shared_ptr<QBIMPeerModelProtocol> m_contactModel;
    std::shared_ptr<QBIMPeerModelProtocol> m_peer;
    std::optional<QBIMMessageModel::Mentions> m_mentions;
    QString m_peerName;
    QString m_avatarUrl;
    QImage m_avatarPlaceHolder;
};
