#pragma once

#include <QDir>
#include <QWindow>

#include <atomic>
#include <memory>

#include "accounts/AccountTestInstallation.h"
#include "accounts/QBUserManager.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "foundation/QBUserDefaults.h"
#include "support/QBTestSupport.h"
#include "ui/shell/QBLoginViewController.h"

// One installation for the login pages: accounts in a database with an in-memory keyring, a
// fresh defaults file and a user manager of its own.
struct QBLoginTestInstallation {
    using AccountPtr = std::shared_ptr<QBAccount>;

    QBTestInstallation installation;
    QString defaultsPath;
    std::shared_ptr<QBUserDefaults> defaults;
    QBUserManager users;
    // Whether this run has told that a password is not remembered.
    std::shared_ptr<std::atomic_bool> passwordNoticeGiven = std::make_shared<std::atomic_bool>();

    explicit QBLoginTestInstallation(const QString& name)
        : installation(name),
          defaultsPath(QDir(QBTest::makeTempDir(name + QStringLiteral("-defaults")))
                           .filePath(QStringLiteral("defaults.ini"))),
          defaults(std::make_shared<QBUserDefaults>(defaultsPath)) {}

    // As the program starts again: the same files, a new defaults object.
    void restart() {
        defaults = std::make_shared<QBUserDefaults>(defaultsPath);
        passwordNoticeGiven = std::make_shared<std::atomic_bool>();
    }

    AccountPtr storeAccount(const QString& email, const QString& password,
                            quint64 status = QBAccount::kStatusVerified, bool directory = false) {
        auto account = std::make_shared<QBAccount>();
        account->setEmail(email);
        account->setPassword(password);
        account->setStatus(status);
        if (directory) {
            auto service = std::make_shared<QBAccountService>();
            service->setService(QBAccountService::kEnterpriseDirectory);
            account->setService(service);
        }
        installation.manager()->insertAccount(account);
        return account;
    }

    std::optional<QString> storedPassword(const QString& email) const {
        return installation.store->readPassword(QBAccountTable::kServiceName, email);
    }

    QBLoginViewController::Dependencies pageDependencies() {
        QBLoginViewController::Dependencies deps;
        deps.defaults = defaults;
        deps.accounts = [this] { return installation.manager()->getAllAccounts(); };
        deps.userManager = &users;
        deps.credentials = installation.store;
        deps.passwordNoticeGiven = passwordNoticeGiven;
        return deps;
    }
};
