/*
 * Reads a contact-sync reply into plain values: the sync time and a list of details, without
 * making contact models. Fields are read through QBJson, so one of the wrong type does not stop
 * the rest.
 */
#include "server/QBContactsResponse.h"

#include <QJsonArray>

#include "foundation/QBJson.h"

QBContactDetailInfo::QBContactDetailInfo(const QJsonObject& dictionary)
    : m_email(QBJson::string(dictionary.value(kEmailKey))),
      m_company(QBJson::string(dictionary.value(kCompanyKey))),
      m_department(QBJson::string(dictionary.value(kDepartmentKey))),
      m_position(QBJson::string(dictionary.value(kPositionKey))),
      m_checksum(QBJson::string(dictionary.value(kChecksumKey))),
      m_name(QBJson::string(dictionary.value(kNameKey))),
      m_tel(QBJson::string(dictionary.value(kTelKey))),
      m_address(QBJson::string(dictionary.value(kAddressKey))),
      m_other(QBJson::string(dictionary.value(kOtherKey))) {}

QBContactsResponse::QBContactsResponse(const QJsonObject& reply)
    : m_lastUpdateTime(QBJson::number(reply.value(kTimestampKey))),
      m_infos(infosWithContacts(reply.value(kDataKey))) {}

std::optional<QList<QBContactDetailInfo>> QBContactsResponse::infosWithContacts(
    const QJsonValue& contacts) {
    const QJsonArray list = QBJson::array(contacts);
    if (list.isEmpty()) {
        return std::nullopt;
    }
    QList<QBContactDetailInfo> infos;
    infos.reserve(list.size());
    // An object without "email" still gives a detail, with an empty address. A list such as [1,
    // "x"] is not empty but holds no object, so it gives an empty list, not nullopt.
    for (const QJsonValue& element : list) {
        if (element.isObject()) {
            infos.append(QBContactDetailInfo(element.toObject()));
        }
    }
    return infos;
}
