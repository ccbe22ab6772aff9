/*
 * Converts an SMS recipient between its fields and JSON, as an object or as text; the text forms
 * go through the object and dictionary forms.
 */
#include "model/mail/QBSMSNumber.h"

#include "foundation/QBJson.h"
#include "foundation/QBString.h"

QBSMSNumber QBSMSNumber::initWithJsonObject(const QJsonObject& json) {
    QBSMSNumber number;
    number.m_phoneNumber = QBJson::string(json.value(kPhoneNumberKey));
    number.m_name = QBJson::string(json.value(kNameKey));
    number.m_smsText = QBJson::string(json.value(kSmsTextKey));
    return number;
}

QBSMSNumber QBSMSNumber::initWithJsonString(const QString& json) {
    return initWithJsonObject(QBJson::object(QBString::qb_toJson(json)));
}

qint64 QBSMSNumber::phoneNumberValue() const {
    // operator== and qHash() both rest on this value, so a change here shifts which numbers count
    // as the same: "0123" and "123" both give 123.
    return QBJson::integer(QJsonValue(m_phoneNumber));
}

QVariantMap QBSMSNumber::toDictionary() const {
    return {{kPhoneNumberKey, QBString::orEmpty(m_phoneNumber)},
            {kNameKey, QBString::orEmpty(m_name)},
            {kSmsTextKey, QBString::orEmpty(m_smsText)}};
}

QString QBSMSNumber::toJsonString() const {
    return QBString::qb_jsonStringWithObject(QVariant(toDictionary()));
}
