#pragma once

#include <QString>
#include <QStringList>

class QBDeployment;

// The account-related values of the deployment file. None has a built-in value: a deployment
// that leaves one out gets no sign-on addresses, no anonymous or operator addresses, no
// free-mail list or no broker password, and says so in the log.
//
//   "signOnPublicKey"      PEM text of the RSA public key the web-mail and OA sites expect
//                          (SubjectPublicKeyInfo; line breaks optional)
//   "anonymousDomain"      the mail domain of the placeholder anonymous account
//   "operatorMailDomain"   the operator's own hosted mail domain
//   "corporateDomain"      the operator's corporate domain (names the same people)
//   "freeMailDomains"      array of first domain labels of public mail providers
//   "brokerPasswordSecret" the 16-character text the IM broker password is derived with
//   "fallbackMailHost"     the host that serves the operator's hosted mail when its own
//                          servers cannot be reached (sign-in tries it once)
//   "webMailSignOnHost",   host[:port] serving the sign-on pages in place of "mail.<domain>"
//   "oaSignOnHost"         and "oa.<domain>" (test stacks; optional)
//   "storedPasswordKey"    the 32-character key of mail passwords that earlier installations
//                          enciphered into the Account table (QBRUKM); never logged
struct QBAccountDeployment {
    static inline const QString kSignOnPublicKeyKey = QStringLiteral("signOnPublicKey");
    static inline const QString kAnonymousDomainKey = QStringLiteral("anonymousDomain");
    static inline const QString kOperatorMailDomainKey = QStringLiteral("operatorMailDomain");
    static inline const QString kCorporateDomainKey = QStringLiteral("corporateDomain");
    static inline const QString kFreeMailDomainsKey = QStringLiteral("freeMailDomains");
    static inline const QString kBrokerPasswordSecretKey = QStringLiteral("brokerPasswordSecret");
    static inline const QString kStoredPasswordKeyKey = QStringLiteral("storedPasswordKey");
    static inline const QString kFallbackMailHostKey = QStringLiteral("fallbackMailHost");
    static inline const QString kWebMailSignOnHostKey = QStringLiteral("webMailSignOnHost");
    static inline const QString kOASignOnHostKey = QStringLiteral("oaSignOnHost");
    static constexpr int kBrokerPasswordSecretLength = 16;

    QString signOnPublicKey;
    QString anonymousDomain;
    QString operatorMailDomain;
    QString corporateDomain;
    QStringList freeMailDomains;
    // Empty unless the file holds exactly kBrokerPasswordSecretLength characters.
    QString brokerPasswordSecret;
    QString fallbackMailHost;
    // Empty: the sites' own hosts.
    QString webMailSignOnHost;
    QString oaSignOnHost;
    // The file's bytes as they are; install() hands them to QBRUKM, which checks them.
    QByteArray storedPasswordKey;

    // Domains and hosts come back lower-cased and trimmed; a missing key gives an empty value.
    static QBAccountDeployment fromDeployment(const QBDeployment& deployment);

    // Makes these the process's values and hands the domains to the address helpers
    // (QBString::isAnonymous, is72Mail), the free-mail list (QBAccount::isFreeMail) and the
    // stored-password key to QBRUKM (an empty one removes it).
    static void install(const QBAccountDeployment& values);
    // The installed values; empty until install() runs. The stored-password key is not kept
    // here: QBRUKM holds it.
    static QBAccountDeployment installed();

    // The operator's domains that are set: its own mail domain, then its corporate domain.
    QStringList operatorDomains() const;
};
