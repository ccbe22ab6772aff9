#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// An SMS recipient kept with a mail: the number, the recipient's name and the text sent.
// Two recipients are the same when the integer values of their numbers are equal (leading
// zeros and anything after the leading digits do not count).
class QBSMSNumber {
public:
    static inline const QString kPhoneNumberKey = QStringLiteral("phoneNumber");
    static inline const QString kNameKey = QStringLiteral("name");
    static inline const QString kSmsTextKey = QStringLiteral("smsText");

    QBSMSNumber() = default;

    // The three keys of the object; a missing or non-text value leaves the field null.
    static QBSMSNumber initWithJsonObject(const QJsonObject& json);
    // From the JSON text of the dictionary form; an empty number when the text is no JSON object.
    static QBSMSNumber initWithJsonString(const QString& json);

    const QString& phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const QString& phoneNumber) { m_phoneNumber = phoneNumber; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& smsText() const { return m_smsText; }
    void setSmsText(const QString& smsText) { m_smsText = smsText; }

    // The leading integer of the number; 0 when it starts with none.
    qint64 phoneNumberValue() const;

    // The three keys, missing values as "".
    QVariantMap toDictionary() const;
    QString toJsonString() const;

    bool operator==(const QBSMSNumber& other) const {
        return phoneNumberValue() == other.phoneNumberValue();
    }

private:
    QString m_phoneNumber;
    QString m_name;
    QString m_smsText;
};

inline size_t qHash(const QBSMSNumber& number, size_t seed = 0) noexcept {
    return qHash(number.phoneNumberValue(), seed);
}
