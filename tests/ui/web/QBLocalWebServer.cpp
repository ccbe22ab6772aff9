/*
 * Serves canned pages and redirects on the local machine and logs each request target, so a test
 * can tell what a browser really asked for. Answers are registered by path; each connection gets
 * one answer and is then closed.
 */
#include "QBLocalWebServer.h"

#include <QHostAddress>
#include <QTcpSocket>

QBLocalWebServer::QBLocalWebServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool QBLocalWebServer::listen() {
    // Port 0 lets the system pick a free port.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl QBLocalWebServer::url(const QString& pathAndQuery) const {
    // The path goes in last, so a "%53" in it is not taken for a placeholder.
    return QUrl(
        QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

void QBLocalWebServer::addPage(const QString& path, const QByteArray& html) {
    m_answers.insert(path, Answer{200, html, {}});
}

void QBLocalWebServer::addRedirect(const QString& path, const QString& location) {
    m_answers.insert(path, Answer{302, {}, location});
}

void QBLocalWebServer::serve(QTcpSocket* socket) {
    // The whole head is read before answering; bodies of requests are ignored.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    // A head may arrive in pieces, kept in the socket's property until the blank line; the flag
    // prevents a second answer.
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString target =
        requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    // Logged before the lookup, query included, so unknown paths count too.
    m_requests.append(target);
    const QString path = target.section(QLatin1Char('?'), 0, 0);

    QByteArray response;
    const auto found = m_answers.constFind(path);
    if (found == m_answers.constEnd()) {
        const QByteArray body = "<html><body>not here</body></html>";
        response = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    } else if (found->status == 302) {
        response = "HTTP/1.1 302 Found\r\nLocation: " + found->location.toUtf8() +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        // With no-store the browser asks again on each load, which keeps request counts
        // meaningful.
        response =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Cache-Control: no-store\r\nContent-Length: " +
            QByteArray::number(found->body.size()) + "\r\nConnection: close\r\n\r\n" + found->body;
    }
    socket->write(response);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}
