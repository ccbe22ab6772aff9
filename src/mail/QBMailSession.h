#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/QBError.h"

namespace vmime::net {
class store;
class transport;
}  // namespace vmime::net

// One mail server as an account reaches it: where, how secured, and with which credentials.
// Each operation gets a fresh connection on the calling thread (the library blocks), so one
// session serves operations on several threads at once. The certificate of a TLS server must
// chain to the system's trust store or to the deployment's extra CA file, and name the host.
class QBMailSession {
public:
    enum class Protocol { Imap, Smtp };
    enum class Security {
        Clear,     // no TLS
        StartTls,  // clear text upgraded with STARTTLS; a server without STARTTLS is refused
        Tls,       // TLS from the first byte
    };

    struct Settings {
        Protocol protocol = Protocol::Imap;
        QString host;
        int port = 0;
        Security security = Security::Tls;
        QString userName;
        // The password, or the OAuth 2.0 access token with oauth. Never logged.
        QString secret;
        bool oauth = false;
        int timeoutSeconds = 30;
    };

    explicit QBMailSession(Settings settings);

    const Settings& settings() const { return m_settings; }

    // A connected, logged-in IMAP store or SMTP transport. Throws the library's exception.
    std::shared_ptr<vmime::net::store> connectStore() const;
    std::shared_ptr<vmime::net::transport> connectTransport() const;

    // Ends every operation that runs now: it fails with kCancelled at its next wait for the
    // server. Later operations are not affected.
    void cancelAll();

    // Runs work with a mark for the cancel: the error of a failure is turned into a QBError in
    // the mail domain. Returns the null error on success.
    QBError run(const std::function<void()>& work) const;

    // Makes the XOAUTH2 mechanism available to the library (once per process).
    static void registerXOAuth2();
    // The library's security value for an IMAP or SMTP server setting (0 clear, 1 STARTTLS,
    // other implicit TLS; SMTP also uses STARTTLS on hosts named like "outlook").
    static Security imapSecurity(quint64 ssl);
    static Security smtpSecurity(quint64 ssl, const QString& host);

private:
    template <typename Service>
    std::shared_ptr<Service> prepare(std::shared_ptr<Service> service) const;

    Settings m_settings;
    // Bumped by cancelAll; running operations watch it.
    std::shared_ptr<std::atomic<quint64>> m_generation;
};
