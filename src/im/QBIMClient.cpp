/*
 * Keeps one MQTT connection over TLS alive on a thread of its own and passes what happens there to
 * the main thread. connect() prepares the mosquitto object and starts the thread, which connects,
 * pumps the library's loop and retries after a delay until it is told to stop. Library callbacks
 * and state changes become events in m_inbox; one queued drain moves them to m_mainQueue and
 * dispatches them in order to the notification center and the listeners. m_mutex guards settings,
 * topics, publishes and listeners, m_loopMutex the stop and retry data, m_inboxMutex the inbox.
 */
#include "im/QBIMClient.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mosquitto.h>
#include <openssl/x509.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <system_error>

#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBNotificationCenter.h"

namespace {

// How long one pass of the library's loop may wait for network activity. Outgoing packets wake
// it at once; this only bounds how late a stop request is noticed.
constexpr int kLoopTimeoutMs = 500;
// After a stop request: how long the DISCONNECT may take to go out before the socket is dropped.
constexpr std::chrono::milliseconds kDisconnectFlush{1000};
// From the start of an attempt until the broker's CONNACK; a silent server is given up on.
constexpr std::chrono::seconds kConnectTimeout{30};
// Topics per SUBSCRIBE or UNSUBSCRIBE packet.
constexpr int kTopicsPerPacket = 64;
// The largest payload an MQTT packet can carry.
constexpr qsizetype kMaxPayloadBytes = 268435455;
// MQTT puts a two-byte length in front of a topic, so no longer one can be encoded.
constexpr int kMaxTopicBytes = 65535;

QString libraryText(int rc) {
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// A refused or reset connection that the library has not noticed yet. While a TLS connection
// is being set up it does not look at the socket's error and would spin on the dead socket.
bool attemptFailed(mosquitto* mosq, QString* why) {
    // Without a socket there is nothing to examine; the return code of the library's loop then
    // tells how the attempt went.
    const int fd = mosquitto_socket(mosq);
    if (fd < 0) {
        return false;
    }
    // The zero timeout makes this a mere look at the socket, so the loop is not held up.
    pollfd entry{fd, POLLIN | POLLOUT, 0};
    if (poll(&entry, 1, 0) <= 0) {
        return false;
    }
    if (entry.revents & POLLERR) {
        // POLLERR alone settles that the attempt failed. SO_ERROR only supplies the words, and a
        // value of 0 falls back to a general text.
        int error = 0;
        socklen_t length = sizeof(error);
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        *why = error ? QString::fromStdString(std::generic_category().message(error))
                     : QStringLiteral("connection error");
        return true;
    }
    // A hang-up does not count while bytes are unread: the server may have sent a last answer,
    // such as a refusing CONNACK, which the library still has to read. Only with 0 bytes left is
    // the connection given up.
    int unread = 0;
    if ((entry.revents & POLLHUP) && ioctl(fd, FIONREAD, &unread) == 0 && unread == 0) {
        *why = QStringLiteral("the server closed the connection");
        return true;
    }
    return false;
}

QBError clientError(int code, const QString& text) {
    return QBError(QBIMClient::kErrorDomain, code, text);
}

// Returns a null error for a usable topic, otherwise an InvalidTopic error with the first reason
// found. The same text can be valid for subscribing and invalid for publishing, hence the flag.
QBError validateTopic(const QString& topic, bool subscribe) {
    const auto invalid = [&](const QString& why) {
        return clientError(QBIMClient::InvalidTopic,
                           QStringLiteral("Invalid MQTT topic \"%1\": %2").arg(topic, why));
    };
    if (topic.isEmpty()) {
        return invalid(QStringLiteral("empty"));
    }
    // An unpaired surrogate has no UTF-8 form. toUtf8() would put a substitute in its place, and
    // the broker would see a different topic from the one the caller named.
    if (!topic.isValidUtf16()) {
        return invalid(QStringLiteral("not valid text"));
    }
    // The limit counts encoded bytes, not characters: 30000 characters of three bytes each make
    // 90000 bytes and are refused. Passing this test also keeps the size within int for the call
    // below.
    const QByteArray utf8 = topic.toUtf8();
    if (utf8.size() > kMaxTopicBytes) {
        return invalid(QStringLiteral("longer than 65535 bytes"));
    }
    // Topics are handed to the library as C strings later on, so an embedded zero byte would cut
    // the topic short there.
    if (mosquitto_validate_utf8(utf8.constData(), static_cast<int>(utf8.size())) !=
            MOSQ_ERR_SUCCESS ||
        utf8.contains('\0')) {
        return invalid(QStringLiteral("contains characters not allowed in a topic"));
    }
    // For a subscription "a/+/b" and "a/#" pass, while "a+/b" and "a/#/b" fail. For a publish all
    // four fail, because a message goes to one exact topic.
    const int rc =
        subscribe ? mosquitto_sub_topic_check2(utf8.constData(), static_cast<size_t>(utf8.size()))
                  : mosquitto_pub_topic_check2(utf8.constData(), static_cast<size_t>(utf8.size()));
    if (rc != MOSQ_ERR_SUCCESS) {
        return invalid(
            subscribe
                ? QStringLiteral("\"+\" and \"#\" may only stand for whole levels, \"#\" last")
                : QStringLiteral("\"+\" and \"#\" are not allowed when publishing"));
    }
    return {};
}

// Sends SUBSCRIBE or UNSUBSCRIBE for topics, a packet per kTopicsPerPacket topics.
// Subscribe packets are counted in unanswered until the broker answers them.
void sendTopicPackets(mosquitto* mosq, const QStringList& topics, bool subscribe,
                      std::atomic<int>* unanswered = nullptr) {
    // With 130 topics this sends three packets, of 64, 64 and 2 topics. An empty list sends
    // nothing.
    for (qsizetype start = 0; start < topics.size(); start += kTopicsPerPacket) {
        std::vector<QByteArray> utf8;
        std::vector<char*> pointers;
        for (qsizetype i = start; i < std::min(topics.size(), start + kTopicsPerPacket); ++i) {
            utf8.push_back(topics.at(i).toUtf8());
        }
        // The library takes an array of writable char pointers. The byte arrays in utf8 own that
        // memory, so they have to stay unchanged until the call below has returned.
        for (QByteArray& topic : utf8) {
            pointers.push_back(topic.data());
        }
        const int count = static_cast<int>(pointers.size());
        const int rc =
            subscribe
                ? mosquitto_subscribe_multiple(mosq, nullptr, count, pointers.data(),
                                               QBIMClient::kQos, 0, nullptr)
                : mosquitto_unsubscribe_multiple(mosq, nullptr, count, pointers.data(), nullptr);
        // Only an accepted SUBSCRIBE is counted. One that was not sent gets no answer, and
        // onSubscribe could then never bring the count back down for it.
        if (rc == MOSQ_ERR_SUCCESS && subscribe && unanswered != nullptr) {
            ++*unanswered;
        }
        // Not connected: the next connection subscribes the whole map anyway.
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
            QB_LOG_WARN("mqtt", "{} of {} topics failed: {}",
                        subscribe ? "subscribe" : "unsubscribe", count, libraryText(rc));
        }
    }
}

}  // namespace

