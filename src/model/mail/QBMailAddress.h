#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// One mail address with its display name. Two addresses are the same when both have an address
// and the addresses are the same text; the display name does not count. An address without an
// address text equals only another one without it and with the same name, so that a copied
// list of recipients still equals its original.
class QBMailAddress {
public:
    static inline const QString kNameKey = QStringLiteral("name");
    static inline const QString kEmailKey = QStringLiteral("email");

    QBMailAddress() = default;
    QBMailAddress(const QString& name, const QString& email) : m_name(name), m_email(email) {}

    // From the JSON text of the dictionary form; an empty address when the text is no JSON object.
    static QBMailAddress initWithJsonString(const QString& json);
    // "name" and "email" of the object; a missing or non-text value leaves the field null.
    static QBMailAddress initWithJsonObject(const QJsonObject& json);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }

    // No name and no address: what stands for "no address".
    bool isNull() const { return m_name.isNull() && m_email.isNull(); }

    // {"name", "email"}, a missing value written as "".
    QVariantMap toDictionary() const;
    QString toJsonString() const;

    bool operator==(const QBMailAddress& other) const;

private:
    QString m_name;
    QString m_email;
};

inline size_t qHash(const QBMailAddress& address, size_t seed = 0) noexcept {
    return qHash(address.email(), seed);
}
