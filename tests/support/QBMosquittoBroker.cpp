/*
 * Runs a private mosquitto process with TLS and password login on a loopback port, for tests that
 * need a real broker. The first start() has prepare() fill a temporary folder with certificates,
 * passwords and a log file, then tries ports until launch() sees the broker answer. Folder and
 * port outlive stop(), so a later start() brings the broker back at the same address. The log file
 * is shared state: launch() reads it to detect readiness and waitForLog() to follow what clients
 * did. Users have to be added before the first start.
 */
#include "support/QBMosquittoBroker.h"

#include "support/QBTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>

namespace {

const QString kBroker = QStringLiteral("/usr/sbin/mosquitto");
const QString kPasswd = QStringLiteral("/usr/bin/mosquitto_passwd");
const QString kBrokerUser = QStringLiteral("mosquitto");

// Qt keeps separate flags for owner and current user; on Unix both map to the owner bits, so this
// is mode 0644 and the next constant 0600.
constexpr QFile::Permissions kWorldReadable = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ReadUser | QFile::WriteUser |
                                              QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions kOwnerOnly =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

}  // namespace

QBMosquittoBroker::QBMosquittoBroker() : QBMosquittoBroker(Options{}) {}

QBMosquittoBroker::QBMosquittoBroker(Options options) : m_options(std::move(options)) {}

QBMosquittoBroker::~QBMosquittoBroker() {
    // Runs before any member is destroyed, so the broker is told to end while its temporary folder
    // still exists.
    stop();
}

void QBMosquittoBroker::addUser(const QString& userName, const QString& password) {
    // Merely remembered here. prepare() writes the password file once, so a user added after it
    // succeeded is not known to the broker, even after restart().
    m_users.append({userName, password});
}

QString QBMosquittoBroker::caFile() const {
    return folder() + QStringLiteral("/pki/ca.pem");
}

QString QBMosquittoBroker::folder() const {
    // Empty until prepare() has made the folder, so caFile() gives a usable path from then on and
    // not before.
    return m_dir ? m_dir->path() : QString();
}

bool QBMosquittoBroker::handToBroker(const QString& path) const {
    // Started as root, mosquitto switches to its own account and could then no longer open files
    // that root alone may read. Changing the owner also needs root, so other users skip it.
    if (geteuid() != 0) {
        return true;  // the broker runs as this user and reads what this user can
    }
    const passwd* user = getpwnam(kBrokerUser.toLocal8Bit().constData());
    if (!user) {
        return false;
    }
    return chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) == 0;
}

