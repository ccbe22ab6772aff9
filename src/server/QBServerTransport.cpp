#include "server/QBServerTransport.h"

#include "foundation/QBJson.h"

bool QBServerTransport::passes(ResultTest test, const QJsonObject& reply) {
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
