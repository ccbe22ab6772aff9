/*
 * Provides two yardsticks for MQTT over TLS: a bare libmosquitto client inside the process, and
 * the mosquitto_sub program, whose output file is parsed. PlainClient's callbacks run on
 * libmosquitto's network thread and only raise counters under a mutex, while the caller sleeps on
 * a condition variable until a counter is high enough. Reference should pass waitUntilReceiving()
 * before a burst is published, because only a printed probe shows that its subscription works.
 * read() then tells the probes from the burst and yields the burst's first and last times.
 */
#include "QBBenchMqtt.h"

#include <mosquitto.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QThread>

#include "support/QBMosquittoBroker.h"
#include "support/QBTestSupport.h"

using namespace std::chrono_literals;

namespace QBBenchMqtt {

double seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

PlainClient::PlainClient(const QBMosquittoBroker& broker, const QString& userName,
                         const QString& password, const QString& clientId) {
    // Passing this as user data is what lets the captureless callbacks below find their object.
    // The session is a clean one, so the broker keeps nothing for this client id between
    // connections.
    m_mosq = mosquitto_new(clientId.toUtf8().constData(), true, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(m_mosq, userName.toUtf8().constData(), password.toUtf8().constData());
    mosquitto_tls_set(m_mosq, broker.caFile().toUtf8().constData(), nullptr, nullptr, nullptr,
                      nullptr);
    // At QoS 1 this fires on the broker's acknowledgement, at QoS 0 already once the message is
    // sent. The callbacks are set before the network thread starts, so it never runs without them.
    mosquitto_publish_callback_set(m_mosq, [](mosquitto*, void* self, int) {
        static_cast<PlainClient*>(self)->count(Counter::Acked);
    });
    mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message*) {
        static_cast<PlainClient*>(self)->count(Counter::Received);
    });
    mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
        static_cast<PlainClient*>(self)->count(Counter::Subscribed);
    });
    // The thread is started only after a successful connect. ok() covers these two steps, not the
    // broker's answer to the login.
    m_ok = mosquitto_connect(m_mosq, broker.host().toUtf8().constData(), broker.port(), 60) ==
               MOSQ_ERR_SUCCESS &&
           mosquitto_loop_start(m_mosq) == MOSQ_ERR_SUCCESS;
}

PlainClient::~PlainClient() {
    // The disconnect lets the network thread finish, so the unforced stop can join it; the client
    // may be destroyed only once that thread is gone.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

bool PlainClient::publish(const QString& topic, const QByteArray& payload, int qos) {
    return mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(),
                             static_cast<int>(payload.size()), payload.constData(), qos,
                             false) == MOSQ_ERR_SUCCESS;
}

bool PlainClient::subscribe(const QString& topic) {
    int before = 0;
    {
        // The count is taken before the request, as the answer may arrive on the network thread
        // before waitFor() begins. The lock ends with this block because waitFor() takes the same
        // non-recursive mutex.
        std::lock_guard lock(m_mutex);
        before = m_subscribed;
    }
    return mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), 1) ==
               MOSQ_ERR_SUCCESS &&
           waitFor(Counter::Subscribed, before + 1);
}

int PlainClient::acked() const {
    std::lock_guard lock(m_mutex);
    return m_acked;
}

int PlainClient::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool PlainClient::waitForAcked(int count) {
    return waitFor(Counter::Acked, count);
}

bool PlainClient::waitForReceived(int count) {
    return waitFor(Counter::Received, count);
}

void PlainClient::count(Counter counter) {
    {
        std::lock_guard lock(m_mutex);
        // The conditional yields the member itself, not a copy, so the increment lands in the
        // chosen counter.
        ++(counter == Counter::Acked      ? m_acked
           : counter == Counter::Received ? m_received
                                          : m_subscribed);
    }
    // Notifying after the unlock spares a woken waiter from blocking on the mutex again.
    m_changed.notify_all();
}

bool PlainClient::waitFor(Counter counter, int count) {
    std::unique_lock lock(m_mutex);
    // Has to be a reference: the predicate rereads the counter at each wake-up. A count already
    // reached returns true without waiting, and a timeout returns false.
    const int& value = counter == Counter::Acked      ? m_acked
                       : counter == Counter::Received ? m_received
                                                      : m_subscribed;
    return m_changed.wait_for(lock, 10s, [&] { return value >= count; });
}

Reference::Reference(const QBMosquittoBroker& broker, const QString& userName,
                     const QString& password, const QString& filter)
    : m_output(broker.folder() + QStringLiteral("/mosquitto_sub.out")) {
    m_process.setStandardOutputFile(m_output);
    m_process.setStandardErrorFile(broker.folder() + QStringLiteral("/mosquitto_sub.err"));
    // The client id is fixed, and a broker drops the older of two connections with the same id, so
    // run one Reference per broker at a time. read() depends on the output format, topic, space,
    // time.
    m_process.start(
        QStringLiteral("mosquitto_sub"),
        {QStringLiteral("-h"), broker.host(), QStringLiteral("-p"), QString::number(broker.port()),
         QStringLiteral("--cafile"), broker.caFile(), QStringLiteral("-u"), userName,
         QStringLiteral("-P"), password, QStringLiteral("-i"), QStringLiteral("bench-reference"),
         QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"), filter,
         QStringLiteral("-F"), QStringLiteral("%t %U")});
}

Reference::~Reference() {
    m_process.terminate();
    m_process.waitForFinished();
}

bool Reference::waitUntilReceiving(PlainClient& publisher, const QString& probeTopic,
                                   const QByteArray& probe,
                                   const std::function<bool()>& alsoReady) const {
    int probes = 0;
    double first = 0;
    double last = 0;
    return QBTest::waitUntil(
        [&] {
            // A failed publish needs no handling, since the next round sends another probe.
            publisher.publish(probeTopic, probe);
            QThread::msleep(20);
            QCoreApplication::processEvents();
            // Burst messages don't matter yet, so the count is 0 and the two times are discarded.
            read(probeTopic, 0, &probes, &first, &last);
            return probes > 0 && (!alsoReady || alsoReady());
        },
        30s);
}

bool Reference::read(const QString& probeTopic, int burstCount, int* probes, double* first,
                     double* last) const {
    QFile file(m_output);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray probe = probeTopic.toUtf8();
    int burst = 0;
    *probes = 0;
    // The whole file is parsed on each call, so the results are totals and not additions since the
    // last call. The piece after the final newline is empty, has no space and is skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splitting at the last space keeps topics with spaces whole: "a/b c 12.5" gives topic
        // "a/b c" and time 12.5.
        const qsizetype space = line.lastIndexOf(' ');
        if (space < 0) {
            continue;
        }
        if (line.left(space) == probe) {
            ++*probes;
            continue;
        }
        const double at = line.mid(space + 1).toDouble();
        // Without a burst message, first and last keep whatever the caller put there.
        if (burst == 0) {
            *first = at;
        }
        *last = at;
        ++burst;
    }
    return burst >= burstCount;
}

}  // namespace QBBenchMqtt
