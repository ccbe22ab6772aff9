#include "im/QBIMGroupCommandHandler.h"

#include "model/accounts/QBAccount.h"
#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMSysCommandHandle.h"
#include "im/QBIMTopicManager.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMGroupModel.h"

namespace {

constexpr const char* kLog = "im";

bool isCommand(const QBIMDataModel& model) {
    return model.serviceType() == static_cast<quint64>(QBIMServiceType::Command);
}

void logRefused(const QBIMCommandModel& command) {
    QB_LOG_WARN(kLog, "group command {} from {} for {} dropped: the sender has no right",
                command.cmd(), command.from(), command.groupId());
}

// The server no longer has the account in the group: it ends here as well, as dismissed when
// that is what the command said, else as removed.
void endGroup(QBIMGroupOperations& ops, const QBIMCommandModel& command) {
    QB_LOG_INFO(kLog, "group {} is gone for this account at the server", command.groupId());
    if (command.cmd() == QBIMCommandType::Dismiss) {
        ops.groupDismissed(command.groupId(), command.from(), {}, {});
    } else {
        ops.beKickedOffGroup(command.groupId(), {}, {});
    }
}

// Commands addressed to one member travel on that member's own system topic.
bool toMember(quint64 cmd) {
    return cmd == QBIMCommandType::Invite || cmd == QBIMCommandType::Remove;
}

}  // namespace

QBIMGroupCommandHandler::QBIMGroupCommandHandler(QBIMAccountDataPool& pool,
                                                 QBIMTopicManager& topics)
    : m_pool(pool), m_topics(topics) {}

bool QBIMGroupCommandHandler::acceptsTopic(const QBIMDataModel& model, const QString& topic) const {
    if (!isCommand(model)) {
        return true;
    }
    const auto* command = dynamic_cast<const QBIMCommandModel*>(&model);
    if (!command) {
        return false;
    }
    const QString expected = toMember(command->cmd())
                                 ? QBIMTopicManager::accountSysTopic(command->to())
                                 : QBIMTopicManager::groupSysTopic(command->groupId());
    if (expected.isEmpty() || expected != topic ||
        !QBIMTopicManager::isTopicSafeLevel(command->groupId())) {
        QB_LOG_WARN(kLog, "group command {} dropped: it does not belong to its topic {}",
                    command->cmd(), topic);
        return false;
    }
    return true;
}

void QBIMGroupCommandHandler::processData(const std::shared_ptr<QBIMDataModel>& model) {
    if (!model || !isCommand(*model)) {
        return;
    }
    const auto command = std::dynamic_pointer_cast<QBIMCommandModel>(model);
    if (!command) {
        return;
    }
    switch (command->cmd()) {
        case QBIMCommandType::Invite:
            processJoinCommand(command);
            break;
        case QBIMCommandType::Leave:
            processLeaveCommand(command);
            break;
        case QBIMCommandType::Remove:
            processBeKickedOffCommand(command);
            break;
        case QBIMCommandType::Rename:
            processModifyGroupNameCommand(command);
            break;
        case QBIMCommandType::Dismiss:
            processDeleteCommand(command);
            break;
        case QBIMCommandType::Ban:
            processBanCommand(command);
            break;
        case QBIMCommandType::Transfer:
            processTransferCommand(command);
            break;
        default:
            // Notices and settings show once the group's details are fetched again.
            break;
    }
}

bool QBIMGroupCommandHandler::knowsRoles(const QBIMGroupModel& group) {
    return !group.creator().isEmpty() && group.members().has_value();
}

bool QBIMGroupCommandHandler::mayCommand(const QBIMGroupModel& group, const QString& user,
                                         quint64 cmd) {
    if (QBString::qb_lowercaseStringAndTrim(user).isEmpty()) {
        return false;
    }
    if (QBString::qb_isSameAddress(group.creator(), user)) {
        return true;
    }
    if (cmd == QBIMCommandType::Dismiss || cmd == QBIMCommandType::Transfer) {
        return false;
    }
    const auto members = group.members();
    if (!members) {
        return false;
    }
    for (const QBIMGroupMember& member : *members) {
        if (QBString::qb_isSameAddress(member.userId(), user)) {
            return member.isAdmin() || member.isOwner();
        }
    }
    return false;
}

std::shared_ptr<QBIMGroupOperations> QBIMGroupCommandHandler::operations(
    const AccountPtr& account) const {
    const auto data = account ? m_pool.dataForAccount(account) : nullptr;
    if (!data) {
        return nullptr;
    }
    return QBIMGroupOperations::initWithAccount(account, *data, m_topics);
}

