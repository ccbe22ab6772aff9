// Send to painted: two IM engines in one process on a local TLS broker. Alice (engine a) has her
// chat with Bob open in a chat view, shown offscreen at 600x700; Bob (engine b) sends text
// messages one at a time through his message sender, each after the previous one was painted.
// Each is timed from Bob's send call until the end of the event dispatch in which the cell
// showing that message in Alice's open chat got its paint event, i.e. the window's paint pass
// that drew the new row (so the row's layout, binding and painting count, and the frame is in
// the backing store). The path in between: Bob's store and publish, the broker, Alice's engine
// storing and announcing the message, the chat taking it in on the next turn of the event loop.
//
// The baseline, through the same broker in the same run: the same payload published by a plain
// libmosquitto client (what mosquitto_pub does, but connected once: a mosquitto_pub process
// per message would time its start and TLS handshake) at QoS 1 to mosquitto_sub, each timed
// from the publish call to the time mosquitto_sub prints with the message.
//
// Usage: quillbox_bench_chat_latency [--messages N]
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "QBBenchMqtt.h"
#include "QBBenchStats.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBLog.h"
#include "foundation/QBReachabilityManager.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMNotifications.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMMessageModel.h"
#include "server/QBServerAPI.h"
#include "support/QBIMTestEngine.h"
#include "support/QBMosquittoBroker.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMCellEnvironment.h"
#include "ui/cells/QBIMConversationBaseCellView.h"
#include "ui/chat/QBIMChatViewController.h"
#include "ui/kit/QBBaseTableView.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString kAlice = QStringLiteral("alice@example.com");
const QString kBob = QStringLiteral("bob@example.com");
const QString kPlainUser = QStringLiteral("plain");
const QString kPlainPassword = QStringLiteral("plain-secret");
constexpr int kWarmUp = 10;
constexpr int kPaneWidth = 600;
constexpr int kPaneHeight = 700;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The application, watching for the paint of the row that shows one message: when a widget of
// the cell bound to that message gets a paint event, the time is taken once the outermost event
// dispatch around it (the window's paint pass) has returned.
class PaintWatchingApplication : public QApplication {
public:
    using QApplication::QApplication;

    void watchFor(const QString& messageId) {
        m_messageId = messageId;
        m_seen = false;
        m_painted.reset();
    }
    const std::optional<Clock::time_point>& painted() const { return m_painted; }

    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        if (event->type() == QEvent::Paint && !m_messageId.isEmpty() && !m_seen) {
            m_seen = showsWatchedMessage(receiver);
        }
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (m_depth == 0 && m_seen && !m_painted) {
            m_painted = Clock::now();
        }
        return handled;
    }

private:
    bool showsWatchedMessage(QObject* receiver) const {
        for (QObject* object = receiver; object != nullptr; object = object->parent()) {
            if (auto* cell = qobject_cast<QBIMConversationBaseCellView*>(object)) {
                return cell->messageModel() && cell->messageModel()->messageId() == m_messageId;
            }
        }
        return false;
    }

    QString m_messageId;
    bool m_seen = false;
    int m_depth = 0;
    std::optional<Clock::time_point> m_painted;
};

// The rows see Alice as the signed-in user, with the senders' contacts from her account.
class AlicesCells : public QBIMCellEnvironment {
public:
    explicit AlicesCells(std::shared_ptr<QBIMAccountData> data) : m_data(std::move(data)) {}
    QString currentAccountEmail() const override { return m_data->account()->email(); }
    Contact senderContact(const QString& email) override {
        Contact contact = QBContactManager(m_data->account(), m_data->contactContext())
                              .getOrCreateContactWithEmail(email, QString());
        return contact ? contact : QBIMCellEnvironment::senderContact(email);
    }
    Contact knownContact(const QString& email) override {
        return QBContactManager(m_data->account(), m_data->contactContext())
            .getContactWithEmail(email);
    }

private:
    std::shared_ptr<QBIMAccountData> m_data;
};

using QBBenchStats::Percentiles;
using QBBenchStats::percentiles;

}  // namespace

