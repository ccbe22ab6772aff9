#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include "foundation/QBError.h"
#include "ui/shell/QBSearchEnvironment.h"

class QBEnterpriseAddressManager;
class QBIMGroupOperations;

// What the contacts tab's pages work with: the search environment of one account (its contacts,
// groups, conversations and where conversations are announced), the directory tree manager,
// the directory sync and the app server's person card. Pages take the current account's when
// they are made; tests give their own.
struct QBContactListEnvironment {
    using Done = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;

    QBSearchEnvironment search;
    // Null: the shared tree manager.
    QBEnterpriseAddressManager* addressManager = nullptr;
    // Syncs the account's directory with the app server; the outcome arrives on the main thread.
    std::function<void(Done success, Failure failure)> synchronizeDirectory;
    // Asks the app server for a person's card, which updates and stores the person's contact;
    // the outcome arrives on the main thread.
    std::function<void(const QString& email, Done success, Failure failure)> fetchContactInfo;
    // The account's group operations (a new object per call; it lives while its request runs).
    // Null when the account has no IM data.
    std::function<std::shared_ptr<QBIMGroupOperations>()> groupOperations;
    // The operator's mail domains, whose people every account may reach; empty: the installed
    // deployment's.
    QStringList operatorDomains;
    // How long the rebuilt directory waits after a sync before it is shown, so the spinner does
    // not flash.
    std::chrono::milliseconds refreshSettleDelay{1000};

    static QBContactListEnvironment forCurrentAccount();
    // Fills what is missing for this environment's account.
    QBContactListEnvironment withDefaults() const;

    QBEnterpriseAddressManager& directory() const;
};
