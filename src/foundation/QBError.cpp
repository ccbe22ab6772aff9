/*
 * Builds error values whose text is also found in the user info, and formats them as one line for
 * logs.
 */
#include "foundation/QBError.h"

QBError::QBError(QString domain, int code, QString text, QVariantMap userInfo)
    : m_domain(std::move(domain)),
      m_code(code),
      m_text(std::move(text)),
      m_userInfo(std::move(userInfo)) {
    // An entry the caller already supplied is kept, and an empty text adds none.
    if (!m_userInfo.contains(kTextKey) && !m_text.isEmpty()) {
        m_userInfo.insert(kTextKey, m_text);
    }
}

QString QBError::description() const {
    const QString detail = m_userInfo.value(kDetailKey).toString();
    const QString text = QStringLiteral("%1 (%2): %3").arg(m_domain).arg(m_code).arg(m_text);
    return detail.isEmpty() ? text : QStringLiteral("%1 [%2]").arg(text, detail);
}
