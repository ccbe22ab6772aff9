/*
 * Converts a mail address to and from its dictionary and JSON text, and compares addresses.
 */
#include "model/mail/QBMailAddress.h"

#include "foundation/QBJson.h"
#include "foundation/QBString.h"

QBMailAddress QBMailAddress::initWithJsonString(const QString& json) {
    return initWithJsonObject(QBJson::object(QBString::qb_toJson(json)));
}

QBMailAddress QBMailAddress::initWithJsonObject(const QJsonObject& json) {
    return QBMailAddress(QBJson::string(json.value(kNameKey)),
                         QBJson::string(json.value(kEmailKey)));
}

QVariantMap QBMailAddress::toDictionary() const {
    return {{kNameKey, QBString::orEmpty(m_name)}, {kEmailKey, QBString::orEmpty(m_email)}};
}

QString QBMailAddress::toJsonString() const {
    return QBString::qb_jsonStringWithObject(QVariant(toDictionary()));
}

bool QBMailAddress::operator==(const QBMailAddress& other) const {
    // QString's own comparison takes null and empty text as equal, so null is tested first: a null
    // address differs from an empty one, and two null ones are told apart by name.
    if (m_email.isNull() || other.m_email.isNull()) {
        return m_email.isNull() && other.m_email.isNull() && m_name == other.m_name;
    }
    return m_email == other.m_email;
}
