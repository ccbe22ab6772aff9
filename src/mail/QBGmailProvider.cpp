/*
 * Puts a token check in front of the IMAP provider's operations: an override captures its
 * arguments, goes through withFreshTokens and calls the base class's version by its qualified name
 * once the state reports no error. The constructor restores the state into the account before the
 * base class builds its sessions, because those read the password and the auth type from the
 * account. Later token changes come back through authStateDidChange, which updates the account,
 * then the sessions, then the owner.
 */
#include "mail/QBGmailProvider.h"

#include "model/accounts/QBAccount.h"
#include "foundation/QBLog.h"
#include "mail/QBOAuthState.h"

// The account is copied into both arguments, not moved: their evaluation order is unspecified, and
// a moved-from pointer could already be null when the restore reads it.
QBGmailProvider::QBGmailProvider(std::shared_ptr<QBAccount> account, AccountChanged accountChanged)
    : QBGmailProvider(account, std::move(accountChanged),
                      account ? restoreAccount(*account) : Restored{}) {}

QBGmailProvider::QBGmailProvider(std::shared_ptr<QBAccount> account, AccountChanged accountChanged,
                                 Restored restored)
    : QBIMAPProvider(std::move(account)), m_accountChanged(std::move(accountChanged)) {
    setAuthState(restored.state);
    if (restored.state && restored.fromOldArchive) {
        // The old archive kept the refresh token in the account's row: move it to the keyring.
        takeState(*restored.state);
        // The qualified call above and below is needed: the parameter named account hides the
        // method and has been moved from by now.
        if (m_accountChanged) {
            m_accountChanged(this->account());
        }
    }
}

// The state is shared through authState() and may outlive the provider, so the provider takes
// itself off as delegate before its members go.
QBGmailProvider::~QBGmailProvider() {
    setAuthState(nullptr);
}

// Static because it runs while the delegating constructor's arguments are made, before any part of
// the object exists. It reads the account's password for the restore first and overwrites it
// afterwards.
QBGmailProvider::Restored QBGmailProvider::restoreAccount(QBAccount& account) {
    Restored restored;
    QBError error;
    restored.state = QBOAuthState::restore(account.authData(), account.authSecret(),
                                           account.password(), &error, &restored.fromOldArchive);
    // Set before the state is checked, so the sessions are built for OAuth on both paths.
    account.setAuthType(QBAccount::kAuthOAuth);
    if (!restored.state) {
        QB_LOG_WARN("mail", "Account {}: no usable sign-in token state ({})", account.accountId(),
                    error.text());
        account.setPassword(QString());
        return restored;
    }
    account.setPassword(restored.state->accessToken());
    return restored;
}

// Returns a shared copy, so a caller's state stays alive when setAuthState replaces it.
std::shared_ptr<QBOAuthState> QBGmailProvider::authState() const {
    std::lock_guard lock(m_stateMutex);
    return m_authState;
}

void QBGmailProvider::setAuthState(std::shared_ptr<QBOAuthState> authState) {
    std::shared_ptr<QBOAuthState> previous;
    {
        // The lock covers the swap alone. Clearing the delegate can wait for a running notice, and
        // a notice handler that called authState() under this lock would never finish.
        std::lock_guard lock(m_stateMutex);
        previous = std::exchange(m_authState, authState);
    }
    // Clearing waits for a change notice in progress, so none reaches a provider gone.
    if (previous && previous != authState) {
        previous->setStateChangeDelegate(nullptr);
    }
    if (authState) {
        authState->setStateChangeDelegate(this);
    }
}

// Changes the account but not the sessions. The constructor needs no rebuild after it, since
// restoreAccount had set the same token before the sessions were made; authStateDidChange does.
void QBGmailProvider::takeState(QBOAuthState& state) {
    const auto providerAccount = account();
    providerAccount->setPassword(state.accessToken());
    providerAccount->setAuthData(state.archive());
    providerAccount->setAuthSecret(state.secrets());
}

// The order matters: refreshAuthentication reads the password from the account, so the new token
// must be there first, and the owner is told last, when the account is ready to be stored.
void QBGmailProvider::authStateDidChange(QBOAuthState& state) {
    takeState(state);
    refreshAuthentication();
    if (m_accountChanged) {
        m_accountChanged(account());
    }
}

void QBGmailProvider::withFreshTokens(const Failure& failure, std::function<void()> run) {
    const auto state = authState();
    if (!state) {
        if (failure) {
            failure(QBError(QBOAuthTokenRefresh::kErrorDomain, QBOAuthTokenRefresh::kNoState,
                            QStringLiteral("The account's sign-in cannot be read; sign in "
                                           "again")));
        }
        return;
    }
    std::weak_ptr<QBGmailProvider> weak = weak_from_this();
    // Tells a provider that no shared_ptr held at the call from one destroyed during the refresh:
    // the weak pointer is expired in both cases, but the second alone ends with kCancelled.
    const bool owned = !weak.expired();
    state->performActionWithFreshTokens(
        [weak, owned, failure, run = std::move(run)](const QString&, const QString&,
                                                     const std::optional<QBError>& error) {
            // Held while the operation starts; the operation itself runs on the IMAP pool.
            std::shared_ptr<QBGmailProvider> self = owned ? weak.lock() : nullptr;
            if (owned && !self) {
                if (failure) {
                    failure(QBError(QBError::kMailDomain, QBMailError::kCancelled,
                                    QStringLiteral("The mail account was closed")));
                }
                return;
            }
            if (error) {
                if (failure) {
                    failure(*error);
                }
                return;
            }
            run();
        });
}

