/*
 * Decides whether this process becomes the listening instance or passes its arguments to one that
 * already listens. start tries the client side first and listens only when that fails. handOver
 * and acceptConnections are the two ends of one exchange: a QStringList written by QDataStream
 * goes one way, a single acknowledgement byte comes back, so both must change together.
 */
#include "ui/shell/QBSingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "foundation/QBLog.h"
#include "foundation/QBProfile.h"

namespace {

const QString kSocketBase = QStringLiteral("quillbox");
const QString kSocketSuffix = QStringLiteral(".socket");
constexpr char kAcknowledgement = 'A';
// A peer that sends more than this is not one of ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

int milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(duration.count());
}

}  // namespace

QString QBSingleInstance::serverNameForProfile(const QString& profile) {
    // Both starts must compute the same path to meet, so it depends only on the user's folders and
    // the profile. The temporary folder stands in where the platform has no runtime folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath(QBProfile::suffixed(kSocketBase, profile) + kSocketSuffix);
}

QBSingleInstance::QBSingleInstance(QString serverName, QObject* parent)
    : QObject(parent), m_serverName(std::move(serverName)) {}

QBSingleInstance::~QBSingleInstance() = default;

QBSingleInstance::Role QBSingleInstance::start(const QStringList& arguments,
                                               std::chrono::milliseconds timeout) {
    // Asking comes before listening because listen removes the socket file, which would cut a
    // running instance off from later starts.
    if (handOver(arguments, timeout)) {
        return Role::Secondary;
    }
    if (listen()) {
        return Role::Primary;
    }
    // Two starts at once: the other one may have begun listening in between.
    if (handOver(arguments, timeout)) {
        return Role::Secondary;
    }
    return Role::Failed;
}

// True only when the acknowledgement byte arrives. No listener, a failed write, silence or a
// different byte all give false, and start then goes on as if nobody were there.
bool QBSingleInstance::handOver(const QStringList& arguments, std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(milliseconds(timeout))) {
        return false;
    }
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream << arguments;
    socket.write(message);
    if (!socket.waitForBytesWritten(milliseconds(timeout))) {
        return false;
    }
    // The running instance answers once it took the arguments; a hung one does not count.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(milliseconds(timeout))) {
            QB_LOG_WARN("app", "the running instance did not answer on {}", m_serverName);
            return false;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAcknowledgement;
}

bool QBSingleInstance::listen() {
    m_server = new QLocalServer(this);
    // Takes effect only when set before listen, since the access rights are applied as the socket
    // is created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered, so a socket file left there is stale (a crashed instance).
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        QB_LOG_ERROR("app", "cannot listen on {}: {}", m_serverName, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &QBSingleInstance::acceptConnections);
    return true;
}

void QBSingleInstance::acceptConnections() {
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // drained until it returns null.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Checked before decoding, so an oversized message is never parsed: 65536 waiting
            // bytes pass, 65537 drop the connection. The abort also leads to disconnected, which
            // deletes the socket.
            if (socket->bytesAvailable() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            QDataStream stream(socket);
            // The list may arrive in pieces. A commit on incomplete data puts the bytes already
            // read back, so the next readyRead decodes again from the first byte.
            stream.startTransaction();
            QStringList arguments;
            stream >> arguments;
            if (!stream.commitTransaction()) {
                return;  // more to come
            }
            // Answered and flushed before the signal, so the other process can exit without
            // waiting for whatever the slots of activated do.
            socket->putChar(kAcknowledgement);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT activated(arguments);
        });
    }
}
