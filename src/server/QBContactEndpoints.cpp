/*
 * Sends the contact requests and turns their replies into typed results or errors. The sync and
 * detail card calls go through the shared client, and a common wrapper sorts accepted replies from
 * refused ones. The directory download instead gets a client of its own, created on the main
 * thread. Its body is then inflated, measured, parsed and made into models on a pool thread, and
 * the outcome returns to the main thread for the callbacks. The pool step works on values copied
 * beforehand, so it does not depend on the endpoint object still being there.
 */
#include "server/QBContactEndpoints.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

#include <algorithm>

#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/contacts/QBEnterpriseSyncResponse.h"
#include "foundation/QBBackground.h"
#include "foundation/QBInflate.h"
#include "foundation/QBJson.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBMainThread.h"
#include "foundation/QBString.h"
#include "server/QBContactDetailInfoConfig.h"
#include "server/QBContactsResponse.h"
#include "server/QBServerAPI.h"

// The directory call passes its own byte cap to the client, and the build stops if that cap is not
// above the general one.
static_assert(QBContactEndpoints::kMaxDirectoryDownloadBytes > QBServerAPI::kMaxReplyBytes,
              "the directory is the one big reply");

namespace {

// The error of a contact reply that is not a success: always code 0, the server's text.
QBError contactReplyError(const QJsonObject& reply) {
    const QJsonValue text = reply.value(QBServerTransport::kErrorKey);
    if (text.isString()) {
        return QBError(QBServerTransport::kErrorDomain, 0, text.toString());
    }
    return QBError(QBServerTransport::kErrorDomain, 0,
                   QStringLiteral("The server did not accept the request"));
}

// Hands a reply whose "result" is 1 to onAccepted; any other goes to failure.
QBServerTransport::JsonSuccess acceptedReply(QBServerTransport::JsonSuccess onAccepted,
                                             QBServerTransport::Failure failure) {
    // The failure callback ends up in two places per request: in this wrapper for a refused reply,
    // and in the request itself for a transport error. Callers therefore pass it here as a copy
    // and must not move it away.
    return [onAccepted = std::move(onAccepted),
            failure = std::move(failure)](const QJsonObject& reply) {
        // This test comes before the look at onAccepted, so a refusal is reported even when the
        // caller gave no success callback.
        if (!QBServerTransport::passes(QBServerTransport::ResultTest::EqualsOne, reply)) {
            QBServerTransport::fail(failure, contactReplyError(reply));
        } else if (onAccepted) {
            onAccepted(reply);
        }
    };
}

using CardReader = QBContactDetailInfoConfig (*)(const QJsonObject&,
                                                 const std::shared_ptr<QBContactModel>&);

// Reads a detail card into the address's contact (when the lookup finds one) before success.
QBServerTransport::JsonSuccess detailCardReply(const QString& email,
                                               QBContactEndpoints::ContactLookup lookup,
                                               QBContactEndpoints::ContactDetailSuccess success,
                                               CardReader read) {
    // The lookup is called when the reply arrives, not when the request is sent, so it sees the
    // contacts as they are by then. It gets the address as the caller wrote it, not the lower-case
    // form sent to the server.
    return [email, lookup = std::move(lookup), success = std::move(success),
            read](const QJsonObject& reply) {
        // Reading is also what updates the contact, so it has to happen even when there is no
        // success callback.
        const QBContactDetailInfoConfig config = read(reply, lookup ? lookup(email) : nullptr);
        if (success) {
            success(config);
        }
    };
}

QBError directoryError(int code, const QString& text) {
    return QBError(QBServerTransport::kErrorDomain, code, text);
}

// A body that begins with "{" is JSON whatever its type says; a zlib stream never does.
bool startsLikeJsonObject(const QByteArray& body) {
    // Skips the four JSON whitespace characters; a body that is empty or all whitespace gives
    // false. The low four bits of a zlib stream's first byte are 8 for deflate, whereas "{" is
    // 0x7B and the skipped characters end in 0, 9, A or D, so the two forms cannot be confused.
    for (const char c : body) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return c == '{';
        }
    }
    return false;
}

// Objects made on a pool thread belong to it; hand them to the main thread with the reply so
// that they behave like every other model there.
void moveToMainThread(const QBEnterpriseSyncResponse& response) {
    // Qt lets an object be pushed to another thread only from the thread it lives in, so this must
    // run on the pool thread before the response is handed over. Without an application object, or
    // when already on its thread, there is nothing to do.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        return;
    }
    for (const auto& contact : response.emplyoeeInfo().models()) {
        contact->moveToThread(app->thread());
    }
}

}  // namespace

