#pragma once

// An account known only by its address, as the IM tests hand accounts to the pool and managers.

#include <QString>

#include <memory>

#include "model/accounts/QBAccount.h"

inline std::shared_ptr<QBAccount> makeAccount(const QString& email) {
    auto account = std::make_shared<QBAccount>();
    account->setEmail(email);
    return account;
}
