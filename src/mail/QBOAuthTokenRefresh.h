#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include "foundation/QBError.h"

// One OAuth 2.0 token refresh (RFC 6749, section 6) at a token endpoint. Qt Network
// Authorization builds and sends the request on a worker thread of its own; the reply is read
// here, because the library's own reply handling drops the server's error replies.
class QBOAuthTokenRefresh {
public:
    static inline const QString kErrorDomain = QStringLiteral("com.quillbox.error.oauth");
    enum ErrorCode {
        kNoState = 1,         // no token state, or one that cannot be read
        kNoRefreshToken = 2,  // the state holds no refresh token, or no token endpoint
        kRefused = 3,         // the token endpoint refused the grant (invalid_grant, ...)
        kServerError = 4,     // the token endpoint failed or answered something unreadable
        kNetwork = 5,
        kTimedOut = 6,
        kUnavailable = 7,  // no application object, or it is going away
    };
    static constexpr std::chrono::milliseconds kDefaultDeadline = std::chrono::seconds(30);

    struct Request {
        QUrl tokenEndpoint;
        QString clientId;
        QString clientSecret;
        QString refreshToken;
        // Certificates trusted in addition to the system's (a test stack's CA); unset: those
        // of the deployment's caFile, read on the worker thread.
        std::optional<QList<QSslCertificate>> extraCaCertificates;
        std::chrono::milliseconds deadline = kDefaultDeadline;
    };
    struct Result {
        std::optional<QBError> error;
        // The token endpoint's "error" code when it refused ("invalid_grant", ...).
        QString serverError;
        QString accessToken;
        QString tokenType;
        QString idToken;
        QString scope;
        // Empty when the endpoint kept the old refresh token.
        QString refreshToken;
        // Seconds from now; negative when the endpoint did not say.
        qint64 expiresIn = -1;
    };
    using Done = std::function<void(const Result&)>;

    // Starts the refresh; done is called exactly once, on the worker thread (or at once on the
    // calling thread when the worker cannot run).
    static void start(const Request& request, Done done);

    // Reads a token endpoint's reply (exposed for tests): HTTP status (0 when none came), body
    // and the network error text when the request failed before any reply.
    static Result resultOfReply(int httpStatus, const QByteArray& body, bool timedOut,
                                const QString& networkError);
};
