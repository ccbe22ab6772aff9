/*
 * Gives the tests their common tools: waits that run the Qt event loop, throw-away folders, child
 * processes, loopback ports, pictures, a palette and names for test cases. waitUntil does the
 * waiting and waitDeleted is a predicate on top of it, while runTool and endProcess block without
 * running the event loop. The time zone and the string tables' language are shared by the whole
 * process: setTimeZone leaves its change in place, LanguageScope puts the old language back.
 */
#include "support/QBTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "foundation/QBLocalization.h"

namespace QBTest {

namespace {
constexpr std::chrono::milliseconds kWaitTick(10);
constexpr int kToolDeadlineMs = 30000;
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kPkiScript = QStringLiteral(QB_TEST_SOURCE_DIR "/support/qb_broker_pki.py");
}  // namespace

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds deadline) {
    if (predicate()) {
        return true;
    }
    // The thread sleeps in the event dispatcher until something arrives. Some conditions are
    // changed by other threads without posting an event, so a slow tick wakes the wait too;
    // either way an idle wait costs next to no processor time, which matters when tests run
    // side by side on two cores.
    QTimer tick;
    tick.setInterval(kWaitTick);
    tick.start();
    // The deadline is judged by the clock: a coarse timer may fire up to 5% early. The timer
    // only makes sure the dispatcher wakes when the deadline comes.
    const auto end = std::chrono::steady_clock::now() + deadline;
    QTimer expiry;
    expiry.setSingleShot(true);
    expiry.setTimerType(Qt::PreciseTimer);
    expiry.start(deadline);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= end) {
            // The condition may have come true since the loop last asked, so it gets one more
            // chance before the wait gives up.
            return predicate();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

bool waitDeleted(QObject* object, std::chrono::milliseconds deadline) {
    // A QPointer turns null when its object is destroyed. A null object counts as deleted already,
    // so the wait then ends at once.
    const QPointer<QObject> watched(object);
    return waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        deadline);
}

void setTimeZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

QString makeTempDir(const QString& name) {
    // Keeps the QTemporaryDir objects until static destruction at program end, when they remove
    // their folders; a local object would delete the folder on return.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qb-") + name +
                                               QStringLiteral("-XXXXXX"));
    QString path = dir->path();
    dirs.push_back(std::move(dir));
    return path;
}

bool runTool(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is false for a program that could not start as well as for one past the
    // deadline. A crash is tested apart, because the exit code means something only after a normal
    // exit.
    if (!process.waitForFinished(kToolDeadlineMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (error) {
            *error =
                QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(process.readAll()));
        }
        return false;
    }
    return true;
}

bool makeTestPki(const QString& folder, QString* error) {
    return runTool(kPython, {kPkiScript, folder}, error);
}

int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    // The probe stops listening when it goes out of scope, which frees the port for the caller's
    // server, but for other processes as well.
    return probe.serverPort();
}

void endProcess(std::unique_ptr<QProcess>& process, StopBy how) {
    constexpr int kStopDeadlineMs = 10000;
    if (process && process->state() != QProcess::NotRunning) {
        if (how == StopBy::CloseInput) {
            process->closeWriteChannel();
        } else {
            process->terminate();
        }
        if (!process->waitForFinished(kStopDeadlineMs)) {
            process->kill();
            process->waitForFinished(kStopDeadlineMs);
        }
    }
    // Also reached when the process had already ended or the pointer was null, so the caller's
    // pointer is null afterwards in each case.
    process.reset();
}

bool acceptsConnections(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    // A call waits about 200 ms at most, so it can be polled while a server starts.
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

QByteArray pngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

LanguageScope::LanguageScope(const QString& language)
    : m_previous(QBLocalization::shared().language()) {
    // The initializer list has saved the old language by now. Nested scopes therefore unwind in
    // order, each restoring what it found.
    QBLocalization::shared().setLanguage(language);
}

LanguageScope::~LanguageScope() {
    QBLocalization::shared().setLanguage(m_previous);
}

QPalette darkDesktopPalette() {
    // Starts from the default palette, so roles not set here keep its colours. setColor without a
    // group sets the active, inactive and disabled colours alike.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Base, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Highlight, QColor(0xC0, 0x20, 0x20));
    return dark;
}

// Drops each character that is not a letter or digit and capitalizes the letter after such a gap;
// other letters keep their case. "3 tags, aB" becomes "3TagsAB". A description without letters or
// digits gives an empty name, which GoogleTest does not accept for a parameterized case.
std::string testNameFrom(const char* description) {
    std::string name;
    bool upper = true;
    for (const char* c = description; *c != 0; ++c) {
        // isalnum is undefined for negative values, and a plain char holding a non-ASCII byte can
        // be negative.
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (std::isalnum(ch) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch);
        upper = false;
    }
    return name;
}

}  // namespace QBTest
