#pragma once

#include <QStringList>

#include <functional>
#include <memory>

#include "ui/contacts/QBContactListEnvironment.h"

class QBIMAccountData;
class QBIMGroupOperations;

// What the create-chat window works with: the contacts pages of its picker and the IM data of
// the same account (its conversations, group operations, message manager and sender), the
// network watch and the operator's domains for the permission check. The window takes the
// current account's; tests give their own engine's.
struct QBCreateChatEnvironment {
    QBContactListEnvironment contacts;
    // Null: the account is not in the IM engine; nothing can be created.
    std::shared_ptr<QBIMAccountData> data;
    // Made for each job; the pages' (contacts.groupOperations) unless given.
    std::function<std::shared_ptr<QBIMGroupOperations>()> groupOperations;
    std::function<bool()> networkReachable;
    QStringList operatorDomains;

    static QBCreateChatEnvironment forCurrentAccount();
    // Fills what is missing for the account of contacts.search.
    QBCreateChatEnvironment withDefaults() const;

    const std::shared_ptr<QBAccount>& account() const { return contacts.search.account; }
};
