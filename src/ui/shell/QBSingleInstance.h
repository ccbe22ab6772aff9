#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;

// One running client per user and profile. The first start listens on a local socket; a later
// start hands its arguments over that socket and learns that it must exit. The socket lives in
// the user's runtime folder, so other users never reach it.
class QBSingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { Primary, Secondary, Failed };
    static constexpr std::chrono::milliseconds kHandOverTimeout{3000};

    // The socket path of a profile ("" for the default one).
    static QString serverNameForProfile(const QString& profile);

    explicit QBSingleInstance(QString serverName, QObject* parent = nullptr);
    ~QBSingleInstance() override;

    // Secondary: a running instance took the arguments. Primary: none answered, this one now
    // listens. Failed: neither (the socket could not be made). Blocks at most about timeout.
    Role start(const QStringList& arguments, std::chrono::milliseconds timeout = kHandOverTimeout);
    const QString& serverName() const { return m_serverName; }

Q_SIGNALS:
    // A later start handed over its arguments (main thread).
    void activated(const QStringList& arguments);

private:
    bool handOver(const QStringList& arguments, std::chrono::milliseconds timeout);
    bool listen();
    void acceptConnections();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};