// The qualified base call is essential here and in the overrides below: a plain call would
// dispatch back to the override and ask for tokens without end. failure goes in twice, once for a
// failed refresh and once for a failed operation.
void QBGmailProvider::loginSuccess(Success success, Failure failure) {
    withFreshTokens(failure,
                    [this, success, failure] { QBIMAPProvider::loginSuccess(success, failure); });
}

void QBGmailProvider::smtpConnect(Success success, Failure failure) {
    withFreshTokens(failure,
                    [this, success, failure] { QBIMAPProvider::smtpConnect(success, failure); });
}

void QBGmailProvider::getAllFolders(FoldersSuccess success, Failure failure) {
    withFreshTokens(failure,
                    [this, success, failure] { QBIMAPProvider::getAllFolders(success, failure); });
}

void QBGmailProvider::getFolderInfo(const QString& folder, FolderInfoSuccess success,
                                    Failure failure) {
    // The folder arrives by reference and is captured by value, because the refresh may finish
    // after the caller's string is gone.
    withFreshTokens(failure, [this, folder, success, failure] {
        QBIMAPProvider::getFolderInfo(folder, success, failure);
    });
}

void QBGmailProvider::getMailsByNumbersInFolder(const QBMailBox& folder, int requestKind,
                                                quint64 first, quint64 last, MailsSuccess success,
                                                Failure failure) {
    withFreshTokens(failure, [this, folder, requestKind, first, last, success, failure] {
        QBIMAPProvider::getMailsByNumbersInFolder(folder, requestKind, first, last, success,
                                                  failure);
    });
}

void QBGmailProvider::getMailsByUidsInFolder(const QBMailBox& folder, int requestKind,
                                             const QSet<quint64>& uids, MailsSuccess success,
                                             Failure failure) {
    withFreshTokens(failure, [this, folder, requestKind, uids, success, failure] {
        QBIMAPProvider::getMailsByUidsInFolder(folder, requestKind, uids, success, failure);
    });
}

void QBGmailProvider::getAttachmentData(const QBMailAttachment& attachment, Progress progress,
                                        DataSuccess success, Failure failure) {
    withFreshTokens(failure, [this, attachment, progress, success, failure] {
        QBIMAPProvider::getAttachmentData(attachment, progress, success, failure);
    });
}

void QBGmailProvider::updateMailContent(const QBMailModel& mail, const QBMailBox& folder,
                                        bool urgent, MailSuccess success, Failure failure) {
    withFreshTokens(failure, [this, mail, folder, urgent, success, failure] {
        QBIMAPProvider::updateMailContent(mail, folder, urgent, success, failure);
    });
}

void QBGmailProvider::getFullMailFolder(const QBMailBox& folder, quint64 uid, MailSuccess success,
                                        Failure failure) {
    withFreshTokens(failure, [this, folder, uid, success, failure] {
        QBIMAPProvider::getFullMailFolder(folder, uid, success, failure);
    });
}

// The base version ends in storeMailsFolder, which has no override here, so one flag change asks
// for tokens once.
void QBGmailProvider::storeFlag(int flag, const QList<QBMailModel>& mails, int storeKind,
                                Success success, Failure failure) {
    withFreshTokens(failure, [this, flag, mails, storeKind, success, failure] {
        QBIMAPProvider::storeFlag(flag, mails, storeKind, success, failure);
    });
}

void QBGmailProvider::moveMails(const QList<QBMailModel>& mails, const QString& fromFolder,
                                const QString& toFolder, Success success, Failure failure) {
    withFreshTokens(failure, [this, mails, fromFolder, toFolder, success, failure] {
        QBIMAPProvider::moveMails(mails, fromFolder, toFolder, success, failure);
    });
}

void QBGmailProvider::searchMailsWithFolder(const QString& folder, int searchKind,
                                            const QString& text, UidsSuccess success,
                                            Failure failure) {
    withFreshTokens(failure, [this, folder, searchKind, text, success, failure] {
        QBIMAPProvider::searchMailsWithFolder(folder, searchKind, text, success, failure);
    });
}

// Capturing the message by value is cheap: a QByteArray copy shares its buffer while the refresh
// is awaited.
void QBGmailProvider::sendEmailWithData(const QByteArray& data, Success success, Failure failure,
                                        Progress progress) {
    withFreshTokens(failure, [this, data, success, failure, progress] {
        QBIMAPProvider::sendEmailWithData(data, success, failure, progress);
    });
}

void QBGmailProvider::appendMailWithData(const QByteArray& data, const QString& folder, bool isSent,
                                         Success success, Failure failure) {
    withFreshTokens(failure, [this, data, folder, isSent, success, failure] {
        QBIMAPProvider::appendMailWithData(data, folder, isSent, success, failure);
    });
}