// Built on the first call; the language makes that first construction thread-safe. Destruction
// happens when the program's static objects are torn down.
QBIMClient& QBIMClient::shared() {
    static QBIMClient client;
    return client;
}

// A null center is allowed: dispatch() then posts to the shared notification center.
QBIMClient::QBIMClient(QBNotificationCenter* center, QObject* parent)
    : QObject(parent), m_center(center) {
    // The library's initialisation is global and not thread-safe, while several clients may be
    // constructed, so it runs once per process.
    static std::once_flag libraryInit;
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
    // Events are delivered through this object's thread, which must be the main thread.
    QCoreApplication* app = QCoreApplication::instance();
    // Qt cannot move an object that has a parent, so a client with a parent stays in the thread it
    // was created in. Without an application object there is no main thread to compare with, and
    // nothing is moved.
    if (app && !parent && thread() != app->thread()) {
        moveToThread(app->thread());
    }
}

QBIMClient::~QBIMClient() {
    // Set first, so that pushEvent discards whatever the shutdown below produces, including the
    // Closing and Closed states, and posts no further drain to an object that is going away.
    m_destroying = true;
    // The join has to come before mosquitto_destroy, because the network thread uses m_mosq
    // without holding m_mutex.
    stopNetworkThread();
    {
        // Without a library object a listener's publish from the reports below is refused.
        std::lock_guard lock(m_mutex);
        if (m_mosq) {
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
        }
    }
    // Listeners are called on the main thread only. Elsewhere the outstanding publishes are merely
    // logged, and the queues go away undelivered.
    if (!QBMainThread::isMainThread()) {
        std::lock_guard lock(m_mutex);
        if (!m_pending.isEmpty() || !m_dropped.isEmpty()) {
            QB_LOG_WARN("mqtt",
                        "destroyed off the main thread: unacknowledged publishes not reported");
        }
        return;
    }
    // Acknowledgements already handed over still count; every other publish is lost with us.
    {
        // Inbox events go behind those an earlier drain left in m_mainQueue. That keeps their
        // order, so an acknowledgement is still handled before the Dropped event of its session.
        std::lock_guard lock(m_inboxMutex);
        for (Event& event : m_inbox) {
            m_mainQueue.push_back(std::move(event));
        }
        m_inbox.clear();
    }
    while (!m_mainQueue.empty()) {
        const Event event = std::move(m_mainQueue.front());
        m_mainQueue.pop_front();
        // Only these two kinds settle the fate of a publish. States and received messages still
        // waiting are discarded.
        if (event.kind == Event::Kind::Ack || event.kind == Event::Kind::Dropped) {
            dispatch(event);
        }
    }
    QList<quint16> lost;
    {
        // The ids are collected and cleared under the lock but reported after it is released,
        // since reportFailed and the listeners it calls take m_mutex themselves.
        std::lock_guard lock(m_mutex);
        lost = m_pending.keys();
        for (const QHash<quint16, qint64>& session : std::as_const(m_dropped)) {
            lost.append(session.keys());
        }
        m_pending.clear();
        m_pendingBytes = 0;
        m_dropped.clear();
    }
    // Hash keys come in no fixed order; sorting makes listeners hear of the ids in ascending
    // order.
    std::sort(lost.begin(), lost.end());
    reportFailed(lost, clientError(PublishDropped,
                                   QStringLiteral("The message will never be acknowledged: the "
                                                  "MQTT client was shut down")));
}

// Only stores the values. A running connection keeps its old identity until connect() hands the
// new one to the library.
void QBIMClient::configureWithClientId(const QString& clientId, const QString& userName,
                                       const QString& password) {
    std::lock_guard lock(m_mutex);
    m_clientId = clientId;
    m_userName = userName;
    m_password = password;
}

// Host and port are picked up when the network thread next starts, through connect() or through
// reconnect() on a stopped client. The CA file is applied by connect() alone.
void QBIMClient::setServer(const QString& host, int port, const QString& caFile) {
    std::lock_guard lock(m_mutex);
    m_host = host;
    m_port = port;
    m_caFile = caFile;
}

