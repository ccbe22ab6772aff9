/*
 * Exchanges a refresh token for a new access token and reduces whatever happens to one Result.
 * start() checks the request, then posts the work to a shared worker thread, where a network
 * manager, an authorization flow and a reply reader are built for that refresh. The reader passes
 * the raw reply to resultOfReply(), which sorts it into tokens or an error. The manager owns the
 * flow and the flow owns the reader, so deleting the manager ends the refresh.
 */
#include "mail/QBOAuthTokenRefresh.h"

#include <QAbstractOAuthReplyHandler>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOAuth2AuthorizationCodeFlow>
#include <QSslConfiguration>

#include <atomic>
#include <memory>

#include "foundation/QBDeployment.h"
#include "foundation/QBLog.h"
#include "foundation/QBWorkerThread.h"
#include "server/QBServerAPI.h"

namespace {

// Built once, even when two threads ask first at the same moment.
QBWorkerThread& worker() {
    static QBWorkerThread thread(QStringLiteral("quillbox.oauth"));
    return thread;
}

QBError oauthError(QBOAuthTokenRefresh::ErrorCode code, const QString& text) {
    return QBError(QBOAuthTokenRefresh::kErrorDomain, code, text);
}

// Trusts the extra certificates and bounds every request by the deadline.
class NetworkAccess : public QNetworkAccessManager {
public:
    NetworkAccess(QList<QSslCertificate> extra, std::chrono::milliseconds deadline)
        : m_extra(std::move(extra)) {
        // Qt counts this timeout in milliseconds and takes zero as no timeout. A transfer that
        // runs into it is aborted.
        setTransferTimeout(static_cast<int>(deadline.count()));
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original,
                                 QIODevice* outgoingData) override {
        // The request arrives const, so the certificates go onto a copy. addCaCertificates()
        // extends the configuration's list, so the system's authorities stay accepted.
        QNetworkRequest request(original);
        if (!m_extra.isEmpty()) {
            QSslConfiguration ssl = request.sslConfiguration();
            ssl.addCaCertificates(m_extra);
            request.setSslConfiguration(ssl);
        }
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }

private:
    QList<QSslCertificate> m_extra;
};

// Hands the finished reply to the refresh instead of the library's reading of it. Destroyed
// before any reply (the worker stopped), it reports that.
class ReplyReader : public QAbstractOAuthReplyHandler {
public:
    using Finished = std::function<void(QNetworkReply*)>;
    using Gone = std::function<void()>;
    ReplyReader(Finished finished, Gone gone, QObject* parent)
        : QAbstractOAuthReplyHandler(parent),
          m_finished(std::move(finished)),
          m_gone(std::move(gone)) {}
    // Also runs after a normal reply, when the manager is deleted; the report it makes then is
    // ignored, because a result has already gone out.
    ~ReplyReader() override { m_gone(); }

