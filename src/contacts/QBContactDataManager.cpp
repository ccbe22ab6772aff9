/*
 * Derives the IM broker password from a user name and starts directory syncs for the signed-in
 * account. A sync settles on an account, makes an enterprise manager for it and passes along the
 * last sync time that manager knows. The account and the context come from the injected functions
 * where these are set, else from the process-wide defaults.
 */
#include "contacts/QBContactDataManager.h"

#include "accounts/QBAccountDeployment.h"
#include "accounts/QBUserManager.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBEnterpriseManager.h"
#include "foundation/QBCallbackUtils.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBRUKM.h"
#include "model/accounts/QBAccount.h"

QBContactDataManager& QBContactDataManager::sharedManager() {
    static QBContactDataManager instance;
    return instance;
}

QBContactDataManager::QBContactDataManager(AccountProvider currentAccount, ContextFactory contexts)
    : m_currentAccount(std::move(currentAccount)), m_contexts(std::move(contexts)) {}

QString QBContactDataManager::fetchPasswordWithUserName(const QString& userName) {
    return fetchPasswordWithUserName(
        userName, QBAccountDeployment::fromDeployment(QBDeployment::shared()).brokerPasswordSecret);
}

QString QBContactDataManager::fetchPasswordWithUserName(const QString& userName,
                                                        const QString& secret) {
    // An empty secret fails this test too, so the result is null rather than a hash of the bare
    // user name.
    if (secret.size() != QBAccountDeployment::kBrokerPasswordSecretLength) {
        QB_LOG_ERROR("im", "no broker password: the deployment has no valid shared text");
        return QString();
    }
    return QBRUKM::sha1HashString(userName + secret);
}

void QBContactDataManager::asyncSynchronizeEnterpriseContacts(SyncSuccess success,
                                                              Failure failure) {
    // Read once and used for the manager, the address and the sync time, so a change of account
    // during the call cannot mix two accounts.
    const std::shared_ptr<QBAccount> account =
        m_currentAccount ? m_currentAccount() : QBUserManager::sharedManager().currentAccount();
    if (!account) {
        QBCallbackUtils::reportErrorOnMainThread(
            std::move(failure),
            QBError(QBContactManager::kErrorDomain, kNoAccountCode,
                    QStringLiteral("No signed-in account to sync the directory of")));
        return;
    }
    const std::shared_ptr<QBEnterpriseManager> manager = QBEnterpriseManager::create(
        account, m_contexts ? m_contexts(*account) : QBContactContext::forAccount(*account));
    // The sync holds the manager until its callbacks have run.
    auto stored = [email = account->email(), success = std::move(success)](
                      std::shared_ptr<const QBEnterpriseSyncResponse> response) {
        // Posted even when the caller gave no success block. The address was captured at the start
        // because another account may be current by now.
        QBNotificationCenter::postNotification(kEnterpriseContactsDidSyncNotification, email);
        if (success) {
            success(std::move(response));
        }
    };
    // The failure block is passed on unwrapped, so a failed sync posts no notification from here.
    manager->syncEnterpriseContactsWithEmail(account->email(), manager->lastSyncTimestamp(),
                                             std::move(stored), std::move(failure));
}