void QBIMClient::setReconnectDelay(std::chrono::milliseconds min, std::chrono::milliseconds max,
                                   bool exponential) {
    // Bad values are adjusted, not refused: a minimum of 0 becomes 1 ms, and a minimum of 5000
    // with a maximum of 1000 gives 5000 for both. A wait that has already begun keeps its end
    // time.
    std::lock_guard lock(m_loopMutex);
    m_delayMin = std::max(min, std::chrono::milliseconds(1));
    m_delayMax = std::max(max, m_delayMin);
    m_delayExponential = exponential;
    m_nextDelay = m_delayMin;
}

// Starts over with the current settings, ending a running connection first. The settings are
// checked before anything is stopped, so a call with incomplete ones leaves an existing connection
// alone.
void QBIMClient::connect() {
    QBMainThread::assertMainThread("QBIMClient::connect");
    {
        std::lock_guard lock(m_mutex);
        QStringList missing;
        if (m_clientId.isEmpty()) {
            missing << QStringLiteral("client id");
        }
        if (m_userName.isEmpty() || m_password.isEmpty()) {
            missing << QStringLiteral("credentials");
        }
        if (m_host.isEmpty() || m_port <= 0) {
            missing << QStringLiteral("broker address");
        }
        if (!missing.isEmpty()) {
            // Nothing to connect with: an error state rather than a silent nothing, so that
            // whoever launched the engine learns it has no connection.
            const QString text =
                QStringLiteral("Cannot connect: no %1 set").arg(missing.join(QStringLiteral(", ")));
            QB_LOG_ERROR("mqtt", "{}", text);
            // Pushing an event while holding m_mutex cannot deadlock: it takes only m_inboxMutex,
            // and no code here asks for m_mutex while holding that one. Keep this order.
            pushState(Error, text, NotConfigured);
            return;
        }
    }
    // Must come before the session is prepared, which changes the library object the old thread is
    // using. It also locks m_mutex itself, so it has to stay outside the locked blocks.
    stopNetworkThread();
    {
        std::lock_guard lock(m_mutex);
        QString error;
        if (!prepareSessionLocked(&error)) {
            QB_LOG_ERROR("mqtt", "cannot set up the connection: {}", error);
            pushState(Error, error);
            return;
        }
        // From here on sendData accepts publishes and reconnect() may start the thread. A later
        // disconnect() does not take this back.
        m_everStarted = true;
    }
    startNetworkThread();
}

// On a stopped client this starts the thread again with the session connect() prepared, and does
// nothing if there is none. On a running client it only shortens the wait before the next attempt.
void QBIMClient::reconnect() {
    QBMainThread::assertMainThread("QBIMClient::reconnect");
    if (!m_running.load()) {
        bool ready = false;
        {
            std::lock_guard lock(m_mutex);
            ready = m_everStarted && m_mosq;
        }
        if (ready) {
            startNetworkThread();
        }
        return;
    }
    {
        std::lock_guard lock(m_loopMutex);
        m_nextDelay = m_delayMin;
        const auto soon = std::chrono::steady_clock::now() + m_delayMin;
        // The retry is only ever moved forward: with a minimum of 1 s, one due in 8 s now comes in
        // 1 s, and one due in 300 ms stays. During an attempt or a live connection m_retryAt has
        // passed, so nothing is disturbed.
        if (m_retryAt > soon) {
            m_retryAt = soon;
        }
    }
    m_loopWake.notify_all();
}

// Blocks until the network thread has ended. The library object, the topic map and the
// unacknowledged publishes are kept, so a later reconnect() can carry on with them.
void QBIMClient::disconnect() {
    QBMainThread::assertMainThread("QBIMClient::disconnect");
    stopNetworkThread();
}

// The caller holds m_mutex and has stopped the network thread. With an unchanged key the existing
// library object is kept, and the publishes in m_pending stay valid; a changed key resets the
// object and drops them. On failure error holds the reason and no thread may be started.
bool QBIMClient::prepareSessionLocked(QString* error) {
    const QByteArray clientId = m_clientId.toUtf8();
    // The CA file is part of the key, so changing it also starts a new session. The line break
    // keeps the two parts apart: "ab" with "c" differs from "a" with "bc".
    const QString sessionKey = m_clientId + QLatin1Char('\n') + m_caFile;
    if (!m_mosq) {
        // The true asks for a clean session: the broker forgets the subscriptions when the
        // connection ends, which is why resubscribeAll sends the whole map each time. The this
        // pointer comes back as self in the callbacks.
        m_mosq = mosquitto_new(clientId.constData(), true, this);
        if (!m_mosq) {
            *error = QStringLiteral("the MQTT library could not create a client");
            return false;
        }
    } else if (sessionKey != m_sessionKey) {
        // A new client id is a new session: what the old one had queued is dropped with it
        // (also when the library then fails to set up the new one).
        dropPendingLocked(QStringLiteral("the connection was made again under another client id"));
        const int rc = mosquitto_reinitialise(m_mosq, clientId.constData(), true, this);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = libraryText(rc);
            return false;
        }
    }
    // Stored only once the object exists for this key. After a failed reinitialise the old key
    // remains, so another connect() with the same settings tries again.
    m_sessionKey = sessionKey;

    // Set on every connect(), because reinitialising puts the library's options back to their
    // defaults.
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(m_mosq, MOSQ_OPT_SEND_MAXIMUM, kInflightWindow);
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    // The system store is also named as a CA folder: with only the option above, the library
    // refuses every connection after the first one.
    const QByteArray caFile = m_caFile.toUtf8();
    int rc = mosquitto_tls_set(m_mosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                               X509_get_default_cert_dir(), nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error =
            QStringLiteral("TLS set-up failed (CA file \"%1\"): %2").arg(m_caFile, libraryText(rc));
        return false;
    }
    // False keeps the check that the server's certificate matches the host name.
    mosquitto_tls_insecure_set(m_mosq, false);
    rc = mosquitto_username_pw_set(m_mosq, m_userName.toUtf8().constData(),
                                   m_password.toUtf8().constData());
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = libraryText(rc);
        return false;
    }
    // The network thread is ours, so the library must not write from the calling thread.
    mosquitto_threaded_set(m_mosq, true);
    // None of these callbacks locks m_mutex, and that has to stay so: the library may log from
    // inside a call made while m_mutex is held, and onLog would then wait for its own thread.
    // m_loopMutex and m_inboxMutex are fine, since no library call that can reach a callback is
    // made under them.
    mosquitto_connect_callback_set(m_mosq, &QBIMClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &QBIMClient::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &QBIMClient::onPublish);
    mosquitto_subscribe_callback_set(m_mosq, &QBIMClient::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &QBIMClient::onMessage);
    mosquitto_log_callback_set(m_mosq, &QBIMClient::onLog);
    return true;
}

