// The OAuth token state without a server: its archive and secrets, the archives of earlier
// installations, freshness, and the reading of token endpoint replies.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "mail/QBMailFixtures.h"
#include "mail/QBOAuthState.h"
#include "mail/QBOAuthTokenRefresh.h"

namespace {

// Gives a state as it stands after one refresh: the authorization response still holds
// first-access, while the newer token response holds second-access, which is the one in force.
// Only the expiry differs between callers.
std::shared_ptr<QBOAuthState> refreshedState(const QDateTime& expiry) {
    QBOAuthState::AuthorizationResponse authorization;
    authorization.accessToken = QStringLiteral("first-access");
    authorization.tokenEndpoint = QUrl(QStringLiteral("https://oauth.example/token"));
    authorization.clientId = QStringLiteral("client-1");
    authorization.scope = QStringLiteral("mail");
    QBOAuthState::TokenResponse token;
    token.accessToken = QStringLiteral("second-access");
    token.accessTokenExpirationDate = expiry;
    token.idToken = QStringLiteral("id-2");
    token.tokenType = QStringLiteral("Bearer");
    return std::make_shared<QBOAuthState>(authorization, token, QStringLiteral("refresh-1"),
                                          QStringLiteral("client-secret-1"));
}

TEST(QBOAuthStateTest, ArchiveHoldsTheTopLevelKeysAndNoSecret) {
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1893456000, Qt::UTC);
    const auto state = refreshedState(expiry);
    const QByteArray archive = state->archive();
    const QJsonObject root = QJsonDocument::fromJson(archive).object();
    const QStringList keys = {"lastAuthorizationResponse",
                              "lastTokenResponse",
                              "authorizationError",
                              "scope",
                              "refreshToken",
                              "needsTokenRefresh"};
    // QJsonObject returns its keys in sorted order, so the expected list is sorted as well.
    // Comparing whole lists also catches a key that was added.
    EXPECT_EQ(QStringList(root.keys()), [&] {
        QStringList sorted = keys;
        sorted.sort();
        return sorted;
    }());
    // The raw bytes are searched, so a secret nested deep inside one of the responses would be
    // found too.
    for (const char* secret :
         {"first-access", "second-access", "refresh-1", "client-secret-1", "id-2"}) {
        EXPECT_FALSE(archive.contains(secret)) << secret;
    }
    // The refresh token and the client secret move into this separate text. The access token is in
    // neither part, since restore() takes it as an argument of its own.
    const QString secrets = state->secrets();
    EXPECT_TRUE(secrets.contains(QStringLiteral("refresh-1")));
    EXPECT_TRUE(secrets.contains(QStringLiteral("client-secret-1")));

    // Restored with the secrets and the account's stored access token, it is the same state.
    QBError error;
    const auto restored =
        QBOAuthState::restore(archive, secrets, QStringLiteral("second-access"), &error);
    ASSERT_NE(restored, nullptr) << error.text().toStdString();
    EXPECT_EQ(restored->accessToken(), QStringLiteral("second-access"));
    EXPECT_EQ(restored->refreshToken(), QStringLiteral("refresh-1"));
    EXPECT_EQ(restored->lastTokenResponse()->accessTokenExpirationDate, expiry);
    EXPECT_EQ(restored->lastAuthorizationResponse()->tokenEndpoint,
              QUrl(QStringLiteral("https://oauth.example/token")));
    EXPECT_EQ(restored->lastAuthorizationResponse()->clientId, QStringLiteral("client-1"));
    EXPECT_EQ(restored->scope(), QStringLiteral("mail"));
    // Saving the restored state has to give the same bytes, so loading and saving again leaves the
    // stored archive as it was.
    EXPECT_EQ(restored->archive(), archive);
    EXPECT_EQ(restored->secrets(), secrets);
}

