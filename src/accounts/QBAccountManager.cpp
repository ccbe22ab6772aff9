/*
 * Holds the process's mail accounts in memory, writes their rows to the account table and runs the
 * account requests to the server. A server-backed method picks a server, sends the request and,
 * once it succeeds, changes the shared account object, writes its row and calls the caller's
 * success. One mutex guards the list, the table pointer, the server choice, the uploader and the
 * anonymous account. Methods copy what they need under it and let go before disk or network work.
 * The mutex does not cover the fields of the account objects, which all holders of a pointer
 * share.
 */
#include "accounts/QBAccountManager.h"

#include <algorithm>

#include "model/accounts/QBAccount.h"
#include "foundation/QBDeployment.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "mail/QBMailProviderPool.h"
#include "server/QBAppSetting.h"
#include "server/QBFAliyunClient.h"
#include "server/QBFUploadFileRequest.h"
#include "server/QBObjectStoreSettings.h"
#include "server/QBServerAPI.h"
#include "storage/QBAccountTable.h"
#include "storage/QBDatabaseHelper.h"

namespace {

// Callers may pass an empty callback, and calling an empty std::function would throw.
void fail(const QBAccountManager::Failure& failure, const QBError& error) {
    if (failure) {
        failure(error);
    }
}

QBError noAccountError() {
    return QBError(QBAccountManager::kErrorDomain, QBAccountManager::NoAccount,
                   QStringLiteral("No account was given"));
}

// False (error set) without an account.
bool checkAccount(const QBAccountManager::AccountPtr& account, QBError* error) {
    // The error pointer is optional; the return value alone tells the caller to stop.
    if (!account && error) {
        *error = noAccountError();
    }
    return account != nullptr;
}

}  // namespace

QBAccountManager& QBAccountManager::shared() {
    // Lives for the process: the message processor may read the list while the program ends.
    static QBAccountManager* instance = [] {
        auto table = std::make_shared<QBAccountTable>(QBDatabaseHelper::shared().dbQueue());
        // The process's settings object is never destroyed; the manager does not own it.
        std::shared_ptr<QBAppSetting> settings(&QBAppSetting::shared(), [](QBAppSetting*) {});
        // The constructor has loaded the list by the time the handler is set, so a renewal finds
        // the listed accounts. The handler's raw pointer stays valid because the manager is not
        // deleted.
        auto* manager = new QBAccountManager(std::move(table), std::move(settings));
        // Renewed OAuth tokens are stored with their account.
        QBMailProviderPool::shared().setAccountChangedHandler(
            [manager](const AccountPtr& account) { manager->storeRenewedSignIn(account); });
        return manager;
    }();
    return *instance;
}

QBAccountManager::QBAccountManager(std::shared_ptr<QBAccountTable> accountDb,
                                   std::shared_ptr<QBAppSetting> settings)
    : m_accountDb(std::move(accountDb)), m_settings(std::move(settings)) {
    // Without a table the list starts empty. A load error is logged and does not stop
    // construction.
    if (m_accountDb) {
        QBError error;
        m_accounts = m_accountDb->allModels(&error);
        if (!error.isNull()) {
            QB_LOG_ERROR("db", "the accounts could not be loaded: {}",
                         error.description().toStdString());
        }
    }
}

QBAccountManager::~QBAccountManager() = default;

// Accounts marked as deleted stay in the list, so someone who deleted their last account in this
// run does not count as new.
bool QBAccountManager::isNewUser() const {
    std::lock_guard lock(m_mutex);
    return m_accounts.isEmpty();
}

QBAccountManager::AccountPtr QBAccountManager::anonymousAccount() {
    {
        std::lock_guard lock(m_mutex);
        if (m_anonymousAccount) {
            return m_anonymousAccount;
        }
    }
    // Made outside the lock: the client id may be written to the settings table first.
    const QString domain = QBString::anonymousDomain();
    if (domain.isEmpty()) {
        QB_LOG_WARN("app", "no anonymous-account domain is set");
    }
    // Without a settings object the part before the "@" is empty.
    const QString clientId = m_settings ? m_settings->clientId() : QString();
    auto made = std::make_shared<QBAccount>();
    made->setEmail(clientId + u'@' + domain);
    made->setDisplayName(kAnonymousDisplayName);
    std::lock_guard lock(m_mutex);
    // Another thread may have stored its own account since the first check. The first one stored
    // wins and this one is dropped, so all callers share one instance.
    if (!m_anonymousAccount) {
        m_anonymousAccount = std::move(made);
    }
    return m_anonymousAccount;
}