    QString callback() const override { return {}; }
    void networkReplyFinished(QNetworkReply* reply) override { m_finished(reply); }

private:
    Finished m_finished;
    Gone m_gone;
};

// A missing key, a JSON null and a value of another type read as an empty string, so one isEmpty()
// test covers them.
QString stringValue(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

}  // namespace

// The checks run from the outside in: no HTTP answer, a status outside 200 to 299, a body without
// an access token, then the optional fields. Each failure returns early with error set.
QBOAuthTokenRefresh::Result QBOAuthTokenRefresh::resultOfReply(int httpStatus,
                                                               const QByteArray& body,
                                                               bool timedOut,
                                                               const QString& networkError) {
    Result result;
    if (httpStatus == 0) {
        result.error = timedOut ? oauthError(kTimedOut, QStringLiteral("The token service did "
                                                                       "not answer in time"))
                                : oauthError(kNetwork, QStringLiteral("The token service cannot "
                                                                      "be reached: %1")
                                                           .arg(networkError));
        return result;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject reply = document.object();
    if (httpStatus < 200 || httpStatus >= 300) {
        result.serverError = stringValue(reply, "error");
        const QString description = stringValue(reply, "error_description");
        if (!result.serverError.isEmpty()) {
            // A 400 with invalid_grant becomes kRefused, while a 503 with an error code stays
            // kServerError. The two-argument arg() fills both places in one pass, so a %2 inside
            // the server's text is left alone.
            result.error = oauthError(
                httpStatus >= 500 ? kServerError : kRefused,
                QStringLiteral("The token service refused the refresh (%1%2)")
                    .arg(result.serverError,
                         description.isEmpty() ? QString() : QStringLiteral(": ") + description));
        } else {
            result.error = oauthError(
                kServerError, QStringLiteral("The token service failed (HTTP %1)").arg(httpStatus));
        }
        return result;
    }
    result.accessToken = stringValue(reply, "access_token");
    if (!document.isObject() || result.accessToken.isEmpty()) {
        result.error = oauthError(
            kServerError, QStringLiteral("The token service's reply holds no access token"));
        result.accessToken.clear();
        return result;
    }
    result.tokenType = stringValue(reply, "token_type");
    result.idToken = stringValue(reply, "id_token");
    result.scope = stringValue(reply, "scope");
    result.refreshToken = stringValue(reply, "refresh_token");
    const QJsonValue expiresIn = reply.value(QStringLiteral("expires_in"));
    // The bounds keep the cast to qint64 defined and drop negative lifetimes; 3599.7 becomes 3599.
    // A number outside them leaves expiresIn at -1.
    if (expiresIn.isDouble() && expiresIn.toDouble() >= 0 && expiresIn.toDouble() < 1e12) {
        result.expiresIn = static_cast<qint64>(expiresIn.toDouble());
    } else if (expiresIn.isString()) {
        // The lifetime may also come as text: "3600" gives 3600, "soon" or "-5" gives -1.
        bool ok = false;
        const qint64 seconds = expiresIn.toString().toLongLong(&ok);
        result.expiresIn = ok && seconds >= 0 ? seconds : -1;
    }
    return result;
}

void QBOAuthTokenRefresh::start(const Request& request, Done done) {
    // This answer comes on the caller's thread before start() returns, so the caller must not hold
    // a lock that done takes. The relative check catches an address like /token, which is valid
    // but names no server.
    if (request.refreshToken.isEmpty() || !request.tokenEndpoint.isValid() ||
        request.tokenEndpoint.isRelative()) {
        Result result;
        result.error = oauthError(kNoRefreshToken,
                                  QStringLiteral("The sign-in cannot be renewed: no refresh token "
                                                 "or token service is known"));
        done(result);
        return;
    }
    // Shared so that whichever of the reply, the failure to start or the worker's end comes
    // first reports, and only it.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // exchange() returns the old value, so just the first caller sees false and passes its result
    // on. The flag is atomic because reports can come from different threads.
    auto report = [once, done](const Result& result) {
        if (!once->exchange(true)) {
            done(result);
        }
    };
    // The objects are created inside the posted work because a QNetworkAccessManager must be used
    // on its own thread. The request is captured by value, as the caller's may be gone by then.
    const bool posted = worker().post([request, report] {
        auto* network = new NetworkAccess(
            request.extraCaCertificates
                ? *request.extraCaCertificates
                : QBServerAPI::certificatesFromFile(QBDeployment::shared().caFile()),
            request.deadline);
        // Deleted with the worker when it stops before the reply.
        network->setParent(worker().context());
        auto* flow = new QOAuth2AuthorizationCodeFlow(network, network);
        flow->setAccessTokenUrl(request.tokenEndpoint);
        flow->setClientIdentifier(request.clientId);
        flow->setClientIdentifierSharedKey(request.clientSecret);
        flow->setRefreshToken(request.refreshToken);
        // A refresh carries no redirection address, and a public client no secret.
        flow->setModifyParametersFunction(
            [hasSecret = !request.clientSecret.isEmpty()](QAbstractOAuth::Stage stage,
                                                          QMultiMap<QString, QVariant>* values) {
                if (stage == QAbstractOAuth::Stage::RefreshingAccessToken) {
                    values->remove(QStringLiteral("redirect_uri"));
                    if (!hasSecret) {
                        values->remove(QStringLiteral("client_secret"));
                    }
                }
            });
        auto* reader = new ReplyReader(
            [network, report](QNetworkReply* reply) {
                // Invalid when no HTTP response arrived, which resultOfReply() expects as 0.
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // The manager's transfer timeout shows up as a cancelled operation, so that code
                // counts too.
                const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                                      reply->error() == QNetworkReply::TimeoutError;
                report(resultOfReply(status.isValid() ? status.toInt() : 0, reply->readAll(),
                                     timedOut, reply->errorString()));
                // Deferred because this runs inside the reader, which goes away with the manager.
                network->deleteLater();
            },
            [report] {
                Result result;
                result.error =
                    oauthError(kUnavailable, QStringLiteral("The application is shutting down"));
                report(result);
            },
            flow);
        flow->setReplyHandler(reader);
        flow->refreshAccessToken();
        // refreshAccessToken() returns nothing, so the status has to show whether a request is
        // under way. If none is, no reply will come, and done would otherwise wait for the
        // worker's end.
        if (flow->status() != QAbstractOAuth::Status::RefreshingToken) {
            Result result;
            result.error =
                oauthError(kServerError, QStringLiteral("The token refresh could not be sent"));
            report(result);
            network->deleteLater();
        }
    });
    if (!posted) {
        Result result;
        result.error = oauthError(kUnavailable, QStringLiteral("The application is shutting down"));
        report(result);
    }
}
