/*
 * Holds the shared rules for judging a reply: whether its result means success, which error a
 * refusal becomes, and how a number written as text is read. The functions keep no state.
 */
#include "server/QBServerTransport.h"

#include <cmath>

#include "foundation/QBJson.h"

bool QBServerTransport::passes(ResultTest test, const QJsonObject& reply) {
    // Comes before the key check, so a reply without a result passes here and fails the other
    // tests. A result of 2 passes NonZero but not EqualsOne.
    if (test == ResultTest::None) {
        return true;
    }
    if (!reply.contains(kResultKey)) {
        return false;
    }
    const QJsonValue result = reply.value(kResultKey);
    switch (test) {
        case ResultTest::True:
            return QBJson::boolean(result);
        case ResultTest::EqualsOne:
            return QBJson::integer(result) == 1;
        case ResultTest::NonZero:
            return QBJson::integer(result) != 0;
        case ResultTest::None:
            break;
    }
    return true;
}

QBError QBServerTransport::errorWithResponse(const QJsonObject& reply) {
    const int code = static_cast<int>(QBJson::integer(reply.value(kCodeKey)));
    if (reply.contains(kErrorKey)) {
        const QString text = QBJson::stringOrEmpty(reply.value(kErrorKey));
        return QBError(kErrorDomain, code, text, {{kErrorKey, text}});
    }
    // The server gave no reason; the caller still learns that the call failed.
    return QBError(kErrorDomain, code, QStringLiteral("The server did not accept the request"));
}

QBServerTransport::JsonSuccess QBServerTransport::ignoringReply(std::function<void()> success) {
    // Wrapping an empty function would give a callable that looks set and throws when called.
    if (!success) {
        return {};
    }
    return [success = std::move(success)](const QJsonObject&) { success(); };
}

void QBServerTransport::fail(const Failure& failure, const QBError& error) {
    if (failure) {
        failure(error);
    }
}

std::optional<double> QBServerTransport::numberField(const QJsonValue& value) {
    if (value.isDouble()) {
        return QBJson::number(value);
    }
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number)) {
            return number;
        }
    }
    return std::nullopt;
}
