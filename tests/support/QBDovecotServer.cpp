/*
 * Runs a dovecot process for a test from a temporary folder that holds its accounts, certificates,
 * mail and configuration. start() calls prepare() for the parts that outlive a restart, then
 * launch() in a loop, which picks ports, writes the text from configText() and polls until the
 * listeners answer. The mail ids found by prepare() and the ports set by launch() feed
 * configText(), so that order matters. stop() ends the process but leaves the folder, so messages
 * survive into a later start(). addMessage() writes into the same Maildir tree that the server
 * reads.
 */
#include "support/QBDovecotServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>

#include "support/QBTestSupport.h"

namespace {

const QString kDovecot = QStringLiteral("/usr/sbin/dovecot");
const QString kDhFile = QStringLiteral("/usr/share/dovecot/dh.pem");
// Started as root, dovecot runs its login and helper processes as its own users and the mail
// processes as an ordinary user (it refuses root for mail access).
const char* const kRootMailUser = "nobody";
const QString kRootLoginUser = QStringLiteral("dovenull");
const QString kRootInternalUser = QStringLiteral("dovecot");

// Mode 0755: other users may list and enter the folder but not write in it. QTemporaryDir makes
// its folder for the owner alone, which would shut out dovecot's own users.
constexpr QFile::Permissions kWorldReadableFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
    QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Dovecot waits for the introspection server no longer than this.
constexpr int kOAuthTimeoutMs = 10000;

// Goes by the effective user id, as the root checks below do. Empty when the id has no entry in
// the user database.
QString currentUserName() {
    const passwd* user = getpwuid(geteuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

}  // namespace

QBDovecotServer::QBDovecotServer() : QBDovecotServer(Options{}) {}

QBDovecotServer::QBDovecotServer(Options options) : m_options(options) {}

// Ends the server before the members are destroyed, so that m_dir does not remove the folder under
// a running process.
QBDovecotServer::~QBDovecotServer() {
    stop();
}

// Only remembers the account: prepare() writes the list to the password file, and a restart does
// not write it again. The name ends at the first colon of its line there, so it must contain none.
void QBDovecotServer::addUser(const QString& userName, const QString& password) {
    m_users.append({userName, password});
}

// Empty until start() has made the folder. The paths built on it are meaningful only after that:
// caFile() would give /pki/ca.pem before.
QString QBDovecotServer::folder() const {
    return m_dir ? m_dir->path() : QString();
}

QString QBDovecotServer::caFile() const {
    return folder() + QStringLiteral("/pki/ca.pem");
}

// Call it after start(), since launch() chooses the port, and again after a restart, which chooses
// a new one. The same host and port go under both imap and smtp.
QJsonObject QBDovecotServer::mailSettingsSeed(const QString& domain) const {
    const QJsonObject server{{QStringLiteral("host"), host()},
                             {QStringLiteral("port"), imapsPort()},
                             {QStringLiteral("ssl"), 2}};
    return QJsonObject{{QStringLiteral("mail_settings"),
                        QJsonObject{{domain, QJsonObject{{QStringLiteral("imap"), server},
                                                         {QStringLiteral("smtp"), server}}}}}};
}

QString QBDovecotServer::certificateFile() const {
    return folder() + QStringLiteral("/pki/server.pem");
}

QString QBDovecotServer::keyFile() const {
    return folder() + QStringLiteral("/pki/server-key.pem");
}

// Gives the path and everything below it to the user the mail processes run as. Without root there
// is nothing to change, because prepare() then takes the current user as the mail user. One failed
// chown makes the result false.
bool QBDovecotServer::handToMailUser(const QString& path) const {
    if (geteuid() != 0) {
        return true;
    }
    bool ok = chown(QFile::encodeName(path).constData(), m_mailUid, m_mailGid) == 0;
    // Hidden entries must be included: the Maildir folder of each mailbox except INBOX starts with
    // a dot.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The chown stands left of the && so that it still runs for the remaining entries after
        // one has failed.
        ok = chown(QFile::encodeName(it.next()).constData(), m_mailUid, m_mailGid) == 0 && ok;
    }
    return ok;
}

// Makes what stays the same across launches. The mail ids must be set before handToMailUser() and
// configText() use them.
bool QBDovecotServer::prepare(QString* error) {
    m_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qb-dovecot-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir->path();
    // The login and mail processes run as other users when started as root.
    QFile::setPermissions(dir, kWorldReadableFolder);
    if (geteuid() == 0) {
        const passwd* user = getpwnam(kRootMailUser);
        if (!user) {
            *error = QStringLiteral("no user %1").arg(QString::fromLatin1(kRootMailUser));
            return false;
        }
        // Dovecot gets these ids as numbers through the static userdb, and handToMailUser() gives
        // the mail files to the same ids.
        m_mailUid = user->pw_uid;
        m_mailGid = user->pw_gid;
    } else {
        m_mailUid = geteuid();
        m_mailGid = getegid();
    }
    if (!QBTest::makeTestPki(dir + QStringLiteral("/pki"), error)) {
        return false;
    }
    // Other users need to pass through this folder too: prepareOAuth() puts the CA copy for the
    // auth process in it.
    QFile::setPermissions(dir + QStringLiteral("/pki"), kWorldReadableFolder);

    QFile passwords(dir + QStringLiteral("/passwd"));
    if (!passwords.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the password file");
        return false;
    }
    // One line per account, such as anna:{PLAIN}secret. The two-argument arg() fills both places
    // in one pass, so a %2 inside a user name is not taken for a placeholder.
    for (const auto& [userName, password] : m_users) {
        passwords.write(QStringLiteral("%1:{PLAIN}%2\n").arg(userName, password).toUtf8());
    }
    passwords.close();
    QDir().mkpath(dir + QStringLiteral("/mail"));
    handToMailUser(dir + QStringLiteral("/mail"));
    // Without an introspection URL the preparation ends here, and configText() leaves out the
    // OAuth passdb as well.
    return m_options.oauthIntrospectionUrl.isEmpty() || prepareOAuth(error);
}

bool QBDovecotServer::prepareOAuth(QString* error) {
    // Started as root, the auth process runs as dovecot's own user: it reads a copy of the CA in
    // the world-readable folder, not the stand-in's private one.
    const QString dir = folder();
    const QString caCopy = dir + QStringLiteral("/pki/oauth-ca.pem");
    // The copy takes over the source's permissions, which may be private, so they are set to 0644
    // afterwards. QFile::copy() does not overwrite, so an existing copy makes this fail.
    if (!QFile::copy(m_options.oauthCaFile, caCopy) ||
        !QFile::setPermissions(caCopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                           QFile::WriteUser | QFile::ReadGroup |
                                           QFile::ReadOther)) {
        *error = QStringLiteral("cannot copy the OAuth CA %1").arg(m_options.oauthCaFile);
        return false;
    }
    QFile config(dir + QStringLiteral("/oauth2.conf.ext"));
    if (!config.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the OAuth configuration");
        return false;
    }
    const QStringList lines = {
        QStringLiteral("introspection_mode = post"),
        QStringLiteral("introspection_url = %1").arg(m_options.oauthIntrospectionUrl),
        // No token-info step: the introspection answer alone decides.
        QStringLiteral("force_introspection = yes"),
        QStringLiteral("active_attribute = active"),
        QStringLiteral("active_value = true"),
        // Must name the user who logs in.
        QStringLiteral("username_attribute = username"),
        QStringLiteral("tls_ca_cert_file = %1").arg(caCopy),
        QStringLiteral("timeout_msecs = %1").arg(kOAuthTimeoutMs),
    };
    config.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return true;
}

// Builds the whole configuration from the options, the mail ids and the ports, so launch() must
// have set the ports first. Entries that do not apply are empty strings and become blank lines,
// which dovecot ignores.
QString QBDovecotServer::configText() const {
    const QString dir = folder();
    const bool root = geteuid() == 0;
    const QString loginUser = root ? kRootLoginUser : currentUserName();
    const QString internalUser = root ? kRootInternalUser : currentUserName();
    const bool oauth = !m_options.oauthIntrospectionUrl.isEmpty();
    QStringList lines = {
        QStringLiteral("base_dir = %1/run").arg(dir),
        QStringLiteral("state_dir = %1/state").arg(dir),
        QStringLiteral("log_path = %1/dovecot.log").arg(dir),
        QStringLiteral("protocols = imap"),
        QStringLiteral("listen = 127.0.0.1, 127.0.0.2"),
        QStringLiteral("default_login_user = %1").arg(loginUser),
        QStringLiteral("default_internal_user = %1").arg(internalUser),
        QStringLiteral("disable_plaintext_auth = no"),
        QStringLiteral("auth_mechanisms = plain login%1")
            .arg(oauth ? QStringLiteral(" xoauth2 oauthbearer") : QString()),
        // Refused logins answer at once instead of after the usual two seconds.
        QStringLiteral("auth_failure_delay = 0"),
        QStringLiteral("imap_id_log = *"),
        QStringLiteral("passdb {"),
        QStringLiteral("  driver = passwd-file"),
        QStringLiteral("  args = scheme=PLAIN username_format=%u %1/passwd").arg(dir),
        // Each passdb sees only its own mechanisms: a token is never compared with a password,
        // nor a password sent for introspection.
        oauth ? QStringLiteral("  mechanisms = plain login") : QString(),
        QStringLiteral("}"),
        QStringLiteral("userdb {"),
        QStringLiteral("  driver = static"),
        QStringLiteral("  args = uid=%1 gid=%2 home=%3/mail/%u")
            .arg(m_mailUid)
            .arg(m_mailGid)
            .arg(dir),
        QStringLiteral("}"),
        QStringLiteral("mail_location = maildir:~/Maildir"),
        // Folders with special-use flags, and folders that clients know only by their names.
        QStringLiteral("namespace inbox {"),
        QStringLiteral("  inbox = yes"),
        QStringLiteral("  separator = /"),
        QStringLiteral("  mailbox Sent {\n    auto = create\n    special_use = \\Sent\n  }"),
        QStringLiteral("  mailbox Drafts {\n    auto = create\n    special_use = \\Drafts\n  }"),
        QStringLiteral("  mailbox Junk {\n    auto = create\n    special_use = \\Junk\n  }"),
        QStringLiteral("  mailbox Archive {\n    auto = create\n    special_use = \\Archive\n  }"),
        QStringLiteral("  mailbox \"Deleted Messages\" {\n    auto = create\n  }"),
        QStringLiteral("  mailbox \"Sent Items\" {\n    auto = create\n  }"),
        QStringLiteral("  mailbox Projects {\n    auto = create\n  }"),
        QStringLiteral("  mailbox \"\u5176\u4ed6\u6587\u4ef6\u5939\" {\n    auto = create\n  }"),
        QStringLiteral("}"),
        QStringLiteral("service anvil {\n  chroot =\n}"),
    };
    // The second passdb takes the two token mechanisms that auth_mechanisms gained above, and
    // reads the file written by prepareOAuth().
    if (oauth) {
        lines << QStringLiteral(
                     "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n"
                     "  args = %1/oauth2.conf.ext\n}")
                     .arg(dir);
    }
    if (m_options.tls) {
        // The < makes dovecot read the value from the named file instead of taking the path itself
        // as the value.
        lines << QStringLiteral("ssl = yes")
              << QStringLiteral("ssl_cert = <%1").arg(certificateFile())
              << QStringLiteral("ssl_key = <%1").arg(keyFile());
        // Left out when the file is absent, because dovecot rejects a configuration that names a
        // file it cannot read.
        if (QFile::exists(kDhFile)) {
            lines << QStringLiteral("ssl_dh = <%1").arg(kDhFile);
        }
        // The empty chroot matters when the server is not started as root, since only root may
        // change the root folder. The same holds for the anvil service above.
        lines << QStringLiteral(
                     "service imap-login {\n  chroot =\n"
                     "  inet_listener imap {\n    port = %1\n  }\n"
                     "  inet_listener imaps {\n    port = %2\n    ssl = yes\n  }\n}")
                     .arg(m_imapPort)
                     .arg(m_imapsPort);
    } else {
        // Port 0 switches off the imaps listener that dovecot would otherwise open by default.
        lines << QStringLiteral("ssl = no")
              << QStringLiteral(
                     "service imap-login {\n  chroot =\n"
                     "  inet_listener imap {\n    port = %1\n  }\n"
                     "  inet_listener imaps {\n    port = 0\n  }\n}")
                     .arg(m_imapPort);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// One attempt at bringing the server up. A false return can leave a process running, for instance
// after the deadline, so the caller must call stop() before trying again.
bool QBDovecotServer::launch(QString* error) {
    m_imapPort = QBTest::freeLoopbackPort();
    m_imapsPort = m_options.tls ? QBTest::freeLoopbackPort() : 0;
    // The first port is not bound yet while the second is chosen, so both calls could give the
    // same number; that counts as a failed attempt.
    if (m_imapPort == 0 || (m_options.tls && (m_imapsPort == 0 || m_imapsPort == m_imapPort))) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    QFile config(folder() + QStringLiteral("/dovecot.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }
    config.write(configText().toUtf8());
    // Closing flushes the text to disk before dovecot reads it.
    config.close();

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(folder() + QStringLiteral("/stdout.log"));
    // A test program that crashes takes its server along.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -F dovecot stays in the foreground, so the child that QProcess watches is the server's
    // master process and its state tells whether the server still runs.
    m_process->start(kDovecot, {QStringLiteral("-F"), QStringLiteral("-c"), config.fileName()});
    if (!m_process->waitForStarted(QBTest::kServerStartDeadlineMs)) {
        *error = QStringLiteral("dovecot did not start: %1").arg(m_process->errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < QBTest::kServerStartDeadlineMs) {
        // An early exit, for example over a configuration error or a taken port, ends the wait at
        // once. The message joins dovecot's log with its console output, since it may fail before
        // it opens the log.
        if (m_process->state() == QProcess::NotRunning) {
            QFile out(folder() + QStringLiteral("/stdout.log"));
            out.open(QIODevice::ReadOnly);
            *error = QStringLiteral("dovecot exited: %1 %2")
                         .arg(log(), QString::fromUtf8(out.readAll()));
            return false;
        }
        // A started process is not yet a listening one, so readiness is judged by connecting. With
        // TLS both ports must answer in the same round.
        if (QBTest::acceptsConnections(m_imapPort) &&
            (!m_options.tls || QBTest::acceptsConnections(m_imapsPort))) {
            return true;
        }
        // QProcess learns of the child's exit through the event loop; without this the state check
        // above could go on seeing a running process.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    *error = QStringLiteral("dovecot did not come up: %1").arg(log());
    return false;
}

// Does nothing when the server already runs. The error text counts only when the result is false:
// a failed attempt leaves its message there even if the next one succeeds.
bool QBDovecotServer::start(QString* error) {
    QString ignored;
    QString* sink = error ? error : &ignored;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        return true;
    }
    // An existing folder means a restart, which keeps the accounts, certificates and mail.
    if (!m_dir && !prepare(sink)) {
        return false;
    }
    // Another program may take a port between choosing and binding it: choose again.
    for (int attempt = 0; attempt < QBTest::kServerPortAttempts; ++attempt) {
        if (launch(sink)) {
            return true;
        }
        // Clears away the failed attempt, so that the next launch() does not replace a QProcess
        // whose child still runs.
        stop();
    }
    return false;
}

void QBDovecotServer::stop() {
    QBTest::endProcess(m_process);
}

// INBOX is the Maildir itself, while Projects/Old becomes Maildir/.Projects.Old below the user's
// folder.
QString QBDovecotServer::mailFolder(const QString& userName, const QString& folderPath) const {
    QString path = folder() + QStringLiteral("/mail/") + userName + QStringLiteral("/Maildir");
    if (folderPath != QStringLiteral("INBOX")) {
        // Maildir++: one hidden folder per mailbox, the hierarchy joined with dots.
        path +=
            QStringLiteral("/.") + QString(folderPath).replace(QLatin1Char('/'), QLatin1Char('.'));
    }
    return path;
}

// Needs the folder that start() makes, and returns false before that. The user name is not checked
// against the accounts.
bool QBDovecotServer::addMessage(const QString& userName, const QString& folderPath,
                                 const QByteArray& message, bool seen) {
    if (!m_dir) {
        return false;
    }
    const QString base = folder() + QStringLiteral("/mail/") + userName;
    const QString box = mailFolder(userName, folderPath);
    // A Maildir needs all three subfolders. mkpath() also makes the missing parents, so a message
    // can arrive before the user's first login.
    for (const char* sub : {"cur", "new", "tmp"}) {
        QDir().mkpath(box + QLatin1Char('/') + QLatin1String(sub));
    }
    // Gives names such as 1000.M1P42.qbtest:2,S. The counter keeps messages of the same second
    // apart, and the letters after ":2," are Maildir flags, where S means seen.
    const QString name = QStringLiteral("%1.M%2P%3.qbtest:2,%4")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(++m_messageCounter)
                             .arg(QCoreApplication::applicationPid())
                             .arg(seen ? QStringLiteral("S") : QString());
    // The message goes into cur rather than new because flags in the name belong to messages in
    // cur.
    QFile file(box + QStringLiteral("/cur/") + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size()) {
        return false;
    }
    file.close();
    // Hands over the user's whole folder, not just the mailbox, since mkpath() may have made the
    // parents as root too.
    return handToMailUser(base);
}

// Reads the whole file anew at each call. Empty when the log does not exist yet.
QString QBDovecotServer::log() const {
    QFile file(folder() + QStringLiteral("/dovecot.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Searches the log from its beginning, so a text left by an earlier action, or by a run before a
// restart, matches at once.
bool QBDovecotServer::waitForLog(const QString& text, std::chrono::milliseconds deadline) const {
    return QBTest::waitUntil([&] { return log().contains(text); }, deadline);
}
