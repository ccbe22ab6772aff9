#include "accounts/QBUserManager.h"

#include "accounts/QBAccount.h"

QBUserManager& QBUserManager::sharedManager() {
    static QBUserManager* instance = new QBUserManager();  // lives for the process
    return *instance;
}

QBUserManager::QBUserManager(QObject* parent) : QObject(parent) {}

std::shared_ptr<QBAccount> QBUserManager::currentAccount() const {
    std::lock_guard lock(m_mutex);
    return m_currentAccount;
}

void QBUserManager::setCurrentAccount(std::shared_ptr<QBAccount> account) {
    {
        std::lock_guard lock(m_mutex);
        m_currentAccount = std::move(account);
    }
    Q_EMIT currentAccountChanged();
}