QBContactEndpoints::~QBContactEndpoints() = default;

void QBContactEndpoints::syncContacts(const QList<std::shared_ptr<QBContactModel>>& contacts,
                                      const QString& email, ContactsSuccess success,
                                      Failure failure) {
    QJsonArray list;
    for (const auto& contact : contacts) {
        // Null entries are left out; a list with nothing else in it still sends a request, with an
        // empty array.
        if (!contact) {
            continue;
        }
        list.append(QJsonObject{{kContactEmailKey, contact->account()},
                                {kContactTimestampKey, contact->lastUpdateTime()}});
    }
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, email);
    // The same key is used twice: as the name of the form parameter and, inside its JSON text, as
    // the key of the array.
    parameters.insert(kDataKey,
                      QBString::qb_jsonStringWithObject(QJsonValue(QJsonObject{{kDataKey, list}})));
    // Stays empty without a success callback, which the wrapper accepts; the response object is
    // then not built at all.
    JsonSuccess onReply;
    if (success) {
        onReply = [success = std::move(success)](const QJsonObject& reply) {
            success(QBContactsResponse(reply));
        };
    }
    // The transport is told not to test "result", because the wrapper does so and builds its own
    // error with code 0.
    request(Method::Post, kContactsPath, parameters, ResultTest::None,
            acceptedReply(std::move(onReply), failure), failure);
}

void QBContactEndpoints::getContactInfoWithEmail(const QString& email, ContactLookup lookup,
                                                 ContactDetailSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    // Only the address sent to the server is normalised; the contact lookup below gets the
    // original.
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(email));
    request(Method::Post, kGetUserPath, parameters, ResultTest::None,
            acceptedReply(detailCardReply(email, std::move(lookup), std::move(success),
                                          &QBContactDetailInfoConfig::withDictionary),
                          failure),
            failure);
}

void QBContactEndpoints::getNewContactInfoWithEmail(const QString& email,
                                                    const QString& currentAccountEmail,
                                                    ContactLookup lookup,
                                                    ContactDetailSuccess success, Failure failure) {
    QVariantMap parameters = authParameters();
    // The roles differ from the older lookup: here the email parameter is the acting account and
    // the user parameter is the person looked up. Swapping them would ask for the wrong card.
    parameters.insert(kEmailKey, QBString::qb_lowercaseStringAndTrim(currentAccountEmail));
    parameters.insert(kUserKey, QBString::qb_lowercaseStringAndTrim(email));
    request(Method::Post, kNewGetUserPath, parameters, ResultTest::None,
            acceptedReply(detailCardReply(email, std::move(lookup), std::move(success),
                                          &QBContactDetailInfoConfig::withNewDictionary),
                          failure),
            failure);
}