// Null means that failure has already been called. A server given to setServer() counts even when
// it is null: the result is then NoServer, not a fallback to the shared server.
QBServerAPI* QBAccountManager::ServerChoice::resolve(const Failure& failure) const {
    QBServerAPI* api = isSet ? server.data() : &QBServerAPI::shared();
    if (!api) {
        fail(failure,
             QBError(kErrorDomain, NoServer, QStringLiteral("The server is not available")));
    }
    return api;
}

// Returns a copy so that resolve(), and the failure callback it may run, work without the mutex;
// the callback can then call the manager again.
QBAccountManager::ServerChoice QBAccountManager::serverChoice() const {
    std::lock_guard lock(m_mutex);
    return m_server;
}

QBServerAPI* QBAccountManager::server(const Failure& failure) const {
    return serverChoice().resolve(failure);
}

// A missing account is reported before a missing server, so failure runs at most once here.
// Callers just return on null.
QBServerAPI* QBAccountManager::serverFor(const AccountPtr& account, const Failure& failure) const {
    if (!account) {
        fail(failure, noAccountError());
        return nullptr;
    }
    return server(failure);
}

// Used after the server has accepted a change, so a failed write is logged and the caller still
// gets its success. The table comes in as an argument because the callbacks capture it and not the
// manager.
void QBAccountManager::storeQuietly(const std::shared_ptr<QBAccountTable>& table,
                                    const QBAccount& account) {
    QBError error;
    if (!table || !table->updateModel(account, &error)) {
        QB_LOG_ERROR("db", "an account row could not be written: {}",
                     error.description().toStdString());
    }
}

void QBAccountManager::getAccountStatus(const AccountPtr& account, Done success, Failure failure) {
    QBServerAPI* api = serverFor(account, failure);
    if (!api) {
        return;
    }
    // The table is picked when the request is sent; a setAccountDb() before the reply does not
    // redirect the write.
    api->getAuthenticationStatusWithEmail(
        account->email(),
        [account, table = accountDb(), success = std::move(success)](qint64 status) {
            // Any non-zero reply is stored as kStatusVerified: a 3 becomes that constant, a 0
            // stays 0.
            account->setStatus(status != 0 ? QBAccount::kStatusVerified : 0);
            storeQuietly(table, *account);
            if (success) {
                success();
            }
        },
        failure);
}

// Works in two stages: the image is uploaded first, then the server is told its object key. The
// account is checked here and not through serverFor(), because the server is not resolved until
// the upload has ended.
void QBAccountManager::changeAccount(const AccountPtr& account, const QByteArray& avatar,
                                     Done success, Failure failure) {
    if (!account) {
        fail(failure, noAccountError());
        return;
    }
    AvatarUploader uploader;
    ServerChoice choice;
    {
        // Both are read under one lock and belong to the moment of the call; later setters do not
        // affect an upload under way.
        std::lock_guard lock(m_mutex);
        uploader = m_uploader;
        choice = m_server;
    }
    // With no uploader set, one is built from the deployment's object-store settings for this
    // call.
    if (!uploader) {
        uploader =
            objectStoreUploader(QBObjectStoreSettings::fromDeployment(QBDeployment::shared()));
    }
    auto table = accountDb();
    uploader(avatar, [account, table, success = std::move(success), failure, choice](
                         const QString& objectKey, const std::optional<QBError>& error) {
        // The upload reports on the storage client's thread; the rest runs on the main thread
        // like every other server call.
        QBMainThread::runOnMain([=] {
            // The [=] capture copied error and objectKey. They are references in the outer
            // callback and may be gone when the main thread gets here.
            if (error) {
                fail(failure, *error);
                return;
            }
            QBServerAPI* api = choice.resolve(failure);
            if (!api) {
                return;
            }
            api->updateAccount(
                account->email(), objectKey,
                [account, table, objectKey, success](const QString&) {
                    // The new avatar reaches the account after the server has accepted it, so a
                    // refused update leaves the old one in place.
                    account->setAvatar(objectKey);
                    storeQuietly(table, *account);
                    if (success) {
                        success();
                    }
                },
                failure);
        });
    });
}

