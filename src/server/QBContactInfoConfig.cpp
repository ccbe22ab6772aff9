/*
 * Turns the JSON of a contact-sync reply into contact models. The constructor passes the reply's
 * list and time to infosWithContacts, which can also be called alone, and keeps the result. The
 * key names come from QBContactDetailInfo and QBContactsResponse, so both readings of a reply
 * follow the same names.
 */
#include "server/QBContactInfoConfig.h"

#include <QJsonArray>

#include "model/contacts/QBContactModel.h"
#include "foundation/QBJson.h"
#include "server/QBContactsResponse.h"

QBContactInfoConfig::QBContactInfoConfig(const QJsonObject& reply)
    : m_infos(infosWithContacts(reply.value(QBContactsResponse::kDataKey),
                                QBJson::number(reply.value(QBContactsResponse::kTimestampKey)))) {}

std::optional<QList<std::shared_ptr<QBContactModel>>> QBContactInfoConfig::infosWithContacts(
    const QJsonValue& contacts, double lastUpdateTime) {
    const QJsonArray list = QBJson::array(contacts);
    if (list.isEmpty()) {
        return std::nullopt;
    }
    using Info = QBContactDetailInfo;
    QList<std::shared_ptr<QBContactModel>> infos;
    infos.reserve(list.size());
    for (const QJsonValue& element : list) {
        const QJsonObject person = QBJson::object(element);
        const QString email = QBJson::string(person.value(Info::kEmailKey));
        if (email.isEmpty()) {
            continue;
        }
        auto contact = QBContactModel::contactWithEmail(email, email);
        contact->setQuillaNickName(QBJson::string(person.value(Info::kNameKey)));
        contact->setPersonalCompany(QBJson::string(person.value(Info::kCompanyKey)));
        contact->setPersonalPosition(QBJson::string(person.value(Info::kPositionKey)));
        contact->setPersonalDepartMent(QBJson::string(person.value(Info::kDepartmentKey)));
        contact->setLastUpdateTime(lastUpdateTime);
        // The phone numbers and the checksum are set only from a text; otherwise the contact keeps
        // what it was made with. The other fields are set even when their key is missing.
        if (person.value(Info::kTelKey).isString()) {
            contact->setPhoneNumbers(person.value(Info::kTelKey).toString());
        }
        contact->setAddress(QBJson::string(person.value(Info::kAddressKey)));
        contact->setNote(QBJson::string(person.value(Info::kOtherKey)));
        if (person.value(Info::kChecksumKey).isString()) {
            contact->setHeadChecksum(person.value(Info::kChecksumKey).toString());
        }
        infos.append(std::move(contact));
    }
    return infos;
}
