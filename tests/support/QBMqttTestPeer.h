#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>

#include "support/QBMqttEndpoint.h"

struct mosquitto;
struct mosquitto_message;

// A plain MQTT client for tests, talking to the test broker straight through libmosquitto: it
// publishes to and listens on topics to check what the client under test does at the broker.
// Its calls block until the broker has answered (with a deadline).
class QBMqttTestPeer {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };

    // cleanSession false: the broker keeps the peer's subscriptions and queues QoS 1 messages
    // for it while it is away (with a persistent broker, also across a restart).
    QBMqttTestPeer(const QBMqttEndpoint& broker, const QString& userName,
                   const QString& password, const QString& clientId, bool cleanSession = true);
    ~QBMqttTestPeer();
    QBMqttTestPeer(const QBMqttTestPeer&) = delete;
    QBMqttTestPeer& operator=(const QBMqttTestPeer&) = delete;

    bool connect(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    void disconnect();
    bool subscribe(const QString& topic, int qos = 1,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Publishes and waits for the broker's acknowledgement (QoS 1).
    bool publish(const QString& topic, const QByteArray& payload, int qos = 1,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10));

    QList<Message> messages() const;
    int messageCount() const;
    bool waitForMessages(int count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

private:
    // Waits for the broker's answer to the subscription or publication numbered mid.
    bool waitForAck(int mid, std::chrono::milliseconds deadline) const;
    void acknowledge(int mid);

    static void onConnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

    const QBMqttEndpoint m_broker;
    mosquitto* m_mosq = nullptr;
    bool m_loopStarted = false;
    std::atomic<int> m_connack{-1};
    mutable std::mutex m_mutex;
    QSet<int> m_acked;
    QList<Message> m_messages;
};