void QBContactEndpoints::getEnterpriseContactsWithEmail(
    const QString& email, double lastSyncTimestamp,
    const std::shared_ptr<const QBAccount>& currentAccount, DirectorySuccess success,
    Failure failure) {
    QVariantMap parameters = authParameters();
    parameters.insert(kEmailKey, email);
    parameters.insert(kCacheTimestampKey, lastSyncTimestamp);
    // The office flag is sent only for an account that is OA and not EIS; otherwise the parameter
    // is absent rather than 0.
    if (currentAccount && currentAccount->isOA() && !currentAccount->isEIS()) {
        parameters.insert(kOfficeKey, 1);
    }
    // The call's own client is a child of the shared one, so it never outlives it.
    QPointer<QObject> owner = dynamic_cast<QObject*>(this);
    // The factory, time limits and size limits are copied now because the step below may run after
    // this object is gone. It captures no "this", and later changes to the settings do not affect
    // a download already asked for.
    const DirectoryClientFactory factory = directoryClientFactory();
    const int timeoutMs = m_directoryTimeoutMs;
    const int deadlineMs = m_directoryDeadlineMs;
    const qint64 maxBytes = m_maxDirectoryDownloadBytes;
    const QBDirectoryReplyLimits limits = m_directoryLimits;

    QBMainThread::runOnMainNowOrLater([owner, factory, timeoutMs, deadlineMs, maxBytes, limits,
                                       parameters, success = std::move(success),
                                       failure = std::move(failure)]() mutable {
        // An empty factory and a factory that returns null end the same way, with an error to the
        // failure callback and no request.
        std::unique_ptr<QBServerAPI> made = factory ? factory() : nullptr;
        if (!made) {
            fail(failure,
                 QBError(kErrorDomain, 0, QStringLiteral("No client for the directory download")));
            return;
        }
        made->setTimeoutMs(timeoutMs);
        made->setDeadlineMs(deadlineMs);
        // A QObject and its parent must live in the same thread, so the client is made in this
        // main-thread step and not on the caller's thread. If the owner has been destroyed
        // meanwhile, the parent is null.
        made->setParent(owner);
        // Becomes null when the parent deletes the client first, so the completions can test it
        // before they schedule a deletion.
        QPointer<QBServerAPI> client = made.get();
        // Owned by its parent, or else by the completion that deletes it.
        QBServerAPI* raw = made.release();
        raw->requestRaw(
            Method::Get, kDirectoryPath, parameters,
            [client, success, failure, limits](const QByteArray& body, const QString& contentType) {
                if (client) {
                    // Deletion waits for the event loop, since the client may still be running the
                    // code that called this completion.
                    client->deleteLater();
                }
                // With nobody to tell, the costly inflating and parsing is skipped.
                if (!success && !failure) {
                    return;
                }
                QBBackground::startOnPool([body = QByteArray(body), contentType, limits,
                                           success = DirectorySuccess(success),
                                           failure = Failure(failure)]() mutable {
                    DirectoryReply reply = readDirectoryReply(std::move(body), contentType, limits);
                    if (reply.ok()) {
                        // Has to come before the hop below: once on the main thread, the models
                        // could no longer be pushed there from the pool thread.
                        moveToMainThread(*reply.response);
                    }
                    QBMainThread::runOnMain([reply = std::move(reply), success = std::move(success),
                                             failure = std::move(failure)] {
                        if (!reply.ok()) {
                            fail(failure, reply.error);
                        } else if (success) {
                            success(reply.response);
                        }
                    });
                });
            },
            [client, failure](const QBError& error) {
                if (client) {
                    client->deleteLater();
                }
                fail(failure, error);
            },
            maxBytes);
    });
}

