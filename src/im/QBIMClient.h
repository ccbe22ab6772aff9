#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/QBError.h"
#include "foundation/QBWeakProxy.h"
#include "im/QBIMClientDelegate.h"

class QBNotificationCenter;
struct mosquitto;
struct mosquitto_message;

// The program's single connection to the MQTT broker (libmosquitto, MQTT 3.1.1 over TLS).
//
// The connection runs on a network thread of its own; every library callback copies what it
// needs and hands it to the main thread, where listeners are called. So payloads keep flowing
// while a modal dialog runs a nested event loop. The thread drives the library's loop itself
// rather than through mosquitto_loop_start: the library's own thread ends for good, without a
// callback, after a TLS failure, and would never retry.
//
// The subscription map (topic -> QoS) is kept true at the broker: a change while connected
// unsubscribes what left and subscribes what entered, and every new connection subscribes the
// whole map. Publishes are QoS 1 without retain; a publish made while disconnected is queued and
// goes out (with the same packet id) once connected again. A publish that can no longer be
// acknowledged (its session dropped by a connect under another client id, or the client
// destroyed) is reported to the listeners as failed, once. Lost connections are retried on their
// own, 1 s after the first failure, doubling up to 64 s; a connection closed on request is not.
//
// Threads: the map, the listener list and the outgoing store are guarded by the client's lock,
// so setTopics/subscribeTopics/unsubscribeTopics/sendData/addDelegate/removeDelegate may be
// called from any thread. The client takes no other lock of the program while holding it.
// connect, reconnect and disconnect belong to the main thread.
//
// Listeners are held weakly through QBWeakProxy (std::weak_ptr): a listener that is destroyed
// drops out by itself.
class QBIMClient : public QObject {
    Q_OBJECT

public:
    // Connection states, passed to listeners and posted with kStateChangedNotification.
    enum State : int {
        Starting = 0,
        Connecting = 1,
        Error = 2,
        Connected = 3,
        Closing = 4,
        Closed = 5,
    };

    // Posted on every state change with the state as a number object.
    static inline const QString kStateChangedNotification =
        QStringLiteral("com.quillbox.notify.mqtt.statechanged");

    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.mqtt");
    enum ErrorCode : int {
        InvalidTopic = 1,     // empty, too long, bad UTF-8, or wildcards where they are not allowed
        NotConnectedYet = 2,  // publish before the first connect (nothing to queue it in)
        StoreFull = 3,        // too many unacknowledged publishes, or too many bytes
        PublishFailed = 4,    // refused by the library (payload too large, out of memory)
        ConnectFailed = 5,    // the last connection attempt failed or was refused
        PublishDropped = 6,   // dropped with its session; it will never be acknowledged
        NotConfigured = 7,    // connect without client id, credentials or broker address
    };

    static constexpr int kQos = 1;
    static constexpr int kKeepAliveSeconds = 60;
    // QoS 1 publishes in flight at once; unacknowledged publishes kept at most.
    static constexpr int kInflightWindow = 16;
    static constexpr int kStoreMaxMessages = 1024;
    static constexpr qint64 kStoreMaxBytes = 64 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kReconnectDelayMin{1000};
    static constexpr std::chrono::milliseconds kReconnectDelayMax{64000};

    // The instance of this process, created on first use (on the main thread).
    static QBIMClient& shared();

    // center: where state changes are posted (the shared center when null).
    explicit QBIMClient(QBNotificationCenter* center = nullptr, QObject* parent = nullptr);
    ~QBIMClient() override;

    // Broker credentials for the next connect: the client identifier, the device user's server
    // id and the derived password. Connects nothing.
    void configureWithClientId(const QString& clientId, const QString& userName,
                               const QString& password);
    // Broker address for the next connect. caFile: a CA certificate trusted in addition to the
    // system's trust store (test deployments name one); empty for the system store alone.
    void setServer(const QString& host, int port, const QString& caFile = {});
    // Retry delays: the first retry after min, then doubling up to max (or always min when
    // exponential is false). Tests shorten them.
    void setReconnectDelay(std::chrono::milliseconds min, std::chrono::milliseconds max,
                           bool exponential = true);

    // Opens the connection (closing an existing one first). Does nothing unless the client id,
    // user name, password, host and port are all set.
    void connect();
    // Connects again with the last parameters: starts a connection when none runs, otherwise
    // brings a pending retry forward to the shortest delay. Nothing when already connected.
    void reconnect();
    // Closes the connection (states 4 then 5); nothing is retried until connect or reconnect.
    void disconnect();

    // The topics of the subscription map, and the map itself.
    QStringList topics() const;
    QMap<QString, int> subscriptions() const;
    // Replaces the whole map with these topics at QoS 1. Invalid topics are left out (each
    // logged) and reported in the returned error; the valid ones still apply.
    QBError setTopics(const QStringList& topics);
    // Adds the topics not yet in the map; sends nothing when none is new.
    QBError subscribeTopics(const QStringList& topics);
    // Removes the topics from the map.
    QBError unsubscribeTopics(const QStringList& topics);

    // Publishes without retain and returns the packet id (1..65535) at once; the matching
    // acknowledgement comes later through imclientMessageDelevied. While disconnected a QoS 1
    // publish is queued. Returns -1 with error set when refused (invalid topic, full store, ...).
    qint64 sendData(const QByteArray& data, const QString& topic, int qos = kQos,
                    QBError* error = nullptr);

