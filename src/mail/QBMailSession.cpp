/*
 * Opens connections to an account's IMAP or SMTP server through VMime and turns failures into
 * QBErrors of the mail domain. connectStore and connectTransport choose the URL scheme and pass a
 * new service to prepare, which sets security, credentials, certificate check and time-outs before
 * it connects. They throw, so they belong inside the work given to run, which catches and
 * translates the exception. Session and running operations share one atomic generation counter:
 * cancelAll raises it, a Deadline notices at its next check, and run then reports kCancelled.
 */
#include "mail/QBMailSession.h"

#include <QFile>
#include <QMap>
#include <QSslCertificate>

#include <vmime/security/sasl/XOAuth2SASLAuthenticator.hpp>
#include <vmime/security/sasl/XOAuth2SASLMechanism.hpp>
#include <vmime/vmime.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "foundation/QBDeployment.h"
#include "mail/QBMailProviderProtocol.h"

namespace {

const QString kSystemTrustStore = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
const char* const kXOAuth2 = "XOAUTH2";
const char* const kLogin = "LOGIN";

using Certificates = std::vector<vmime::shared_ptr<vmime::security::cert::X509Certificate>>;

// An empty path or a missing file adds nothing and is no error, so a deployment without an extra
// CA file needs no special case. Each certificate passes from Qt to VMime in its DER form.
void appendCertificates(const QString& path, Certificates& certificates) {
    if (path.isEmpty() || !QFile::exists(path)) {
        return;
    }
    for (const QSslCertificate& certificate : QSslCertificate::fromPath(path, QSsl::Pem)) {
        const QByteArray der = certificate.toDer();
        auto imported = vmime::security::cert::X509Certificate::import(
            reinterpret_cast<const vmime::byte_t*>(der.constData()),
            static_cast<size_t>(der.size()));
        // A certificate the library cannot import is skipped, so the others in the file still
        // count.
        if (imported) {
            certificates.push_back(imported);
        }
    }
}

// The system's CAs and the deployment's extra CA file, read once per extra file: the library
// trusts nothing by itself.
Certificates trustedRoots() {
    // Connections are opened on several threads, so the cache needs the lock. Entries are never
    // dropped: a CA file changed on disk is only read again after a restart.
    static std::mutex mutex;
    static QMap<QString, Certificates> byExtraFile;
    const QString extra = QBDeployment::shared().caFile();
    std::lock_guard lock(mutex);
    auto it = byExtraFile.find(extra);
    if (it == byExtraFile.end()) {
        Certificates certificates;
        appendCertificates(kSystemTrustStore, certificates);
        appendCertificates(extra, certificates);
        it = byExtraFile.insert(extra, certificates);
    }
    return it.value();
}

// Ends a wait for the server after the time-out, or at once when the session was cancelled.
class Deadline final : public vmime::net::timeoutHandler {
public:
    // Remembers the generation at its creation. If that was 3 and cancelAll makes it 4, isTimeOut
    // turns true however little time has passed.
    Deadline(std::shared_ptr<std::atomic<quint64>> generation, int seconds)
        : m_generation(std::move(generation)),
          m_start(m_generation->load()),
          m_limit(seconds),
          m_last(std::chrono::steady_clock::now()) {}

    bool isTimeOut() override {
        // The limit runs from the last reset, not from the start: with 30 seconds, a long transfer
        // may take minutes as long as no single pause exceeds the limit. The steady clock keeps
        // changes of the system time out of it.
        return m_generation->load() != m_start ||
               std::chrono::steady_clock::now() - m_last > m_limit;
    }
    void resetTimeOut() override { m_last = std::chrono::steady_clock::now(); }
    // False tells the library to give up, which surfaces as an exception; true would make it go on
    // waiting.
    bool handleTimeOut() override { return false; }

private:
    std::shared_ptr<std::atomic<quint64>> m_generation;
    quint64 m_start;
    std::chrono::seconds m_limit;
    std::chrono::steady_clock::time_point m_last;
};

// The library asks this factory for its handlers. Shared ownership of the counter keeps it alive
// for them even if the QBMailSession is destroyed first.
class DeadlineFactory final : public vmime::net::timeoutHandlerFactory {
public:
    DeadlineFactory(std::shared_ptr<std::atomic<quint64>> generation, int seconds)
        : m_generation(std::move(generation)), m_seconds(seconds) {}

