#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "model/accounts/QBUserInfo.h"
#include "foundation/QBError.h"
#include "model/mail/QBMailConfig.h"

class QBAccount;
class QBAccountManager;
class QBAppSetting;
class QBLoginAlertPresenter;
class QBMailConfigManager;
class QBMailLoginCheck;
class QBUserEndpoints;

// Signs a mailbox in: proves it through the operator's account service or an IMAP login,
// reports the outcome to the app server, registers it with the device user, stores the account
// and remembers it as the last one. Also keeps the installation's device user authenticated.
//
// Made fresh for each use and owned by its callbacks: the caller may drop its pointer right
// after starting a call. Every operation reports exactly once, on the main thread. Mail
// passwords go only to the account manager, whose table keeps them in the credential store.
class QBLoginManager : public std::enable_shared_from_this<QBLoginManager> {
    struct PassKey {};

public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using AccountSuccess = std::function<void(const AccountPtr&)>;
    using UserSuccess = std::function<void(const QBUserInfo&)>;
    using Done = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;

    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.login");
    enum ErrorCode {
        NoMailLoginCheck = 1,  // no IMAP login check was supplied
        LoginRefused = 2,      // the account may not sign in on this client
        NotReady = 3,          // a store or the server client is missing
    };
    // The app server's answer to adding a mailbox the device user already has.
    static constexpr int kAlreadyAddedCode = 2001;
    static inline const QString kDeviceUserPrefix = QStringLiteral("iosu_");
    static inline const QString kCantBindTextKey = QStringLiteral("PM_Login_CantBindAccountInfo");

    struct Dependencies {
        QBUserEndpoints* server = nullptr;
        QBAppSetting* settings = nullptr;
        QBAccountManager* accounts = nullptr;
        QBMailConfigManager* mailConfigs = nullptr;
        std::shared_ptr<QBMailLoginCheck> mailLoginCheck;
        std::shared_ptr<QBLoginAlertPresenter> alertPresenter;
        // The operator's fallback mail host; empty: no fallback.
        QString fallbackMailHost;
    };

    // A manager on the process's server client, settings, accounts and mail settings, with the
    // deployment's fallback mail host.
    static std::shared_ptr<QBLoginManager> create(
        std::shared_ptr<QBMailLoginCheck> mailLoginCheck,
        std::shared_ptr<QBLoginAlertPresenter> alertPresenter);
    static std::shared_ptr<QBLoginManager> create(Dependencies dependencies);

    QBLoginManager(PassKey, Dependencies dependencies);

    // Remembers the last account (or the first one) again when it has a usable address.
    bool loginLastUser();
    // The client version sent with the device user.
    static QString getClientVer();

    void authenticateNewUser(UserSuccess success, Failure failure);
    // The stored device user, or a new one when none is stored.
    void authenticateUser(UserSuccess success, Failure failure);
    // The stored device user without a server call, else a new one.
    void checkUser(UserSuccess success, Failure failure);

    // The whole sign-in. Success gets the stored account (status 1: verified).
    void loginWithUserName(const QString& userName, const QString& password, AccountSuccess success,
                           Failure failure);
    // Sign-in over settings the user entered; no permission test and no success report.
    void loginWithUserName(const QString& userName, const QString& password,
                           const QBMailConfig& customConfig, AccountSuccess success,
                           Failure failure);
    // The account service first, then the IMAP road.
    void validateWithUserName(const QString& userName, const QString& password,
                              AccountSuccess success, Failure failure);
    void validate72Account(const QString& userName, const QString& password, AccountSuccess success,
                           Failure failure);
    // Settings lookup (forced or not) and IMAP validation, with one forced retry after a
    // connection error.
    void validateWithUserName(const QString& userName, const QString& password, bool updateConfig,
                              AccountSuccess success, Failure failure);
    // One IMAP validation with these settings.
    void validateWithUserName(const QString& userName, const QString& password,
                              const QBMailConfig& mailConfig, AccountSuccess success,
                              Failure failure);
    // After a connection error, one more validation on the fallback host for hosted mail.
    void switchToAliyunServerIfNeeded(const QBError& error, const QString& userName,
                                      const QString& password, const QBMailConfig& mailConfig,
                                      AccountSuccess success, Failure failure);

    // Registers, stores and remembers a proved account.
    void loginWithValidatedAccount(const AccountPtr& account, AccountSuccess success,
                                   Failure failure);
    // Registers and stores it without remembering it.
    void updateAccountInfo(const AccountPtr& account, AccountSuccess success, Failure failure);
    // Binds the mailbox to the device user on the app server; sets the account's status.
    void addAccountToUser(const AccountPtr& account, Done success, Failure failure);
    // Inserts the account, or updates (and revives) the stored one of its address. Null (error
    // set) when the row or its password could not be stored.
    AccountPtr createOrUpdateAccount(const AccountPtr& account, QBError* error = nullptr);

    void loginWithAccount(const AccountPtr& account);
    // Unbinds the mailbox on the app server, then soft-deletes its stored account.
    void logoutAccount(const AccountPtr& account, AccountSuccess success, Failure failure);
    void loginAnonymousUserIfNeeded();

    bool validateUserWithEmail(const QString& email, const QString& password) const;
    // False when a stored, verified account has this address and password.
    bool accountNeedAuthWithAccount(const QString& email, const QString& password) const;

private:
    using StatusKnown = std::function<void(bool statusKnown)>;

    bool ready(const Failure& failure) const;
    // Makes the callbacks report once and on the main thread; false (failure called) when the
    // manager lacks a store.
    template <typename Success>
    bool begin(Success& success, Failure& failure) const;
    bool isConnectionError(const QBError& error) const;
    AccountPtr verifiedAccount(const QString& email, const QString& password) const;
    void afterValidation(const AccountPtr& account, const QString& userName,
                         const QString& password, AccountSuccess success, Failure failure);
    void useVerifiedAccount(const AccountPtr& account, const AccountPtr& stored,
                            AccountSuccess success, Failure failure);
    void refuse(const AccountPtr& account, Failure failure);
    void afterMailLogin(const AccountPtr& account, AccountSuccess success);
    void reportFailure(const QString& userName, const QBError& error, const Failure& failure);
    void registerAccount(const AccountPtr& account, bool remember, AccountSuccess success,
                         Failure failure);
    void addMail(const AccountPtr& account, StatusKnown success, Failure failure);
    AccountPtr storeAccount(const AccountPtr& account, bool copyStatus, QBError* error);

    Dependencies m_deps;
};
