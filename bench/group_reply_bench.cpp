// A group fetched with a 10 MiB notice against one with a short notice: the main thread's
// longest stall while the reply arrives, is read, and is merged into the kept group and its
// rows (each round brings a changed notice, so every round writes), against reading the same
// kind of reply and merging it into the kept group on the main thread, as every open of such a
// group cost before. A plain HTTP server on a thread of its own answers the one-group call.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QBBenchStats.h"
#include "QBStallMeter.h"
#include "im/QBIMGroupManager.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBGroupEndpoints.h"
#include "server/QBServerAPI.h"
#include "storage/QBAccountDatabase.h"

namespace {

const QString kAccount = QStringLiteral("owner@example.com");
const QString kGroupId = QStringLiteral("g1");
constexpr int kRounds = 6;
constexpr int kShortNoticeChars = 40;
constexpr qsizetype kLongNoticeBytes = qint64(10) << 20;
constexpr int kMembers = 50;
constexpr int kSocketWaitMs = 30000;
constexpr int kDeadlineMs = 120000;
// The baseline's notice letter is this many rounds on from the fetch's.
constexpr int kOtherRound = 13;

// The one-group reply with a notice of that many characters, of a letter that changes by round.
QByteArray groupReply(qsizetype noticeChars, int round) {
    QJsonArray members;
    for (int i = 0; i < kMembers; ++i) {
        members.append(QJsonObject{{"email", QStringLiteral("m%1@example.com").arg(i)},
                                   {"name", QStringLiteral("成员 %1").arg(i)}});
    }
    const QJsonObject group{{"gid", kGroupId},
                            {"name", QStringLiteral("项目组")},
                            {"creator", kAccount},
                            {"notice", QString(noticeChars, QChar(u'a' + round % 26))},
                            {"notice_email", kAccount},
                            {"notice_ts", round},
                            {"members", members}};
    return QJsonDocument(QJsonObject{{"result", true}, {"data", group}})
        .toJson(QJsonDocument::Compact);
}

// Answers every request with the body set last, on a thread of its own (blocking sockets).
class ReplyServer {
public:
    ReplyServer() {
        std::promise<quint16> bound;
        std::future<quint16> port = bound.get_future();
        m_thread = std::thread([this, &bound] { serve(bound); });
        m_port = port.get();
    }
    ~ReplyServer() {
        m_stop = true;
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    void setBody(QByteArray body) {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
    }

private:
    void serve(std::promise<quint16>& bound) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        bound.set_value(server.serverPort());
        while (!m_stop) {
            if (!server.waitForNewConnection(100)) {
                continue;
            }
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            answer(*socket);
        }
    }
    void answer(QTcpSocket& socket) {
        QByteArray request;
        qsizetype headerEnd = -1;
        while (headerEnd < 0 && socket.waitForReadyRead(kSocketWaitMs)) {
            request += socket.readAll();
            headerEnd = request.indexOf("\r\n\r\n");
        }
        qsizetype length = 0;
        for (const QByteArray& line : request.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
        while (request.size() < headerEnd + 4 + length && socket.waitForReadyRead(kSocketWaitMs)) {
            request += socket.readAll();
        }
        QByteArray body;
        {
            std::lock_guard lock(m_mutex);
            body = m_body;
        }
        socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                     "Content-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n");
        socket.write(body);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kSocketWaitMs)) {
        }
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState) {
            socket.waitForDisconnected(kSocketWaitMs);
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    quint16 m_port = 0;
    std::mutex m_mutex;
    QByteArray m_body;
};

struct Figures {
    std::vector<double> stall;
    std::vector<double> baseline;
};

// One fetch into the kept group: the longest main-thread stall from the call to its answer
// and the pool's end; and the same reply read on the main thread.
Figures measure(QBIMGroupManager& manager, ReplyServer& server, qsizetype noticeChars) {
    Figures figures;
    QBStallMeter meter;
    for (int round = 0; round < kRounds; ++round) {
        const QByteArray body = groupReply(noticeChars, round);
        server.setBody(body);
        bool answered = false;
        meter.start();
        manager.updateGroupInfoWithGroupId(
            kGroupId, true, [&answered](const QBIMGroupManager::GroupPtr&) { answered = true; },
            [&answered](const QBError& error) {
                std::fprintf(stderr, "fetch failed: %s\n", qPrintable(error.description()));
                answered = true;
            });
        QElapsedTimer deadline;
        deadline.start();
        while (!answered && deadline.elapsed() < kDeadlineMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // The pool's work ends while the main thread turns (waiting for it would be a stall).
        while (QThreadPool::globalInstance()->activeThreadCount() > 0 &&
               deadline.elapsed() < kDeadlineMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents();
        figures.stall.push_back(meter.stop());

        // Another notice, so that the baseline's merge writes as the fetch's did.
        const QByteArray other = groupReply(noticeChars, round + kOtherRound);
        QElapsedTimer onMain;
        onMain.start();
        const QJsonObject reply = QJsonDocument::fromJson(other).object();
        const auto group =
            QBGroupEndpoints::groupWithObj(reply.value(QStringLiteral("data")).toObject());
        if (!group || !manager.insertOrUpdateGroup(group)) {
            std::fprintf(stderr, "the baseline kept no group\n");
        }
        figures.baseline.push_back(static_cast<double>(onMain.nsecsElapsed()) / 1e6);
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    ReplyServer server;
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kAccount);
    const QBAccountDatabase database(kAccount, folder.path());
    QBServerAPI api(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())));
    api.setCredentialsProvider([] { return QBDeviceCredentials{QStringLiteral("d"), {}}; });
    const auto manager = QBIMGroupManager::initWithAccount(account, database.dbQueue(), api);

    std::printf("%-24s %14s %14s %22s\n", "group reply", "stall p50 ms", "stall max ms",
                "baseline: all on main");
    const struct {
        const char* name;
        qsizetype notice;
    } cases[] = {{"short notice", kShortNoticeChars}, {"10 MiB notice", kLongNoticeBytes}};
    for (const auto& c : cases) {
        const Figures figures = measure(*manager, server, c.notice);
        const auto stall = QBBenchStats::percentiles(figures.stall);
        const auto baseline = QBBenchStats::percentiles(figures.baseline);
        std::printf("%-24s %14.1f %14.1f %19.1f ms\n", c.name, stall.p50, stall.max, baseline.p50);
    }
    return 0;
}
