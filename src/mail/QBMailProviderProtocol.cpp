#include "mail/QBMailProviderProtocol.h"

namespace QBMailError {

QBError make(int code, const QString& text) {
    return QBError(QBError::kMailDomain, code, text);
}

}  // namespace QBMailError