int main(int argc, char** argv) {
    PaintWatchingApplication app(argc, argv);
    // The engines have no app server: their syncs fail, each with a warning.
    QBLog::setLevel(spdlog::level::err);
    QBContactsSetup::installAvatarProvider();
    int count = 200;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--messages")) {
            count = std::max(1, arguments[i + 1].toInt());
        }
    }

    QBMosquittoBroker::Options options;
    options.verboseLog = false;
    QBMosquittoBroker broker(options);
    broker.addUser(QStringLiteral("device-a"), QStringLiteral("password-a"));
    broker.addUser(QStringLiteral("device-b"), QStringLiteral("password-b"));
    broker.addUser(kPlainUser, kPlainPassword);
    QString error;
    if (!broker.start(&error)) {
        std::fprintf(stderr, "broker: %s\n", qPrintable(error));
        return 1;
    }
    QBServerAPI api{QUrl(QStringLiteral("https://127.0.0.1:9"))};
    const QString work = QBTest::makeTempDir(QStringLiteral("chat-latency-bench"));
    QBIMTestEngine a(QStringLiteral("device-a"), QStringLiteral("password-a"), broker.endpoint(),
                     api, nullptr, work + QStringLiteral("/a"));
    QBIMTestEngine b(QStringLiteral("device-b"), QStringLiteral("password-b"), broker.endpoint(),
                     api, nullptr, work + QStringLiteral("/b"));
    if (!a.start({kAlice}) || !b.start({kBob})) {
        std::fprintf(stderr, "the engines did not connect\n");
        return 1;
    }

    // Alice's chat with Bob, open and shown.
    QBIMCellEnvironment::setShared(std::make_shared<AlicesCells>(a.data(kAlice)));
    QBReachabilityManager reachability(false);
    QBIMChatEnvironment environment;
    environment.data = a.data(kAlice);
    environment.reachability = &reachability;
    auto chat = std::make_unique<QBIMChatViewController>(environment);
    QWidget* view = chat->view();
    view->resize(kPaneWidth, kPaneHeight);
    view->show();
    chat->setupConversation(a.conversationWith(kAlice, kBob));
    if (!QBTest::waitUntil([&] { return !chat->isSyncing(); }, 10s)) {
        std::fprintf(stderr, "the chat's newest-sync did not end\n");
        return 1;
    }
    view->repaint();

    // When Alice's main thread hears of each message (where the chat view model hears of it).
    QHash<QString, Clock::time_point> announced;
    a.center.addObserver(QBIMNotifications::kReceiveMessage, nullptr, [&](const QBNotification& n) {
        const auto model = n.object.value<std::shared_ptr<QBIMDataModel>>();
        if (model) {
            announced.insert(model->messageId(), Clock::now());
        }
    });

    const auto sender = b.sender(kBob);
    const auto conversation = b.conversationWith(kBob, kAlice);
    std::vector<double> painted;
    std::vector<double> returned;
    std::vector<double> heard;
    QByteArray samplePayload;
    for (int i = 0; i < kWarmUp + count; ++i) {
        const Clock::time_point start = Clock::now();
        auto failed = std::make_shared<bool>(false);
        const auto model = sender->sendText(
            QStringLiteral("message %1 of the latency run, 你好").arg(i), conversation, [] {},
            [failed](const QBError&) { *failed = true; });
        const Clock::time_point sent = Clock::now();
        if (!model) {
            std::fprintf(stderr, "message %d was not sent\n", i);
            return 1;
        }
        // Nothing runs the event loop between the send call and here, so the row cannot have
        // been painted yet.
        app.watchFor(model->messageId());
        if (samplePayload.isEmpty()) {
            samplePayload = QJsonDocument(model->toJson()).toJson(QJsonDocument::Compact);
        }
        if (!QBTest::waitUntil([&] { return *failed || app.painted().has_value(); }, 20s) ||
            *failed) {
            std::fprintf(stderr, "message %d was not painted (%lld rows)\n", i,
                         static_cast<long long>(chat->dataArray().size()));
            return 1;
        }
        if (i >= kWarmUp) {
            painted.push_back(ms(*app.painted() - start));
            returned.push_back(ms(sent - start));
            heard.push_back(ms(announced.value(model->messageId(), *app.painted()) - start));
        }
    }
    app.watchFor(QString());
    const auto rows = chat->dataArray().size();
    chat.reset();
    QBIMCellEnvironment::setShared(nullptr);

    // The baseline: the same payload from a plain client to mosquitto_sub.
    const QString probeTopic = QStringLiteral("bench/probe");
    const QString topic = QStringLiteral("bench/latency");
    QBBenchMqtt::Reference reference(broker, kPlainUser, kPlainPassword, QStringLiteral("bench/#"));
    QBBenchMqtt::PlainClient publisher(broker, kPlainUser, kPlainPassword,
                                       QStringLiteral("bench-plain-publisher"));
    if (!publisher.ok() || !reference.waitForStarted() ||
        !reference.waitUntilReceiving(publisher, probeTopic, "probe")) {
        std::fprintf(stderr, "the plain publisher or mosquitto_sub did not start\n");
        return 1;
    }
    std::vector<double> plain;
    for (int i = 0; i < kWarmUp + count; ++i) {
        const auto start = std::chrono::system_clock::now();
        if (!publisher.publish(topic, samplePayload)) {
            return 1;
        }
        int probes = 0;
        double first = 0;
        double last = 0;
        if (!QBTest::waitUntil(
                [&] { return reference.read(probeTopic, i + 1, &probes, &first, &last); }, 10s)) {
            std::fprintf(stderr, "mosquitto_sub did not print message %d\n", i);
            return 1;
        }
        if (i >= kWarmUp) {
            plain.push_back((last - QBBenchMqtt::seconds(start)) * 1000);
        }
    }

    const Percentiles ours = percentiles(painted);
    const Percentiles theirs = percentiles(plain);
    std::printf(
        "Send to painted: %d text messages one at a time (after %d not timed), QoS 1 over TLS on "
        "loopback, chat %dx%d offscreen (%lld rows at the end)\n",
        count, kWarmUp, kPaneWidth, kPaneHeight, static_cast<long long>(rows));
    // The slow few are the write-ahead log's checkpoints (see the README).
    const auto over5 =
        std::count_if(painted.begin(), painted.end(), [](double t) { return t > 5; });
    std::printf(
        "  Quillbox, send call to the row painted in the open chat: p50 %.2f ms, p99 %.2f "
        "ms, max %.2f ms; %lld over 5 ms\n",
        ours.p50, ours.p99, ours.max, static_cast<long long>(over5));
    const Percentiles call = percentiles(returned);
    const Percentiles announcement = percentiles(heard);
    std::printf(
        "    of which the send call (Bob's store, the publish handed on): p50 %.2f ms, "
        "p99 %.2f ms;\n    to Alice's main thread hearing of the stored message: p50 "
        "%.2f ms, p99 %.2f ms\n",
        call.p50, call.p99, announcement.p50, announcement.p99);
    std::printf(
        "  plain libmosquitto publish to mosquitto_sub printing it: p50 %.2f ms, p99 %.2f "
        "ms, max %.2f ms\n",
        theirs.p50, theirs.p99, theirs.max);
    return 0;
}