    vmime::shared_ptr<vmime::net::timeoutHandler> create() override {
        return vmime::make_shared<Deadline>(m_generation, m_seconds);
    }

private:
    std::shared_ptr<std::atomic<quint64>> m_generation;
    int m_seconds;
};

// Passwords over SMTP go with LOGIN when the server offers it, else the best it offers: one
// mechanism only, as each refused try counts against the account on servers that lock it.
class LoginFirstAuthenticator final : public vmime::security::sasl::defaultSASLAuthenticator {
public:
    const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>>
    getAcceptableMechanisms(
        const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>>& available,
        vmime::shared_ptr<vmime::security::sasl::SASLMechanism> suggested) const override {
        auto mechanisms = defaultSASLAuthenticator::getAcceptableMechanisms(available, suggested);
        // Moves LOGIN to the front and keeps the order of the rest: PLAIN, LOGIN, CRAM-MD5 becomes
        // LOGIN, PLAIN, CRAM-MD5, of which only LOGIN is kept. Without LOGIN the first entry
        // stays.
        std::stable_partition(mechanisms.begin(), mechanisms.end(),
                              [](const auto& mechanism) { return mechanism->getName() == kLogin; });
        // The minimum leaves an empty list empty; a plain resize to 1 would add a null mechanism
        // to it.
        mechanisms.resize(std::min<std::size_t>(mechanisms.size(), 1));
        return mechanisms;
    }
};

// A VMime exception can carry the one that caused it, reached with other(). The walk starts at the
// outermost, so a cause is found however deep it is wrapped.
bool chainHas(const vmime::exception& error,
              const std::function<bool(const vmime::exception&)>& test) {
    for (const vmime::exception* link = &error; link; link = link->other()) {
        if (test(*link)) {
            return true;
        }
    }
    return false;
}

// The dynamic_cast also matches classes derived from T.
template <typename T>
bool chainHasType(const vmime::exception& error) {
    return chainHas(error,
                    [](const vmime::exception& link) { return dynamic_cast<const T*>(&link); });
}

// The order of the checks decides, as the first match anywhere in the chain wins: an
// authentication error that wraps a socket exception becomes kAuthentication, not kConnection.
// What matches nothing ends as kServer.
QBError errorFromException(const vmime::exception& error) {
    namespace ex = vmime::exceptions;
    const QString text = QString::fromStdString(error.what());
    if (chainHasType<vmime::security::cert::certificateException>(error)) {
        return QBMailError::fromProtocol(QBMailError::kCertificate, text);
    }
    // A failed STARTTLS is recognized by the command's name, since other refused commands have the
    // same exception type and must fall through to kServer.
    if (chainHas(error, [](const vmime::exception& link) {
            const auto* command = dynamic_cast<const ex::command_error*>(&link);
            return command && command->command() == "STARTTLS";
        })) {
        return QBMailError::fromProtocol(QBMailError::kTlsNotAvailable, text);
    }
    if (chainHasType<ex::authentication_error>(error) ||
        chainHasType<ex::authentication_exception>(error)) {
        return QBMailError::fromProtocol(QBMailError::kAuthentication, text);
    }
    if (chainHasType<ex::socket_exception>(error) ||
        chainHasType<ex::connection_greeting_error>(error) ||
        chainHasType<ex::operation_timed_out>(error) || chainHasType<ex::not_connected>(error) ||
        chainHasType<ex::tls_exception>(error)) {
        return QBMailError::fromProtocol(QBMailError::kConnection, text);
    }
    if (chainHasType<ex::invalid_response>(error)) {
        return QBMailError::fromProtocol(QBMailError::kParse, text);
    }
    return QBMailError::fromProtocol(QBMailError::kServer, text);
}

}  // namespace

QBMailSession::QBMailSession(Settings settings)
    : m_settings(std::move(settings)), m_generation(std::make_shared<std::atomic<quint64>>(0)) {
    registerXOAuth2();
}

void QBMailSession::registerXOAuth2() {
    static std::once_flag once;
    // Sessions may be created on several threads, so the registration runs under call_once. A
    // mechanism the library already supports is left as it is.
    std::call_once(once, [] {
        auto factory = vmime::security::sasl::SASLMechanismFactory::getInstance();
        if (!factory->isMechanismSupported(kXOAuth2)) {
            factory->registerMechanism<vmime::security::sasl::XOAuth2SASLMechanism>(kXOAuth2);
        }
    });
}

QBMailSession::Security QBMailSession::imapSecurity(quint64 ssl) {
    // Values other than 0 and 1 all give TLS, so an unknown setting does not end in clear text.
    switch (ssl) {
        case 0:
            return Security::Clear;
        case 1:
            return Security::StartTls;
        default:
            return Security::Tls;
    }
}

