#pragma once

#include <QString>

#include <functional>
#include <memory>

class QBAccount;
struct QBAccountDeployment;
class QBContactCacheManager;
class QBContactEndpoints;
class QBDatabaseQueue;

// The operator's domains as contact lookups use them. An address on the corporate domain names
// the same person as the address with the same local part on the operator's own mail domain,
// and contacts are stored under the latter. All three are deployment settings; an unset one
// matches nothing.
struct QBContactDomains {
    QString operatorMailDomain;
    QString corporateDomain;
    QString anonymousDomain;

    static QBContactDomains fromDeployment(const QBAccountDeployment& deployment);

    // The address moved to the operator's own mail domain when its domain is the corporate
    // one, else the address unchanged. Lookups compare the domain exactly as given; inserts
    // compare it lower-cased (lowerCaseDomain).
    QString storedAddress(const QString& email, bool lowerCaseDomain = false) const;
    // Whether the address ends with the anonymous-account domain.
    bool isAnonymous(const QString& email) const;
};

// Where the contact classes of one account find their storage, the shared contact caches, the
// app server and the deployment's domains. The process's own come from forAccount(); tests
// build their own, so two accounts (or two stand-ins) can live in one process.
struct QBContactContext {
    // The account's database; null: nothing is read or stored.
    std::shared_ptr<QBDatabaseQueue> database;
    // Not owned; must outlive every manager made with the context. Null: the shared registry.
    QBContactCacheManager* caches = nullptr;
    // Not owned, as above. Null: nothing is sent to the server (calls fail with an error).
    QBContactEndpoints* api = nullptr;
    QBContactDomains domains;
    // The installation-wide directory sync time of earlier versions, in seconds (0 for none).
    std::function<double()> installationSyncTime;

    // The account's database from the database helper, the shared cache registry, the shared
    // app-server client, the deployment file's domains and the application settings.
    static QBContactContext forAccount(const QBAccount& account);

    QBContactCacheManager& cacheManager() const;
};
