/*
 * Signs mail accounts in and out: it checks an address and password, binds the mailbox to a device
 * user on the app server, then stores the account and remembers its id for the next start. A login
 * first asks the account service and, if that fails, the mailbox's own mail server. The resulting
 * QBAccount then passes a permission test and goes to registration, or straight to an update when
 * a verified local account already matches. The steps are asynchronous; their callbacks hold a
 * shared pointer to the manager where they need it again. Steps that start with begin() report
 * once, on the main thread.
 */
#include "accounts/QBLoginManager.h"

#include <atomic>
#include <tuple>

#include "accounts/QBAccountDeployment.h"
#include "accounts/QBAccountManager.h"
#include "accounts/QBLoginAlertPresenter.h"
#include "model/accounts/QBAccount.h"
#include "model/accounts/QBAccountService.h"
#include "foundation/QBDevice.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "foundation/QBUDID.h"
#include "mail/QBMailConfigManager.h"
#include "mail/QBMailLoginCheck.h"
#include "server/QBAppSetting.h"
#include "server/QBServerAPI.h"

namespace {

// Wraps a caller's callback so that the pair it belongs to runs at most once between them, and
// always on the main thread (at once when already there).
template <typename... Args>
std::function<void(Args...)> onMainOnce(std::function<void(Args...)> callback,
                                        std::shared_ptr<std::atomic_bool> fired) {
    // The flag comes from outside because a success and a failure callback share it: whichever
    // fires first uses it up for both.
    return [callback = std::move(callback), fired = std::move(fired)](Args... args) {
        // An atomic exchange rather than a test followed by a set, since the two reports may come
        // from different threads and only one may win.
        if (fired->exchange(true)) {
            QB_LOG_WARN("login", "a login step reported twice; the second report is dropped");
            return;
        }
        // A null callback is allowed and means the caller does not care. The flag is already set
        // by then, so the other callback of the pair stays silent as well.
        if (!callback) {
            return;
        }
        // The arguments are copied into a tuple because the call may run later, when objects the
        // reporter passed by reference no longer exist.
        QBMainThread::runOnMainNowOrLater(
            [callback, values = std::make_tuple(std::decay_t<Args>(args)...)] {
                std::apply(callback, values);
            });
    };
}

template <typename Success>
std::pair<Success, QBLoginManager::Failure> guarded(Success success,
                                                    QBLoginManager::Failure failure) {
    // One flag for each pair. Nested steps wrap the callbacks again with a flag of their own, so
    // an inner step that reports twice is stopped at its own level.
    auto fired = std::make_shared<std::atomic_bool>(false);
    return {onMainOnce(std::move(success), fired), onMainOnce(std::move(failure), fired)};
}

QString normalised(const QString& email) {
    return QBString::qb_lowercaseStringAndTrim(email);
}

}  // namespace

std::shared_ptr<QBLoginManager> QBLoginManager::create(
    std::shared_ptr<QBMailLoginCheck> mailLoginCheck,
    std::shared_ptr<QBLoginAlertPresenter> alertPresenter) {
    // Takes the process-wide server client, settings, accounts and mail settings; the caller
    // supplies only the parts that touch mail servers or windows.
    Dependencies dependencies;
    dependencies.server = &QBServerAPI::shared();
    dependencies.settings = &QBAppSetting::shared();
    dependencies.accounts = &QBAccountManager::shared();
    dependencies.mailConfigs = &QBMailConfigManager::shared();
    dependencies.mailLoginCheck = std::move(mailLoginCheck);
    dependencies.alertPresenter = std::move(alertPresenter);
    dependencies.fallbackMailHost = QBAccountDeployment::installed().fallbackMailHost;
    return create(std::move(dependencies));
}

std::shared_ptr<QBLoginManager> QBLoginManager::create(Dependencies dependencies) {
    // The steps call shared_from_this(), which works only on an object owned by a shared_ptr, so
    // instances are made here and not on the stack.
    return std::make_shared<QBLoginManager>(PassKey{}, std::move(dependencies));
}

