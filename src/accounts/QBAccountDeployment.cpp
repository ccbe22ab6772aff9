/*
 * Reads the account-related deployment settings into one value object and makes it available to
 * the whole process. Reading, in fromDeployment(), touches no shared state; install() then warns
 * about gaps, passes each setting on to the class that works with it, and keeps a copy behind a
 * mutex. installed() returns that copy by value, so callers hold no lock and see no later change.
 */
#include "accounts/QBAccountDeployment.h"

#include <mutex>

#include "model/accounts/QBAccount.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLog.h"
#include "foundation/QBRUKM.h"
#include "foundation/QBString.h"

namespace {

// The mutex guards values; install() writes and installed() reads under it.
struct Installed {
    std::mutex mutex;
    QBAccountDeployment values;
};

// A function-local static is built on first use and exactly once, even when two threads arrive
// together.
Installed& installedValues() {
    static Installed instance;
    return instance;
}

// Normalises so that later comparisons can be exact: " Mail.Example.COM " becomes
// "mail.example.com".
QString domainValue(const QBDeployment& deployment, const QString& key) {
    const QString value = deployment.string(key);
    return value.isNull() ? QString() : QBString::qb_lowercaseStringAndTrim(value);
}

}  // namespace

QBAccountDeployment QBAccountDeployment::fromDeployment(const QBDeployment& deployment) {
    QBAccountDeployment values;
    // Taken as it stands, because the Base64 text of a PEM key is case-sensitive.
    values.signOnPublicKey = deployment.string(kSignOnPublicKeyKey);
    values.anonymousDomain = domainValue(deployment, kAnonymousDomainKey);
    values.operatorMailDomain = domainValue(deployment, kOperatorMailDomainKey);
    values.corporateDomain = domainValue(deployment, kCorporateDomainKey);
    values.fallbackMailHost = domainValue(deployment, kFallbackMailHostKey);
    values.webMailSignOnHost = domainValue(deployment, kWebMailSignOnHostKey);
    values.oaSignOnHost = domainValue(deployment, kOASignOnHostKey);
    for (const QString& label : deployment.stringList(kFreeMailDomainsKey)) {
        const QString trimmed = QBString::qb_lowercaseStringAndTrim(label);
        // Checked after normalising, so "Example" and " example" give one entry; the file's order
        // is kept.
        if (!trimmed.isEmpty() && !values.freeMailDomains.contains(trimmed)) {
            values.freeMailDomains.append(trimmed);
        }
    }
    const QString secret = deployment.string(kBrokerPasswordSecretKey);
    // A text of 15 or 17 characters is dropped with a warning here, while an absent one passes
    // silently until install() reports it.
    if (secret.size() == kBrokerPasswordSecretLength) {
        values.brokerPasswordSecret = secret;
    } else if (!secret.isNull()) {
        // The broker would refuse every derived password; better none than a wrong one.
        QB_LOG_WARN("app", "the broker password secret must have {} characters; it is ignored",
                    kBrokerPasswordSecretLength);
    }
    values.storedPasswordKey = deployment.string(kStoredPasswordKeyKey).toUtf8();
    return values;
}

void QBAccountDeployment::install(const QBAccountDeployment& values) {
    // The sign-on hosts are left out because empty is a valid choice for them.
    const std::pair<const QString&, bool> checks[] = {
        {kSignOnPublicKeyKey, values.signOnPublicKey.isEmpty()},
        {kAnonymousDomainKey, values.anonymousDomain.isEmpty()},
        {kOperatorMailDomainKey, values.operatorMailDomain.isEmpty()},
        {kCorporateDomainKey, values.corporateDomain.isEmpty()},
        {kFreeMailDomainsKey, values.freeMailDomains.isEmpty()},
        {kBrokerPasswordSecretKey, values.brokerPasswordSecret.isEmpty()},
        {kFallbackMailHostKey, values.fallbackMailHost.isEmpty()},
    };
    for (const auto& [key, missing] : checks) {
        if (missing) {
            QB_LOG_WARN("app", "deployment setting \"{}\" is not set", key);
        }
    }
    // A key QBRUKM refuses is logged there (never its text); old passwords then stay unread.
    if (!QBRUKM::setStoredPasswordKey(values.storedPasswordKey)) {
        // The empty key makes sure no key from an earlier install() stays in force.
        QBRUKM::setStoredPasswordKey({});
    }
    {
        Installed& installed = installedValues();
        std::lock_guard lock(installed.mutex);
        // Copy and clearing share one lock, so no reader can see the key in between.
        installed.values = values;
        installed.values.storedPasswordKey.clear();
    }
    QBString::setAnonymousDomain(values.anonymousDomain);
    QBString::setOperatorMailDomains(values.operatorDomains());
    QBAccount::setFreeMailArray(values.freeMailDomains);
}

QBAccountDeployment QBAccountDeployment::installed() {
    Installed& installed = installedValues();
    std::lock_guard lock(installed.mutex);
    return installed.values;
}

QStringList QBAccountDeployment::operatorDomains() const {
    QStringList domains;
    for (const QString& domain : {operatorMailDomain, corporateDomain}) {
        // If both settings name "example.com", the list holds it once.
        if (!domain.isEmpty() && !domains.contains(domain)) {
            domains.append(domain);
        }
    }
    return domains;
}
