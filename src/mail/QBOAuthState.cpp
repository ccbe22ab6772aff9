/*
 * Holds the OAuth sign-in state of an account and hands out access tokens, renewing them first
 * when they are stale. restore rebuilds it from its JSON archive plus separately kept secrets, or
 * from an older keyed archive; archive and secrets write it back in those two parts.
 * performActionWithFreshTokens queues actions behind a single running refresh, and finishRefresh
 * stores the result, tells the delegate and then runs the queue. m_mutex guards the state and is
 * released before delegate or actions are called, so these may use the getters; m_delegateMutex
 * guards the delegate pointer.
 */
#include "mail/QBOAuthState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include "foundation/QBLog.h"
#include "mail/QBOAuthStateChangeDelegate.h"
#include "model/accounts/QBKeyedArchiveReader.h"

namespace {

// Top-level keys of the archive.
const QString kAuthorizationKey = QStringLiteral("lastAuthorizationResponse");
const QString kTokenKey = QStringLiteral("lastTokenResponse");
const QString kAuthorizationErrorKey = QStringLiteral("authorizationError");
const QString kScopeKey = QStringLiteral("scope");
const QString kRefreshTokenKey = QStringLiteral("refreshToken");
const QString kNeedsRefreshKey = QStringLiteral("needsTokenRefresh");
// What "refreshToken" says in our archive: the token rests with the secrets.
const QString kKeptWithSecrets = QStringLiteral("credentialStore");
// Keys inside the responses and the secrets.
const QString kExpiryKey = QStringLiteral("accessTokenExpirationDate");
const QString kIdTokenKey = QStringLiteral("idToken");
const QString kTokenTypeKey = QStringLiteral("tokenType");
const QString kTokenEndpointKey = QStringLiteral("tokenEndpoint");
const QString kClientIdKey = QStringLiteral("clientID");
const QString kClientSecretKey = QStringLiteral("clientSecret");
const QString kDomainKey = QStringLiteral("domain");
const QString kCodeKey = QStringLiteral("code");
const QString kTextKey = QStringLiteral("text");

// Callers that do not want the reason pass a null error.
void setNoStateError(QBError* error, const QString& text) {
    if (error) {
        *error = QBError(QBOAuthTokenRefresh::kErrorDomain, QBOAuthTokenRefresh::kNoState, text);
    }
}

// Written in UTC with milliseconds, the form dateFromText reads back. An invalid date gives an
// empty text, which textOrNull then stores as null.
QString dateText(const QDateTime& date) {
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Null or a value of another type gives an invalid date, which the freshness check takes as "no
// expiry known".
QDateTime dateFromText(const QJsonValue& value) {
    return value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODateWithMs)
                            : QDateTime();
}

// Null stands for "not there" in the archive; reading it with toString gives the empty text again.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// --- Keyed archives of earlier installations: the values under either of their key spellings.

QVariant firstOf(const QVariantMap& map, std::initializer_list<const char*> keys) {
    // The first key that is present wins, even when its value is an empty text; later spellings
    // are only tried when the earlier ones are missing.
    for (const char* key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (value.isValid()) {
            return value;
        }
    }
    return {};
}

QString archivedText(const QVariantMap& map, std::initializer_list<const char*> keys) {
    const QVariant value = firstOf(map, keys);
    // A value of another type counts as missing instead of being converted, so a number never
    // turns into a token.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QDateTime archivedDate(const QVariantMap& map, std::initializer_list<const char*> keys) {
    const QVariant value = firstOf(map, keys);
    // Only a real date is accepted. A plain number under "expires_in" gives an invalid date, that
    // is, no known expiry.
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// An archived address: a plain string, or an object with a relative part and maybe a base.
QUrl archivedUrl(const QVariant& value, int depth = 0) {
    if (value.typeId() == QMetaType::QString) {
        return QUrl(value.toString());
    }
    // Bounds the recursion on nested bases: objects are followed at depths 0 to 4, and one at
    // depth 5 gives an empty address. A plain string is accepted at any depth.
    if (value.typeId() != QMetaType::QVariantMap || depth > 4) {
        return {};
    }
    const QVariantMap map = value.toMap();
    const QUrl relative(map.value(QStringLiteral("NS.relative")).toString());
    const QUrl base = archivedUrl(map.value(QStringLiteral("NS.base")), depth + 1);
    // A base path "/oauth2/" with the relative part "token" gives "/oauth2/token". Without a
    // usable base the relative part is taken as the whole address.
    return base.isValid() && !base.isEmpty() ? base.resolved(relative) : relative;
}

// What a renewal needs to know from the request archived inside a response.
struct ArchivedRequest {
    QUrl tokenEndpoint;
    QString clientId;
    QString clientSecret;
};

ArchivedRequest archivedRequest(const QVariantMap& response) {
    // A missing or mistyped level becomes an empty map, so the fields simply come out empty and
    // callers need no check of their own.
    const QVariantMap request = response.value(QStringLiteral("request")).toMap();
    const QVariantMap configuration = request.value(QStringLiteral("configuration")).toMap();
    return {archivedUrl(configuration.value(kTokenEndpointKey)),
            archivedText(request, {"client_id", "clientID"}),
            archivedText(request, {"client_secret", "clientSecret"})};
}

}  // namespace

QBOAuthState::QBOAuthState(std::optional<AuthorizationResponse> authorization,
                           std::optional<TokenResponse> token, QString refreshToken,
                           QString clientSecret)
    : m_authorization(std::move(authorization)),
      m_token(std::move(token)),
      m_refreshToken(std::move(refreshToken)),
      m_clientSecret(std::move(clientSecret)) {
    // The token response is the newer one, so its scope goes first; when it names none, the scope
    // of the authorization applies. Both restore paths may replace this value afterwards.
    if (m_token && !m_token->scope.isEmpty()) {
        m_scope = m_token->scope;
    } else if (m_authorization) {
        m_scope = m_authorization->scope;
    }
}

std::shared_ptr<QBOAuthState> QBOAuthState::restore(const QByteArray& archive,
                                                    const QString& secrets,
                                                    const QString& accessToken, QBError* error,
                                                    bool* fromOldArchive) {
    // Cleared first, so it is false on every failure and true only for a state that was really
    // read from an old archive.
    if (fromOldArchive) {
        *fromOldArchive = false;
    }
    if (archive.isEmpty()) {
        setNoStateError(error, QStringLiteral("The account holds no sign-in token state"));
        return nullptr;
    }
    // The old format carries its own tokens, so secrets and accessToken are not used on this path.
    if (QBKeyedArchiveReader::looksLikePropertyList(archive)) {
        auto state = fromKeyedArchive(archive, error);
        if (state && fromOldArchive) {
            *fromOldArchive = true;
        }
        return state;
    }
    return fromJson(archive, secrets, accessToken, error);
}

std::shared_ptr<QBOAuthState> QBOAuthState::fromJson(const QByteArray& archive,
                                                     const QString& secrets,
                                                     const QString& accessToken, QBError* error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(archive, &parseError);
    // Covers broken JSON too: a failed parse gives a null document, which is no object.
    if (!document.isObject()) {
        setNoStateError(error, QStringLiteral("The sign-in token state cannot be read"));
        return nullptr;
    }
    const QJsonObject root = document.object();
    // Empty or unreadable secrets give an empty object. The state is still restored, only without
    // refresh token and client secret.
    const QJsonObject secretValues = QJsonDocument::fromJson(secrets.toUtf8()).object();

    std::optional<AuthorizationResponse> authorization;
    if (root.value(kAuthorizationKey).isObject()) {
        const QJsonObject value = root.value(kAuthorizationKey).toObject();
        // The empty first field is the access token, which is filled in below once it is clear
        // which response is the newest.
        authorization = AuthorizationResponse{
            {},
            dateFromText(value.value(kExpiryKey)),
            value.value(kIdTokenKey).toString(),
            value.value(kScopeKey).toString(),
            QUrl(value.value(kTokenEndpointKey).toString()),
            value.value(kClientIdKey).toString(),
        };
    }
    std::optional<TokenResponse> token;
    if (root.value(kTokenKey).isObject()) {
        const QJsonObject value = root.value(kTokenKey).toObject();
        token = TokenResponse{{},
                              dateFromText(value.value(kExpiryKey)),
                              value.value(kIdTokenKey).toString(),
                              value.value(kTokenTypeKey).toString(),
                              value.value(kScopeKey).toString()};
    }
    // One response is enough, but there must be one: the else branch below dereferences
    // authorization without a further check.
    if (!authorization && !token) {
        setNoStateError(error, QStringLiteral("The sign-in token state holds no response"));
        return nullptr;
    }
    // The current access token is the account's password; it belongs to the newest response.
    if (token) {
        token->accessToken = accessToken;
    } else {
        authorization->accessToken = accessToken;
    }
    auto state = std::make_shared<QBOAuthState>(std::move(authorization), std::move(token),
                                                secretValues.value(kRefreshTokenKey).toString(),
                                                secretValues.value(kClientSecretKey).toString());
    // A missing or null scope keeps the one the constructor derived from the responses.
    state->m_scope = root.value(kScopeKey).toString(state->m_scope);
    state->m_needsTokenRefresh = root.value(kNeedsRefreshKey).toBool();
    if (root.value(kAuthorizationErrorKey).isObject()) {
        const QJsonObject value = root.value(kAuthorizationErrorKey).toObject();
        state->m_authorizationError =
            QBError(value.value(kDomainKey).toString(), value.value(kCodeKey).toInt(),
                    value.value(kTextKey).toString());
    }
    // The archive only says that a refresh token existed. If the secrets do not have it, the state
    // is still returned, as its access token can serve until it expires.
    if (root.value(kRefreshTokenKey).isString() && state->m_refreshToken.isEmpty()) {
        QB_LOG_WARN("mail", "The sign-in token state's refresh token is not in the keyring");
    }
    return state;
}

std::shared_ptr<QBOAuthState> QBOAuthState::fromKeyedArchive(const QByteArray& archive,
                                                             QBError* error) {
    const auto root = QBKeyedArchiveReader::decodeRoot(archive);
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        setNoStateError(error, QStringLiteral("The sign-in token state cannot be read"));
        return nullptr;
    }
    const QVariantMap state = root->toMap();
    const QVariantMap authorizationMap = state.value(kAuthorizationKey).toMap();
    const QVariantMap tokenMap = state.value(kTokenKey).toMap();

