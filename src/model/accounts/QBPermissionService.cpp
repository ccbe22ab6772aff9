/*
 * Wraps one set of permission flags in a list, and writes back just the list's last entry.
 */
#include "model/accounts/QBPermissionService.h"

QBPermissionService::QBPermissionService(const QJsonObject& json)
    : m_permission{QBPermissionServiceModel::fromJson(json)} {}

std::optional<QJsonObject> QBPermissionService::toJson() const {
    if (m_permission.isEmpty()) {
        return std::nullopt;
    }
    return m_permission.last().toJson();
}
