#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "foundation/QBError.h"

// What the endpoint groups need of the app-server client: send one request and get the JSON
// reply or an error back on the main thread, and the common authentication keys.
class QBServerTransport {
public:
    static inline const QString kErrorDomain = QBError::kMailApiDomain;
    static inline const QString kResultKey = QStringLiteral("result");
    static inline const QString kCodeKey = QStringLiteral("code");
    static inline const QString kErrorKey = QStringLiteral("error");
    // The authentication keys of authParameters().
    static inline const QString kDeviceKey = QStringLiteral("d");
    static inline const QString kPasswordKey = QStringLiteral("p");
    static inline const QString kLocaleKey = QStringLiteral("_LOCALE_");

    enum class Method { Post, Get };
    // How a reply's "result" decides success.
    enum class ResultTest { True, EqualsOne, NonZero, None };

    using JsonSuccess = std::function<void(const QJsonObject&)>;
    using Failure = std::function<void(const QBError&)>;

    virtual ~QBServerTransport() = default;

    // Sends the request; exactly one of the callbacks runs later on the main thread (when
    // given). A reply that fails the test goes to failure with the server's error.
    virtual void request(Method method, const QString& path, const QVariantMap& parameters,
                         ResultTest test, JsonSuccess success, Failure failure) = 0;
    // "d", "p" (the device user) and "_LOCALE_".
    virtual QVariantMap authParameters() const = 0;

    static bool passes(ResultTest test, const QJsonObject& reply);
    // The server's error of a failed reply; every failure gets an error, also a reply without
    // an "error" text.
    static QBError errorWithResponse(const QJsonObject& reply);

    // Helpers of the endpoint groups.
    // The success callback of a call whose reply carries nothing for the caller; empty when
    // success is.
    static JsonSuccess ignoringReply(std::function<void()> success);
    // Runs failure (when given) with the error.
    static void fail(const Failure& failure, const QBError& error);
    // A number the server wrote as a number or as decimal text; empty for anything else.
    static std::optional<double> numberField(const QJsonValue& value);
};
