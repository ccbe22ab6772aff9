// MQTT receive throughput: one burst of messages from a publisher goes through a local TLS
// broker to two subscribers at once, the client (counting payloads handed to its listener on
// the main thread) and mosquitto_sub (the reference, timestamping every message it prints).
// Each rate is messages over the time from its first to its last message of the burst.
//
// Usage: quillbox_bench_mqtt [--messages N] [--payload BYTES] [--runs R]

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "QBBenchMqtt.h"
#include "foundation/QBLog.h"
#include "im/QBIMClient.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBTestSupport.h"

namespace {

using Clock = std::chrono::system_clock;

const QString kUser = QStringLiteral("bench-device");
const QString kPassword = QStringLiteral("bench-device-secret");
const QString kPeerUser = QStringLiteral("bench-peer");
const QString kPeerPassword = QStringLiteral("bench-peer-secret");
const QString kBurstTopic = QStringLiteral("quillbox/bench/burst");
const QString kProbeTopic = QStringLiteral("quillbox/bench/probe");
const QString kFilter = QStringLiteral("quillbox/bench/#");
constexpr std::chrono::seconds kDeadline{120};

// Counts burst payloads handed to the listener and notes the first and last arrival.
class CountingListener : public QBIMClientDelegate {
public:
    void imclientDidReceiveData(QBIMClient&, const QByteArray& data, const QString& topic,
                                bool) override {
        if (topic == kProbeTopic) {
            ++probes;
            return;
        }
        const auto now = Clock::now();
        if (burst == 0) {
            first = now;
        }
        last = now;
        ++burst;
        bytes += data.size();
    }
    int probes = 0;
    int burst = 0;
    qint64 bytes = 0;
    Clock::time_point first;
    Clock::time_point last;
};

struct RunResult {
    double clientRate = 0;
    double referenceRate = 0;
};

bool runOnce(int count, int payloadBytes, int publishQos, RunResult* result) {
    QBMosquittoBroker::Options options;
    options.verboseLog = false;
    // Both subscribers must get the whole burst, however far behind one falls.
    options.extraConfig << QStringLiteral("max_queued_messages 0");
    QBMosquittoBroker broker(options);
    broker.addUser(kUser, kPassword);
    broker.addUser(kPeerUser, kPeerPassword);
    QString error;
    if (!broker.start(&error)) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(error));
        return false;
    }

    QBIMClient client;
    auto listener = std::make_shared<CountingListener>();
    client.addDelegate(listener);
    client.configureWithClientId(QStringLiteral("bench-client"), kUser, kPassword);
    client.setServer(broker.host(), broker.port(), broker.caFile());
    client.setTopics({kFilter});
    client.connect();

    QBBenchMqtt::Reference reference(broker, kPeerUser, kPeerPassword, kFilter);

    QBBenchMqtt::PlainClient publisher(broker, kPeerUser, kPeerPassword,
                                       QStringLiteral("bench-publisher"));
    if (!publisher.ok() || !reference.waitForStarted()) {
        std::fprintf(stderr, "publisher or mosquitto_sub did not start\n");
        return false;
    }
    // Probes until both subscribers are known to receive.
    if (!reference.waitUntilReceiving(publisher, kProbeTopic, "probe",
                                      [&] { return listener->probes > 0; })) {
        std::fprintf(stderr, "subscribers not ready (client state %d)\n", client.state());
        return false;
    }
    int referenceProbes = 0;
    double first = 0;
    double last = 0;

    const QByteArray payload(payloadBytes, 'x');
    for (int i = 0; i < count; ++i) {
        if (!publisher.publish(kBurstTopic, payload, publishQos)) {
            std::fprintf(stderr, "publish %d failed\n", i);
            return false;
        }
    }
    const bool clientDone = QBTest::waitUntil([&] { return listener->burst >= count; }, kDeadline);
    const bool referenceDone = QBTest::waitUntil(
        [&] { return reference.read(kProbeTopic, count, &referenceProbes, &first, &last); },
        kDeadline);
    if (!clientDone || !referenceDone) {
        std::fprintf(stderr, "burst incomplete: client %d, mosquitto_sub %s\n", listener->burst,
                     referenceDone ? "complete" : "incomplete");
        return false;
    }
    result->clientRate = (count - 1) / std::max(1e-9, QBBenchMqtt::seconds(listener->last) -
                                                          QBBenchMqtt::seconds(listener->first));
    result->referenceRate = (count - 1) / std::max(1e-9, last - first);
    client.disconnect();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QBLog::setLevel(spdlog::level::warn);
    int count = 50000;
    int payloadBytes = 256;
    int runs = 3;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--messages")) {
            count = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--payload")) {
            payloadBytes = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--runs")) {
            runs = arguments[i + 1].toInt();
        }
    }
    // QoS 1 is what the program uses; the broker then paces every subscriber by its window of
    // unacknowledged messages. A QoS 0 burst shows the receive path with less of the broker in it.
    for (const int qos : {1, 0}) {
        std::printf("MQTT receive: %d messages of %d bytes at QoS %d over TLS, %d runs\n", count,
                    payloadBytes, qos, runs);
        std::vector<double> ratios;
        for (int run = 1; run <= runs; ++run) {
            RunResult result;
            if (!runOnce(count, payloadBytes, qos, &result)) {
                return 1;
            }
            const double ratio = result.clientRate / result.referenceRate;
            ratios.push_back(ratio);
            std::printf("  run %d: client %.0f msg/s, mosquitto_sub %.0f msg/s, ratio %.2f\n", run,
                        result.clientRate, result.referenceRate, ratio);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("  median ratio (client / mosquitto_sub): %.2f\n", ratios[ratios.size() / 2]);
    }
    return 0;
}
