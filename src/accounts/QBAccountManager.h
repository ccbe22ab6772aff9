#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/QBError.h"

class QBAccount;
class QBAccountTable;
class QBAppSetting;
class QBServerAPI;
struct QBObjectStoreSettings;

// Every account ever signed in on this installation, loaded from the Account table when the
// manager is made and written through to it on every change. Accounts are never removed: a
// soft-deleted one stays in the list and in the table, so signing in again with its address
// revives the same row. A manager is a snapshot: two managers do not see each other's changes.
//
// The list is changed on the main thread (login chain) and read there and on the message
// processor queue; one lock keeps them apart and readers get copies of the list.
// Server calls report on the main thread; local state changes only when they succeed.
class QBAccountManager {
public:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using AccountList = QList<AccountPtr>;
    using Done = std::function<void()>;
    using Failure = std::function<void(const QBError&)>;
    using AccountSuccess = std::function<void(const AccountPtr&)>;
    using JsonSuccess = std::function<void(const QJsonObject&)>;
    // Uploads avatar bytes to the object store. Reports exactly once, on any thread: the
    // object key, or the error.
    using UploadDone = std::function<void(const QString& objectKey, const std::optional<QBError>&)>;
    using AvatarUploader = std::function<void(const QByteArray& bytes, UploadDone done)>;

    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.account");
    enum ErrorCode {
        NoAccount = 1,  // an operation was given no account
        NoServer = 2,   // the app-server client is gone
    };
    static inline const QString kAnonymousDisplayName = QStringLiteral("Anonymous");

    // The manager of the process on the installation's database and settings, made once.
    static QBAccountManager& shared();

    // Loads every row of the table. Settings give the client id (anonymous account) and the
    // last account id; without them there are neither.
    QBAccountManager(std::shared_ptr<QBAccountTable> accountDb,
                     std::shared_ptr<QBAppSetting> settings);
    ~QBAccountManager();
    QBAccountManager(const QBAccountManager&) = delete;
    QBAccountManager& operator=(const QBAccountManager&) = delete;

    // No account at all, deleted ones included.
    bool isNewUser() const;
    // The placeholder account "<client id>@<anonymous domain>", "Anonymous"; made on first use
    // and never stored.
    AccountPtr anonymousAccount();

    // Asks the server whether the mailbox is verified; stores status 1 or 0.
    void getAccountStatus(const AccountPtr& account, Done success, Failure failure);
    // Uploads the picture, then gives its object key to the server; stores it as the avatar.
    void changeAccount(const AccountPtr& account, const QByteArray& avatar, Done success,
                       Failure failure);
    // Sends the given profile values (null ones are not sent); on success all four fields
    // take the arguments, null ones clearing theirs.
    void updateAccount(const AccountPtr& account, const QString& nickName, const QString& company,
                       const QString& dept, const QString& title, Done success, Failure failure);
    // Copies the server's display name, avatar and status into the account and stores it.
    void updateAccountFromServer(const AccountPtr& account, AccountSuccess success,
                                 Failure failure);
    // Straight to the server; used by the mailbox verification page.
    void asynFetchMailStatusWithMail(const QString& email, JsonSuccess success, Failure failure);
    void resendMailAuthWithMail(const QString& email, JsonSuccess success, Failure failure);

    // The accounts not deleted, in list order.
    AccountList getAllAccounts() const;
    // First match, deleted accounts included.
    AccountPtr accountWithId(qint64 accountId) const;
    // Exact text comparison (letter case included), deleted accounts included.
    AccountPtr accountWithEmail(const QString& email) const;
    // Whether an account not deleted has this address (callers pass it lower-cased).
    bool accountExistWithEmail(const QString& email) const;

    // Adds the account unless an equal one (QBAccount::isEqual) is listed, then always inserts
    // a row, which sets its id. False (error set) when the row was not stored; a password the
    // credential store did not keep sets secretError only (QBAccountTable::insertModel).
    bool insertAccount(const AccountPtr& account, QBError* error = nullptr,
                       QBError* secretError = nullptr);
    // Rewrites the account's row; the same reports as insertAccount.
    bool updateAccount(const AccountPtr& account, QBError* error = nullptr,
                       QBError* secretError = nullptr);
    // Stores the renewed OAuth sign-in (access token, token state and its secrets) of an
    // account, copying it into the listed account of the same id when that is another object.
    // Called by the mail providers on their threads.
    bool storeRenewedSignIn(const AccountPtr& account, QBError* error = nullptr);
    // Soft delete: marks the account deleted and writes the row; it stays in the list.
    bool deleteAccount(const AccountPtr& account, QBError* error = nullptr);

    // The account of the settings' last account id, unless it is unknown or deleted.
    AccountPtr lastAccount() const;
    // Remembers the account's id as the one to sign in with next time.
    void setLastAccount(const AccountPtr& account);

    std::shared_ptr<QBAccountTable> accountDb() const;
    void setAccountDb(std::shared_ptr<QBAccountTable> accountDb);
    // A copy of the whole list, deleted accounts included.
    AccountList accounts() const;
    void setAccounts(const AccountList& accounts);

    // The app-server client of the server calls; the process's client unless set.
    void setServer(QBServerAPI* server);
    // The avatar upload; the object store of the deployment unless set.
    void setAvatarUploader(AvatarUploader uploader);
    // An upload of avatar pictures to the object store of these settings.
    static AvatarUploader objectStoreUploader(const QBObjectStoreSettings& settings);

private:
    // The client setServer chose, else the process's one.
    struct ServerChoice {
        bool isSet = false;
        QPointer<QBServerAPI> server;
        // Null (failure called) when the chosen client is gone.
        QBServerAPI* resolve(const Failure& failure) const;
    };
    ServerChoice serverChoice() const;
    // Null (failure called) without an account, or when the client is gone.
    QBServerAPI* serverFor(const AccountPtr& account, const Failure& failure) const;
    QBServerAPI* server(const Failure& failure) const;
    // Writes the row, logging a failure: callers of the server calls see only the server's.
    static void storeQuietly(const std::shared_ptr<QBAccountTable>& table,
                             const QBAccount& account);

    mutable std::mutex m_mutex;
    std::shared_ptr<QBAccountTable> m_accountDb;
    std::shared_ptr<QBAppSetting> m_settings;
    AccountList m_accounts;
    AccountPtr m_anonymousAccount;
    ServerChoice m_server;
    AvatarUploader m_uploader;
};
