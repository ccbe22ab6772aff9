/*
 * Turns a detail card reply into a value object and, when the caller supplies a contact, carries
 * the card over into that contact. Both entry points lead to one reader, which returns early on a
 * refused reply, so the contact stays untouched then. On an accepted reply the contact's directory
 * fields are filled first, for the newer card only, and the personal fields are copied last, from
 * the values just read.
 */
#include "server/QBContactDetailInfoConfig.h"

#include "model/contacts/QBContactModel.h"
#include "foundation/QBJson.h"
#include "server/QBContactsResponse.h"

namespace {

constexpr qint64 kResultOk = 1;

// The cast wraps a negative number instead of clamping it: -1 becomes 18446744073709551615.
quint64 unsignedValue(const QJsonValue& value) {
    return static_cast<quint64>(QBJson::integer(value));
}

}  // namespace

QBContactDetailInfoConfig QBContactDetailInfoConfig::withDictionary(
    const QJsonObject& reply, const std::shared_ptr<QBContactModel>& contact) {
    return read(reply, contact, false);
}

QBContactDetailInfoConfig QBContactDetailInfoConfig::withNewDictionary(
    const QJsonObject& reply, const std::shared_ptr<QBContactModel>& contact) {
    return read(reply, contact, true);
}

QBContactDetailInfoConfig QBContactDetailInfoConfig::read(
    const QJsonObject& reply, const std::shared_ptr<QBContactModel>& contact, bool newCard) {
    QBContactDetailInfoConfig config;
    config.m_result = unsignedValue(reply.value(kResultKey));
    if (QBJson::integer(reply.value(kResultKey)) != kResultOk) {
        config.m_errorCode = unsignedValue(reply.value(kCodeKey));
        config.m_errorMsg = QBJson::string(reply.value(kErrorKey));
        // The card fields stay empty and both online values stay 0 in a refused reply.
        return config;
    }
    if (newCard && contact) {
        // Only a null name is filled; an empty but non-null one counts as present and stays.
        if (contact->enterpriseUserName().isNull()) {
            contact->setEnterpriseUserName(QBJson::string(reply.value(kRealNameKey)));
        }
        // A directory phone of any kind wins over the company's switchboard number.
        if (contact->enterpriseWork_phone().isEmpty() &&
            contact->enterpriseHome_phone().isEmpty() &&
            contact->enterpriseMobile_phone().isEmpty()) {
            contact->setEnterpriseMobile_phone(QBJson::string(reply.value(kCompanyTelKey)));
        }
    }
    using Info = QBContactDetailInfo;
    config.m_name = QBJson::string(reply.value(Info::kNameKey));
    config.m_position = QBJson::string(reply.value(Info::kPositionKey));
    config.m_department = QBJson::string(reply.value(Info::kDepartmentKey));
    config.m_company = QBJson::string(reply.value(Info::kCompanyKey));
    config.m_checksum = QBJson::string(reply.value(Info::kChecksumKey));
    config.m_tel = QBJson::string(reply.value(Info::kTelKey));
    config.m_address = QBJson::string(reply.value(Info::kAddressKey));
    config.m_other = QBJson::string(reply.value(Info::kOtherKey));
    config.m_pcOnline = unsignedValue(reply.value(kPcOnlineKey));
    config.m_mobileOnline = unsignedValue(reply.value(kMobileOnlineKey));
    if (contact) {
        config.copyInto(reply, *contact);
    }
    return config;
}

// The reply is needed here only to test whether two keys hold strings. The name, company, position
// and department are overwritten on every copy, whatever the card held.
void QBContactDetailInfoConfig::copyInto(const QJsonObject& reply, QBContactModel& contact) const {
    contact.setQuillaNickName(m_name);
    contact.setPersonalCompany(m_company);
    contact.setPersonalPosition(m_position);
    contact.setPersonalDepartMent(m_department);
    // A card without an avatar key or phone says nothing about them: keep what is known.
    if (reply.value(QBContactDetailInfo::kChecksumKey).isString()) {
        contact.setHeadChecksum(m_checksum);
    }
    // An empty string is still a string, so an empty phone in the card replaces the old numbers,
    // while a missing key, a null or a number leaves them.
    if (reply.value(QBContactDetailInfo::kTelKey).isString()) {
        contact.setPhoneNumbers(m_tel);
    }
    // Address and remark follow the card also when it has none.
    contact.setAddress(m_address);
    contact.setNote(m_other);
}
