// IM send latency on loopback: one engine sends one-to-one text messages, one at a time, to a
// second engine in the same process through a local TLS broker. For every message it measures
// the time from the send call to the broker's acknowledgement (the success callback) and to
// the peer engine's announcement of the stored message. The baseline is a plain libmosquitto
// publisher and subscriber sending the same payload at QoS 1 over the same broker in the same
// run: publish to PUBACK, and publish to delivery.
//
// Usage: quillbox_bench_im_send [--messages N]
#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "QBBenchMqtt.h"
#include "QBBenchStats.h"
#include "foundation/QBLog.h"
#include "foundation/QBUDID.h"
#include "im/QBIMNotifications.h"
#include "model/im/QBIMMessageModel.h"
#include "server/QBServerAPI.h"
#include "support/QBIMTestEngine.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString kAlice = QStringLiteral("alice@example.com");
const QString kBob = QStringLiteral("bob@example.com");
const QString kPlainUser = QStringLiteral("plain");
const QString kPlainPassword = QStringLiteral("plain-secret");

// The conversion goes to a floating-point count, so parts of a millisecond survive: 1,250
// microseconds give 1.25, where an integer cast would give 1.
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

using QBBenchStats::Percentiles;
using QBBenchStats::percentiles;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The engines have no app server: their group syncs fail, each with a warning.
    QBLog::setLevel(spdlog::level::err);
    int count = 1000;
    const QStringList arguments = app.arguments();
    // Stopping one short of the end keeps arguments[i + 1] in range, so a trailing --messages with
    // no value is ignored and the default stands. Text that is no number reads as 0 and is raised
    // to 1, which leaves at least one sample for the percentiles and one payload for the baseline.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--messages")) {
            count = std::max(1, arguments[i + 1].toInt());
        }
    }

    QBMosquittoBroker::Options options;
    options.verboseLog = false;
    QBMosquittoBroker broker(options);
    // These two logins are repeated where the engines are built below, so both places must change
    // together.
    broker.addUser(QStringLiteral("device-a"), QStringLiteral("password-a"));
    broker.addUser(QStringLiteral("device-b"), QStringLiteral("password-b"));
    broker.addUser(kPlainUser, kPlainPassword);
    QString error;
    if (!broker.start(&error)) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(error));
        return 1;
    }
    // Both engines take this one object; declared ahead of them, it is destroyed after them.
    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    const QString work = QBTest::makeTempDir(QStringLiteral("im-send-bench"));
    QBIMTestEngine a(QStringLiteral("device-a"), QStringLiteral("password-a"), broker.endpoint(),
                     api, nullptr, work + QStringLiteral("/a"));
    QBIMTestEngine b(QStringLiteral("device-b"), QStringLiteral("password-b"), broker.endpoint(),
                     api, nullptr, work + QStringLiteral("/b"));
    if (!a.start({kAlice}) || !b.start({kBob})) {
        std::fprintf(stderr, "the engines did not connect\n");
        return 1;
    }
    QHash<QString, Clock::time_point> arrived;
    // The arrival time is taken inside the observer, not after the wait below, so the delay until
    // that wait notices the arrival is not counted. Times are keyed by message id, and a second
    // notification for the same id would overwrite the first time.
    b.center.addObserver(QBIMNotifications::kReceiveMessage, nullptr, [&](const QBNotification& n) {
        const auto model = n.object.value<std::shared_ptr<QBIMDataModel>>();
        if (model) {
            arrived.insert(model->messageId(), Clock::now());
        }
    });
    const auto sender = a.sender(kAlice);
    const auto conversation = a.conversationWith(kAlice, kBob);

    std::vector<double> acks;
    std::vector<double> deliveries;
    QByteArray samplePayload;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        // The callbacks hold these by shared pointer because they may run after this round's
        // variables are gone. An empty optional means no acknowledgement yet.
        auto acked = std::make_shared<std::optional<Clock::time_point>>();
        auto failed = std::make_shared<bool>(false);
        const auto model = sender->sendText(
            QStringLiteral("message %1 of the latency run, 你好").arg(i), conversation,
            [acked] { *acked = Clock::now(); }, [failed](const QBError&) { *failed = true; });
        // Only the first message's payload is kept, and the baseline sends it every time. Later
        // texts differ little in length: number 999 has two digits more than number 0.
        if (samplePayload.isEmpty()) {
            samplePayload = QJsonDocument(model->toJson()).toJson(QJsonDocument::Compact);
        }
        const QString id = model->messageId();
        // The next message waits for both events, in whichever order they come, so only one is
        // under way at a time. A failure also ends the wait early with a true result, hence the
        // second look at the flag.
        if (!QBTest::waitUntil(
                [&] { return *failed || (acked->has_value() && arrived.contains(id)); }, 20s) ||
            *failed) {
            std::fprintf(stderr, "message %d was not delivered\n", i);
            return 1;
        }
        // Both figures count from the same start: an acknowledgement after 2 ms and an arrival
        // after 5 ms are recorded as 2 and 5, not 2 and 3.
        acks.push_back(ms(**acked - start));
        deliveries.push_back(ms(arrived.value(id) - start));
    }

    // The baseline: the same payload between two plain clients.
    QBBenchMqtt::PlainClient publisher(broker, kPlainUser, kPlainPassword,
                                       QStringLiteral("bench-plain-publisher"));
    QBBenchMqtt::PlainClient subscriber(broker, kPlainUser, kPlainPassword,
                                        QStringLiteral("bench-plain-subscriber"));
    const QString topic = QStringLiteral("bench/latency");
    // The subscription has to come before the first publish, or that message would not be counted
    // as received.
    if (!publisher.ok() || !subscriber.ok() || !subscriber.subscribe(topic)) {
        std::fprintf(stderr, "the plain clients did not connect\n");
        return 1;
    }
    std::vector<double> plainAcks;
    std::vector<double> plainDeliveries;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        // The waits take running totals, not a count per round: round 0 waits for 1, round 1 for
        // 2.
        if (!publisher.publish(topic, samplePayload) || !publisher.waitForAcked(i + 1)) {
            return 1;
        }
        const Clock::time_point acked = Clock::now();
        // This wait begins after the acknowledgement, so a plain delivery time is never below the
        // acknowledgement time of its round, even if the message came first.
        if (!subscriber.waitForReceived(i + 1)) {
            return 1;
        }
        plainAcks.push_back(ms(acked - start));
        plainDeliveries.push_back(ms(Clock::now() - start));
    }

    // Any failed round has already ended the run, so each list holds exactly count samples here.
    const Percentiles ack = percentiles(acks);
    const Percentiles delivery = percentiles(deliveries);
    const Percentiles plainAck = percentiles(plainAcks);
    const Percentiles plainDelivery = percentiles(plainDeliveries);
    std::printf("IM send latency: %d text messages one at a time, QoS 1 over TLS on loopback\n",
                count);
    std::printf(
        "  acknowledgement: Quillbox p50 %.2f ms, p99 %.2f ms; plain libmosquitto p50 "
        "%.2f ms, p99 %.2f ms\n",
        ack.p50, ack.p99, plainAck.p50, plainAck.p99);
    std::printf(
        "  sender to peer:  Quillbox p50 %.2f ms, p99 %.2f ms (stored and announced); "
        "plain libmosquitto p50 %.2f ms, p99 %.2f ms (delivered)\n",
        delivery.p50, delivery.p99, plainDelivery.p50, plainDelivery.p99);
    return 0;
}
