#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/QBError.h"
#include "mail/QBOAuthTokenRefresh.h"

class QBOAuthStateChangeDelegate;

// The OAuth 2.0 / OpenID Connect token state of an account that signs in to its mail server
// with an access token. No authorization flow runs here: the state comes from the account and
// is kept fresh by refreshing at its token endpoint.
//
// The state is archived in two halves. archive() is the account's authData: a JSON object with
// the top-level keys "lastAuthorizationResponse", "lastTokenResponse", "authorizationError",
// "scope", "refreshToken" and "needsTokenRefresh", holding no secret ("refreshToken" only says
// whether one is kept). secrets() holds the refresh token and the client secret, for the
// credential store (QBAccount::authSecret); the access token is the account's password, which
// rests there too. Archives that earlier installations wrote (keyed archives, with the tokens
// inside) are read as well.
//
// Thread-safe. Refreshes run one at a time; actions that ask meanwhile wait for it. Always held
// by a shared pointer: a refresh in flight keeps its state.
class QBOAuthState : public std::enable_shared_from_this<QBOAuthState> {
public:
    // A token counts as expired this long before its expiry date.
    static constexpr qint64 kExpiryToleranceSeconds = 60;

    struct TokenResponse {
        QString accessToken;
        QDateTime accessTokenExpirationDate;  // invalid when the server did not say
        QString idToken;
        QString tokenType;
        QString scope;
    };
    // What the authorization brought, and where to renew it.
    struct AuthorizationResponse {
        QString accessToken;
        QDateTime accessTokenExpirationDate;
        QString idToken;
        QString scope;
        QUrl tokenEndpoint;
        QString clientId;
    };

    // Restores a state. accessToken is the account's stored password (the current access
    // token); secrets is QBAccount::authSecret. Null with an error when the archive cannot be
    // read or describes no state. fromOldArchive (optional) tells that the archive was a keyed
    // archive of an earlier installation, which held secrets in the clear and should be
    // rewritten.
    static std::shared_ptr<QBOAuthState> restore(const QByteArray& archive, const QString& secrets,
                                                 const QString& accessToken,
                                                 QBError* error = nullptr,
                                                 bool* fromOldArchive = nullptr);

    QBOAuthState(std::optional<AuthorizationResponse> authorization,
                 std::optional<TokenResponse> token, QString refreshToken, QString clientSecret);
    QBOAuthState(const QBOAuthState&) = delete;
    QBOAuthState& operator=(const QBOAuthState&) = delete;

    QByteArray archive() const;
    QString secrets() const;

    std::optional<TokenResponse> lastTokenResponse() const;
    std::optional<AuthorizationResponse> lastAuthorizationResponse() const;
    // The access token of the last token response, else of the authorization response.
    QString accessToken() const;
    QString refreshToken() const;
    QString scope() const;
    // Set when the token endpoint refused the grant; cleared by a good refresh.
    std::optional<QBError> authorizationError() const;
    bool needsTokenRefresh() const;
    // Makes the next action refresh first (after the server refused the token, for example).
    void setNeedsTokenRefresh();
    // Whether the access token is there, not marked for refresh and not about to expire.
    bool isTokenFresh(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // Told of every change; cleared before the delegate goes away (the call waits for a
    // change notice in progress).
    void setStateChangeDelegate(QBOAuthStateChangeDelegate* delegate);

    // Calls the action with the access token and ID token, refreshing them first when they are
    // not fresh; with the error instead when the refresh fails. Called exactly once: at once on
    // this thread when the tokens are fresh, else on the refresh's thread after the delegate
    // learnt of the change.
    using Action = std::function<void(const QString& accessToken, const QString& idToken,
                                      const std::optional<QBError>& error)>;
    void performActionWithFreshTokens(Action action);

    // The token endpoint's trust and deadline (tests; the deployment's CA by default).
    void setRefreshSettings(QList<QSslCertificate> extraCaCertificates,
                            std::chrono::milliseconds deadline);

private:
    static std::shared_ptr<QBOAuthState> fromJson(const QByteArray& archive, const QString& secrets,
                                                  const QString& accessToken, QBError* error);
    static std::shared_ptr<QBOAuthState> fromKeyedArchive(const QByteArray& archive,
                                                          QBError* error);
    bool isTokenFreshLocked(const QDateTime& now) const;
    void finishRefresh(const QBOAuthTokenRefresh::Result& result);
    void notifyDelegate();

    mutable std::mutex m_mutex;
    std::optional<AuthorizationResponse> m_authorization;
    std::optional<TokenResponse> m_token;
    QString m_refreshToken;
    QString m_clientSecret;
    QString m_scope;
    std::optional<QBError> m_authorizationError;
    bool m_needsTokenRefresh = false;
    bool m_refreshing = false;
    QList<Action> m_waiting;
    std::optional<QList<QSslCertificate>> m_extraCaCertificates;
    std::chrono::milliseconds m_deadline = QBOAuthTokenRefresh::kDefaultDeadline;

    std::mutex m_delegateMutex;
    QBOAuthStateChangeDelegate* m_delegate = nullptr;
};