QBLoginManager::QBLoginManager(PassKey, Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

bool QBLoginManager::ready(const Failure& failure) const {
    // The mail login check and the alert presenter are not required here; the steps that use them
    // handle a null one themselves.
    if (m_deps.server && m_deps.settings && m_deps.accounts && m_deps.mailConfigs) {
        return true;
    }
    failure(QBError(kErrorDomain, NotReady, QStringLiteral("The login is not set up")));
    return false;
}

template <typename Success>
bool QBLoginManager::begin(Success& success, Failure& failure) const {
    // Replaces the caller's own two variables with the guarded ones, so everything after begin(),
    // lambdas included, must use these and not copies taken earlier.
    std::tie(success, failure) = guarded(std::move(success), std::move(failure));
    // Comes after the wrapping so that even the "not set up" error arrives on the main thread.
    // When this is false the failure has already been reported and the caller must simply return.
    return ready(failure);
}

// Without a mail login check no error counts as a connection error, so the retry that depends on
// this answer does not happen.
bool QBLoginManager::isConnectionError(const QBError& error) const {
    return m_deps.mailLoginCheck && m_deps.mailLoginCheck->isConnectionError(error);
}

// ------------------------------------------------------------------------ stored accounts

bool QBLoginManager::loginLastUser() {
    // Works from local data alone: true means an account was chosen and remembered, not that a
    // server accepted it.
    if (!m_deps.settings || !m_deps.accounts) {
        return false;
    }
    const qint64 lastId = m_deps.settings->lastAccountId();
    // Zero is what logoutAccount writes when no account is left, so it ends here and the
    // first-account fallback below is not tried.
    if (lastId < 1) {
        return false;
    }
    AccountPtr account = m_deps.accounts->accountWithId(lastId);
    if (!account) {
        // The remembered id matches no account, so the first one not deleted takes its place. With
        // a last id of 7 and accounts 3 and 5 listed in that order, account 3 is chosen and its id
        // is remembered below.
        const auto all = m_deps.accounts->getAllAccounts();
        if (all.isEmpty()) {
            return false;
        }
        account = all.first();
    }
    // An account whose address is not a mail address is not signed in, and the remembered id stays
    // as it was.
    if (!QBString::isEmail(account->email())) {
        return false;
    }
    loginWithAccount(account);
    return true;
}

QString QBLoginManager::getClientVer() {
    return QBUserEndpoints::shortVersion();
}

// Only records the id in the settings. The account must already have its id, so a new one has to
// be inserted before this call.
void QBLoginManager::loginWithAccount(const AccountPtr& account) {
    if (m_deps.settings && account) {
        m_deps.settings->setLastAccountId(account->accountId());
    }
}

void QBLoginManager::loginAnonymousUserIfNeeded() {
    if (m_deps.accounts) {
        loginWithAccount(m_deps.accounts->anonymousAccount());
    }
}

// Compares with the local list only, and an unknown address gives false. Unlike verifiedAccount it
// does not look at the account's status.
bool QBLoginManager::validateUserWithEmail(const QString& email, const QString& password) const {
    const AccountPtr account =
        m_deps.accounts ? m_deps.accounts->accountWithEmail(normalised(email)) : nullptr;
    return account && account->password() == password;
}

QBLoginManager::AccountPtr QBLoginManager::verifiedAccount(const QString& email,
                                                           const QString& password) const {
    if (!m_deps.accounts) {
        return nullptr;
    }
    const QString address = normalised(email);
    // getAllAccounts leaves out deleted accounts, so a soft-deleted one does not match even with
    // the right password. Its login goes through registration, where storeAccount revives it.
    for (const AccountPtr& account : m_deps.accounts->getAllAccounts()) {
        if (account->email() == address && account->password() == password &&
            account->status() == QBAccount::kStatusVerified) {
            return account;
        }
    }
    return nullptr;
}

bool QBLoginManager::accountNeedAuthWithAccount(const QString& email,
                                                const QString& password) const {
    // Also true when there is no account manager, since no verified account can be found then.
    return !verifiedAccount(email, password);
}

QBLoginManager::AccountPtr QBLoginManager::createOrUpdateAccount(const AccountPtr& account,
                                                                 QBError* error) {
    return storeAccount(account, true, error);
}

// Merges the account into the row of its address, or inserts it as a new one. The result may be
// another object than the one passed in, so callers must go on with the returned pointer; null
// means nothing was stored and error holds the reason.
QBLoginManager::AccountPtr QBLoginManager::storeAccount(const AccountPtr& account, bool copyStatus,
                                                        QBError* error) {
    if (!m_deps.accounts || !account) {
        if (error) {
            *error = QBError(kErrorDomain, NotReady, QStringLiteral("No account to store"));
        }
        return nullptr;
    }
    const QString address = normalised(account->email());
    // This lookup finds deleted accounts too, which is how signing in again reuses the old row and
    // its id instead of adding a second one.
    if (AccountPtr stored = m_deps.accounts->accountWithEmail(address)) {
        stored->setAuthType(account->authType());
        stored->setAuthData(account->authData());
        stored->setPassword(account->password());
        stored->setConfig(account->config());
        // A fresh login usually has no display name; an empty one must not wipe the name already
        // stored.
        if (!account->displayName().isEmpty()) {
            stored->setDisplayName(account->displayName());
        }
        // Brings a soft-deleted account back into getAllAccounts; without it the login would
        // succeed but the account would stay hidden.
        stored->setDeleted(false);
        // False when the server said the mailbox was already bound and gave no status. The new
        // object then holds no real status, and copying it could undo a verified one.
        if (copyStatus) {
            stored->setStatus(account->status());
        }
        stored->setType(account->type());
        stored->setService(account->service());
        stored->setPermission(account->permission());
        return m_deps.accounts->updateAccount(stored, error) ? stored : nullptr;
    }
    // Only a new account gets the default signature and a name derived from its address; the
    // branch above leaves a stored signature alone.
    account->setSignature(QBAppSetting::kDefaultSignature);
    if (account->displayName().isEmpty()) {
        account->setDisplayName(QBString::mailName(address));
    }
    // Inserting gives the account its id, which loginWithAccount needs afterwards.
    return m_deps.accounts->insertAccount(account, error) ? account : nullptr;
}

void QBLoginManager::logoutAccount(const AccountPtr& account, AccountSuccess success,
                                   Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    if (!account) {
        failure(QBError(QBAccountManager::kErrorDomain, QBAccountManager::NoAccount,
                        QStringLiteral("No account")));
        return;
    }
    auto self = shared_from_this();
    // The server is asked first and the local row is marked deleted only after it agrees, so a
    // failed request leaves the account usable here.
    m_deps.server->deleteMail(
        account->email(),
        [self, account, success, failure] {
            QBAccountManager& accounts = *self->m_deps.accounts;
            // The caller's account may be an unsaved copy: the row of its address is the one.
            AccountPtr stored =
                account->accountId() > 0 ? accounts.accountWithId(account->accountId()) : nullptr;
            if (!stored) {
                stored = accounts.accountWithEmail(normalised(account->email()));
            }
            QBError error;
            // No local row is not an error: a refused login may never have been stored, and
            // unbinding it on the server was all there was to do.
            if (stored && !accounts.deleteAccount(stored, &error)) {
                failure(error);
                return;
            }
            // With no account left the remembered id is cleared, so loginLastUser returns false at
            // the next start.
            if (accounts.getAllAccounts().isEmpty()) {
                self->m_deps.settings->setLastAccountId(0);
            }
            success(stored ? stored : account);
        },
        failure);
}

// ------------------------------------------------------------------------ device user

void QBLoginManager::authenticateUser(UserSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    // A stored device user signs in again under its own id and password; only an installation
    // without one creates a new user.
    const std::optional<QBUserInfo> user = m_deps.settings->user();
    if (!user) {
        authenticateNewUser(std::move(success), std::move(failure));
        return;
    }
    m_deps.server->authenticateUser(user->userId(), user->password(), m_deps.settings->clientId(),
                                    QBDevice::currentDevice().name(), m_deps.settings->apnsToken(),
                                    getClientVer(), std::move(success), std::move(failure));
}

void QBLoginManager::authenticateNewUser(UserSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    // Id and password are both generated here, so the device user needs no input from the person
    // using the app.
    const QString userId = kDeviceUserPrefix + QBUDID::newUUID();
    const QString password = QBUDID::newUUID();
    QBAppSetting* settings = m_deps.settings;
    auto self = shared_from_this();
    m_deps.server->authenticateUser(
        userId, password, settings->clientId(), QBDevice::currentDevice().name(), QString(),
        getClientVer(),
        [self, password, success, failure](const QBUserInfo& reply) {
            // The locally generated password is put into the server's reply before storing,
            // because authenticateUser reads it back from the settings at later sign-ins.
            QBUserInfo user = reply;
            user.setPassword(password);
            QBError error;
            // A device user whose password cannot be kept would be lost at the next start.
            if (!self->m_deps.settings->setUser(user, &error)) {
                failure(error);
                return;
            }
            success(user);
        },
        failure);
}

// Makes sure a device user exists, as binding a mailbox requires. A stored one is handed over at
// once without asking the server; otherwise one is created and stored first.
void QBLoginManager::checkUser(UserSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    if (const std::optional<QBUserInfo> user = m_deps.settings->user()) {
        success(*user);
        return;
    }
    authenticateNewUser(std::move(success), std::move(failure));
}

// ------------------------------------------------------------------------ login chain

void QBLoginManager::loginWithUserName(const QString& userName, const QString& password,
                                       AccountSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    auto self = shared_from_this();
    // Both outcomes are intercepted: a validated account still has to pass the permission test and
    // registration, and a failed validation is reported to the server before the caller hears of
    // it.
    validateWithUserName(
        userName, password,
        [self, userName, password, success, failure](const AccountPtr& account) {
            self->afterValidation(account, userName, password, success, failure);
        },
        [self, userName, failure](const QBError& error) {
            self->reportFailure(userName, error, failure);
        });
}

void QBLoginManager::loginWithUserName(const QString& userName, const QString& password,
                                       const QBMailConfig& customConfig, AccountSuccess success,
                                       Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    auto self = shared_from_this();
    // The account service is not asked on this path; the mailbox is checked with the given
    // settings alone.
    validateWithUserName(
        userName, password, customConfig,
        [self, userName, customConfig, success, failure](const AccountPtr& account) {
            // The same permission test as the main chain: settings typed by hand are no way
            // around a refused login.
            if (!account->login()) {
                self->refuse(account, failure);
                return;
            }
            // Saved only after the mail server accepted these settings and the permission test
            // passed, so a failed attempt does not replace settings that work.
            self->m_deps.mailConfigs->saveMailConfig(customConfig, userName, {}, {});
            self->loginWithValidatedAccount(account, success, failure);
        },
        [self, userName, failure](const QBError& error) {
            self->reportFailure(userName, error, failure);
        });
}

void QBLoginManager::reportFailure(const QString& userName, const QBError& error,
                                   const Failure& failure) {
    // The report carries empty callbacks: its own outcome changes nothing, and the caller gets the
    // login error without waiting for it.
    m_deps.server->reportLoginStatus(false, userName, error, {}, {});
    failure(error);
}

void QBLoginManager::afterValidation(const AccountPtr& account, const QString& userName,
                                     const QString& password, AccountSuccess success,
                                     Failure failure) {
    // Must come before the success reports and before anything is stored, so that a refused
    // account is neither reported as a good login nor remembered.
    if (!account->login()) {
        refuse(account, std::move(failure));
        return;
    }
    m_deps.server->reportLoginStatus(true, account->email(), std::nullopt, {}, {});
    m_deps.server->pcLoginStatus(*account, {}, {});
    // A verified local account with the same address and password is already registered, so the
    // request that binds the mailbox is skipped and only the row is refreshed.
    if (const AccountPtr stored = verifiedAccount(userName, password)) {
        useVerifiedAccount(account, stored, std::move(success), std::move(failure));
        return;
    }
    loginWithValidatedAccount(account, std::move(success), std::move(failure));
}

void QBLoginManager::useVerifiedAccount(const AccountPtr& account, const AccountPtr& stored,
                                        AccountSuccess success, Failure failure) {
    // Nothing to register, but what this login learnt about the mailbox is kept.
    stored->setConfig(account->config());
    stored->setType(account->type());
    stored->setService(account->service());
    stored->setPermission(account->permission());
    stored->setStatus(QBAccount::kStatusVerified);
    QBError error;
    // The row is written before the id is remembered, so a failed write leaves the last account
    // unchanged.
    if (!m_deps.accounts->updateAccount(stored, &error)) {
        failure(error);
        return;
    }
    loginWithAccount(stored);
    success(stored);
}

// Ends in failure whatever happens: the account is unbound on the server and, if stored here,
// soft-deleted, and then the caller gets LoginRefused.
void QBLoginManager::refuse(const AccountPtr& account, Failure failure) {
    const QString text = QBLocalized(kCantBindTextKey);
    // Without a presenter the refusal still reaches the caller as an error, only no alert appears.
    if (const auto presenter = m_deps.alertPresenter) {
        QBMainThread::runOnMainNowOrLater(
            [presenter, text] { presenter->showInformationalAlert(text); });
    }
    const QBError refusal(kErrorDomain, LoginRefused, text);
    logoutAccount(
        account, [failure, refusal](const AccountPtr&) { failure(refusal); },
        [failure, refusal](const QBError& unbindError) {
            // A failed unbinding does not replace the refusal. Domain, code and text stay the
            // same, and the second problem is added under "unbindError" for whoever needs the
            // details.
            QVariantMap info = refusal.userInfo();
            info.insert(QStringLiteral("unbindError"), unbindError.description());
            failure(QBError(refusal.domain(), refusal.code(), refusal.text(), info));
        });
}

// ------------------------------------------------------------------------ validation

void QBLoginManager::validateWithUserName(const QString& userName, const QString& password,
                                          AccountSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    auto self = shared_from_this();
    // Any failure of the account service only means: try the mailbox's own server.
    validate72Account(userName, password, success,
                      [self, userName, password, success, failure](const QBError&) {
                          self->validateWithUserName(userName, password, false, success, failure);
                      });
}

void QBLoginManager::validate72Account(const QString& userName, const QString& password,
                                       AccountSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    m_deps.server->checkAccountServices(
        userName, password,
        [userName, password, success](const std::shared_ptr<QBAccountService>& service) {
            // A new object without a row; storeAccount later merges it into the stored account of
            // the same address, if there is one. No mail server is contacted here, so the settings
            // are the defaults and the mail service bit is whatever the service reported.
            auto account = std::make_shared<QBAccount>();
            account->setEmail(userName);
            account->setPassword(password);
            account->setConfig(std::make_shared<QBMailConfig>(
                QBMailConfigManager::defaultConfigFor72Mail(account->email())));
            account->setType(QBAccount::kTypeOperator);
            account->setService(service);
            account->setPermission(service->permissionService());
            success(account);
        },
        failure);
}

void QBLoginManager::validateWithUserName(const QString& userName, const QString& password,
                                          bool updateConfig, AccountSuccess success,
                                          Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    auto self = shared_from_this();
    // Runs at most twice for one login: first with updateConfig false, then with true if the check
    // ended in a connection error. A connection error in the second round goes to the caller,
    // which keeps the retry from looping.
    m_deps.mailConfigs->findMailConfigWithEmail(
        userName, updateConfig,
        [self, userName, password, updateConfig, success, failure](const QBMailConfig& config) {
            self->validateWithUserName(
                userName, password, config, success,
                [self, userName, password, updateConfig, config, success,
                 failure](const QBError& error) {
                    if (!self->isConnectionError(error)) {
                        self->switchToAliyunServerIfNeeded(error, userName, password, config,
                                                           success, failure);
                    } else if (!updateConfig) {
                        // The settings may be stale: ask the server to look them up afresh.
                        self->validateWithUserName(userName, password, true, success, failure);
                    } else {
                        failure(error);
                    }
                });
        },
        [self, userName, password, success, failure](const QBError&) {
            // When no settings can be found, a default set for the address is tried. A failure of
            // that check is final, with no second lookup.
            self->validateWithUserName(
                userName, password,
                QBMailConfigManager::defaultConfigForMail(normalised(userName), true), success,
                failure);
        });
}

void QBLoginManager::validateWithUserName(const QString& userName, const QString& password,
                                          const QBMailConfig& mailConfig, AccountSuccess success,
                                          Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    // Fails with its own code and not in begin(), because logins that the account service accepts
    // work without this check.
    if (!m_deps.mailLoginCheck) {
        failure(QBError(kErrorDomain, NoMailLoginCheck,
                        QStringLiteral("The mailbox cannot be checked on its mail server")));
        return;
    }
    auto account = std::make_shared<QBAccount>();
    account->setEmail(userName);
    account->setPassword(password);
    // The account gets its own copy of the settings, since afterMailLogin may write the mail type
    // into them.
    account->setConfig(std::make_shared<QBMailConfig>(mailConfig.copy()));
    // afterMailLogin uses the account's service without testing for null, so one has to be set
    // before the check starts.
    auto service = std::make_shared<QBAccountService>();
    service->setEmail(account->email());
    account->setService(service);
    auto self = shared_from_this();
    m_deps.mailLoginCheck->checkLogin(
        account,
        [self, account, success] {
            // The check reports on its own thread; the app server is asked from the main one.
            QBMainThread::runOnMainNowOrLater(
                [self, account, success] { self->afterMailLogin(account, success); });
        },
        failure);
}

void QBLoginManager::afterMailLogin(const AccountPtr& account, AccountSuccess success) {
    const std::shared_ptr<QBAccountService> service = account->service();
    // Adds the mail bit and keeps the others. addMail reads it later to tell the server that the
    // mailbox itself accepted the password.
    service->setService(service->service() | QBAccountService::kMail);
    const std::shared_ptr<QBMailConfig> config = account->config();
    const quint64 type = config->mailType();
    // Types 0 and 1 need the server's answer, and so do settings that is72Mail() accepts. Type 4
    // with is72Mail() false, for example, is finished here without a request.
    if (type != 0 && type != 1 && !config->is72Mail()) {
        success(account);
        return;
    }
    // This lookup only refines the mail type. The mail server has already accepted the login, so a
    // failed lookup still ends in success, with the type unchanged.
    m_deps.server->checkIs72Mail(
        account->email(),
        [account, config, success](const QBMail72Info& info) {
            config->setMailType(info.isEIS() ? 3 : 2);
            success(account);
        },
        [account, success](const QBError&) { success(account); });
}

void QBLoginManager::switchToAliyunServerIfNeeded(const QBError& error, const QString& userName,
                                                  const QString& password,
                                                  const QBMailConfig& mailConfig,
                                                  AccountSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    const QString fallbackHost = m_deps.fallbackMailHost;
    const QString imapHost = mailConfig.imap() ? mailConfig.imap()->hostName() : QString();
    if (!isConnectionError(error) || fallbackHost.isEmpty() ||
        imapHost.compare(fallbackHost, Qt::CaseInsensitive) == 0) {
        failure(error);
        return;
    }
    auto self = shared_from_this();
    m_deps.server->checkIs72Mail(
        userName,
        [self, error, userName, password, mailConfig, fallbackHost, success,
         failure](const QBMail72Info& info) {
            if (!info.result()) {
                failure(error);
                return;
            }
            // Only the two host names change; the other values of the IMAP and SMTP settings are
            // kept. A missing part starts from a default item, and the original settings stay
            // untouched because this is a copy.
            QBMailConfig moved = mailConfig.copy();
            QBMailConfigItem imap = moved.imap().value_or(QBMailConfigItem());
            imap.setHostName(fallbackHost);
            moved.setImap(imap);
            QBMailConfigItem smtp = moved.smtp().value_or(QBMailConfigItem());
            smtp.setHostName(fallbackHost);
            moved.setSmtp(smtp);
            self->validateWithUserName(userName, password, moved, success, failure);
        },
        [error, failure](const QBError&) { failure(error); });
}

// ------------------------------------------------------------------------ registration

void QBLoginManager::loginWithValidatedAccount(const AccountPtr& account, AccountSuccess success,
                                               Failure failure) {
    // Remembers the account as the last one used; updateAccountInfo runs the same registration
    // without changing which account signs in next time.
    registerAccount(account, true, std::move(success), std::move(failure));
}

void QBLoginManager::updateAccountInfo(const AccountPtr& account, AccountSuccess success,
                                       Failure failure) {
    registerAccount(account, false, std::move(success), std::move(failure));
}

void QBLoginManager::registerAccount(const AccountPtr& account, bool remember,
                                     AccountSuccess success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    auto self = shared_from_this();
    // The server binds the mailbox before anything is written locally, so a rejected account
    // leaves no row behind.
    addMail(
        account,
        [self, account, remember, success, failure](bool statusKnown) {
            QBError error;
            // The flag from addMail decides whether the account's status is worth copying over the
            // stored one.
            const AccountPtr stored = self->storeAccount(account, statusKnown, &error);
            if (!stored) {
                failure(error);
                return;
            }
            // Follows the store, since a new account has no id until it is inserted, and uses the
            // stored object, which may not be the one passed in.
            if (remember) {
                self->loginWithAccount(stored);
            }
            success(stored);
        },
        failure);
}

void QBLoginManager::addAccountToUser(const AccountPtr& account, Done success, Failure failure) {
    if (!begin(success, failure)) {
        return;
    }
    // Binds on the server without storing a row. The status the server returns is still set on the
    // caller's account object.
    addMail(
        account, [success](bool) { success(); }, failure);
}

// Calls no begin() of its own, so callers must pass callbacks that are already guarded. Success
// carries whether the server gave a status: true after a new binding, false when the mailbox was
// already bound.
void QBLoginManager::addMail(const AccountPtr& account, StatusKnown success, Failure failure) {
    if (!account) {
        failure(QBError(QBAccountManager::kErrorDomain, QBAccountManager::NoAccount,
                        QStringLiteral("No account")));
        return;
    }
    auto self = shared_from_this();
    // The binding belongs to the device user, so one must exist first; if it cannot be created,
    // the mailbox request is not sent.
    checkUser(
        [self, account, success, failure](const QBUserInfo&) {
            const std::shared_ptr<QBAccountService> service = account->service();
            // True without a service or without its mail bit, as when only the account service
            // vouched for the login. An account that came through afterMailLogin has the bit and
            // gives false.
            const bool isFake = !service || !service->hasService(QBAccountService::kMail);
            self->m_deps.server->addMailToUser(
                account->email(), account->password(), account->serverCode(), false, isFake,
                [account, success](qint64 status) {
                    // Set before success is called, because storeAccount reads the status from
                    // this object.
                    account->setStatus(static_cast<quint64>(status));
                    success(true);
                },
                [success, failure](const QBError& error) {
                    // Already bound to this device user: nothing new is known of its status.
                    if (error.domain() == QBError::kMailApiDomain &&
                        error.code() == kAlreadyAddedCode) {
                        success(false);
                    } else {
                        failure(error);
                    }
                });
        },
        failure);
}
