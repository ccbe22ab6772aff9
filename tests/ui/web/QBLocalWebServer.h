#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.1 server on the loopback interface and a free port, for pages the web panes
// load: each path answers with a fixed page or a redirect; every request's path is recorded.
class QBLocalWebServer : public QObject {
    Q_OBJECT

public:
    explicit QBLocalWebServer(QObject* parent = nullptr);

    bool listen();
    QUrl url(const QString& pathAndQuery) const;

    void addPage(const QString& path, const QByteArray& html);
    void addRedirect(const QString& path, const QString& location);

    // The paths (with their queries, as sent) asked for so far.
    const QStringList& requests() const { return m_requests; }

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QString location;
    };

    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QStringList m_requests;
};
