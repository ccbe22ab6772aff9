#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "accounts/QBAccountDeployment.h"
#include "foundation/QBBaseManager.h"
#include "foundation/QBError.h"

class QBAccount;

// What observers of the user manager may implement (see QBBaseManager).
class QBUserManagerObserver {
public:
    virtual ~QBUserManagerObserver() = default;
    // On the main thread, after the current account was set.
    virtual void userManagerDidChangeCurrentAccount(const std::shared_ptr<QBAccount>& account) = 0;
};

// Holds the current account: the one signed-in mailbox the whole client works in. Null until
// the first successful sign-in of the process; signing out does not clear it.
//
// Also builds the single-sign-on addresses of the web-mail and OA sites. Each carries a fresh
// RSA-encrypted parameter with the stored account's address, password and the time; a
// parameter that cannot be made (no key, a text too long for one RSA block) is a failure, never
// an address with an empty parameter. Addresses and parameters are secrets: never logged.
class QBUserManager : public QObject, public QBBaseManager {
    Q_OBJECT

public:
    static inline const QString kMailHostPrefix = QStringLiteral("mail.");
    static inline const QString kMailPath = QStringLiteral("/mailbox?");
    static inline const QString kOAHostPrefix = QStringLiteral("oa.");
    static inline const QString kOAPath = QStringLiteral("/outerPostAction.do?actionType=9&p=");

    // Finds the stored account (with its password) of an address.
    using AccountLookup = std::function<std::shared_ptr<QBAccount>(const QString& email)>;

    static QBUserManager& sharedManager();

    explicit QBUserManager(QObject* parent = nullptr);

    std::shared_ptr<QBAccount> currentAccount() const;
    void setCurrentAccount(std::shared_ptr<QBAccount> account);

    // Standard Base64 of the encrypted sign-on text of the current account (not URL-encoded);
    // null on failure, with the error set.
    QString encryptionParameter(QBError* error = nullptr) const;
    // "https://mail.<domain>/mailbox?<parameter>"; null on failure. A deployment's web-mail
    // sign-on host replaces "mail.<domain>".
    QString fetchMailUrl(QBError* error = nullptr) const;
    // "https://oa.<domain>/outerPostAction.do?actionType=9&p=<parameter>", where the operator's
    // own mail domain is replaced by its corporate domain; null on failure. A deployment's OA
    // sign-on host replaces "oa.<domain>".
    QString fetchOAUrl(QBError* error = nullptr) const;

    // Whether the account has the CRM, OA or enterprise-directory service; false without a
    // services record. Such accounts open the web mail through the sign-on address.
    static bool is72Account(const QBAccount* account);
    static bool is72Account(const std::shared_ptr<QBAccount>& account) {
        return is72Account(account.get());
    }

    // Where the stored account comes from; the shared account manager unless set.
    void setAccountLookup(AccountLookup lookup);
    // The sign-on key and the operator's domains; the installed deployment values unless set.
    void setDeployment(std::optional<QBAccountDeployment> deployment);

Q_SIGNALS:
    void currentAccountChanged();

private:
    QBAccountDeployment deployment() const;
    // The current account's mail domain; null (error set) without an account or a domain.
    QString currentDomain(QBError* error) const;
    QString signedAddress(const QString& host, const QString& pathAndQuery, QBError* error) const;

    mutable std::mutex m_mutex;
    std::shared_ptr<QBAccount> m_currentAccount;
    AccountLookup m_accountLookup;
    std::optional<QBAccountDeployment> m_deployment;
};
