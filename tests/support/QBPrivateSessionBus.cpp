/*
 * Runs a dbus-daemon as a child process and opens two named QtDBus connections to it. start()
 * writes the configuration, launches the daemon, reads the address it prints and connects both
 * names to that address. client() and service() then look the connections up by name, and the
 * destructor closes them before it ends the daemon.
 */
#include "support/QBPrivateSessionBus.h"

#include <QFile>

#include <utility>

#include "support/QBTestSupport.h"

namespace {

// No service files: nothing is started on demand.
const char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

// Returns false so that a failing step can report and leave in one statement; with a null error
// the reason is dropped.
bool fail(QString* error, const QString& why) {
    if (error) {
        *error = why;
    }
    return false;
}

}  // namespace

QBPrivateSessionBus::QBPrivateSessionBus(QString clientConnectionName,
                                         QString serviceConnectionName)
    : m_clientName(std::move(clientConnectionName)),
      m_serviceName(std::move(serviceConnectionName)) {}

QBPrivateSessionBus::~QBPrivateSessionBus() {
    if (m_connected) {
        QDBusConnection::disconnectFromBus(m_clientName);
        QDBusConnection::disconnectFromBus(m_serviceName);
    }
    QBTest::endProcess(m_daemon);
}

bool QBPrivateSessionBus::start(QString* error) {
    const QString config =
        QBTest::makeTempDir(QStringLiteral("private-bus")) + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(kBusConfig) < 0) {
        return fail(error, QStringLiteral("cannot write ") + config);
    }
    // Closing flushes the buffered text, so the daemon finds the whole file.
    file.close();
    // With --nofork the daemon stays a direct child that the destructor can end, and
    // --print-address=1 sends the address to standard output, which is read below.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted()) {
        return fail(error, QStringLiteral("dbus-daemon did not start: ") + m_daemon->errorString());
    }
    // The configuration names just a folder for the socket, so the address is known only from this
    // output. Waiting for a full line avoids reading half of it.
    if (!QBTest::waitUntil([&] { return m_daemon->canReadLine(); })) {
        return fail(error, QStringLiteral("dbus-daemon printed no address"));
    }
    const QString address = QString::fromUtf8(m_daemon->readLine()).trimmed();
    // Set before connecting, so the destructor also removes the names when only the first
    // connection succeeds.
    m_connected = true;
    if (!QDBusConnection::connectToBus(address, m_clientName).isConnected() ||
        !QDBusConnection::connectToBus(address, m_serviceName).isConnected()) {
        return fail(error, QStringLiteral("cannot connect to ") + address);
    }
    return true;
}

QDBusConnection QBPrivateSessionBus::client() const {
    return QDBusConnection(m_clientName);
}

QDBusConnection QBPrivateSessionBus::service() const {
    return QDBusConnection(m_serviceName);
}