QBMailSession::Security QBMailSession::smtpSecurity(quint64 ssl, const QString& host) {
    // The host is tested before the setting is, so a matching host gets STARTTLS even with ssl 0
    // or 2.
    if (ssl == 1 || host.contains(QStringLiteral("outlook"))) {
        return Security::StartTls;
    }
    return ssl == 0 ? Security::Clear : Security::Tls;
}

template <typename Service>
std::shared_ptr<Service> QBMailSession::prepare(std::shared_ptr<Service> service) const {
    // With Security::Tls both STARTTLS properties stay false, because the imaps or smtps scheme
    // already encrypts from the first byte. Every property must be set before connect, which uses
    // them.
    const bool startTls = m_settings.security == Security::StartTls;
    service->setProperty("server.address", m_settings.host.toStdString());
    service->setProperty("server.port", m_settings.port);
    service->setProperty("connection.tls", startTls);
    // Never fall back to clear text when STARTTLS was asked for.
    service->setProperty("connection.tls.required", startTls);
    service->setProperty("auth.username", m_settings.userName.toStdString());
    if (m_settings.oauth) {
        // XOAUTH2 is the only mechanism tried and there is no fallback, so the access token is not
        // sent as if it were a password.
        service->setProperty("options.sasl", true);
        service->setProperty("auth.accesstoken", m_settings.secret.toStdString());
        service->setProperty("options.sasl.fallback", false);
        service->setAuthenticator(
            vmime::make_shared<vmime::security::sasl::XOAuth2SASLAuthenticator>(
                vmime::security::sasl::XOAuth2SASLAuthenticator::MODE_EXCLUSIVE));
    } else {
        service->setProperty("auth.password", m_settings.secret.toStdString());
        if (m_settings.protocol == Protocol::Smtp) {
            service->setProperty("options.sasl", true);
            service->setProperty("options.sasl.fallback", true);
            service->setAuthenticator(vmime::make_shared<LoginFirstAuthenticator>());
        } else {
            // IMAP's own LOGIN command: one try with the password. Trying every SASL mechanism
            // the server offers and then LOGIN would spend three tries on a wrong password,
            // which servers punish with growing delays and lock-outs.
            service->setProperty("options.sasl", false);
            service->setAuthenticator(
                vmime::make_shared<vmime::security::sasl::defaultSASLAuthenticator>());
        }
    }
    auto verifier = vmime::make_shared<vmime::security::cert::defaultCertificateVerifier>();
    verifier->setX509RootCAs(trustedRoots());
    service->setCertificateVerifier(verifier);
    service->setTimeoutHandlerFactory(
        vmime::make_shared<DeadlineFactory>(m_generation, m_settings.timeoutSeconds));
    // Blocks until connected and logged in, or throws; a service returned from here is ready for
    // use.
    service->connect();
    return service;
}

std::shared_ptr<vmime::net::store> QBMailSession::connectStore() const {
    const char* scheme = m_settings.security == Security::Tls ? "imaps" : "imap";
    vmime::utility::url url(scheme, m_settings.host.toStdString(), m_settings.port);
    // A session of its own per connection: sessions are not shared between threads.
    auto session = vmime::net::session::create();
    return prepare(session->getStore(url));
}

std::shared_ptr<vmime::net::transport> QBMailSession::connectTransport() const {
    const char* scheme = m_settings.security == Security::Tls ? "smtps" : "smtp";
    vmime::utility::url url(scheme, m_settings.host.toStdString(), m_settings.port);
    auto session = vmime::net::session::create();
    auto transport = session->getTransport(url);
    // Without this the library's SMTP transport connects but does not log in. It has to come
    // before prepare, which already connects.
    transport->setProperty("options.need-authentication", true);
    return prepare(transport);
}

void QBMailSession::cancelAll() {
    // Only the change matters, not the value: waits and run calls that began with the old number
    // see a difference, while later ones start from the new number.
    ++*m_generation;
}

QBError QBMailSession::run(const std::function<void()>& work) const {
    // Read before the work starts, so a cancel at any moment during it is seen. Work that still
    // finishes without an exception counts as a success.
    const quint64 generation = m_generation->load();
    const auto cancelled = [&] { return m_generation->load() != generation; };
    try {
        work();
        return {};
    } catch (const vmime::exception& error) {
        // A cancelled wait ends like a time-out, so without this check it would be reported as a
        // connection error.
        if (cancelled()) {
            return QBMailError::make(QBMailError::kCancelled, QStringLiteral("Cancelled"));
        }
        return errorFromException(error);
    } catch (const std::exception& error) {
        if (cancelled()) {
            return QBMailError::make(QBMailError::kCancelled, QStringLiteral("Cancelled"));
        }
        return QBMailError::fromProtocol(QBMailError::kServer,
                                         QString::fromStdString(error.what()));
    }
}