    std::optional<AuthorizationResponse> authorization;
    // Read even when there is no authorization response; the result is then empty and the client
    // secret below falls back on it without a check.
    const ArchivedRequest authorizationRequest = archivedRequest(authorizationMap);
    if (!authorizationMap.isEmpty()) {
        authorization = AuthorizationResponse{
            archivedText(authorizationMap, {"access_token", "accessToken"}),
            archivedDate(authorizationMap, {"expires_in", "accessTokenExpirationDate"}),
            archivedText(authorizationMap, {"id_token", "idToken"}),
            archivedText(authorizationMap, {"scope"}),
            authorizationRequest.tokenEndpoint,
            authorizationRequest.clientId,
        };
    }
    std::optional<TokenResponse> token;
    ArchivedRequest tokenRequest;
    if (!tokenMap.isEmpty()) {
        tokenRequest = archivedRequest(tokenMap);
        token = TokenResponse{
            archivedText(tokenMap, {"access_token", "accessToken"}),
            archivedDate(tokenMap, {"expires_in", "accessTokenExpirationDate"}),
            archivedText(tokenMap, {"id_token", "idToken"}),
            archivedText(tokenMap, {"token_type", "tokenType"}),
            archivedText(tokenMap, {"scope"}),
        };
    }
    if (!authorization && !token) {
        setNoStateError(error, QStringLiteral("The sign-in token state holds no response"));
        return nullptr;
    }
    // Renewal goes to the endpoint of the newest request that names one.
    if (authorization && authorization->tokenEndpoint.isEmpty()) {
        authorization->tokenEndpoint = tokenRequest.tokenEndpoint;
    }
    // As with the endpoint, the authorization's own value stays and the token request only fills a
    // gap.
    if (authorization && authorization->clientId.isEmpty()) {
        authorization->clientId = tokenRequest.clientId;
    }
    // A refresh takes endpoint and client ID from the authorization alone, so a state with only a
    // token response gets an authorization made of just these two. Its empty access token does no
    // harm, because m_token is consulted first.
    if (!authorization) {
        authorization = AuthorizationResponse{
            {}, {}, {}, {}, tokenRequest.tokenEndpoint, tokenRequest.clientId};
    }
    // The refresh token of the state itself goes before the one inside the token response.
    QString refreshToken = archivedText(state, {"refreshToken"});
    if (refreshToken.isEmpty()) {
        refreshToken = archivedText(tokenMap, {"refresh_token", "refreshToken"});
    }
    // Here the token request goes first, the other way round than for endpoint and client ID.
    const QString clientSecret = tokenRequest.clientSecret.isEmpty()
                                     ? authorizationRequest.clientSecret
                                     : tokenRequest.clientSecret;
    auto result = std::make_shared<QBOAuthState>(std::move(authorization), std::move(token),
                                                 refreshToken, clientSecret);
    // Only a scope that is present replaces the constructor's choice.
    const QString scope = archivedText(state, {"scope"});
    if (!scope.isEmpty()) {
        result->m_scope = scope;
    }
    result->m_needsTokenRefresh = state.value(kNeedsRefreshKey).toBool();
    const QVariantMap archivedError = state.value(kAuthorizationErrorKey).toMap();
    if (!archivedError.isEmpty()) {
        // Domain and code are carried over, but the archived wording is replaced by a fixed text.
        result->m_authorizationError =
            QBError(archivedText(archivedError, {"NSDomain", "domain"}),
                    firstOf(archivedError, {"NSCode", "code"}).toInt(),
                    QStringLiteral("The mail service refused the sign-in"));
    }
    return result;
}

