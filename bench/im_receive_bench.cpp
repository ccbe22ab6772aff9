// IM receive throughput: a burst of one-to-one messages over many conversations goes from a
// publisher through a local TLS broker to two subscribers at once: the IM service (parsing,
// storing each message in the account database, updating its conversation and posting the
// app notification) and mosquitto_sub (the reference, timestamping every message it prints).
// The service's rate runs from the first burst payload handed to it to the last notification
// observed on the main thread; mosquitto_sub's from its first to its last line. A 5 ms timer
// on the main thread measures the longest stall of the main thread during the burst.
//
// Usage: quillbox_bench_im_receive [--messages N] [--conversations C] [--runs R]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "QBBenchMqtt.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBUDID.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMClient.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMNotifications.h"
#include "im/QBIMService.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "server/QBServerAPI.h"
#include "storage/QBAccountDatabase.h"
#include "storage/QBIMConversationTable.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBTestSupport.h"

namespace {

using Clock = std::chrono::system_clock;

const QString kUser = QStringLiteral("bench-device");
const QString kPassword = QStringLiteral("bench-device-secret");
const QString kPeerUser = QStringLiteral("bench-peer");
const QString kPeerPassword = QStringLiteral("bench-peer-secret");
const QString kOwner = QStringLiteral("owner@example.com");
const QString kProbeSender = QStringLiteral("probe@example.com");
const QByteArray kProbe = "probe";
constexpr std::chrono::seconds kDeadline{300};

// Sees the raw payloads beside the service: probes, and the first burst payload.
class ArrivalListener : public QBIMClientDelegate {
public:
    void imclientDidReceiveData(QBIMClient&, const QByteArray& data, const QString&,
                                bool) override {
        if (data == kProbe) {
            ++probes;
            return;
        }
        if (burst++ == 0) {
            first = Clock::now();
        }
    }
    int probes = 0;
    int burst = 0;
    Clock::time_point first;
};

struct RunResult {
    double serviceRate = 0;
    double referenceRate = 0;
    double longestStallMs = 0;
    // The same number of new messages queued straight into the service, without the broker:
    // what the receive path itself can take.
    double directRate = 0;
};

QByteArray message(const QString& from, int i) {
    const QJsonObject body{{"t", 1},
                           {"f", from},
                           {"tt", 0},
                           {"to", kOwner},
                           {"p", QJsonObject{{"c", QStringLiteral("message %1").arg(i)}}}};
    const QJsonObject envelope{
        {"t", 0}, {"mid", QBUDID::newUUID()}, {"ts", 1700000000000.0 + i}, {"b", body}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

bool runOnce(int count, int conversations, RunResult* result) {
    QBMosquittoBroker::Options options;
    options.verboseLog = false;
    options.extraConfig << QStringLiteral("max_queued_messages 0");
    QBMosquittoBroker broker(options);
    broker.addUser(kUser, kPassword);
    broker.addUser(kPeerUser, kPeerPassword);
    QString error;
    if (!broker.start(&error)) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(error));
        return false;
    }

    // The account database of a fresh installation; no app server answers.
    const QString dataFolder = QBTest::makeTempDir(QStringLiteral("im-receive-bench"));
    const auto database = QBAccountDatabase(QString(), dataFolder).dbQueue();
    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    QBIMAccountData::Services services;
    services.databaseQueue = [database](const QBAccount&) { return database; };
    services.groupApi = &api;
    services.chatApi = &api;
    QBIMAccountDataPool pool(services);
    QBNotificationCenter center;
    QBIMClient client(&center);
    QBIMTopicManager topics(pool, client);
    auto owner = std::make_shared<QBAccount>();
    owner->setEmail(kOwner);
    pool.addAccounts({owner});
    topics.addAccounts({owner});
    // Built before the burst, as a running application has it.
    pool.dataForAccount(owner)->conversationMgr();

    int notified = 0;
    Clock::time_point lastNotified;
    center.addObserver(QBIMNotifications::kReceiveMessage, nullptr, [&](const QBNotification&) {
        ++notified;
        lastNotified = Clock::now();
    });
    auto arrivals = std::make_shared<ArrivalListener>();
    client.addDelegate(arrivals);
    const auto service = QBIMService::create(client, topics, pool, &center);
    client.configureWithClientId(QStringLiteral("bench-client"), kUser, kPassword);
    client.setServer(broker.host(), broker.port(), broker.caFile());
    service->run();

    const QString filter = QBIMTopicManager::kReceivedChatTopicFormat.arg(kOwner);
    QBBenchMqtt::Reference reference(broker, kPeerUser, kPeerPassword, filter);

    QBBenchMqtt::PlainClient publisher(broker, kPeerUser, kPeerPassword,
                                       QStringLiteral("bench-publisher"));
    if (!publisher.ok() || !reference.waitForStarted()) {
        std::fprintf(stderr, "publisher or mosquitto_sub did not start\n");
        return false;
    }
    const QString probeTopic = QBIMTopicManager::chatTopic(kProbeSender, kOwner);
    if (!reference.waitUntilReceiving(publisher, probeTopic, kProbe,
                                      [&] { return arrivals->probes > 0; }) ||
        !service->waitUntilIdle(std::chrono::seconds(10))) {
        std::fprintf(stderr, "subscribers not ready (client state %d)\n", client.state());
        return false;
    }
    int referenceProbes = 0;
    double first = 0;
    double last = 0;

    // Made before the clock starts: the publisher is not what is measured.
    std::vector<QByteArray> payloads;
    std::vector<QString> topicsOf;
    payloads.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QString from = QStringLiteral("user%1@example.com").arg(i % conversations);
        payloads.push_back(message(from, i));
        topicsOf.push_back(QBIMTopicManager::chatTopic(from, kOwner));
    }