// The returned function owns a copy of the settings, so it can outlive the argument. It makes a
// new request and client for each upload.
QBAccountManager::AvatarUploader QBAccountManager::objectStoreUploader(
    const QBObjectStoreSettings& settings) {
    return [settings](const QByteArray& bytes, UploadDone done) {
        auto request = std::make_shared<QBFUploadFileRequest>();
        // The flags choose the key's prefix, so they are set before the key is read.
        request->setIsImage(true);
        request->setIsAvatar(true);
        request->setData(bytes);
        const QString objectKey = request->objectKey();
        // The continuation captures the client to keep it alive until the upload has finished.
        auto client = std::make_shared<QBFAliyunClient>(settings);
        client->uploadFileAsync(request).continueWith(
            [client, objectKey,
             done = std::move(done)](const QBFTask<QBFUploadFileResponse>& task) {
                // Exactly one of the two calls runs: an empty key with the error, or the key
                // without one.
                if (task.isFaulted()) {
                    done(QString(), task.error());
                } else {
                    done(objectKey, std::nullopt);
                }
            });
    };
}

void QBAccountManager::updateAccount(const AccountPtr& account, const QString& nickName,
                                     const QString& company, const QString& dept,
                                     const QString& title, Done success, Failure failure) {
    QBServerAPI* api = serverFor(account, failure);
    if (!api) {
        return;
    }
    // The texts are captured by value because the caller's references may end before the reply.
    // The account takes them on success, so a refused change leaves it as it was.
    api->updateAccount(
        account->email(), nickName, company, dept, title,
        [account, table = accountDb(), nickName, company, dept, title,
         success = std::move(success)] {
            account->setDisplayName(nickName);
            account->setCompany(company);
            account->setDepartment(dept);
            account->setTitle(title);
            storeQuietly(table, *account);
            if (success) {
                success();
            }
        },
        failure);
}

void QBAccountManager::updateAccountFromServer(const AccountPtr& account, AccountSuccess success,
                                               Failure failure) {
    QBServerAPI* api = serverFor(account, failure);
    if (!api) {
        return;
    }
    api->getUserInfoWithEmail(
        account->email(),
        [account, table = accountDb(), success = std::move(success)](const AccountPtr& record) {
            // Just these three fields are taken over; the other fields keep their local values. A
            // null record changes nothing, yet the row is still written and success still runs,
            // with the caller's own account and not the record.
            if (record) {
                account->setDisplayName(record->displayName());
                account->setAvatar(record->avatar());
                account->setStatus(record->status());
            }
            storeQuietly(table, *account);
            if (success) {
                success(account);
            }
        },
        failure);
}

// Takes an address and not an account, so it also works for one that is not in the list. When
// there is no server, server() has already reported it.
void QBAccountManager::asynFetchMailStatusWithMail(const QString& email, JsonSuccess success,
                                                   Failure failure) {
    if (QBServerAPI* api = server(failure)) {
        api->getMailStatusWithMail(email, std::move(success), std::move(failure));
    }
}

void QBAccountManager::resendMailAuthWithMail(const QString& email, JsonSuccess success,
                                              Failure failure) {
    if (QBServerAPI* api = server(failure)) {
        api->resendMailAuthWithMail(email, std::move(success), std::move(failure));
    }
}

// Walks a snapshot from accounts(), so the mutex is not held during the loop. List order is kept.
QBAccountManager::AccountList QBAccountManager::getAllAccounts() const {
    AccountList live;
    for (const AccountPtr& account : accounts()) {
        if (!account->deleted()) {
            live.append(account);
        }
    }
    return live;
}

// Also finds accounts marked as deleted; a caller that wants live ones must check, as
// lastAccount() does.
QBAccountManager::AccountPtr QBAccountManager::accountWithId(qint64 accountId) const {
    for (const AccountPtr& account : accounts()) {
        if (account->accountId() == accountId) {
            return account;
        }
    }
    return nullptr;
}

// The comparison is exact, including case, and deleted accounts match too.
QBAccountManager::AccountPtr QBAccountManager::accountWithEmail(const QString& email) const {
    for (const AccountPtr& account : accounts()) {
        if (account->email() == email) {
            return account;
        }
    }
    return nullptr;
}

bool QBAccountManager::accountExistWithEmail(const QString& email) const {
    for (const AccountPtr& account : accounts()) {
        if (!account->deleted() && account->email().toLower() == email) {
            return true;
        }
    }
    return false;
}

bool QBAccountManager::insertAccount(const AccountPtr& account, QBError* error,
                                     QBError* secretError) {
    if (!checkAccount(account, error)) {
        return false;
    }
    std::shared_ptr<QBAccountTable> table;
    {
        std::lock_guard lock(m_mutex);
        // The search and the append share one lock, so two threads cannot both add an equal
        // account. An equal account already in the list stays, while the row below is written from
        // the one passed in.
        const bool listed =
            std::any_of(m_accounts.cbegin(), m_accounts.cend(),
                        [&](const AccountPtr& other) { return other->isEqual(*account); });
        if (!listed) {
            m_accounts.append(account);
        }
        table = m_accountDb;
    }
    // Outside the lock: readers on the processor queue need not wait for the disk.
    return table && table->insertModel(*account, error, secretError);
}