bool QBMosquittoBroker::prepare(QString* error) {
    m_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qb-mosquitto-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir->path();
    // The broker's user must be able to enter the folder.
    QFile::setPermissions(
        dir, kWorldReadable | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
    if (!QBTest::makeTestPki(dir + QStringLiteral("/pki"), error)) {
        return false;
    }
    QFile::setPermissions(dir + QStringLiteral("/pki"), kWorldReadable | QFile::ExeOwner |
                                                            QFile::ExeUser | QFile::ExeGroup |
                                                            QFile::ExeOther);
    const QString keyFile = dir + QStringLiteral("/pki/server-key.pem");
    if (!handToBroker(keyFile)) {
        *error = QStringLiteral("cannot hand the key to the broker's user");
        return false;
    }

    const QString passwordFile = dir + QStringLiteral("/passwd");
    bool firstUser = true;
    for (const auto& [userName, password] : m_users) {
        QStringList arguments;
        // The -c option creates the file and overwrites an existing one. Passing it again for the
        // second user would drop the first.
        if (firstUser) {
            arguments << QStringLiteral("-c");
        }
        arguments << QStringLiteral("-b") << passwordFile << userName << password;
        if (!QBTest::runTool(kPasswd, arguments, error)) {
            return false;
        }
        firstUser = false;
    }
    // The configuration names a password file in every case, so an empty one has to exist even
    // without users; with anonymous access off, nobody can then log in.
    if (m_users.isEmpty()) {
        QFile file(passwordFile);
        file.open(QIODevice::WriteOnly);
    }
    QFile::setPermissions(passwordFile, kOwnerOnly);
    handToBroker(passwordFile);

    const QString logFile = dir + QStringLiteral("/broker.log");
    {
        QFile file(logFile);
        // Created in advance so that its mode and owner are settled before the broker writes to
        // it: the broker's user must be able to append, and this process to read.
        file.open(QIODevice::WriteOnly);
    }
    QFile::setPermissions(logFile, kWorldReadable);
    handToBroker(logFile);
    if (m_options.persistence) {
        const QString data = dir + QStringLiteral("/data");
        QDir().mkpath(data);
        handToBroker(data);
    }

    // Set at the very end, so after a failure the next start() prepares again from the beginning,
    // in a new folder.
    m_prepared = true;
    return true;
}

bool QBMosquittoBroker::choosePort(QString* error) {
    // The port is free at this moment but not reserved. The configuration contains it, so the file
    // is written again for each choice.
    m_port = QBTest::freeLoopbackPort();
    if (m_port == 0) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    QFile config(folder() + QStringLiteral("/mosquitto.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }
    config.write(configText().toUtf8());
    config.close();
    QFile::setPermissions(config.fileName(), kWorldReadable);
    return true;
}

QString QBMosquittoBroker::configText() const {
    const QString dir = folder();
    QStringList lines = {
        QStringLiteral("per_listener_settings false"),
        QStringLiteral("allow_anonymous false"),
        QStringLiteral("password_file %1/passwd").arg(dir),
        QStringLiteral("listener %1 127.0.0.1").arg(m_port),
        QStringLiteral("cafile %1/pki/ca.pem").arg(dir),
        QStringLiteral("certfile %1/pki/server.pem").arg(dir),
        QStringLiteral("keyfile %1/pki/server-key.pem").arg(dir),
        QStringLiteral("log_dest file %1/broker.log").arg(dir),
        QStringLiteral("connection_messages true"),
        // Acknowledgements are small packets; without this they can wait for a delayed ACK.
        QStringLiteral("set_tcp_nodelay true"),
    };
    if (m_options.verboseLog) {
        lines << QStringLiteral("log_type all");
    } else {
        // Whichever log types are chosen must keep the " running" line, since launch() waits for
        // it.
        lines << QStringLiteral("log_type error") << QStringLiteral("log_type warning")
              << QStringLiteral("log_type notice") << QStringLiteral("log_type information");
    }
    if (m_options.persistence) {
        lines << QStringLiteral("persistence true")
              << QStringLiteral("persistence_location %1/data/").arg(dir);
    } else {
        lines << QStringLiteral("persistence false");
    }
    // Extra lines come last, one entry to a line, after the listener and the log settings.
    lines << m_options.extraConfig;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool QBMosquittoBroker::launch(QString* error) {
    // The log survives a restart, so a " running" line from an earlier run may be there already.
    // With one such line, the new process counts as ready when the second appears.
    const int runningBefore = countInLog(QStringLiteral(" running"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // A test program that crashes takes its broker along (while the broker runs as this user).
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(kBroker, {QStringLiteral("-c"), folder() + QStringLiteral("/mosquitto.conf")});
    if (!m_process->waitForStarted(QBTest::kServerStartDeadlineMs)) {
        *error = QStringLiteral("mosquitto did not start: %1").arg(m_process->errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < QBTest::kServerStartDeadlineMs) {
        // Leaves early when the broker gives up, for instance because the port was taken, so
        // start() can try another without waiting for the deadline.
        if (m_process->state() == QProcess::NotRunning) {
            *error = QStringLiteral("mosquitto exited: %1").arg(log());
            return false;
        }
        // Both signs are needed: an open port could belong to another program that took it first,
        // and the log line alone does not show that connections are accepted.
        if (countInLog(QStringLiteral(" running")) > runningBefore &&
            QBTest::acceptsConnections(m_port)) {
            return true;
        }
        // QProcess learns of the exit through event processing; without this the state checked
        // above could stay at running until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    *error = QStringLiteral("mosquitto did not come up: %1").arg(log());
    return false;
}

bool QBMosquittoBroker::start(QString* error) {
    QString ignored;
    // The helpers write their message without checking, so a null error is replaced by a local
    // string.
    QString* sink = error ? error : &ignored;
    if (isRunning()) {
        return true;
    }
    // A port kept from an earlier start is used again, in a single attempt, so clients can
    // reconnect to the address they know.
    if (m_port != 0) {
        return launch(sink);
    }
    if (!m_prepared && !prepare(sink)) {
        return false;
    }
    // Another program may take the port between choosing and binding it: choose again.
    for (int attempt = 0; attempt < QBTest::kServerPortAttempts; ++attempt) {
        if (!choosePort(sink)) {
            return false;
        }
        if (launch(sink)) {
            return true;
        }
        stop();
    }
    // Forgets the last failed port; otherwise the next start() would take the branch above and
    // insist on it. The error text is that of the last attempt.
    m_port = 0;
    return false;
}

bool QBMosquittoBroker::stop() {
    QBTest::endProcess(m_process);
    return true;
}

bool QBMosquittoBroker::restart(QString* error) {
    stop();
    return start(error);
}

bool QBMosquittoBroker::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString QBMosquittoBroker::log() const {
    QFile file(folder() + QStringLiteral("/broker.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

int QBMosquittoBroker::countInLog(const QString& text) const {
    // Counts occurrences, not lines, from the beginning of the log and across restarts.
    return static_cast<int>(log().count(text));
}

bool QBMosquittoBroker::waitForLog(const QString& text, int count,
                                   std::chrono::milliseconds deadline) const {
    QElapsedTimer timer;
    timer.start();
    // The count is a total, not a number of new entries: to wait for one more after three, pass 4.
    while (countInLog(text) < count) {
        if (timer.elapsed() > deadline.count()) {
            // Looks once more at the deadline, so text logged since the loop's own check still
            // counts.
            return countInLog(text) >= count;
        }
        // Clients living in this thread need their events handled, or they might never do what the
        // awaited text reports.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
