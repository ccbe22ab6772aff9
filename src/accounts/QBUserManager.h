#pragma once

#include <QObject>

#include <memory>
#include <mutex>

#include "foundation/QBBaseManager.h"

class QBAccount;

// Holds the current account: the one signed-in mailbox the whole client works in. Null until
// the first successful sign-in of the process; signing out does not clear it.
class QBUserManager : public QObject, public QBBaseManager {
    Q_OBJECT

public:
    static QBUserManager& sharedManager();

    explicit QBUserManager(QObject* parent = nullptr);

    std::shared_ptr<QBAccount> currentAccount() const;
    void setCurrentAccount(std::shared_ptr<QBAccount> account);

Q_SIGNALS:
    void currentAccountChanged();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<QBAccount> m_currentAccount;
};