    // The main thread's longest gap between ticks of a 5 ms timer during the burst.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();

    // Published from a thread of its own, so that the publisher's work is no stall of ours.
    std::atomic<int> publishFailedAt{-1};
    std::thread publishing([&] {
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<size_t>(i);
            if (!publisher.publish(topicsOf[at], payloads[at])) {
                publishFailedAt = i;
                return;
            }
        }
    });
    const bool serviceDone =
        QBTest::waitUntil([&] { return notified >= count || publishFailedAt >= 0; }, kDeadline);
    ticker.stop();
    publishing.join();
    if (publishFailedAt >= 0) {
        std::fprintf(stderr, "publish %d failed\n", publishFailedAt.load());
        return false;
    }
    const bool referenceDone = QBTest::waitUntil(
        [&] { return reference.read(probeTopic, count, &referenceProbes, &first, &last); },
        kDeadline);
    if (!serviceDone || !referenceDone) {
        std::fprintf(stderr, "burst incomplete: service %d of %d, mosquitto_sub %s\n", notified,
                     count, referenceDone ? "complete" : "incomplete");
        return false;
    }
    const auto conversationsStored = QBIMConversationTable(database).allModels().size();
    qint64 rows = 0;
    database->inDatabase([&](QBDatabase& db) {
        QBResultSet result = db.executeQuery(QStringLiteral("SELECT count(*) AS n FROM IMMessage"));
        if (result.next()) {
            rows = result.intForColumn(QStringLiteral("n"));
        }
    });
    if (rows != count) {
        std::fprintf(stderr, "stored %lld rows of %d\n", static_cast<long long>(rows), count);
        return false;
    }
    std::printf("  stored %lld rows in %lld conversations\n", static_cast<long long>(rows),
                static_cast<long long>(conversationsStored));
    result->serviceRate = (count - 1) / std::max(1e-9, QBBenchMqtt::seconds(lastNotified) -
                                                           QBBenchMqtt::seconds(arrivals->first));
    result->referenceRate = (count - 1) / std::max(1e-9, last - first);
    result->longestStallMs = static_cast<double>(longestGapMs);

    std::vector<QByteArray> direct;
    direct.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        direct.push_back(message(QStringLiteral("user%1@example.com").arg(i % conversations), i));
    }
    notified = 0;
    const auto directStart = Clock::now();
    for (int i = 0; i < count; ++i) {
        service->enqueue(direct[static_cast<size_t>(i)], topicsOf[static_cast<size_t>(i)]);
    }
    if (!QBTest::waitUntil([&] { return notified >= count; }, kDeadline)) {
        std::fprintf(stderr, "direct burst incomplete: %d of %d\n", notified, count);
        return false;
    }
    result->directRate = count / std::max(1e-9, QBBenchMqtt::seconds(lastNotified) -
                                                    QBBenchMqtt::seconds(directStart));
    service->stop();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The stand-alone account has no app server: its contact pushes fail, each with a warning.
    QBLog::setLevel(spdlog::level::err);
    int count = 20000;
    int conversations = 50;
    int runs = 3;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--messages")) {
            count = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--conversations")) {
            conversations = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == QLatin1String("--runs")) {
            runs = arguments[i + 1].toInt();
        }
    }
    std::printf(
        "IM receive: %d one-to-one messages over %d conversations at QoS 1 over TLS, into "
        "the account database, %d runs\n",
        count, conversations, runs);
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        RunResult result;
        if (!runOnce(count, conversations, &result)) {
            return 1;
        }
        const double ratio = result.serviceRate / result.referenceRate;
        ratios.push_back(ratio);
        std::printf(
            "  run %d: service %.0f msg/s, mosquitto_sub %.0f msg/s, ratio %.2f, longest "
            "main-thread stall %.0f ms; queued straight into the service %.0f msg/s\n",
            run, result.serviceRate, result.referenceRate, ratio, result.longestStallMs,
            result.directRate);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("  median ratio (service / mosquitto_sub): %.2f\n", ratios[ratios.size() / 2]);
    return 0;
}
