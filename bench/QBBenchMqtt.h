#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class QBMosquittoBroker;
struct mosquitto;

// What the MQTT benchmarks measure against: plain libmosquitto clients and mosquitto_sub.
namespace QBBenchMqtt {

// Seconds since 1970 of a system-clock time, as mosquitto_sub prints them.
double seconds(std::chrono::system_clock::time_point t);

// A plain libmosquitto client with its own network thread, logged in as a broker user: it
// publishes (counting acknowledgements) and subscribes (counting deliveries).
class PlainClient {
public:
    PlainClient(const QBMosquittoBroker& broker, const QString& userName, const QString& password,
                const QString& clientId);
    ~PlainClient();
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    bool ok() const { return m_ok; }
    bool publish(const QString& topic, const QByteArray& payload, int qos = 1);
    // Subscribes at QoS 1 and waits for the broker's answer.
    bool subscribe(const QString& topic);
    int acked() const;
    int received() const;
    // Wait (at most 10 s) until so many acknowledgements or deliveries were counted.
    bool waitForAcked(int count);
    bool waitForReceived(int count);

private:
    enum class Counter { Acked, Received, Subscribed };
    void count(Counter counter);
    bool waitFor(Counter counter, int count);

    mosquitto* m_mosq = nullptr;
    bool m_ok = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_acked = 0;
    int m_received = 0;
    int m_subscribed = 0;
};

// mosquitto_sub on a topic filter, printing "<topic> <unix seconds with nanoseconds>" per
// message into a file in the broker's folder.
class Reference {
public:
    Reference(const QBMosquittoBroker& broker, const QString& userName, const QString& password,
              const QString& filter);
    ~Reference();
    bool waitForStarted() { return m_process.waitForStarted(); }

    // Publishes probe on probeTopic every 20 ms, running the event loop in between, until
    // mosquitto_sub has printed one and alsoReady (when given) holds: then every subscriber is
    // known to receive. At most 30 s.
    bool waitUntilReceiving(PlainClient& publisher, const QString& probeTopic,
                            const QByteArray& probe,
                            const std::function<bool()>& alsoReady = {}) const;

    // Reads the lines so far: messages on probeTopic count as probes, the others as the burst
    // (first and last get the times of its first and last message). True once the burst has
    // burstCount messages.
    bool read(const QString& probeTopic, int burstCount, int* probes, double* first,
              double* last) const;

private:
    QString m_output;
    QProcess m_process;
};

}  // namespace QBBenchMqtt
