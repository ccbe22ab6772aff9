#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "foundation/QBError.h"

class QBIMClient;

// Listener of the MQTT client: received payloads, broker acknowledgements of QoS 1 publishes,
// publishes that will never be acknowledged, and connection state changes. Every operation is
// optional (the defaults do nothing), and every call arrives on the main thread. The client holds
// its listeners weakly.
class QBIMClientDelegate {
public:
    virtual ~QBIMClientDelegate() = default;

    // A payload arrived on topic; retain is the broker's retained flag.
    virtual void imclientDidReceiveData(QBIMClient& client, const QByteArray& data,
                                        const QString& topic, bool retain) {
        Q_UNUSED(client)
        Q_UNUSED(data)
        Q_UNUSED(topic)
        Q_UNUSED(retain)
    }

    // The broker acknowledged (PUBACK) the publish that returned packetId. Ids are 16-bit and
    // wrap around: a later publish can get the same id again.
    virtual void imclientMessageDelevied(QBIMClient& client, quint16 packetId) {
        Q_UNUSED(client)
        Q_UNUSED(packetId)
    }

    // The publish that returned packetId will never be acknowledged: it was dropped with its
    // session (the connection was made again under another client id, or the client went
    // away). Called once per such publish, with the reason; no acknowledgement follows.
    virtual void imclientMessageFailed(QBIMClient& client, quint16 packetId, const QBError& error) {
        Q_UNUSED(client)
        Q_UNUSED(packetId)
        Q_UNUSED(error)
    }

    // The connection state changed (QBIMClient::State values 0 to 5).
    virtual void imclientConnectionStateChanged(QBIMClient& client, int state) {
        Q_UNUSED(client)
        Q_UNUSED(state)
    }
};
