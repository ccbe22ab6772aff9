/*
 * Reads and writes the type number in a system payload's body.
 */
#include "model/im/QBIMSystemModel.h"

#include "foundation/QBJson.h"

QBIMSystemModel::QBIMSystemModel() = default;

void QBIMSystemModel::readJson(const QJsonObject& json) {
    QBIMDataModel::readJson(json);
    const QJsonObject body = QBJson::object(json.value(kBodyKey));
    m_type = static_cast<quint64>(QBJson::integer(body.value(kTypeKey)));
}

QJsonObject QBIMSystemModel::bodyJson() const {
    QJsonObject body;
    // Asks the virtual type() rather than m_type, so a subclass with a fixed number writes it even
    // when no JSON was read.
    body.insert(kTypeKey, static_cast<qint64>(type()));
    return body;
}

QJsonObject QBIMSystemModel::toJson() const {
    return envelopeWithBody(bodyJson());
}

void QBIMSystemModel::copyInto(QBIMDataModel& target) const {
    QBIMDataModel::copyInto(target);
    static_cast<QBIMSystemModel&>(target).m_type = m_type;
}
