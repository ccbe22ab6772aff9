#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "mail/QBIMAPProvider.h"
#include "mail/QBOAuthStateChangeDelegate.h"

class QBOAuthState;

// The mail provider of an account that signs in to its mail server with OAuth 2.0 (type 11,
// auth type 1): an IMAP provider whose password is the access token of the account's token
// state, logging in with XOAUTH2. Before each of its operations it asks the state for fresh
// tokens, and only then runs the IMAP provider's operation; a failed refresh fails the
// operation without a command to the server.
//
// When the state changes the account takes the new access token, archive and secrets, the
// sessions are rebuilt, and the owner learns of it (accountChanged) so it can store the
// account. Must be owned by a std::shared_ptr: a refresh in flight only holds it weakly, and
// an operation whose provider went away meanwhile fails with kCancelled.
class QBGmailProvider : public QBIMAPProvider,
                        public QBOAuthStateChangeDelegate,
                        public std::enable_shared_from_this<QBGmailProvider> {
public:
    using AccountChanged = std::function<void(const std::shared_ptr<QBAccount>&)>;

    // Restores the token state from the account's authData (with its password and
    // authSecret), sets the account's auth type to OAuth and its password to the state's access
    // token. An archive of an earlier installation, which held secrets in the clear, is
    // rewritten at once and reported through accountChanged. Without a readable state every
    // operation fails with QBOAuthTokenRefresh::kNoState.
    explicit QBGmailProvider(std::shared_ptr<QBAccount> account,
                             AccountChanged accountChanged = {});
    ~QBGmailProvider() override;

    std::shared_ptr<QBOAuthState> authState() const;
    void setAuthState(std::shared_ptr<QBOAuthState> authState);

    void authStateDidChange(QBOAuthState& state) override;

    void loginSuccess(Success success, Failure failure) override;
    void smtpConnect(Success success, Failure failure) override;
    void getAllFolders(FoldersSuccess success, Failure failure) override;
    void getFolderInfo(const QString& folder, FolderInfoSuccess success, Failure failure) override;
    void getMailsByNumbersInFolder(const QBMailBox& folder, int requestKind, quint64 first,
                                   quint64 last, MailsSuccess success, Failure failure) override;
    void getMailsByUidsInFolder(const QBMailBox& folder, int requestKind, const QSet<quint64>& uids,
                                MailsSuccess success, Failure failure) override;
    void getAttachmentData(const QBMailAttachment& attachment, Progress progress,
                           DataSuccess success, Failure failure) override;
    void updateMailContent(const QBMailModel& mail, const QBMailBox& folder, bool urgent,
                           MailSuccess success, Failure failure) override;
    void getFullMailFolder(const QBMailBox& folder, quint64 uid, MailSuccess success,
                           Failure failure) override;
    void storeFlag(int flag, const QList<QBMailModel>& mails, int storeKind, Success success,
                   Failure failure) override;
    void moveMails(const QList<QBMailModel>& mails, const QString& fromFolder,
                   const QString& toFolder, Success success, Failure failure) override;
    void searchMailsWithFolder(const QString& folder, int searchKind, const QString& text,
                               UidsSuccess success, Failure failure) override;
    void sendEmailWithData(const QByteArray& data, Success success, Failure failure,
                           Progress progress = {}) override;
    void appendMailWithData(const QByteArray& data, const QString& folder, bool isSent,
                            Success success, Failure failure) override;

private:
    struct Restored {
        std::shared_ptr<QBOAuthState> state;
        bool fromOldArchive = false;
    };
    QBGmailProvider(std::shared_ptr<QBAccount> account, AccountChanged accountChanged,
                    Restored restored);
    // Restores the state and prepares the account before the IMAP sessions are built from it.
    static Restored restoreAccount(QBAccount& account);
    // Copies the state's token, archive and secrets into the account.
    void takeState(QBOAuthState& state);
    // Runs the operation once the tokens are fresh; failure gets the refresh's error.
    void withFreshTokens(const Failure& failure, std::function<void()> run);

    AccountChanged m_accountChanged;
    mutable std::mutex m_stateMutex;
    std::shared_ptr<QBOAuthState> m_authState;
};
