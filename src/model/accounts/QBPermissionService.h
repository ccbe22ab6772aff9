#pragma once

#include <QJsonObject>
#include <QList>

#include <optional>

#include "model/accounts/QBPermissionServiceModel.h"

// The permission record of an account: a list that holds one set of flags once read from the
// server. An account without a record, or with an empty list, may do everything.
class QBPermissionService {
public:
    QBPermissionService() = default;
    // A one-entry list from the seven keys of the object.
    explicit QBPermissionService(const QJsonObject& json);

    // The seven flags of the list's last entry; empty (no value) when the list is empty.
    std::optional<QJsonObject> toJson() const;

    const QList<QBPermissionServiceModel>& permission() const { return m_permission; }
    void setPermission(const QList<QBPermissionServiceModel>& permission) {
        m_permission = permission;
    }

    bool operator==(const QBPermissionService& other) const = default;

private:
    QList<QBPermissionServiceModel> m_permission;
};
