/*
 * Runs a Python SMTP server as a child process and reads the mail it accepted from files in a
 * temporary folder. start() makes the folder and calls launch() until one attempt succeeds;
 * launch() picks a port, builds the command line from the options and waits for the script to
 * report that it is ready. The folder outlives stop(), so messages() can still be read after the
 * server has ended, until the next launch from start() replaces it.
 */
#include "support/QBSmtpTestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/prctl.h>

#include <csignal>

#include "support/QBTestSupport.h"

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kScript = QStringLiteral(QB_TEST_SOURCE_DIR "/support/qb_smtp_server.py");
// Counts for one launch; start() may spend it again on each further attempt.
constexpr std::chrono::seconds kStartDeadline(15);

QString modeName(QBSmtpTestServer::Mode mode) {
    switch (mode) {
        case QBSmtpTestServer::Mode::StartTls:
            return QStringLiteral("starttls");
        case QBSmtpTestServer::Mode::Tls:
            return QStringLiteral("tls");
        case QBSmtpTestServer::Mode::Plain:
            break;
    }
    return QStringLiteral("plain");
}

}  // namespace

QBSmtpTestServer::QBSmtpTestServer(Options options) : m_options(std::move(options)) {}

QBSmtpTestServer::~QBSmtpTestServer() {
    stop();
}

// Needs m_dir to be set and error to be non-null, which start() sees to. On failure the process
// may still be running, and the caller has to stop it.
bool QBSmtpTestServer::launch(QString* error) {
    m_port = QBTest::freeLoopbackPort();
    if (m_port == 0) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    QStringList arguments = {kScript,
                             QStringLiteral("--port"),
                             QString::number(m_port),
                             QStringLiteral("--out"),
                             m_dir->path() + QStringLiteral("/messages"),
                             QStringLiteral("--mode"),
                             modeName(m_options.mode)};
    if (m_options.mode != Mode::Plain) {
        arguments << QStringLiteral("--cert") << m_options.certificateFile
                  << QStringLiteral("--key") << m_options.keyFile;
    }
    // Without a user name the password is not passed on either, even if one is set.
    if (!m_options.userName.isEmpty()) {
        arguments << QStringLiteral("--user") << m_options.userName << QStringLiteral("--password")
                  << m_options.password;
    }
    if (!m_options.oauthIntrospectionUrl.isEmpty()) {
        arguments << QStringLiteral("--oauth-introspect") << m_options.oauthIntrospectionUrl
                  << QStringLiteral("--ca-file") << m_options.oauthCaFile;
    }
    m_process = std::make_unique<QProcess>();
    // Kept in a file, so the script's last words can still be read below after it has ended. Each
    // attempt starts the file afresh, so the error text belongs to that attempt alone.
    m_process->setStandardErrorFile(m_dir->path() + QStringLiteral("/stderr.log"));
    // A test program that crashes takes its server along.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The parent-death signal is tied to the thread that starts the child, so call start() on a
    // thread that outlives the server.
    m_process->start(kPython, arguments);
    QByteArray output;
    const bool ready = QBTest::waitUntil(
        [&] {
            // Output is collected because the word can arrive in pieces, such as "rea" and then
            // "dy". An early exit also ends the wait, which saves the rest of the deadline.
            output += m_process->readAllStandardOutput();
            return m_process->state() == QProcess::NotRunning || output.contains("ready");
        },
        kStartDeadline);
    // The wait also ends when the script has died, so the process and the port are checked again.
    if (ready && m_process->state() == QProcess::Running && QBTest::acceptsConnections(m_port)) {
        return true;
    }
    QFile log(m_dir->path() + QStringLiteral("/stderr.log"));
    log.open(QIODevice::ReadOnly);
    *error =
        QStringLiteral("the SMTP server did not come up: %1").arg(QString::fromUtf8(log.readAll()));
    return false;
}

bool QBSmtpTestServer::start(QString* error) {
    QString ignored;
    QString* sink = error ? error : &ignored;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        return true;
    }
    // Replacing m_dir deletes the folder of an earlier run together with its messages.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qb-smtp-XXXXXX"));
    if (!m_dir->isValid()) {
        *sink = QStringLiteral("no temporary folder");
        return false;
    }
    // Another program may take the port between choosing and binding it: choose again.
    for (int attempt = 0; attempt < QBTest::kServerPortAttempts; ++attempt) {
        if (launch(sink)) {
            return true;
        }
        // Clears away a script that started but never became ready, before the next attempt picks
        // a new port. A reason from a failed attempt stays in error even if a later one succeeds,
        // so go by the return value.
        stop();
    }
    return false;
}

void QBSmtpTestServer::stop() {
    // The script ends when its input closes.
    QBTest::endProcess(m_process, QBTest::StopBy::CloseInput);
}

// Messages are numbered from 1 and reading stops at the first number that lacks either file: with
// 1.json, 1.eml and 2.json the result holds one message.
QList<QBSmtpTestServer::Message> QBSmtpTestServer::messages() const {
    QList<Message> result;
    if (!m_dir) {
        return result;
    }
    const QString folder = m_dir->path() + QStringLiteral("/messages/");
    for (int n = 1;; ++n) {
        QFile envelope(folder + QString::number(n) + QStringLiteral(".json"));
        QFile data(folder + QString::number(n) + QStringLiteral(".eml"));
        if (!envelope.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly)) {
            break;
        }
        const QJsonObject object = QJsonDocument::fromJson(envelope.readAll()).object();
        Message message;
        message.from = object.value(QStringLiteral("from")).toString();
        for (const QJsonValue& to : object.value(QStringLiteral("to")).toArray()) {
            message.to << to.toString();
        }
        message.data = data.readAll();
        result << message;
    }
    return result;
}

// Each poll reads the whole folder again through messages().
bool QBSmtpTestServer::waitForMessages(int count, std::chrono::milliseconds deadline) const {
    return QBTest::waitUntil([&] { return messages().size() >= count; }, deadline);
}
