/*
 * Accepts clients on a listening socket and pairs each with its own connection to the target port
 * on localhost. Client bytes pass through the pair's held buffer and go on once the upstream
 * socket is connected and holding is off; server bytes go straight back to the client. When either
 * socket disconnects, the pair's other socket is aborted too. listen() must succeed before port()
 * gives a usable number.
 */
#include "support/QBTcpRelay.h"

QBTcpRelay::QBTcpRelay(quint16 targetPort, QHostAddress listenAddress, QObject* parent)
    : QObject(parent), m_targetPort(targetPort), m_listenAddress(std::move(listenAddress)) {
    QObject::connect(&m_server, &QTcpServer::newConnection, this, &QBTcpRelay::onNewConnection);
}

QBTcpRelay::~QBTcpRelay() {
    dropConnections();
}

bool QBTcpRelay::listen() {
    // Port 0 lets the system choose a free port, which port() then reports.
    return m_server.listen(m_listenAddress, 0);
}

void QBTcpRelay::setHoldUpstream(bool hold) {
    m_hold = hold;
    if (!hold) {
        for (auto& pair : m_pairs) {
            forwardUpstream(*pair);
        }
    }
}

qint64 QBTcpRelay::heldBytes() const {
    qint64 total = 0;
    for (const auto& pair : m_pairs) {
        total += pair->held.size();
    }
    return total;
}

void QBTcpRelay::dropConnections() {
    for (auto& pair : m_pairs) {
        closePair(*pair);
    }
    m_pairs.clear();
}

void QBTcpRelay::onNewConnection() {
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        ++m_accepted;
        auto pair = std::make_unique<Pair>();
        // The lambdas below keep this bare pointer. The Pair is on the heap, so it stays put when
        // m_pairs grows, and a closed pair keeps its place there with null sockets until
        // dropConnections().
        Pair* raw = pair.get();
        raw->client = client;
        raw->upstream = new QTcpSocket(this);
        client->setParent(this);
        // A relay must not add latency of its own (Nagle against the peer's delayed ACK).
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(client, &QTcpSocket::readyRead, this, [this, raw] {
            raw->held += raw->client->readAll();
            forwardUpstream(*raw);
        });
        QObject::connect(raw->upstream, &QTcpSocket::connected, this, [this, raw] {
            raw->upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            forwardUpstream(*raw);
        });
        QObject::connect(raw->upstream, &QTcpSocket::readyRead, this, [raw] {
            if (raw->client) {
                raw->client->write(raw->upstream->readAll());
            }
        });
        QObject::connect(client, &QTcpSocket::disconnected, this, [this, raw] { closePair(*raw); });
        QObject::connect(raw->upstream, &QTcpSocket::disconnected, this,
                         [this, raw] { closePair(*raw); });
        raw->upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        m_pairs.push_back(std::move(pair));
    }
}

void QBTcpRelay::forwardUpstream(Pair& pair) {
    // Bytes that arrive before the upstream socket connects stay in held, and the connected
    // handler sends them.
    if (m_hold || !pair.upstream || pair.upstream->state() != QAbstractSocket::ConnectedState ||
        pair.held.isEmpty()) {
        return;
    }
    pair.upstream->write(pair.held);
    pair.held.clear();
}

void QBTcpRelay::closePair(Pair& pair) {
    pair.held.clear();
    if (pair.client) {
        // abort() can emit disconnected at once, which would enter closePair again halfway
        // through; cutting the signals to this relay first prevents that.
        pair.client->disconnect(this);
        pair.client->abort();
        pair.client->deleteLater();
        pair.client = nullptr;
    }
    if (pair.upstream) {
        pair.upstream->disconnect(this);
        pair.upstream->abort();
        pair.upstream->deleteLater();
        pair.upstream = nullptr;
    }
}