void QBIMGroupCommandHandler::whenAllowed(const AccountPtr& account,
                                          const std::shared_ptr<QBIMCommandModel>& command,
                                          std::function<void(QBIMGroupOperations&)> apply,
                                          std::function<bool(const QBIMGroupModel&)> settled) {
    const auto ops = operations(account);
    if (!ops) {
        return;
    }
    const auto groupMgr = ops->groupMgr();
    const auto kept = groupMgr->getGroupWithGroupId(command->groupId());
    // A group the account does not keep, or keeps as left, dismissed or removed, has nothing
    // left to change.
    if (!kept || kept->state() != QBIMGroupState::Normal) {
        return;
    }
    if (settled && settled(*kept)) {
        return;
    }
    if (knowsRoles(*kept) && mayCommand(*kept, command->from(), command->cmd())) {
        apply(*ops);
        return;
    }
    // Roles unknown, or kept from before a change this client missed (a hand-over): the
    // server's roles decide, once.
    QB_LOG_INFO(kLog, "group command {} from {} for {}: asking the server for the roles",
                command->cmd(), command->from(), command->groupId());
    groupMgr->updateGroupInfoWithGroupId(
        command->groupId(), true,
        [ops, command, apply, settled](const QBIMGroupManager::GroupPtr& group) {
            if (!group) {
                return;
            }
            if (group->state() != QBIMGroupState::Normal) {
                endGroup(*ops, *command);
                return;
            }
            if (!knowsRoles(*group)) {
                QB_LOG_WARN(kLog, "group command {} for {} dropped: the roles are unknown",
                            command->cmd(), command->groupId());
                return;
            }
            if ((settled && settled(*group)) ||
                mayCommand(*group, command->from(), command->cmd())) {
                apply(*ops);
                return;
            }
            logRefused(*command);
        },
        [command](const QBError& error) {
            QB_LOG_WARN(kLog, "group command {} for {} dropped: the group was not fetched: {}",
                        command->cmd(), command->groupId(), error.text());
        });
}

void QBIMGroupCommandHandler::processJoinCommand(const std::shared_ptr<QBIMCommandModel>& command) {
    const QBIMInvitationModel invitation(command->groupId(), command->from(), command->time());
    const auto account = m_pool.accountWithEmail(command->to());
    const auto ops = operations(account);
    if (!ops) {
        return;
    }
    const QString groupId = command->groupId();
    ops->joinGroupWithInvitation(invitation, {}, [groupId](const QBError& error) {
        QB_LOG_WARN(kLog, "invitation to group {} not accepted: {}", groupId, error.text());
    });
}

void QBIMGroupCommandHandler::processLeaveCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    const QString groupId = command->groupId();
    for (const AccountPtr& account : m_pool.getAllAccounts()) {
        const auto ops = operations(account);
        if (!ops) {
            continue;
        }
        const auto kept = ops->groupMgr()->getGroupWithGroupId(groupId);
        // Our own leave coming back from the broker finds the group already left.
        if (!kept || kept->state() != QBIMGroupState::Normal) {
            continue;
        }
        if (QBString::qb_isSameAddress(account->email(), command->from())) {
            // The user left on another client.
            ops->groupDeleted(groupId, {}, {});
        } else {
            // Only the leaver herself is taken off; a sender who is no member changes nothing.
            ops->userLeaveGroup(command->from(), groupId, {}, {});
        }
    }
}

void QBIMGroupCommandHandler::processBeKickedOffCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    const auto account = m_pool.accountWithEmail(command->to());
    if (!account) {
        return;
    }
    const QString groupId = command->groupId();
    whenAllowed(account, command,
                [groupId](QBIMGroupOperations& ops) { ops.beKickedOffGroup(groupId, {}, {}); });
}

void QBIMGroupCommandHandler::processModifyGroupNameCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    for (const AccountPtr& account : m_pool.getAllAccounts()) {
        const QString groupId = command->groupId();
        const QString name = command->groupName();
        whenAllowed(account, command, [groupId, name](QBIMGroupOperations& ops) {
            const auto group = ops.groupMgr()->getGroupWithGroupId(groupId);
            if (group) {
                group->setGroupName(name);
                ops.groupMgr()->updateGroup(group);
            }
        });
    }
}

void QBIMGroupCommandHandler::processDeleteCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    for (const AccountPtr& account : m_pool.getAllAccounts()) {
        const QString groupId = command->groupId();
        const QString by = command->from();
        whenAllowed(account, command, [groupId, by](QBIMGroupOperations& ops) {
            ops.groupDismissed(groupId, by, {}, {});
        });
    }
}

void QBIMGroupCommandHandler::processBanCommand(const std::shared_ptr<QBIMCommandModel>& command) {
    // Added accounts only: a stored account that is not added has no IM data to change.
    for (const AccountPtr& account : m_pool.getAllAccounts()) {
        whenAllowed(account, command, [command](QBIMGroupOperations& ops) {
            ops.groupBanStatus(command->groupId(), command->banStatus(), command->ban(),
                               command->unban(), {}, {});
        });
    }
}

void QBIMGroupCommandHandler::processTransferCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    const QString groupId = command->groupId();
    const QString newOwner = command->groupOwn();
    if (QBString::qb_lowercaseStringAndTrim(newOwner).isEmpty()) {
        QB_LOG_WARN(kLog, "group command {} for {} dropped: it names no new owner", command->cmd(),
                    groupId);
        return;
    }
    for (const AccountPtr& account : m_pool.getAllAccounts()) {
        whenAllowed(
            account, command,
            [groupId, newOwner](QBIMGroupOperations& ops) {
                ops.groupTransferred(groupId, newOwner, {}, {});
            },
            [newOwner](const QBIMGroupModel& group) {
                return QBString::qb_isSameAddress(group.creator(), newOwner);
            });
    }
}
