/*
 * Drives a libmosquitto client whose network thread reports through static callbacks while the
 * test's thread blocks in polling waits. The callbacks get the object back from the user pointer
 * and record the connect result in an atomic, and acknowledged ids and received messages under one
 * mutex. subscribe() and publish() send a request, take its id and wait until that id turns up.
 * connect() has to come first, as it starts the thread that runs the callbacks.
 */
#include "support/QBMqttTestPeer.h"

#include <mosquitto.h>

#include "support/QBTestSupport.h"

QBMqttTestPeer::QBMqttTestPeer(const QBMqttEndpoint& broker, const QString& userName,
                               const QString& password, const QString& clientId, bool cleanSession)
    : m_broker(broker) {
    mosquitto_lib_init();
    m_mosq = mosquitto_new(clientId.toUtf8().constData(), cleanSession, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_username_pw_set(m_mosq, userName.toUtf8().constData(), password.toUtf8().constData());
    // Only a CA is given: the broker must prove itself against it, while the peer shows no
    // certificate and logs in by name and password.
    mosquitto_tls_set(m_mosq, broker.caFile.toUtf8().constData(), nullptr, nullptr, nullptr,
                      nullptr);
    mosquitto_connect_callback_set(m_mosq, &QBMqttTestPeer::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &QBMqttTestPeer::onSubscribe);
    mosquitto_publish_callback_set(m_mosq, &QBMqttTestPeer::onPublish);
    mosquitto_message_callback_set(m_mosq, &QBMqttTestPeer::onMessage);
}

// The network thread has to be gone before the handle is freed and the members its callbacks write
// to are destroyed.
QBMqttTestPeer::~QBMqttTestPeer() {
    disconnect();
    mosquitto_destroy(m_mosq);
}

bool QBMqttTestPeer::connect(std::chrono::milliseconds deadline) {
    // Clears the result of an earlier connection; a leftover 0 would end the wait below before the
    // broker has answered this one.
    m_connack = -1;
    if (mosquitto_connect(m_mosq, m_broker.host.toUtf8().constData(), m_broker.port, 60) !=
        MOSQ_ERR_SUCCESS) {
        return false;
    }
    if (!m_loopStarted) {
        m_loopStarted = mosquitto_loop_start(m_mosq) == MOSQ_ERR_SUCCESS;
    }
    // Only 0 means accepted. A refusal does not cut the wait short, so it shows as false once the
    // deadline has passed.
    return QBTest::waitUntil([&] { return m_connack.load() == 0; }, deadline);
}

void QBMqttTestPeer::disconnect() {
    if (!m_loopStarted) {
        return;
    }
    mosquitto_disconnect(m_mosq);
    // Without force this joins the network thread, which ends because of the disconnect just
    // before it; on its own it could wait forever.
    mosquitto_loop_stop(m_mosq, false);
    m_loopStarted = false;
}

bool QBMqttTestPeer::subscribe(const QString& topic, int qos, std::chrono::milliseconds deadline) {
    int mid = 0;
    if (mosquitto_subscribe(m_mosq, &mid, topic.toUtf8().constData(), qos) != MOSQ_ERR_SUCCESS) {
        return false;
    }
    return waitForAck(mid, deadline);
}

bool QBMqttTestPeer::publish(const QString& topic, const QByteArray& payload, int qos,
                             std::chrono::milliseconds deadline) {
    int mid = 0;
    if (mosquitto_publish(m_mosq, &mid, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), qos,
                          false) != MOSQ_ERR_SUCCESS) {
        return false;
    }
    return waitForAck(mid, deadline);
}

// Ids are stored on arrival, so an acknowledgement that comes before this wait begins is still
// found.
bool QBMqttTestPeer::waitForAck(int mid, std::chrono::milliseconds deadline) const {
    return QBTest::waitUntil(
        [&] {
            std::lock_guard lock(m_mutex);
            return m_acked.contains(mid);
        },
        deadline);
}

QList<QBMqttTestPeer::Message> QBMqttTestPeer::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int QBMqttTestPeer::messageCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_messages.size());
}

bool QBMqttTestPeer::waitForMessages(int count, std::chrono::milliseconds deadline) const {
    return QBTest::waitUntil([&] { return messageCount() >= count; }, deadline);
}

void QBMqttTestPeer::onConnect(mosquitto*, void* self, int rc) {
    static_cast<QBMqttTestPeer*>(self)->m_connack = rc;
}

void QBMqttTestPeer::onSubscribe(mosquitto*, void* self, int mid, int, const int*) {
    static_cast<QBMqttTestPeer*>(self)->acknowledge(mid);
}

void QBMqttTestPeer::onPublish(mosquitto*, void* self, int mid) {
    static_cast<QBMqttTestPeer*>(self)->acknowledge(mid);
}

void QBMqttTestPeer::acknowledge(int mid) {
    std::lock_guard lock(m_mutex);
    m_acked.insert(mid);
}

void QBMqttTestPeer::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* peer = static_cast<QBMqttTestPeer*>(self);
    std::lock_guard lock(peer->m_mutex);
    // libmosquitto frees the message after the callback returns, so topic and payload are copied
    // here.
    peer->m_messages.append(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
         message->retain});
}