void QBIMClient::dropPendingLocked(const QString& why) {
    // Only while the network thread is stopped: every acknowledgement of the ending session has
    // been handed over already, so the report below comes after them.
    const quint64 ended = m_session.load();
    // The number goes up even when nothing is pending. Acknowledgements still queued carry the old
    // number and so cannot match a packet id that the new session uses again.
    m_session = ended + 1;
    if (m_pending.isEmpty()) {
        return;
    }
    QB_LOG_WARN("mqtt", "{} unacknowledged publishes dropped: {}", m_pending.size(), why);
    // The ids are parked under their old session until the Dropped event is dispatched. Say
    // session 4 ends with ids 7 and 8 pending while the acknowledgement of 7 is still queued:
    // dispatch() first takes 7 out of the parked entry and reports it delivered, then the Dropped
    // event reports only 8 as failed.
    m_dropped.insert(ended, m_pending);
    m_pending.clear();
    m_pendingBytes = 0;
    Event event;
    event.kind = Event::Kind::Dropped;
    event.session = ended;
    event.errorText = why;
    pushEvent(std::move(event));
}

// Call it without holding m_mutex, which listenerSnapshot takes. The snapshot is fetched again for
// each id, so a listener added or removed during one report counts for the next.
void QBIMClient::reportFailed(const QList<quint16>& packetIds, const QBError& error) {
    for (const quint16 packetId : packetIds) {
        for (const auto& proxy : listenerSnapshot()) {
            proxy->invoke([&](QBIMClientDelegate& listener) {
                listener.imclientMessageFailed(*this, packetId, error);
            });
        }
    }
}

// The previous thread must have been joined: assigning to a std::thread that is still joinable
// ends the program. connect() stops it first, and reconnect() gets here only when m_running is
// false.
void QBIMClient::startNetworkThread() {
    {
        std::lock_guard lock(m_loopMutex);
        m_stopRequested = false;
        // A retry time of now lets the first waitForRetry return at once, so the first attempt has
        // no delay.
        m_retryAt = std::chrono::steady_clock::now();
        m_nextDelay = m_delayMin;
    }
    // Set before the thread exists, not by it, so that a reconnect() right after this one already
    // sees a running client and does not start a second thread.
    m_running = true;
    m_thread = std::thread([this] { runNetworkThread(); });
}

// Without a thread this returns at once and reports no states, so stopping twice does no harm.
// Otherwise the flag is set, both possible waits are woken, and the thread is joined.
void QBIMClient::stopNetworkThread() {
    if (!m_thread.joinable()) {
        return;
    }
    pushState(Closing);
    {
        std::lock_guard lock(m_loopMutex);
        // Changed under the lock, so the thread cannot test the flag, miss the notification and
        // then sleep until the retry is due.
        m_stopRequested = true;
    }
    m_loopWake.notify_all();
    {
        // Queues DISCONNECT, which also wakes the loop out of its wait for network activity.
        std::lock_guard lock(m_mutex);
        if (m_mosq) {
            mosquitto_disconnect(m_mosq);
        }
    }
    // m_mutex must be free here. The network thread locks it at the start of an attempt and in
    // resubscribeAll, and the join would otherwise wait for ever.
    m_thread.join();
    m_running = false;
    pushState(Closed);
}

// Returns true when the next attempt is due and false when the thread should end. The condition is
// tested again after each wake-up, because reconnect() may have moved m_retryAt and a wait can
// also end without cause.
bool QBIMClient::waitForRetry() {
    std::unique_lock lock(m_loopMutex);
    while (!m_stopRequested && std::chrono::steady_clock::now() < m_retryAt) {
        m_loopWake.wait_until(lock, m_retryAt);
    }
    return !m_stopRequested;
}

// The current delay is used first and raised afterwards. With 1 s to 10 s and exponential growth
// the waits are 1, 2, 4, 8, 10, 10 seconds; without it each wait is the minimum. A successful
// connection or reconnect() begins the row again.
void QBIMClient::scheduleRetry() {
    std::lock_guard lock(m_loopMutex);
    m_retryAt = std::chrono::steady_clock::now() + m_nextDelay;
    m_nextDelay = m_delayExponential ? std::min(m_nextDelay * 2, m_delayMax) : m_delayMin;
}

