#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "contacts/QBContactContext.h"
#include "foundation/QBBaseManager.h"
#include "foundation/QBError.h"

class QBAccount;
class QBEnterpriseSyncResponse;

// Starts enterprise directory syncs of the current account and derives the IM broker password.
class QBContactDataManager : public QBBaseManager {
public:
    using SyncSuccess = std::function<void(std::shared_ptr<const QBEnterpriseSyncResponse>)>;
    using Failure = std::function<void(const QBError&)>;
    using AccountProvider = std::function<std::shared_ptr<QBAccount>()>;
    using ContextFactory = std::function<QBContactContext(const QBAccount&)>;

    // A sync was asked for while no account is signed in (QBContactManager::kErrorDomain).
    static constexpr int kNoAccountCode = 2;
    // Posted (QBNotificationCenter::shared(), main thread) once a sync's reply is stored; the
    // object is the address of the account whose directory it was. Rows read before it may
    // have been missing or out of date: a new profile's own row arrives with its first sync.
    static inline const QString kEnterpriseContactsDidSyncNotification =
        QStringLiteral("com.quillbox.notify.enterprisecontactsdidsync");

    static QBContactDataManager& sharedManager();

    // currentAccount: the user manager's current account by default; contexts: how the
    // account's storage and server are found, QBContactContext::forAccount by default.
    explicit QBContactDataManager(AccountProvider currentAccount = {},
                                  ContextFactory contexts = {});

    // The broker password of a user name: 40 lower-case hex digits of SHA-1 over the UTF-8 name
    // followed by the broker's shared text (deployment "brokerPasswordSecret"). Null while no
    // valid shared text is configured: a made-up password would only be refused.
    static QString fetchPasswordWithUserName(const QString& userName);
    // The same with the shared text given; null unless it has 16 characters.
    static QString fetchPasswordWithUserName(const QString& userName, const QString& secret);

    // Syncs the current account's directory (its last sync time is sent); the outcome goes to
    // the blocks, both optional, on the main thread, a success after
    // kEnterpriseContactsDidSyncNotification. Overlapping syncs of one account store
    // one after the other.
    void asyncSynchronizeEnterpriseContacts(SyncSuccess success, Failure failure);

private:
    AccountProvider m_currentAccount;
    ContextFactory m_contexts;
};
