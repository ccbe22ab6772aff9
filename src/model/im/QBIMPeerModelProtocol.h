#pragma once

#include <QImage>
#include <QString>

// What every conversation peer answers: a contact, a group, the office-application peer and
// the public-notice channel.
class QBIMPeerModelProtocol {
public:
    virtual ~QBIMPeerModelProtocol() = default;

    virtual QString peerName() const = 0;
    virtual QString avatarUrl() const = 0;
    virtual QImage avatarPlaceHolder() const = 0;
    // The MQTT topic chat messages to this peer are published to (null when none).
    virtual QString topic() const = 0;
    // The peer's system topic (null when none).
    virtual QString sysTopic() const = 0;
};
