/*
 * Builds test accounts and messages and collects the outcome of mail operations that finish later.
 * The blocks an Outcome hands out all end in record(), which counts the call and keeps the latest
 * error under a mutex, so they may run on another thread while the test polls in wait(). They hold
 * a bare pointer to their Outcome, which therefore has to outlive the operation.
 */
#include "QBMailTestSupport.h"

#include "model/mail/QBMailConfig.h"
#include "support/QBTestSupport.h"

namespace QBMailTest {

std::shared_ptr<QBAccount> makeAccount(const QString& host, int imapPort, quint64 imapSsl,
                                       int smtpPort, quint64 smtpSsl, const QString& password) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(kUser);
    account->setPassword(password);
    auto config = std::make_shared<QBMailConfig>();
    QBMailConfigItem imap;
    imap.setHostName(host);
    imap.setPort(imapPort);
    imap.setSsl(imapSsl);
    config->setImap(imap);
    QBMailConfigItem smtp;
    smtp.setHostName(host);
    smtp.setPort(smtpPort);
    smtp.setSsl(smtpSsl);
    config->setSmtp(smtp);
    account->setConfig(config);
    return account;
}

QBMailProviderProtocol::Success Outcome::success() {
    return [this] { record(QBError()); };
}

QBMailProviderProtocol::Failure Outcome::failure() {
    return [this](const QBError& error) {
        // succeeded() goes by isNull(), so a null error would pass for a success; code -1 keeps it
        // a failure.
        record(error.isNull() ? QBError(QStringLiteral("null"), -1, {}) : error);
    };
}

QBMailProviderProtocol::UidsSuccess Outcome::uidsSuccess() {
    return [this](const QSet<quint64>& uids) {
        {
            // The uids are stored before record() raises the count that wait() looks at. The lock
            // ends with this scope because record() takes the same mutex, which is not recursive.
            std::lock_guard lock(m_mutex);
            m_uids = uids;
        }
        record(QBError());
    };
}

void Outcome::record(const QBError& error) {
    std::lock_guard lock(m_mutex);
    ++m_calls;
    m_error = error;
}

bool Outcome::wait() {
    return QBTest::waitUntil([this] { return calls() > 0; }, std::chrono::seconds(40));
}

int Outcome::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool Outcome::succeeded() const {
    std::lock_guard lock(m_mutex);
    return m_calls > 0 && m_error.isNull();
}

QBError Outcome::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

QSet<quint64> Outcome::uids() const {
    std::lock_guard lock(m_mutex);
    return m_uids;
}

QByteArray message(const QString& subject, const QString& to, const QByteArray& extraHeader,
                   const QByteArray& body) {
    QByteArray data = "From: Alice <" + kUser.toUtf8() + ">\r\n";
    data += "To: " + to.toUtf8() + "\r\n";
    data += "Subject: " + subject.toUtf8() + "\r\n";
    data += "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n";
    data += "Message-ID: <" + subject.toUtf8().toHex() + "@example.test>\r\n";
    // Goes in unchanged, so a caller has to end each extra header line with its own CRLF.
    data += extraHeader;
    data += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    data += body;
    return data;
}

}  // namespace QBMailTest
