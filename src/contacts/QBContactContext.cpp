/*
 * Gathers the database, caches, server client and domains that the contact classes work with, and
 * holds the rule that turns a corporate address into the one contacts are stored under.
 */
#include "contacts/QBContactContext.h"

#include "accounts/QBAccountDeployment.h"
#include "model/accounts/QBAccount.h"
#include "contacts/QBContactCacheManager.h"
#include "foundation/QBDeployment.h"
#include "server/QBAppSetting.h"
#include "server/QBServerAPI.h"
#include "storage/QBDatabaseHelper.h"

QBContactDomains QBContactDomains::fromDeployment(const QBAccountDeployment& deployment) {
    QBContactDomains domains;
    domains.operatorMailDomain = deployment.operatorMailDomain;
    domains.corporateDomain = deployment.corporateDomain;
    domains.anonymousDomain = deployment.anonymousDomain;
    return domains;
}

QString QBContactDomains::storedAddress(const QString& email, bool lowerCaseDomain) const {
    // Both domains are needed: without the operator's, the result would end in a bare "@".
    if (corporateDomain.isEmpty() || operatorMailDomain.isEmpty()) {
        return email;
    }
    const qsizetype at = email.lastIndexOf(u'@');
    if (at < 0) {
        return email;
    }
    QString domain = email.mid(at + 1);
    if (lowerCaseDomain) {
        domain = domain.toLower();
    }
    if (domain != corporateDomain) {
        return email;
    }
    return email.left(at + 1) + operatorMailDomain;
}

bool QBContactDomains::isAnonymous(const QString& email) const {
    // endsWith is true for an empty text, so without the first test an unset domain would make
    // every address anonymous.
    return !anonymousDomain.isEmpty() && email.endsWith(anonymousDomain);
}

QBContactContext QBContactContext::forAccount(const QBAccount& account) {
    QBContactContext context;
    context.database =
        QBDatabaseHelper::shared().queueWithAccount(account.email(), account.dataFolder());
    context.caches = &QBContactCacheManager::shared();
    context.api = &QBServerAPI::shared();
    context.domains = QBContactDomains::fromDeployment(
        QBAccountDeployment::fromDeployment(QBDeployment::shared()));
    // Reads the setting when called, not when the context is made.
    context.installationSyncTime = [] { return QBAppSetting::shared().eisSyncTimestamp(); };
    return context;
}

QBContactCacheManager& QBContactContext::cacheManager() const {
    return caches ? *caches : QBContactCacheManager::shared();
}
