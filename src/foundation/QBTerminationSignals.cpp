/*
 * Carries a termination signal from the handler to ordinary Qt code through a non-blocking socket
 * pair. install readies the sockets, the notifier and the shared write descriptor before the
 * handlers, since a signal may arrive as soon as the first one is in place. The handler writes one
 * byte, the notifier wakes readPending in the event loop, and that emits received for the bytes it
 * reads. uninstall goes the opposite way and also cleans up after an install that failed halfway.
 */
#include "foundation/QBTerminationSignals.h"

#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end the handler uses; -1 while no instance is installed.
std::atomic<int> g_writeSocket{-1};

void handleSignal(int signalNumber) {
    // Only async-signal-safe calls here; errno belongs to the code we interrupted.
    const int savedErrno = errno;
    const int fd = g_writeSocket.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // One byte holds the number: SIGTERM goes in as 15 and readPending emits 15.
        const auto byte = static_cast<unsigned char>(signalNumber);
        // A full buffer already holds a pending request: dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// Keeps the other status flags. Without O_NONBLOCK a full buffer would block the handler's write,
// and an empty one the last read in readPending.
bool makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

QBTerminationSignals::QBTerminationSignals(QObject* parent) : QObject(parent) {}

QBTerminationSignals::~QBTerminationSignals() {
    uninstall();
}

bool QBTerminationSignals::install(QString* error) {
    // The text is built before this runs, so systemError reads errno before uninstall can change
    // it.
    const auto fail = [this, error](const QString& text) {
        uninstall();
        if (error) {
            *error = text;
        }
        return false;
    };
    if (isInstalled()) {
        return true;
    }
    if (g_writeSocket.load() >= 0) {
        return fail(QStringLiteral("termination signals are watched elsewhere in this process"));
    }
    int sockets[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return fail(systemError("socketpair"));
    }
    m_sockets = {sockets[0], sockets[1]};
    if (!makeNonBlocking(m_sockets[0]) || !makeNonBlocking(m_sockets[1])) {
        return fail(systemError("fcntl"));
    }
    m_notifier = new QSocketNotifier(m_sockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QBTerminationSignals::readPending);
    g_writeSocket.store(m_sockets[1]);

    struct sigaction action {};
    action.sa_handler = handleSignal;
    // Interrupted system calls go on; the event loop sees the socket become readable.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (::sigaction(kSignals[i], &action, &m_previous[i]) != 0) {
            return fail(systemError("sigaction"));
        }
        // Counts only handlers already replaced: if the third sigaction fails, the count is 2 and
        // uninstall restores just those two.
        m_handlersInstalled = i + 1;
    }
    return true;
}

void QBTerminationSignals::uninstall() {
    // Anything arriving from here on meets the handlers that were there before.
    for (size_t i = 0; i < m_handlersInstalled; ++i) {
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    m_handlersInstalled = 0;
    if (m_notifier) {
        // Clears the descriptor only if it is this object's own, and before the sockets are
        // closed, so that a later handler call finds -1 and not a closed or reused number.
        int expected = m_sockets[1];
        g_writeSocket.compare_exchange_strong(expected, -1);
        delete m_notifier;
        m_notifier = nullptr;
    }
    for (int& fd : m_sockets) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    m_previous = {};
}

void QBTerminationSignals::readPending() {
    const QPointer<QBTerminationSignals> self(this);
    unsigned char buffer[16];
    for (;;) {
        const ssize_t count = ::read(m_sockets[0], buffer, sizeof(buffer));
        if (count > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                Q_EMIT received(static_cast<int>(buffer[i]));
                // A receiver may have deleted or uninstalled this object; self is tested first
                // because isInstalled reads a member.
                if (!self || !isInstalled()) {
                    return;  // a receiver ended the watch
                }
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return;  // drained (EAGAIN) or closed
    }
}