// Body of the network thread. Each pass of the outer loop is one attempt, from connecting to the
// end of that connection. It uses m_mosq without m_mutex, which works because the object is reset
// or destroyed only after this thread has been joined.
void QBIMClient::runNetworkThread() {
    const auto stopRequested = [this] {
        std::lock_guard lock(m_loopMutex);
        return m_stopRequested;
    };
    bool first = true;
    while (waitForRetry()) {
        QByteArray host;
        int port = 0;
        {
            // The address is copied so that m_mutex is not held during the connect call, which
            // would block publishes and topic changes meanwhile.
            std::lock_guard lock(m_mutex);
            host = m_host.toUtf8();
            port = m_port;
        }
        pushState(Starting);
        pushState(Connecting);
        m_sessionUp = false;
        m_refused = false;
        m_needResubscribe = false;
        {
            std::lock_guard lock(m_loopMutex);
            m_attemptError.clear();
        }
        const auto attemptStart = std::chrono::steady_clock::now();
        // Only the first attempt passes the address on; later ones reuse what the library
        // remembers. An immediate failure skips the inner loop and is reported below like any
        // other failed attempt.
        int rc = first ? mosquitto_connect_async(m_mosq, host.constData(), port, kKeepAliveSeconds)
                       : mosquitto_reconnect_async(m_mosq);
        first = false;
        while (rc == MOSQ_ERR_SUCCESS) {
            if (stopRequested()) {
                break;
            }
            rc = mosquitto_loop(m_mosq, kLoopTimeoutMs, 1);
            // Done here and not in onConnect because resubscribeAll needs m_mutex, which callbacks
            // must not take. Connected is pushed after the SUBSCRIBE packets were handed over, so
            // listeners hear of it when their topics are already requested.
            if (m_needResubscribe) {
                m_needResubscribe = false;
                resubscribeAll();
                pushState(Connected);
            }
            QString why;
            // These checks apply only until the broker has answered. A pass can last 500 ms, so a
            // silent server is given up on after 30 to about 30.5 seconds; why is still empty in
            // that case.
            if (rc == MOSQ_ERR_SUCCESS && !m_sessionUp && !m_refused &&
                (attemptFailed(m_mosq, &why) ||
                 std::chrono::steady_clock::now() - attemptStart > kConnectTimeout)) {
                std::lock_guard lock(m_loopMutex);
                m_attemptError = why.isEmpty() ? QStringLiteral("no answer from the broker") : why;
                rc = MOSQ_ERR_NO_CONN;
            }
        }
        // The request is repeated because the one in stopNetworkThread may have come before this
        // attempt had opened its socket.
        if (stopRequested()) {
            // Let the DISCONNECT go out before the socket closes.
            mosquitto_disconnect(m_mosq);
            // The loop's condition does the work: it keeps sending until the library closes the
            // socket, reports an error or the second is over. A last pass may add up to 500 ms.
            const auto deadline = std::chrono::steady_clock::now() + kDisconnectFlush;
            while (mosquitto_socket(m_mosq) != -1 && std::chrono::steady_clock::now() < deadline &&
                   mosquitto_loop(m_mosq, kLoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS) {
            }
            break;
        }
        // An attempt ends in one of three ways: an established session was lost, the broker
        // refused, or no session came about. A refusal is not reported here because onConnect has
        // already pushed the Error state.
        if (m_sessionUp) {
            QB_LOG_INFO("mqtt", "connection lost: {}", libraryText(rc));
            pushState(Closed);
            pushState(Starting);
        } else if (!m_refused) {
            QString text;
            {
                std::lock_guard lock(m_loopMutex);
                text = m_attemptError;
            }
            // The text gathered during the attempt says more than the return code, which serves
            // only when nothing was gathered.
            if (text.isEmpty()) {
                text = libraryText(rc);
            }
            QB_LOG_WARN("mqtt", "connection failed: {}", text);
            pushState(Error, text);
        }
        scheduleRetry();
    }
}

// Runs on the network thread after each accepted connection. Holding m_mutex means a topic change
// made at the same moment is either in the map sent here or sends its own packet afterwards.
void QBIMClient::resubscribeAll() {
    std::lock_guard lock(m_mutex);
    if (m_subscriptions.isEmpty()) {
        return;
    }
    // Packets of an earlier connection are never answered on this one.
    m_unansweredSubscribes = 0;
    sendTopicPackets(m_mosq, m_subscriptions.keys(), true, &m_unansweredSubscribes);
    QB_LOG_INFO("mqtt", "subscribed {} topics on the new connection", m_subscriptions.size());
}

void QBIMClient::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* client = static_cast<QBIMClient*>(self);
    // The test keeps the count from falling below zero when an answer arrives that is no longer
    // counted.
    if (client->m_unansweredSubscribes.load() > 0) {
        --client->m_unansweredSubscribes;
    }
}

void QBIMClient::onConnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<QBIMClient*>(self);
    if (rc == 0) {
        client->m_sessionUp = true;
        // The map goes out and state 3 is reported once this pass of the loop returns.
        client->m_needResubscribe = true;
        std::lock_guard lock(client->m_loopMutex);
        // A working connection ends the row of growing delays, so the first retry after a loss
        // comes after the minimum. A refusal leaves the delay growing.
        client->m_nextDelay = client->m_delayMin;
        return;
    }
    // Tells runNetworkThread that the failure is already reported and that its time limit no
    // longer applies.
    client->m_refused = true;
    const QString text = QStringLiteral("Connection refused: %1")
                             .arg(QString::fromUtf8(mosquitto_connack_string(rc)));
    QB_LOG_WARN("mqtt", "{}", text);
    client->pushState(Error, text);
}