// Checks run from cheap to costly: bytes, then counts taken from the raw text, then the parsed
// lists, and only then are models built. Keep that order, as each step bounds the memory the next
// one can take. A limit is inclusive: a list of exactly the permitted length passes.
QBContactEndpoints::DirectoryReply QBContactEndpoints::readDirectoryReply(
    QByteArray body, const QString& contentType, const QBDirectoryReplyLimits& limits) {
    DirectoryReply result;
    const QBError parseError = directoryError(0, kDirectoryParseErrorText);
    const auto tooLarge = [&](const QString& what, qsizetype limit) {
        QB_LOG_WARN("net", "/{}: the reply has more than {} {}", kDirectoryPath, limit, what);
        result.error = directoryError(
            0,
            QStringLiteral("%1: more than %2 %3").arg(kDirectoryTooLargeText).arg(limit).arg(what));
        return result;
    };
    const QString bytes = QStringLiteral("bytes");

    // Either sign of JSON is enough to skip inflating. A body declared as JSON that does not begin
    // with "{" goes straight to the parser and is rejected there.
    if (contentType != kJsonContentType && !startsLikeJsonObject(body)) {
        QBInflate::Result inflated = QBInflate::inflate(body, limits.bytes);
        body = QByteArray();  // only one copy of the reply at a time
        if (inflated.error == QBInflate::Error::TooLarge) {
            return tooLarge(bytes, limits.bytes);
        }
        if (!inflated.ok()) {
            QB_LOG_WARN("net", "/{}: the reply could not be inflated ({})", kDirectoryPath,
                        QBInflate::describe(inflated.error));
            result.error = parseError;
            return result;
        }
        body = std::move(inflated.data);
    }
    // Needed for plain JSON, which did not pass through the inflater and its limit.
    if (body.size() > limits.bytes) {
        return tooLarge(bytes, limits.bytes);
    }
    // Parsed JSON takes many times the text's size, and every employee becomes a model: count
    // first, build only what fits.
    const QBJson::Extent extent = QBJson::extent(body, limits.values);
    if (extent.values > limits.values) {
        return tooLarge(QStringLiteral("JSON values"), limits.values);
    }
    // The count does not tell which list was the longest, so only the largest limit can be applied
    // here. With limits of 10 branches, 100 employees and 20 links, a list of 50 branches passes
    // this test and is stopped by the check per list further down.
    const qsizetype longestList = std::max({limits.branches, limits.employees, limits.links});
    if (extent.longestInnerArray > longestList) {
        return tooLarge(QStringLiteral("entries in one list"), longestList);
    }

    QJsonParseError jsonError;
    QJsonDocument document = QJsonDocument::fromJson(body, &jsonError);
    body = QByteArray();
    // Valid JSON with an array at the top is refused too, since the fields below are read from an
    // object.
    if (jsonError.error != QJsonParseError::NoError || !document.isObject()) {
        QB_LOG_WARN("net", "/{}: the reply is not a JSON object", kDirectoryPath);
        result.error = parseError;
        return result;
    }
    QJsonObject reply = document.object();
    document = QJsonDocument();  // the reply is now the parsed form's only owner

    // Tested before "result", so a disabled directory is reported with its own code whatever the
    // result says.
    if (QBJson::boolean(reply.value(kDisabledKey))) {
        result.error =
            directoryError(kDirectoryDisabledCode, QBLocalized(kDirectoryDisabledTextKey));
        return result;
    }
    if (!QBJson::boolean(reply.value(kResultKey))) {
        result.error = errorWithResponse(reply);
        return result;
    }
    // Pairs each list with its own limit, the exact check that the rough count above could not
    // make.
    const struct {
        const QString& key;
        qsizetype limit;
    } lists[] = {{QBEnterpriseSyncResponse::kBranchesKey, limits.branches},
                 {QBEnterpriseSyncResponse::kEmployeesKey, limits.employees},
                 {QBEnterpriseSyncResponse::kLinksKey, limits.links}};
    for (const auto& list : lists) {
        if (QBJson::array(reply.value(list.key)).size() > list.limit) {
            return tooLarge(QStringLiteral("entries in \"%1\"").arg(list.key), list.limit);
        }
    }
    // The reply is moved into the response, so it must not be read after this line.
    auto response = std::make_shared<const QBEnterpriseSyncResponse>(std::move(reply));
    if (!response->problem().isEmpty()) {
        QB_LOG_WARN("net", "/{}: {}", kDirectoryPath, response->problem());
        result.error = malformedDirectoryError(response->problem());
        return result;
    }
    // A non-zero code hands the response to the success callback, as does the waiting message with
    // code 0. Code 0 with another message falls through to the error below.
    if (response->errorCode() != 0 || response->errorMsg() == kWaitingMessage) {
        result.response = std::move(response);
        return result;
    }
    // Only a null message is replaced by the localized text; an empty one is passed on as it is.
    result.error =
        directoryError(0, response->errorMsg().isNull() ? QBLocalized(kUnknownErrorTextKey)
                                                        : response->errorMsg());
    return result;
}

QBError QBContactEndpoints::malformedDirectoryError(const QString& problem) {
    // Both values are filled in by one call, so a "%1" or "%2" inside the problem text is not
    // replaced in turn.
    return directoryError(0, QStringLiteral("%1: %2").arg(kDirectoryMalformedText, problem));
}

// Takes effect from the next download; an empty factory brings back the default one.
void QBContactEndpoints::setDirectoryClientFactory(DirectoryClientFactory factory) {
    m_directoryClientFactory = std::move(factory);
}

QBContactEndpoints::DirectoryClientFactory QBContactEndpoints::directoryClientFactory() const {
    if (m_directoryClientFactory) {
        return m_directoryClientFactory;
    }
    // This class is not itself the client, so the cast succeeds only when the whole object is also
    // a QBServerAPI. Otherwise the empty factory makes the download fail with an error.
    const auto* shared = dynamic_cast<const QBServerAPI*>(this);
    if (!shared) {
        return {};
    }
    // This client's certificates: no CA file is read again per download.
    return [baseUrl = shared->baseUrl(), certificates = shared->extraCaCertificates()] {
        // Built from the captured address and certificates alone, so the shared client is not
        // touched when the factory runs.
        auto client = std::make_unique<QBServerAPI>(baseUrl);
        client->setExtraCaCertificates(certificates);
        return client;
    };
}