TEST(QBOAuthStateTest, OldKeyedArchivesAreRead) {
    struct Case {
        const char* file;
        const char* accessToken;
        const char* refreshToken;
        const char* tokenEndpoint;
        const char* clientId;
        bool needsRefresh;
    };
    const Case cases[] = {
        // The token response's access token wins over the authorization response's; the
        // endpoint is resolved against its base.
        {"oauth_state_full.bin", "token-access-token", "refresh-secret-token",
         "https://oauth.example/o/token", "client-123.apps.example", false},
        // Without a token response the authorization response's token is the current one.
        {"oauth_state_authorization_only.bin", "only-auth-access-token", "refresh-only",
         "https://oauth.example/token", "client-9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bool old = false;
        QBError error;
        // Secrets and access token are passed in empty, so both tokens have to come out of the old
        // archive itself. The last argument reports that the archive had the earlier format.
        const auto state = QBOAuthState::restore(mailFixture(c.file), {}, {}, &error, &old);
        ASSERT_NE(state, nullptr) << error.text().toStdString();
        EXPECT_TRUE(old);
        EXPECT_EQ(state->accessToken(), QLatin1String(c.accessToken));
        EXPECT_EQ(state->refreshToken(), QLatin1String(c.refreshToken));
        EXPECT_EQ(state->lastAuthorizationResponse()->tokenEndpoint,
                  QUrl(QLatin1String(c.tokenEndpoint)));
        EXPECT_EQ(state->lastAuthorizationResponse()->clientId, QLatin1String(c.clientId));
        EXPECT_EQ(state->needsTokenRefresh(), c.needsRefresh);
        // Rewritten, the archive no longer holds the refresh token.
        EXPECT_FALSE(state->archive().contains(c.refreshToken));
        EXPECT_TRUE(state->secrets().contains(QLatin1String(c.refreshToken)));
    }
}

TEST(QBOAuthStateTest, UnreadableArchivesGiveNoState) {
    // The inputs fail at different points: no data, no JSON, JSON that is no object, an object
    // without responses, a number in place of a response, and binary archives with no response or
    // no usable content. All have to end in the same kNoState error, so a caller needs to handle
    // one case only.
    for (const QByteArray& archive :
         {QByteArray(), QByteArray("not json"), QByteArray("[1,2]"), QByteArray("{}"),
          QByteArray("{\"lastTokenResponse\":null,\"lastAuthorizationResponse\":7}"),
          mailFixture("oauth_state_no_response.bin"), QByteArray("bplist00garbage")}) {
        // Cut to 40 bytes, as one of the archives is a whole binary fixture.
        SCOPED_TRACE(archive.left(40).toStdString());
        QBError error;
        EXPECT_EQ(QBOAuthState::restore(archive, {}, QStringLiteral("t"), &error), nullptr);
        EXPECT_EQ(error.domain(), QBOAuthTokenRefresh::kErrorDomain);
        EXPECT_EQ(error.code(), QBOAuthTokenRefresh::kNoState);
    }
}

TEST(QBOAuthStateTest, FreshnessFollowsExpiryAndTheRefreshMark) {
    // The time is passed to isTokenFresh(), so the result does not depend on when the test runs.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    struct Case {
        const char* name;
        QDateTime expiry;
        bool fresh;
    };
    // A token counts as stale before it expires: with one second less than the tolerance left it
    // is no longer used. A token without an expiry date is taken as fresh, as nothing says when it
    // ends.
    const Case cases[] = {
        {"far from expiry", now.addSecs(3600), true},
        {"inside the tolerance", now.addSecs(QBOAuthState::kExpiryToleranceSeconds - 1), false},
        {"expired", now.addSecs(-10), false},
        {"no expiry date", QDateTime(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = refreshedState(c.expiry);
        EXPECT_EQ(state->isTokenFresh(now), c.fresh);
        // The mark outweighs the date: even the token with an hour left is stale from here on.
        state->setNeedsTokenRefresh();
        EXPECT_FALSE(state->isTokenFresh(now));
    }
}

TEST(QBOAuthStateTest, FreshTokensRunTheActionAtOnce) {
    const auto state = refreshedState(QDateTime::currentDateTimeUtc().addSecs(3600));
    int calls = 0;
    state->performActionWithFreshTokens([&](const QString& accessToken, const QString& idToken,
                                            const std::optional<QBError>& error) {
        ++calls;
        EXPECT_EQ(accessToken, QStringLiteral("second-access"));
        EXPECT_EQ(idToken, QStringLiteral("id-2"));
        EXPECT_FALSE(error.has_value());
    });
    // The count is read without any wait, so the action has to have run before
    // performActionWithFreshTokens() returned. The captures by reference rely on that as well.
    EXPECT_EQ(calls, 1);
}

TEST(QBOAuthStateTest, AStaleStateWithoutRefreshTokenFailsAtOnce) {
    QBOAuthState::AuthorizationResponse authorization;
    authorization.accessToken = QStringLiteral("old");
    authorization.accessTokenExpirationDate = QDateTime::currentDateTimeUtc().addSecs(-5);
    authorization.tokenEndpoint = QUrl(QStringLiteral("https://oauth.example/token"));
    // There is no token response and the refresh token is empty, so the expired access token
    // cannot be renewed and the action has to get an error before the call returns.
    const auto state =
        std::make_shared<QBOAuthState>(authorization, std::nullopt, QString(), QString());
    // Stays empty both when the action never runs and when it reports success, so the calls are
    // counted as well.
    std::optional<QBError> seen;
    int calls = 0;
    state->performActionWithFreshTokens(
        [&](const QString&, const QString&, const std::optional<QBError>& error) {
            ++calls;
            seen = error;
        });
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->code(), QBOAuthTokenRefresh::kNoRefreshToken);
}

TEST(QBOAuthStateTest, TokenEndpointRepliesAreRead) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool timedOut;
        int code;  // 0: success
        const char* accessToken;
        // The value -1 means that no lifetime is known, as after a reply that failed or named none
        // that can be used.
        qint64 expiresIn;
        const char* serverError;
    };
    // A lifetime sent as the text "60" is read as 60, and -4 becomes -1. Status 200 is not enough
    // for success: without JSON or without an access token the result is kServerError. An OAuth
    // error under 400 or 401 is kRefused and keeps the server's error word, such as invalid_grant.
    // Status 0 means that no reply came, and the timeout flag then decides between kTimedOut and
    // kNetwork.
    const Case cases[] = {
        {"granted", 200,
         R"({"access_token":"a1","token_type":"Bearer","expires_in":3599,"id_token":"i",
             "refresh_token":"r2"})",
         false, 0, "a1", 3599, ""},
        {"expiry as text", 200, R"({"access_token":"a1","expires_in":"60"})", false, 0, "a1", 60,
         ""},
        {"no expiry", 200, R"({"access_token":"a1","expires_in":-4})", false, 0, "a1", -1, ""},
        {"no access token", 200, R"({"token_type":"Bearer"})", false,
         QBOAuthTokenRefresh::kServerError, "", -1, ""},
        {"not JSON", 200, "<html>", false, QBOAuthTokenRefresh::kServerError, "", -1, ""},
        {"refused grant", 400, R"({"error":"invalid_grant","error_description":"revoked"})", false,
         QBOAuthTokenRefresh::kRefused, "", -1, "invalid_grant"},
        {"unknown client", 401, R"({"error":"invalid_client"})", false,
         QBOAuthTokenRefresh::kRefused, "", -1, "invalid_client"},
        {"server failure", 503, "busy", false, QBOAuthTokenRefresh::kServerError, "", -1, ""},
        {"no reply in time", 0, "", true, QBOAuthTokenRefresh::kTimedOut, "", -1, ""},
        {"no connection", 0, "", false, QBOAuthTokenRefresh::kNetwork, "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = QBOAuthTokenRefresh::resultOfReply(c.status, c.body, c.timedOut,
                                                               QStringLiteral("refused"));
        // A missing error is mapped to 0, so one comparison covers success and failure; this holds
        // as long as no real error code is 0.
        EXPECT_EQ(result.error ? result.error->code() : 0, c.code);
        EXPECT_EQ(result.accessToken, QLatin1String(c.accessToken));
        EXPECT_EQ(result.expiresIn, c.expiresIn);
        EXPECT_EQ(result.serverError, QLatin1String(c.serverError));
        // Whatever the cause, a failure has to carry the common domain and a text that can be
        // shown.
        if (result.error) {
            EXPECT_EQ(result.error->domain(), QBOAuthTokenRefresh::kErrorDomain);
            EXPECT_FALSE(result.error->text().isEmpty());
        }
    }
}

}  // namespace