void QBIMClient::onDisconnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<QBIMClient*>(self);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard lock(client->m_loopMutex);
        // A text already stored by onLog is more precise and is kept. A requested disconnect has
        // code 0 and leaves no error.
        if (client->m_attemptError.isEmpty()) {
            client->m_attemptError = libraryText(rc);
        }
    }
}

void QBIMClient::onPublish(mosquitto*, void* self, int mid) {
    auto* client = static_cast<QBIMClient*>(self);
    Event event;
    event.kind = Event::Kind::Ack;
    event.value = mid;
    // The number is certain to be that of the acknowledged publish, since m_session changes only
    // while the network thread is stopped.
    event.session = client->m_session.load();
    client->pushEvent(std::move(event));
}

void QBIMClient::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    Event event;
    event.kind = Event::Kind::Message;
    // The library frees the message when the callback returns, so payload and topic are copied
    // into the event.
    event.payload = QByteArray(static_cast<const char*>(message->payload), message->payloadlen);
    event.topic = QString::fromUtf8(message->topic);
    event.retain = message->retain;
    static_cast<QBIMClient*>(self)->pushEvent(std::move(event));
}

void QBIMClient::onLog(mosquitto*, void* self, int level, const char* text) {
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING))) {
        return;
    }
    // The library's own words explain a failed attempt best (a TLS failure gives no callback).
    auto* client = static_cast<QBIMClient*>(self);
    QB_LOG_WARN("mqtt", "library: {}", text);
    std::lock_guard lock(client->m_loopMutex);
    // The latest warning or error replaces earlier ones, and each new attempt starts with an empty
    // text.
    client->m_attemptError = QString::fromUtf8(text);
}

// The topics asked for, in sorted order; they need not be confirmed by the broker yet.
QStringList QBIMClient::topics() const {
    std::lock_guard lock(m_mutex);
    return m_subscriptions.keys();
}

QMap<QString, int> QBIMClient::subscriptions() const {
    std::lock_guard lock(m_mutex);
    return m_subscriptions;
}

namespace {

// Splits topics into those that may be subscribed and an error naming the others.
QStringList validSubscribeTopics(const QStringList& topics, QBError* error) {
    QStringList valid;
    QStringList invalid;
    QBError firstError;
    for (const QString& topic : topics) {
        const QBError topicError = QBIMClient::validateSubscribeTopic(topic);
        if (topicError.isNull()) {
            valid.append(topic);
        } else {
            QB_LOG_ERROR("mqtt", "{}", topicError.text());
            invalid.append(topic);
            if (firstError.isNull()) {
                firstError = topicError;
            }
        }
    }
    // A single bad topic is reported with its own reason, several are only listed: "a", "b+", "c#"
    // gives "a" back and an error naming the 2 others. With no bad topic, error is left untouched.
    if (invalid.size() == 1) {
        *error = firstError;
    } else if (!invalid.isEmpty()) {
        *error = clientError(QBIMClient::InvalidTopic,
                             QStringLiteral("%1 invalid MQTT topics left out: \"%2\"")
                                 .arg(invalid.size())
                                 .arg(invalid.join(QStringLiteral("\", \""))));
    }
    return valid;
}

}  // namespace

// Replaces the whole map: topics not in the list are unsubscribed, and an empty list clears
// everything. Invalid topics are left out and named in the returned error, while the valid ones
// still take effect.
QBError QBIMClient::setTopics(const QStringList& topics) {
    QBError error;
    const QStringList valid = validSubscribeTopics(topics, &error);
    QMap<QString, int> next;
    for (const QString& topic : valid) {
        next.insert(topic, kQos);
    }
    std::lock_guard lock(m_mutex);
    applyMapLocked(next);
    return error;
}

QBError QBIMClient::subscribeTopics(const QStringList& topics) {
    return changeTopics(topics, true);
}

QBError QBIMClient::unsubscribeTopics(const QStringList& topics) {
    return changeTopics(topics, false);
}

// Adds to or removes from the map and leaves other topics alone, so unlike in setTopics an empty
// list changes nothing. The map is copied, changed and applied under one lock, so that no change
// from another thread is lost in between.
QBError QBIMClient::changeTopics(const QStringList& topics, bool subscribe) {
    if (topics.isEmpty()) {
        return {};
    }
    QBError error;
    const QStringList valid = validSubscribeTopics(topics, &error);
    std::lock_guard lock(m_mutex);
    QMap<QString, int> next = m_subscriptions;
    for (const QString& topic : valid) {
        if (subscribe) {
            next.insert(topic, kQos);
        } else {
            next.remove(topic);
        }
    }
    // Topics already in (or already out of) the map send nothing.
    applyMapLocked(next);
    return error;
}

// Sends only the difference; the caller holds m_mutex. Going from a and b to b and c unsubscribes
// a, subscribes c and sends nothing for b.
void QBIMClient::applyMapLocked(const QMap<QString, int>& next) {
    QStringList removed;
    QStringList added;
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        if (!next.contains(it.key())) {
            removed.append(it.key());
        }
    }
    for (auto it = next.cbegin(); it != next.cend(); ++it) {
        // No topic has QoS -1, so a missing one counts as new, and one whose QoS changed is
        // subscribed again.
        if (m_subscriptions.value(it.key(), -1) != it.value()) {
            added.append(it.key());
        }
    }
    // Stored before the check below, so a change made while stopped is not lost: resubscribeAll
    // sends it with the next connection.
    m_subscriptions = next;
    if (!m_mosq || !m_running.load()) {
        return;
    }
    if (!removed.isEmpty()) {
        sendTopicPackets(m_mosq, removed, false);
    }
    if (!added.isEmpty()) {
        sendTopicPackets(m_mosq, added, true, &m_unansweredSubscribes);
    }
}

