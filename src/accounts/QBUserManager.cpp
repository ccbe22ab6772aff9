/*
 * Keeps the current account behind a mutex and tells listeners when it is set, and builds sign-on
 * addresses for that account. An address is made in steps: the account's mail domain or a
 * deployment host gives the host name, signedAddress checks it, and encryptionParameter supplies
 * the encrypted tail. A null string from one step stops the following ones and passes its error up
 * to the caller. The account lookup and the deployment values can be replaced; both are copied out
 * under the same mutex as the account and used after it is released.
 */
#include "accounts/QBUserManager.h"

#include <QPointer>
#include <QUrl>

#include "accounts/QBAccountManager.h"
#include "accounts/QBSignOnCipher.h"
#include "foundation/QBClock.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"

// The instance is never deleted, so code running during process exit can still reach it.
QBUserManager& QBUserManager::sharedManager() {
    static QBUserManager* instance = new QBUserManager();  // lives for the process
    return *instance;
}

QBUserManager::QBUserManager(QObject* parent) : QObject(parent) {}

// Returns its own reference, so the account stays alive for the caller even if another one is set
// meanwhile.
std::shared_ptr<QBAccount> QBUserManager::currentAccount() const {
    std::lock_guard lock(m_mutex);
    return m_currentAccount;
}

// Listeners are told on every call, also when the same account or null is set.
void QBUserManager::setCurrentAccount(std::shared_ptr<QBAccount> account) {
    {
        // The lock ends before the signal goes out: the mutex is not recursive, and a directly
        // connected slot that calls currentAccount() would otherwise deadlock.
        std::lock_guard lock(m_mutex);
        m_currentAccount = account;
    }
    Q_EMIT currentAccountChanged();
    // Observers live on the main thread.
    auto notify = [this, account] {
        // Observers get the account captured by this call, which need not be the current one any
        // more if another was set before they run.
        notifyObservers<QBUserManagerObserver>([&account](QBUserManagerObserver* observer) {
            observer->userManagerDidChangeCurrentAccount(account);
        });
    };
    // The QPointer turns null if the manager is destroyed before this runs, and then the plain
    // this inside notify is never used.
    QBMainThread::runOnMainNowOrLater([self = QPointer<QBUserManager>(this), notify] {
        if (self) {
            notify();
        }
    });
}

// An empty function restores the shared account manager as the source.
void QBUserManager::setAccountLookup(AccountLookup lookup) {
    std::lock_guard lock(m_mutex);
    m_accountLookup = std::move(lookup);
}

// Passing nullopt returns to the installed values.
void QBUserManager::setDeployment(std::optional<QBAccountDeployment> deployment) {
    std::lock_guard lock(m_mutex);
    m_deployment = std::move(deployment);
}

QBAccountDeployment QBUserManager::deployment() const {
    {
        std::lock_guard lock(m_mutex);
        if (m_deployment) {
            return *m_deployment;
        }
    }
    return QBAccountDeployment::installed();
}

// The current account supplies the address, while the password comes from the stored account found
// under it, so a password changed in the store is used even if the current object is older.
QString QBUserManager::encryptionParameter(QBError* error) const {
    const std::shared_ptr<QBAccount> current = currentAccount();
    if (!current) {
        QBSignOnCipher::setError(error, QBSignOnCipher::NoAccount,
                                 QStringLiteral("No account is signed in"));
        return {};
    }
    AccountLookup lookup;
    {
        // The lookup is copied and then called without the lock, so it may itself call back into
        // this manager.
        std::lock_guard lock(m_mutex);
        lookup = m_accountLookup;
    }
    const QString email = current->email();
    std::shared_ptr<QBAccount> stored =
        lookup ? lookup(email) : QBAccountManager::shared().accountWithEmail(email);
    // The current account is normally one of the stored ones; if not, it still has what the
    // parameter needs.
    if (!stored) {
        stored = current;
    }
    const qint64 seconds = QBClock::now().toSecsSinceEpoch();
    const QString clear = QBSignOnCipher::clearText(stored->email(), stored->password(), seconds);
    return QBSignOnCipher::encrypt(clear, deployment().signOnPublicKey, error);
}

