#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One person of the personal-contact sync reply: the detail the server keeps for an address.
class QBContactDetailInfo {
public:
    static inline const QString kEmailKey = QStringLiteral("email");
    static inline const QString kCompanyKey = QStringLiteral("com");
    static inline const QString kDepartmentKey = QStringLiteral("dep");
    static inline const QString kPositionKey = QStringLiteral("title");
    // Object-storage key of the avatar.
    static inline const QString kChecksumKey = QStringLiteral("checksum");
    static inline const QString kNameKey = QStringLiteral("name");
    static inline const QString kTelKey = QStringLiteral("tel");
    static inline const QString kAddressKey = QStringLiteral("address");
    static inline const QString kOtherKey = QStringLiteral("other");

    QBContactDetailInfo() = default;
    // Texts of the wrong type read as null.
    explicit QBContactDetailInfo(const QJsonObject& dictionary);

    const QString& email() const { return m_email; }
    const QString& company() const { return m_company; }
    const QString& department() const { return m_department; }
    const QString& position() const { return m_position; }
    const QString& checksum() const { return m_checksum; }
    const QString& name() const { return m_name; }
    const QString& tel() const { return m_tel; }
    const QString& address() const { return m_address; }
    const QString& other() const { return m_other; }
    // Not part of the reply; stays 0 unless a caller sets it.
    quint64 pcOnline() const { return m_pcOnline; }
    void setPcOnline(quint64 pcOnline) { m_pcOnline = pcOnline; }

    bool operator==(const QBContactDetailInfo& other) const = default;

private:
    QString m_email;
    QString m_company;
    QString m_department;
    QString m_position;
    QString m_checksum;
    QString m_name;
    QString m_tel;
    QString m_address;
    QString m_other;
    quint64 m_pcOnline = 0;
};

// The reply of the personal-contact sync: the server's sync time and the changed contacts.
class QBContactsResponse {
public:
    static inline const QString kTimestampKey = QStringLiteral("ts");
    static inline const QString kDataKey = QStringLiteral("data");

    QBContactsResponse() = default;
    explicit QBContactsResponse(const QJsonObject& reply);

    // One detail per object of the list, in order; nullopt for a missing, null, non-list or
    // empty list. Elements that are not objects are skipped: a detail needs an address.
    static std::optional<QList<QBContactDetailInfo>> infosWithContacts(const QJsonValue& contacts);

    // Seconds since 1970, read as a double so no precision is lost.
    double lastUpdateTime() const { return m_lastUpdateTime; }
    const std::optional<QList<QBContactDetailInfo>>& infos() const { return m_infos; }

private:
    double m_lastUpdateTime = 0;
    std::optional<QList<QBContactDetailInfo>> m_infos;
};