// Returns the packet id, or -1 with the reason in error. An id means that the library took the
// message, not that it arrived: for QoS 1 and 2 the listeners later get the same id as delivered
// or failed, for QoS 0 they hear nothing more.
qint64 QBIMClient::sendData(const QByteArray& data, const QString& topic, int qos, QBError* error) {
    const auto refuse = [&](const QBError& why) -> qint64 {
        QB_LOG_ERROR("mqtt", "publish refused: {}", why.text());
        if (error) {
            *error = why;
        }
        return -1;
    };
    const QBError topicError = validatePublishTopic(topic);
    if (!topicError.isNull()) {
        return refuse(topicError);
    }
    if (qos < 0 || qos > 2) {
        return refuse(clientError(PublishFailed, QStringLiteral("QoS %1 does not exist").arg(qos)));
    }
    if (data.size() > kMaxPayloadBytes) {
        return refuse(clientError(
            PublishFailed, QStringLiteral("payload of %1 bytes is too large").arg(data.size())));
    }
    const QByteArray utf8Topic = topic.toUtf8();
    int mid = 0;
    bool wakeConnection = false;
    {
        // Held across the publish and the store entry, so the acknowledgement (handled on the
        // main thread under this lock) always finds the entry.
        std::lock_guard lock(m_mutex);
        if (!m_mosq || !m_everStarted) {
            return refuse(
                clientError(NotConnectedYet, QStringLiteral("publish before the first connect")));
        }
        // Only publishes that await an acknowledgement use the store. One that brings the bytes
        // exactly to the limit still fits; a single byte more is refused.
        if (qos > 0 && (m_pending.size() >= kStoreMaxMessages ||
                        m_pendingBytes + data.size() > kStoreMaxBytes)) {
            return refuse(clientError(
                StoreFull, QStringLiteral("%1 publishes (%2 bytes) wait for acknowledgement")
                               .arg(m_pending.size())
                               .arg(m_pendingBytes)));
        }
        const int rc =
            mosquitto_publish(m_mosq, &mid, utf8Topic.constData(), static_cast<int>(data.size()),
                              data.constData(), qos, false);
        // Without a connection the library still keeps a QoS 1 or 2 message and gives it an id, so
        // this counts as accepted. A QoS 0 message is not kept, and the caller gets an error.
        const bool queued = rc == MOSQ_ERR_NO_CONN && qos > 0 && mid > 0;
        if (rc != MOSQ_ERR_SUCCESS && !queued) {
            return refuse(clientError(PublishFailed, libraryText(rc)));
        }
        if (qos > 0) {
            // Should the id already be in the map, its old size is taken off, because the insert
            // below overwrites that entry. With 500 bytes pending, 100 of them under this id, a
            // new message of 40 bytes gives 440.
            m_pendingBytes += data.size() - m_pending.value(static_cast<quint16>(mid), 0);
            m_pending.insert(static_cast<quint16>(mid), data.size());
        }
        wakeConnection = queued && !m_running.load();
    }
    // A message kept while the client is stopped starts the connection again. The call is queued
    // because reconnect() belongs on the main thread and sendData may run elsewhere.
    if (wakeConnection) {
        QMetaObject::invokeMethod(
            this, [this] { reconnect(); }, Qt::QueuedConnection);
    }
    if (error) {
        *error = {};
    }
    return mid;
}

void QBIMClient::addDelegate(const std::shared_ptr<QBIMClientDelegate>& listener) {
    if (!listener) {
        return;
    }
    std::lock_guard lock(m_mutex);
    // Entries of destroyed listeners go first: a new listener can be allocated at the same address
    // and would otherwise be taken for one already registered.
    std::erase_if(m_listeners, [](const Listener& entry) { return !entry.proxy->target(); });
    for (const Listener& entry : m_listeners) {
        if (entry.address == listener.get()) {
            return;
        }
    }
    m_listeners.push_back(
        {QBWeakProxy<QBIMClientDelegate>::proxyWithTarget(listener), listener.get()});
    ++m_listenersVersion;
}

// The pointer is only compared, not followed. A delivery under way works on its own snapshot and
// may still reach the listener once more.
void QBIMClient::removeDelegate(const QBIMClientDelegate* listener) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [&](const Listener& entry) {
        return entry.address == listener || !entry.proxy->target();
    });
    ++m_listenersVersion;
}

// Callers get a copy and walk it without the lock, so listeners may add or remove delegates while
// being called. The stored list is rebuilt only after the version has changed.
std::vector<std::shared_ptr<QBWeakProxy<QBIMClientDelegate>>> QBIMClient::listenerSnapshot() {
    std::lock_guard lock(m_mutex);
    if (m_snapshotVersion != m_listenersVersion) {
        m_snapshot.clear();
        for (const Listener& entry : m_listeners) {
            m_snapshot.push_back(entry.proxy);
        }
        m_snapshotVersion = m_listenersVersion;
    }
    return m_snapshot;
}

// Bound to the main thread because dispatch() writes m_lastError there without a lock.
QBError QBIMClient::lastError() const {
    QBMainThread::assertMainThread("QBIMClient::lastError");
    return m_lastError;
}

