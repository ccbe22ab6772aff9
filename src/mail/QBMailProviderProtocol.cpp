/*
 * Builds the errors of the mail domain, either with a given text or with a localized one chosen by
 * code.
 */
#include "mail/QBMailProviderProtocol.h"

#include "foundation/QBLocalization.h"

namespace QBMailError {

QBError make(int code, const QString& text) {
    return QBError(QBError::kMailDomain, code, text);
}

QString textKeyOf(int code) {
    switch (code) {
        case kConnection:
            return QStringLiteral("PM_MailError_Connection");
        case kTlsNotAvailable:
            return QStringLiteral("PM_MailError_TlsNotAvailable");
        case kParse:
            return QStringLiteral("PM_MailError_Parse");
        case kCertificate:
            return QStringLiteral("PM_MailError_Certificate");
        case kAuthentication:
            return QStringLiteral("PM_MailError_Authentication");
        // Codes without a case of their own share the general server text, so each code yields a
        // key.
        default:
            return QStringLiteral("PM_MailError_Server");
    }
}

QBError fromProtocol(int code, const QString& detail) {
    // The user sees the localized text, while the protocol's own wording travels separately under
    // kDetailKey.
    return QBError(QBError::kMailDomain, code, QBLocalized(textKeyOf(code)),
                   {{QBError::kDetailKey, detail}});
}

}  // namespace QBMailError
