/*
 * Holds the application id, display name and avatar that callers set, and hands the name and
 * images out through the peer interface.
 */
#pragma once

#include "model/im/QBIMPeerModelProtocol.h"

// The peer of the office-application conversation. Nothing is ever published to it.
class QBIMAppModel : public QBIMPeerModelProtocol {
public:
    const QString& appId() const { return m_appId; }
    void setAppId(const QString& appId) { m_appId = appId; }
    void setPeerName(const QString& peerName) { m_peerName = peerName; }
    void setAvatarUrl(const QString& avatarUrl) { m_avatarUrl = avatarUrl; }
    void setAvatarPlaceHolder(const QImage& image) { m_avatarPlaceHolder = image; }

    QString peerName() const override { return m_peerName; }
    QString avatarUrl() const override { return m_avatarUrl; }
    QImage avatarPlaceHolder() const override { return m_avatarPlaceHolder; }
    // Empty here and in sysTopic(), so code that handles peers in general must expect a peer
    // without a topic.
    QString topic() const override { return QString(); }
    QString sysTopic() const override { return QString(); }

private:
    QString m_appId;
    QString m_peerName;
    QString m_avatarUrl;
    QImage m_avatarPlaceHolder;
};
