#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

// A TCP relay on loopback between a client under test and a server, run on the main thread's
// event loop. Tests use it to hold back what the client sends and to drop connections at a
// moment of their choosing, which a real server cannot be made to do on cue.
class QBTcpRelay : public QObject {
    Q_OBJECT

public:
    QBTcpRelay(quint16 targetPort, QHostAddress listenAddress = QHostAddress::LocalHost,
               QObject* parent = nullptr);
    ~QBTcpRelay() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    // While held, bytes from the client are kept back instead of reaching the server.
    void setHoldUpstream(bool hold);
    qint64 heldBytes() const;
    // Aborts every relayed connection; held bytes are dropped with them.
    void dropConnections();
    int acceptedCount() const { return m_accepted; }

private:
    struct Pair {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray held;
    };

    void onNewConnection();
    void forwardUpstream(Pair& pair);
    void closePair(Pair& pair);

    QTcpServer m_server;
    quint16 m_targetPort;
    QHostAddress m_listenAddress;
    bool m_hold = false;
    int m_accepted = 0;
    std::vector<std::unique_ptr<Pair>> m_pairs;
};
