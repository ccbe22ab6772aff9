#pragma once

#include "model/im/QBIMSystemModel.h"

// The body shared by the "read on another client" payloads: whose conversation ("m"), its type
// ("tt") and its peer ("to").
class QBIMReadStateModel : public QBIMSystemModel {
    Q_OBJECT

public:
    static inline const QString kEmailKey = QStringLiteral("m");
    static inline const QString kPeerTypeKey = QStringLiteral("tt");
    static inline const QString kPeerIdKey = QStringLiteral("to");

    // peerType meaning every conversation of the account.
    static constexpr qint64 kAllConversations = -1;

    QBIMReadStateModel();

    // A missing peer id is written as ""; a missing address too unless the type leaves it out.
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
    // Whether a missing address is written as "" (else it is left out).
    virtual bool writesMissingEmail() const { return true; }
    void readJson(const QJsonObject& json) override;
    void copyInto(QBIMDataModel& target) const override;

private:
    QString m_email;
    qint64 m_peerType = 0;
    QString m_peerId;
};