// Leaves out access, ID and refresh tokens as well as the client secret, so the result has to be
// kept together with secrets() and the access token. Since ID tokens are not written, a state
// restored from this archive has none until a refresh brings one.
QByteArray QBOAuthState::archive() const {
    std::lock_guard lock(m_mutex);
    QJsonObject root;
    if (m_authorization) {
        root.insert(
            kAuthorizationKey,
            QJsonObject{
                {kExpiryKey, textOrNull(dateText(m_authorization->accessTokenExpirationDate))},
                {kScopeKey, textOrNull(m_authorization->scope)},
                {kTokenEndpointKey, textOrNull(m_authorization->tokenEndpoint.toString())},
                {kClientIdKey, textOrNull(m_authorization->clientId)}});
    } else {
        // Absent parts are written as null, so the top-level keys are always present; fromJson
        // takes whatever is no object as absent.
        root.insert(kAuthorizationKey, QJsonValue::Null);
    }
    if (m_token) {
        root.insert(
            kTokenKey,
            QJsonObject{{kExpiryKey, textOrNull(dateText(m_token->accessTokenExpirationDate))},
                        {kTokenTypeKey, textOrNull(m_token->tokenType)},
                        {kScopeKey, textOrNull(m_token->scope)}});
    } else {
        root.insert(kTokenKey, QJsonValue::Null);
    }
    if (m_authorizationError) {
        root.insert(kAuthorizationErrorKey,
                    QJsonObject{{kDomainKey, m_authorizationError->domain()},
                                {kCodeKey, m_authorizationError->code()},
                                {kTextKey, m_authorizationError->text()}});
    } else {
        root.insert(kAuthorizationErrorKey, QJsonValue::Null);
    }
    root.insert(kScopeKey, textOrNull(m_scope));
    // Writes a marker, not the token. fromJson uses it to notice that a refresh token should be
    // among the secrets.
    root.insert(kRefreshTokenKey,
                m_refreshToken.isEmpty() ? QJsonValue(QJsonValue::Null) : kKeptWithSecrets);
    root.insert(kNeedsRefreshKey, m_needsTokenRefresh);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString QBOAuthState::secrets() const {
    std::lock_guard lock(m_mutex);
    // An empty text means there is nothing to keep. With only a client secret the refresh token is
    // written as an empty text, which reads back as none.
    if (m_refreshToken.isEmpty() && m_clientSecret.isEmpty()) {
        return {};
    }
    QJsonObject values{{kRefreshTokenKey, m_refreshToken}};
    if (!m_clientSecret.isEmpty()) {
        values.insert(kClientSecretKey, m_clientSecret);
    }
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

std::optional<QBOAuthState::TokenResponse> QBOAuthState::lastTokenResponse() const {
    std::lock_guard lock(m_mutex);
    // Returned as a copy made under the lock, so a refresh that replaces m_token meanwhile does
    // not touch what the caller holds.
    return m_token;
}

std::optional<QBOAuthState::AuthorizationResponse> QBOAuthState::lastAuthorizationResponse() const {
    std::lock_guard lock(m_mutex);
    return m_authorization;
}

QString QBOAuthState::accessToken() const {
    std::lock_guard lock(m_mutex);
    // Once there is a token response, its token is returned even if empty or expired; callers that
    // need a usable one go through performActionWithFreshTokens.
    if (m_token) {
        return m_token->accessToken;
    }
    return m_authorization ? m_authorization->accessToken : QString();
}

QString QBOAuthState::refreshToken() const {
    std::lock_guard lock(m_mutex);
    return m_refreshToken;
}

QString QBOAuthState::scope() const {
    std::lock_guard lock(m_mutex);
    return m_scope;
}

std::optional<QBError> QBOAuthState::authorizationError() const {
    std::lock_guard lock(m_mutex);
    return m_authorizationError;
}

bool QBOAuthState::needsTokenRefresh() const {
    std::lock_guard lock(m_mutex);
    return m_needsTokenRefresh;
}

void QBOAuthState::setNeedsTokenRefresh() {
    std::lock_guard lock(m_mutex);
    // Makes the token count as stale whatever its expiry date says, for example after a server
    // refused it early. The mark is archived too and is only cleared by a successful refresh.
    m_needsTokenRefresh = true;
}

bool QBOAuthState::isTokenFresh(const QDateTime& now) const {
    std::lock_guard lock(m_mutex);
    // Code that already holds m_mutex calls isTokenFreshLocked directly instead of locking a
    // second time.
    return isTokenFreshLocked(now);
}

// The caller must hold m_mutex. A true result also proves that m_token or m_authorization is set,
// which performActionWithFreshTokens relies on when it dereferences them.
bool QBOAuthState::isTokenFreshLocked(const QDateTime& now) const {
    if (m_needsTokenRefresh) {
        return false;
    }
    const QString token = m_token ? m_token->accessToken
                                  : (m_authorization ? m_authorization->accessToken : QString());
    if (token.isEmpty()) {
        return false;
    }
    // The token is not empty here, so without m_token it came from m_authorization, which is
    // therefore set. The comparison is strict: a token with exactly the tolerance left already
    // counts as stale.
    const QDateTime expiry =
        m_token ? m_token->accessTokenExpirationDate : m_authorization->accessTokenExpirationDate;
    // A token without an expiry date is taken as fresh until the server refuses it.
    return !expiry.isValid() || now.addSecs(kExpiryToleranceSeconds) < expiry;
}

void QBOAuthState::setStateChangeDelegate(QBOAuthStateChangeDelegate* delegate) {
    // The pointer is not owned, so a delegate must be detached with null before it is destroyed.
    // As notifyDelegate holds this mutex during the callback, no call to the old delegate is still
    // running once this returns. For the same reason a delegate should not call this from its
    // callback.
    std::lock_guard lock(m_delegateMutex);
    m_delegate = delegate;
}

void QBOAuthState::setRefreshSettings(QList<QSslCertificate> extraCaCertificates,
                                      std::chrono::milliseconds deadline) {
    // Takes effect with the next refresh; one already started works with its own copies.
    std::lock_guard lock(m_mutex);
    m_extraCaCertificates = std::move(extraCaCertificates);
    m_deadline = deadline;
}

void QBOAuthState::performActionWithFreshTokens(Action action) {
    std::unique_lock lock(m_mutex);
    // A fresh token runs the action at once on the calling thread. Otherwise the action waits for
    // a refresh and runs from finishRefresh.
    if (isTokenFreshLocked(QDateTime::currentDateTimeUtc())) {
        const QString accessToken = m_token ? m_token->accessToken : m_authorization->accessToken;
        const QString idToken = m_token ? m_token->idToken : m_authorization->idToken;
        // Copies are taken and the lock is released first, so the action may call back into this
        // state.
        lock.unlock();
        action(accessToken, idToken, std::nullopt);
        return;
    }
    // The refresh callback must keep this object alive, which needs a shared_ptr owner. Without
    // one the action gets an error right away instead of waiting in the queue.
    auto self = weak_from_this().lock();
    if (!self) {
        lock.unlock();
        action({}, {},
               QBError(QBOAuthTokenRefresh::kErrorDomain, QBOAuthTokenRefresh::kNoState,
                       QStringLiteral("The sign-in token state is not held")));
        return;
    }
    // Queued before the check, so the caller that starts the refresh is served like those that
    // join it: three calls with a stale token make one request and three actions.
    m_waiting.append(std::move(action));
    if (m_refreshing) {
        return;
    }
    // Set under the same lock as the check above, so two threads cannot both start a refresh. A
    // second one could send a refresh token that the first has just replaced.
    m_refreshing = true;
    QBOAuthTokenRefresh::Request request;
    request.tokenEndpoint = m_authorization ? m_authorization->tokenEndpoint : QUrl();
    request.clientId = m_authorization ? m_authorization->clientId : QString();
    request.clientSecret = m_clientSecret;
    request.refreshToken = m_refreshToken;
    request.extraCaCertificates = m_extraCaCertificates;
    request.deadline = m_deadline;
    // The lock must be gone before start, because finishRefresh takes it, and the captured self
    // keeps the state alive until then.
    lock.unlock();
    QBOAuthTokenRefresh::start(request, [self](const QBOAuthTokenRefresh::Result& result) {
        self->finishRefresh(result);
    });
}

void QBOAuthState::finishRefresh(const QBOAuthTokenRefresh::Result& result) {
    QList<Action> waiting;
    bool changed = false;
    QString accessToken;
    QString idToken;
    {
        std::lock_guard lock(m_mutex);
        m_refreshing = false;
        // The queue is emptied in the same locked step that clears m_refreshing. An action that
        // arrives later therefore starts a new refresh instead of waiting in a queue that nobody
        // serves.
        waiting.swap(m_waiting);
        if (!result.error) {
            TokenResponse token;
            token.accessToken = result.accessToken;
            token.idToken = result.idToken;
            token.tokenType = result.tokenType;
            token.scope = result.scope;
            // A negative value leaves the expiry date invalid, which counts as fresh. With 3600
            // received at 10:00 UTC the token expires at 11:00 UTC.
            if (result.expiresIn >= 0) {
                token.accessTokenExpirationDate =
                    QDateTime::currentDateTimeUtc().addSecs(result.expiresIn);
            }
            // An ID token is only sent with some refreshes; the last one stays valid.
            if (token.idToken.isEmpty() && m_token) {
                token.idToken = m_token->idToken;
            }
            // A reply without a scope leaves the known one in place.
            if (!result.scope.isEmpty()) {
                m_scope = result.scope;
            }
            m_token = token;
            // Servers may send no new refresh token, and the old one then stays in use.
            // Overwriting it with the empty text would make further renewals impossible.
            if (!result.refreshToken.isEmpty()) {
                m_refreshToken = result.refreshToken;
            }
            m_needsTokenRefresh = false;
            m_authorizationError.reset();
            accessToken = token.accessToken;
            idToken = token.idToken;
            changed = true;
        } else if (result.error->code() == QBOAuthTokenRefresh::kRefused) {
            // Only a refusal is recorded and reported to the delegate. After other failures the
            // state stays as it was, so the next action simply tries again.
            m_authorizationError = result.error;
            changed = true;
        }
    }
    // The delegate hears of the change before the actions run, and after m_mutex is released, so
    // it can call archive() and secrets() to store the new state first.
    if (changed) {
        notifyDelegate();
    }
    // Actions run in the order they were queued and all get the same outcome. They work from the
    // local list, so one that asks for tokens again does not disturb this loop.
    for (const Action& action : waiting) {
        if (result.error) {
            action({}, {}, result.error);
        } else {
            action(accessToken, idToken, std::nullopt);
        }
    }
}

void QBOAuthState::notifyDelegate() {
    // Held through the callback, so the delegate cannot be replaced while it is being called.
    std::lock_guard lock(m_delegateMutex);
    if (m_delegate) {
        m_delegate->authStateDidChange(*this);
    }
}
