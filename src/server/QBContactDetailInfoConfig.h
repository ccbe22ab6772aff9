#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class QBContactModel;

// A person's detail card as the server answers it, and the copy of it into the contact that
// the card belongs to. The contact is changed in memory only; storing it is the caller's.
class QBContactDetailInfoConfig {
public:
    static inline const QString kResultKey = QStringLiteral("result");
    static inline const QString kCodeKey = QStringLiteral("code");
    static inline const QString kErrorKey = QStringLiteral("error");
    static inline const QString kPcOnlineKey = QStringLiteral("pc_online");
    static inline const QString kMobileOnlineKey = QStringLiteral("mobile_online");
    // Only in the newer card.
    static inline const QString kRealNameKey = QStringLiteral("real_name");
    static inline const QString kCompanyTelKey = QStringLiteral("com_tel");

    QBContactDetailInfoConfig() = default;

    // The card of the older lookup. A reply whose "result" is not 1 fills only the error;
    // otherwise the detail is read and, when a contact is given, copied into it.
    static QBContactDetailInfoConfig withDictionary(const QJsonObject& reply,
                                                    const std::shared_ptr<QBContactModel>& contact);
    // The same, and before the copy the contact gets the directory name ("real_name") when it
    // has none, and the company phone ("com_tel") as mobile number when it has no directory
    // phone at all.
    static QBContactDetailInfoConfig withNewDictionary(
        const QJsonObject& reply, const std::shared_ptr<QBContactModel>& contact);

    const QString& company() const { return m_company; }
    const QString& department() const { return m_department; }
    const QString& position() const { return m_position; }
    const QString& checksum() const { return m_checksum; }
    const QString& name() const { return m_name; }
    const QString& tel() const { return m_tel; }
    const QString& address() const { return m_address; }
    const QString& other() const { return m_other; }
    quint64 pcOnline() const { return m_pcOnline; }
    quint64 mobileOnline() const { return m_mobileOnline; }
    quint64 result() const { return m_result; }
    // Only for a reply whose "result" is not 1.
    quint64 errorCode() const { return m_errorCode; }
    const QString& errorMsg() const { return m_errorMsg; }

private:
    static QBContactDetailInfoConfig read(const QJsonObject& reply,
                                          const std::shared_ptr<QBContactModel>& contact,
                                          bool newCard);
    void copyInto(const QJsonObject& reply, QBContactModel& contact) const;

    QString m_company;
    QString m_department;
    QString m_position;
    QString m_checksum;
    QString m_name;
    QString m_tel;
    QString m_address;
    QString m_other;
    quint64 m_pcOnline = 0;
    quint64 m_mobileOnline = 0;
    quint64 m_result = 0;
    quint64 m_errorCode = 0;
    QString m_errorMsg;
};
