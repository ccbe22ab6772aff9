/*
 * Fills the object once from a reply; a false result leaves the version null and isEIS false
 * throughout.
 */
#include "server/QBMail72Info.h"

#include "foundation/QBJson.h"
#include "server/QBServerTransport.h"

QBMail72Info::QBMail72Info(const QJsonObject& reply)
    : m_result(QBJson::boolean(reply.value(QBServerTransport::kResultKey))) {
    if (m_result) {
        m_version = QBJson::string(reply.value(kVersionKey));
        m_isEIS = m_version == kEisVersion;
    }
}
