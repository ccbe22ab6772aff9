/*
 * Translates logind's sleep signal into willSleep and didWake, and holds an inhibitor whose
 * lifetime is that of one file descriptor. start subscribes and takes the first lock; from then on
 * prepareForSleep drives everything, releasing the lock by timer after willSleep and asking for it
 * again after didWake.
 */
#include "ui/shell/QBSleepWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QTimer>

#include "foundation/QBLog.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

QBSleepWatcher::QBSleepWatcher(QObject* parent) : QObject(parent) {}

QBSleepWatcher::~QBSleepWatcher() = default;

bool QBSleepWatcher::holdsDelayLock() const {
    return m_delayLock && m_delayLock->isValid();
}

bool QBSleepWatcher::start() {
    QDBusConnection bus = QDBusConnection::systemBus();
    const bool logindRuns = bus.isConnected() && bus.interface() &&
                            bus.interface()->isServiceRegistered(kService).value();
    // Subscribing comes before locking: if it fails, no lock is held that would delay sleep with
    // nobody told to release it. The slot is bound by its text signature, so renaming
    // prepareForSleep or changing its parameter breaks this at run time, not at compile time.
    if (!logindRuns || !bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"),
                                    this, SLOT(prepareForSleep(bool)))) {
        QB_LOG_INFO("app", "logind is not reachable on the system bus: no sleep and wake handling");
        return false;
    }
    m_started = true;
    takeDelayLock();
    return true;
}

void QBSleepWatcher::prepareForSleep(bool sleeping) {
    if (sleeping) {
        // Directly connected slots have finished when this returns, so the grace period begins
        // after their work.
        Q_EMIT willSleep();
        // The report was handed to the network thread; give it a moment to leave.
        QTimer::singleShot(kReportGrace, this, &QBSleepWatcher::releaseDelayLock);
        return;
    }
    Q_EMIT didWake();
    takeDelayLock();
}

void QBSleepWatcher::takeDelayLock() {
    // A second call while the lock is held is a no-op, so at most one inhibitor is open.
    if (!m_started || holdsDelayLock()) {
        return;
    }
    // The mode "delay" only postpones sleep, up to logind's own limit, whereas "block" would
    // prevent it.
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quillbox")
         << QStringLiteral("Reporting the client offline") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().call(call);
    // Failure here is not fatal: sleep and wake are still signalled, but the machine does not wait
    // for the report.
    if (!reply.isValid()) {
        QB_LOG_WARN("app", "no sleep delay lock: {}", reply.error().message());
        return;
    }
    // The reply's own copy goes away on return, leaving this member to keep the descriptor open.
    m_delayLock = std::make_unique<QDBusUnixFileDescriptor>(reply.value());
}

void QBSleepWatcher::releaseDelayLock() {
    // Dropping the last copy of the descriptor closes it, which lets the machine sleep.
    m_delayLock.reset();
}
