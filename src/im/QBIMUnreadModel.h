#pragma once

#include "im/QBIMSystemModel.h"

// The unread count of a conversation was cleared on one of the user's clients (system type 2).
// Published on the account's own system topic so the server and the other clients clear theirs.
class QBIMUnreadModel : public QBIMSystemModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBIMUnreadModel)

public:
    static inline const QString kEmailKey = QStringLiteral("m");
    static inline const QString kPeerTypeKey = QStringLiteral("tt");
    static inline const QString kPeerIdKey = QStringLiteral("to");

    // peerType meaning every conversation of the account.
    static constexpr qint64 kAllConversations = -1;

    QBIMUnreadModel();

    quint64 type() const override { return QBIMSystemType::Unread; }
    // A missing address or peer id is written as "".
    QJsonObject toJson() const override;

    // The account whose conversation was read.
    const QString& email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    // The conversation type, or kAllConversations.
    qint64 peerType() const { return m_peerType; }
    void setPeerType(qint64 peerType) { m_peerType = peerType; }
    const QString& peerId() const { return m_peerId; }
    void setPeerId(const QString& peerId) { m_peerId = peerId; }

protected:
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_email;
    qint64 m_peerType = 0;
    QString m_peerId;
};