// Writes the row and leaves the list alone; an account that is not listed is not added.
bool QBAccountManager::updateAccount(const AccountPtr& account, QBError* error,
                                     QBError* secretError) {
    if (!checkAccount(account, error)) {
        return false;
    }
    const auto table = accountDb();
    return table && table->updateModel(*account, error, secretError);
}

// Success means that both the row and its secrets were stored.
bool QBAccountManager::storeRenewedSignIn(const AccountPtr& account, QBError* error) {
    if (!checkAccount(account, error)) {
        return false;
    }
    // The listed instance takes the new tokens too, or a later write of it would bring back
    // the old ones.
    const auto listed = accountWithId(account->accountId());
    // The pointers differ when the renewal was made on another object with the same id. If they
    // are the same, the tokens are already in place.
    if (listed && listed != account) {
        listed->setPassword(account->password());
        listed->setAuthData(account->authData());
        listed->setAuthSecret(account->authSecret());
    }
    QBError storeError;
    QBError secretError;
    const bool written = updateAccount(listed ? listed : account, &storeError, &secretError);
    // The row can be written while its secret fails. That counts as a failure, and the secret's
    // error then replaces the empty one for the log and the caller.
    if (written && !secretError.isNull()) {
        storeError = secretError;
    }
    if (!written || !secretError.isNull()) {
        QB_LOG_WARN("account", "Account {}: the renewed sign-in was not stored ({})",
                    account->accountId(), storeError.text());
        if (error) {
            *error = storeError;
        }
        return false;
    }
    return true;
}

// Marks the account and keeps its row and list entry. getAllAccounts() skips it from then on,
// while accountWithId() still returns it. The mark is set before the write and stays if the write
// fails.
bool QBAccountManager::deleteAccount(const AccountPtr& account, QBError* error) {
    if (!checkAccount(account, error)) {
        return false;
    }
    account->setDeleted(true);
    return updateAccount(account, error);
}

QBAccountManager::AccountPtr QBAccountManager::lastAccount() const {
    if (!m_settings) {
        return nullptr;
    }
    const qint64 id = m_settings->lastAccountId();
    // Zero stands for no last account; setLastAccount() stores it when given null.
    if (id == 0) {
        return nullptr;
    }
    AccountPtr account = accountWithId(id);
    // The stored id may belong to an account deleted since, which accountWithId() still finds.
    return account && !account->deleted() ? account : nullptr;
}

void QBAccountManager::setLastAccount(const AccountPtr& account) {
    if (m_settings) {
        m_settings->setLastAccountId(account ? account->accountId() : 0);
    }
}

// The returned pointer shares ownership, so a table in use survives a setAccountDb() on another
// thread.
std::shared_ptr<QBAccountTable> QBAccountManager::accountDb() const {
    std::lock_guard lock(m_mutex);
    return m_accountDb;
}

// Swaps the table alone; the list is not loaded again from the new one.
void QBAccountManager::setAccountDb(std::shared_ptr<QBAccountTable> accountDb) {
    std::lock_guard lock(m_mutex);
    m_accountDb = std::move(accountDb);
}

// The list is a copy but its accounts are the shared objects, so a change to one is visible to
// everyone.
QBAccountManager::AccountList QBAccountManager::accounts() const {
    std::lock_guard lock(m_mutex);
    return m_accounts;
}

// Null entries are dropped so that the lookups can use each pointer unchecked. The table is not
// written.
void QBAccountManager::setAccounts(const AccountList& accounts) {
    AccountList present;
    for (const AccountPtr& account : accounts) {
        if (account) {
            present.append(account);
        }
    }
    std::lock_guard lock(m_mutex);
    m_accounts = present;
}

void QBAccountManager::setServer(QBServerAPI* server) {
    std::lock_guard lock(m_mutex);
    // The flag tells a null server set on purpose from no choice at all, which resolve() treats
    // differently.
    m_server = {true, server};
}

// An empty uploader brings back the object-store upload in changeAccount().
void QBAccountManager::setAvatarUploader(AvatarUploader uploader) {
    std::lock_guard lock(m_mutex);
    m_uploader = std::move(uploader);
}
