#pragma once

#include "im/QBIMSystemModel.h"

// The unread group notices were cleared on one of the user's clients (system type 3). Only
// received: the app server sends these, this client never does.
class QBClearGroupNoticeUnReadModel : public QBIMSystemModel {
    Q_OBJECT
    QBIM_MODEL_NEW_INSTANCE(QBClearGroupNoticeUnReadModel)

public:
    static inline const QString kEmailKey = QStringLiteral("m");
    static inline const QString kPeerTypeKey = QStringLiteral("tt");
    static inline const QString kPeerIdKey = QStringLiteral("to");

    QBClearGroupNoticeUnReadModel();

    quint64 type() const override { return QBIMSystemType::ClearGroupNoticeUnread; }
    // A missing peer id is written as ""; a missing address is left out.
    QJsonObject toJson() const override;

    const QString& email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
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