QString QBUserManager::currentDomain(QBError* error) const {
    const std::shared_ptr<QBAccount> current = currentAccount();
    if (!current) {
        QBSignOnCipher::setError(error, QBSignOnCipher::NoAccount,
                                 QStringLiteral("No account is signed in"));
        return {};
    }
    const QString domain = QBString::mailDomain(current->email());
    if (domain.isEmpty()) {
        QBSignOnCipher::setError(error, QBSignOnCipher::NoDomain,
                                 QStringLiteral("The account's address has no mail domain"));
        return {};
    }
    return domain;
}

QString QBUserManager::signedAddress(const QString& host, const QString& pathAndQuery,
                                     QBError* error) const {
    // A domain that cannot be a host name would give an address pointing somewhere else. A
    // deployment's host may carry a port.
    const QUrl check(QStringLiteral("https://") + host + u'/', QUrl::StrictMode);
    // The host must come back from the parser unchanged, apart from letter case, as the whole
    // authority. For "mail.a.com/b" the authority is just "mail.a.com", so it is refused;
    // "mail.a.com:8443" passes.
    if (!check.isValid() || !check.userInfo().isEmpty() || check.authority() != host.toLower() ||
        check.path() != QStringLiteral("/")) {
        QBSignOnCipher::setError(error, QBSignOnCipher::NoDomain,
                                 QStringLiteral("The account's mail domain is not a host name"));
        return {};
    }
    const QString parameter = encryptionParameter(error);
    // Null is the failure mark of encryptionParameter, whose error is already set.
    if (parameter.isNull()) {
        return {};
    }
    // Base64 as it is: the sign-on sites decode the raw parameter and do not undo a
    // percent-encoding.
    return QStringLiteral("https://") + host + pathAndQuery + parameter;
}

// Needs an account with a mail domain even when the deployment's host replaces that domain in the
// address.
QString QBUserManager::fetchMailUrl(QBError* error) const {
    const QString domain = currentDomain(error);
    if (domain.isNull()) {
        return {};
    }
    const QString host = deployment().webMailSignOnHost;
    return signedAddress(host.isEmpty() ? kMailHostPrefix + domain : host, kMailPath, error);
}

QString QBUserManager::fetchOAUrl(QBError* error) const {
    QString domain = currentDomain(error);
    if (domain.isNull()) {
        return {};
    }
    const QBAccountDeployment values = deployment();
    // This host is tried first, so with it set a missing corporate domain is no failure.
    if (!values.oaSignOnHost.isEmpty()) {
        return signedAddress(values.oaSignOnHost, kOAPath, error);
    }
    // With operator mail domain "a.com" and corporate domain "b.com", an account at "A.com" gets
    // the host "oa.b.com"; other domains stay as they are.
    if (!values.operatorMailDomain.isEmpty() &&
        domain.compare(values.operatorMailDomain, Qt::CaseInsensitive) == 0) {
        if (values.corporateDomain.isEmpty()) {
            QBSignOnCipher::setError(error, QBSignOnCipher::NoDomain,
                                     QStringLiteral("The operator's corporate domain is not set"));
            return {};
        }
        domain = values.corporateDomain;
    }
    return signedAddress(kOAHostPrefix + domain, kOAPath, error);
}

bool QBUserManager::is72Account(const QBAccount* account) {
    if (!account) {
        return false;
    }
    const auto service = account->service();
    if (!service) {
        return false;
    }
    // One of the three services is enough.
    for (const quint64 bit :
         {QBAccountService::kCRM, QBAccountService::kOA, QBAccountService::kEnterpriseDirectory}) {
        if (service->hasService(bit)) {
            return true;
        }
    }
    return false;
}
