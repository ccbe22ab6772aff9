/*
 * Maps permission flags between a JSON object and booleans, using the same keys in both
 * directions.
 */
#include "model/accounts/QBPermissionServiceModel.h"

#include "foundation/QBJson.h"

QBPermissionServiceModel QBPermissionServiceModel::fromJson(const QJsonObject& json) {
    QBPermissionServiceModel model;
    // value() gives an undefined value for a missing key, so no lookup needs a contains() test,
    // and an empty object yields a model equal to a default one.
    model.m_external = QBJson::boolean(json.value(kExternalKey));
    model.m_file = QBJson::boolean(json.value(kFileKey));
    model.m_group = QBJson::boolean(json.value(kGroupKey));
    model.m_image = QBJson::boolean(json.value(kImageKey));
    model.m_login = QBJson::boolean(json.value(kLoginKey));
    model.m_notice = QBJson::boolean(json.value(kNoticeKey));
    model.m_send = QBJson::boolean(json.value(kSendKey));
    return model;
}

QJsonObject QBPermissionServiceModel::toJson() const {
    return QJsonObject{
        {kExternalKey, m_external}, {kFileKey, m_file},   {kGroupKey, m_group},
        {kImageKey, m_image},       {kLoginKey, m_login}, {kNoticeKey, m_notice},
        {kSendKey, m_send},
    };
}