QString QBIMClient::clientId() const {
    std::lock_guard lock(m_mutex);
    return m_clientId;
}

QString QBIMClient::userName() const {
    std::lock_guard lock(m_mutex);
    return m_userName;
}

QString QBIMClient::password() const {
    std::lock_guard lock(m_mutex);
    return m_password;
}

// Counts the current session only. A publish stays in the count until its acknowledgement has been
// dispatched on the main thread.
int QBIMClient::pendingPublishCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_pending.size());
}

// True from the start of the network thread until it has been joined, so also while waiting to
// retry; it does not mean that the broker is connected.
bool QBIMClient::isRunning() const {
    return m_running.load();
}

QBError QBIMClient::validatePublishTopic(const QString& topic) {
    return validateTopic(topic, false);
}

QBError QBIMClient::validateSubscribeTopic(const QString& topic) {
    return validateTopic(topic, true);
}

void QBIMClient::pushState(int state, const QString& errorText, int errorCode) {
    Event event;
    event.kind = Event::Kind::State;
    event.value = state;
    event.errorText = errorText;
    event.errorCode = errorCode;
    pushEvent(std::move(event));
}

// May be called from any thread. Events reach the listeners in the order in which they enter the
// inbox.
void QBIMClient::pushEvent(Event event) {
    if (m_destroying.load()) {
        return;
    }
    bool post = false;
    {
        std::lock_guard lock(m_inboxMutex);
        if (event.kind == Event::Kind::State) {
            // A state equal to the last one pushed is dropped. After a lost connection Starting is
            // pushed at once and again by the next attempt, and listeners see it once.
            if (event.value == m_lastPushedState) {
                return;
            }
            m_lastPushedState = event.value;
        }
        m_inbox.push_back(std::move(event));
        // One posted drain serves all events that arrive before it runs: 100 messages cost one
        // queued call. The flag changes under the same lock as the inbox, so an event that just
        // misses a drain posts the next one.
        post = !m_drainPosted;
        m_drainPosted = true;
    }
    if (post) {
        QMetaObject::invokeMethod(
            this, [this] { drainEvents(); }, Qt::QueuedConnection);
    }
}

// Runs on the main thread, which alone uses m_mainQueue, so that queue needs no lock. The inbox
// lock is released before any listener is called.
void QBIMClient::drainEvents() {
    {
        std::lock_guard lock(m_inboxMutex);
        for (Event& event : m_inbox) {
            m_mainQueue.push_back(std::move(event));
        }
        m_inbox.clear();
        m_drainPosted = false;
    }
    // A listener may run a nested event loop that drains too; both take from the front.
    while (!m_mainQueue.empty()) {
        // Taken out before it is dispatched, so a nested drain does not deliver the same event
        // again.
        Event event = std::move(m_mainQueue.front());
        m_mainQueue.pop_front();
        dispatch(event);
    }
}

void QBIMClient::dispatch(const Event& event) {
    switch (event.kind) {
        case Event::Kind::State: {
            // State and last error are updated before anyone is told, so a listener that asks for
            // them gets the new values. Only Connected clears the error; it outlasts Closing and
            // Closed.
            m_state = event.value;
            if (event.value == Error) {
                m_lastError = clientError(event.errorCode, event.errorText);
            } else if (event.value == Connected) {
                m_lastError = {};
            }
            QB_LOG_INFO("mqtt", "state {}", event.value);
            (m_center ? *m_center : QBNotificationCenter::shared())
                .post(kStateChangedNotification, event.value);
            for (const auto& proxy : listenerSnapshot()) {
                proxy->invoke([&](QBIMClientDelegate& listener) {
                    listener.imclientConnectionStateChanged(*this, event.value);
                });
            }
            break;
        }
        case Event::Kind::Ack: {
            const auto packetId = static_cast<quint16>(event.value);
            {
                // QoS 0 publishes are reported sent by the library but never acknowledged.
                std::lock_guard lock(m_mutex);
                if (event.session == m_session.load()) {
                    auto it = m_pending.find(packetId);
                    if (it == m_pending.end()) {
                        break;
                    }
                    m_pendingBytes -= it.value();
                    m_pending.erase(it);
                } else {
                    // Acknowledged just before its session ended: a success, not a failure
                    // (and never mistaken for a publish of the new session with the same id).
                    auto session = m_dropped.find(event.session);
                    if (session == m_dropped.end() || !session->remove(packetId)) {
                        break;
                    }
                }
            }
            // Reached only when the id was really outstanding, and after m_mutex is released, so a
            // listener can publish again from its callback.
            for (const auto& proxy : listenerSnapshot()) {
                proxy->invoke([&](QBIMClientDelegate& listener) {
                    listener.imclientMessageDelevied(*this, packetId);
                });
            }
            break;
        }
        case Event::Kind::Dropped: {
            QList<quint16> packetIds;
            {
                std::lock_guard lock(m_mutex);
                // Ids acknowledged before the session ended were removed by their own events,
                // which came earlier in the queue; what is left has failed.
                packetIds = m_dropped.take(event.session).keys();
            }
            std::sort(packetIds.begin(), packetIds.end());
            reportFailed(packetIds,
                         clientError(PublishDropped,
                                     QStringLiteral("The message will never be acknowledged: %1")
                                         .arg(event.errorText)));
            break;
        }
        case Event::Kind::Message:
            for (const auto& proxy : listenerSnapshot()) {
                proxy->invoke([&](QBIMClientDelegate& listener) {
                    listener.imclientDidReceiveData(*this, event.payload, event.topic,
                                                    event.retain);
                });
            }
            break;
    }
}