    // Appends a listener unless it is already in the list; called in the order of adding.
    void addDelegate(const std::shared_ptr<QBIMClientDelegate>& listener);
    void removeDelegate(const QBIMClientDelegate* listener);

    // The state as last delivered on the main thread.
    int state() const { return m_state.load(); }
    // Whether the broker has answered every subscription sent on this connection: until then a
    // message published to one of them may pass this client by.
    bool subscriptionsAnswered() const { return m_unansweredSubscribes.load() == 0; }
    // Why the last connection attempt failed (null after a successful connection).
    QBError lastError() const;
    QString clientId() const;
    QString userName() const;
    QString password() const;
    // Publishes sent or queued and not yet acknowledged.
    int pendingPublishCount() const;
    // True while the network thread runs (between connect and disconnect).
    bool isRunning() const;

    // Whether topic may be published to (no wildcards) or subscribed to (wildcards only as whole
    // levels); a null error when it may. The topic layer checks addresses with these.
    static QBError validatePublishTopic(const QString& topic);
    static QBError validateSubscribeTopic(const QString& topic);

private:
    struct Listener {
        std::shared_ptr<QBWeakProxy<QBIMClientDelegate>> proxy;
        const QBIMClientDelegate* address = nullptr;
    };

    // What a library callback hands to the main thread.
    struct Event {
        enum class Kind { State, Message, Ack, Dropped };
        Kind kind = Kind::State;
        int value = 0;  // the state, or the packet id
        // Ack and Dropped: the session the publishes belonged to.
        quint64 session = 0;
        QByteArray payload;
        QString topic;
        bool retain = false;
        QString errorText;
        // State Error: the code of lastError().
        int errorCode = ConnectFailed;
    };

    // Library callbacks (network thread).
    static void onConnect(mosquitto* mosq, void* self, int rc);
    static void onDisconnect(mosquitto* mosq, void* self, int rc);
    static void onPublish(mosquitto* mosq, void* self, int mid);
    static void onSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    static void onLog(mosquitto* mosq, void* self, int level, const char* text);

    bool prepareSessionLocked(QString* error);
    void startNetworkThread();
    void stopNetworkThread();
    void runNetworkThread();
    bool waitForRetry();
    void scheduleRetry();
    void resubscribeAll();
    // Adds or removes the valid topics of the list; the invalid ones are reported.
    QBError changeTopics(const QStringList& topics, bool subscribe);
    void applyMapLocked(const QMap<QString, int>& next);
    // Moves the unacknowledged publishes out of the current session, which ends, and queues
    // their failure report behind whatever the network thread already handed over.
    void dropPendingLocked(const QString& why);
    void reportFailed(const QList<quint16>& packetIds, const QBError& error);

    void pushEvent(Event event);
    void pushState(int state, const QString& errorText = {}, int errorCode = ConnectFailed);
    void drainEvents();
    void dispatch(const Event& event);
    std::vector<std::shared_ptr<QBWeakProxy<QBIMClientDelegate>>> listenerSnapshot();

    QBNotificationCenter* m_center;

    // The client's lock: map, listeners, outgoing store, settings and every library call made
    // outside the network thread's own loop.
    mutable std::mutex m_mutex;
    QMap<QString, int> m_subscriptions;
    std::vector<Listener> m_listeners;
    quint64 m_listenersVersion = 0;
    // Unacknowledged publishes of the current session: packet id -> payload bytes.
    QHash<quint16, qint64> m_pending;
    qint64 m_pendingBytes = 0;
    // Publishes of ended sessions whose failure is not reported yet (an acknowledgement already
    // on its way to the main thread still counts): session -> packet id -> bytes.
    QHash<quint64, QHash<quint16, qint64>> m_dropped;
    // Changes only while the network thread is stopped; read there without the lock.
    std::atomic<quint64> m_session{0};
    mosquitto* m_mosq = nullptr;
    QString m_sessionKey;  // client id and CA the library object was set up with
    QString m_clientId;
    QString m_userName;
    QString m_password;
    QString m_host;
    int m_port = 0;
    QString m_caFile;
    bool m_everStarted = false;

    // The network thread and its retry schedule.
    std::mutex m_loopMutex;
    std::condition_variable m_loopWake;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    bool m_stopRequested = false;
    std::chrono::steady_clock::time_point m_retryAt;
    std::chrono::milliseconds m_delayMin = kReconnectDelayMin;
    std::chrono::milliseconds m_delayMax = kReconnectDelayMax;
    bool m_delayExponential = true;
    std::chrono::milliseconds m_nextDelay = kReconnectDelayMin;
    // Network-thread only: what the current connection attempt has seen.
    bool m_sessionUp = false;
    bool m_refused = false;
    bool m_needResubscribe = false;
    QString m_attemptError;

    // Events on their way to the main thread, in the order they happened.
    std::mutex m_inboxMutex;
    std::vector<Event> m_inbox;
    bool m_drainPosted = false;
    int m_lastPushedState = Starting;
    // Main thread only; nested event loops keep taking from the front, so order holds.
    std::deque<Event> m_mainQueue;
    std::vector<std::shared_ptr<QBWeakProxy<QBIMClientDelegate>>> m_snapshot;
    quint64 m_snapshotVersion = ~quint64(0);

    std::atomic<int> m_state{Starting};
    // Subscribe packets sent on this connection that the broker has not answered yet.
    std::atomic<int> m_unansweredSubscribes{0};
    std::atomic<bool> m_destroying{false};
    // Main thread only.
    QBError m_lastError;
};
