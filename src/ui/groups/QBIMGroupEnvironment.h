#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "model/im/QBIMGroupMember.h"

class QBContactModel;
class QBIMAccountData;
class QBIMConversationModel;
class QBIMGroupModel;
class QBIMGroupOperations;

// What the group windows and the group sidebar work with: the account's IM data (contacts,
// groups, conversations) and where its group operations come from. The pages take the current
// account's; tests give their own engine's.
struct QBIMGroupEnvironment {
    using ContactPtr = std::shared_ptr<QBContactModel>;
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;

    std::shared_ptr<QBIMAccountData> data;
    // Null: the process's own operations for the account.
    std::function<std::shared_ptr<QBIMGroupOperations>()> groupOperations;

    static QBIMGroupEnvironment forCurrentAccount();

    // Null without an account.
    std::shared_ptr<QBIMGroupOperations> groupOp() const;

    // The contact of every listed member, looked up in one batch. A member without a stored
    // contact gets one made for display only (named by the member's nickname when it has one),
    // so every member can be listed; nothing is stored.
    QHash<QString, ContactPtr> contactsOfMembers(const QList<QBIMGroupMember>& members) const;

    // The group as the account keeps it now (group itself when it is not kept); the
    // conversation, when given, takes it as its peer and is stored.
    GroupPtr keptGroup(const GroupPtr& group,
                       const std::shared_ptr<QBIMConversationModel>& conversation = {}) const;
};
