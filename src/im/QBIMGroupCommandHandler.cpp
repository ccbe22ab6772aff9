#include "im/QBIMGroupCommandHandler.h"

#include "foundation/QBLog.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMAccountDataPool.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMSysCommandHandle.h"
#include "im/QBIMTopicManager.h"
#include "model/accounts/QBAccount.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMGroupModel.h"

namespace {

bool isCommand(const QBIMDataModel& model) {
    return model.serviceType() == static_cast<quint64>(QBIMServiceType::Command);
}

using GroupPtr = std::shared_ptr<QBIMGroupModel>;

std::optional<QBIMGroupMember> memberNamed(const std::optional<QList<QBIMGroupMember>>& members,
                                           const QString& address) {
    for (const QBIMGroupMember& member : members.value_or(QList<QBIMGroupMember>())) {
        if (QBString::qb_isSameAddress(member.userId(), address)) {
            return member;
        }
    }
    return std::nullopt;
}

bool bansDiffer(const QBIMGroupModel& before, const QBIMGroupModel& after) {
    if (before.banStatus() != after.banStatus()) {
        return true;
    }
    for (const QBIMGroupMember& member : after.members().value_or(QList<QBIMGroupMember>())) {
        const auto was = memberNamed(before.members(), member.userId());
        if (was && was->isBan() != member.isBan()) {
            return true;
        }
    }
    return false;
}

// The server no longer has the account in the group: it ends here as well. The command can
// only say why when the server's word agrees with it; the one named is who could have done it.
void endGroup(QBIMGroupOperations& ops, const QBIMCommandModel& command,
              const QBIMGroupModel& before) {
    const QString groupId = command.groupId();
    const QString own = ops.account() ? ops.account()->email() : QString();
    QB_LOG_INFO("im", "group {} is gone for {} at the server", groupId, own);
    // The sender is named only when the roles kept here let him do it; else the owner.
    const QString by = QBIMGroupCommandHandler::mayCommand(before, command.from(), command.cmd())
                           ? command.from()
                           : before.creator();
    switch (command.cmd()) {
        case QBIMCommandType::Leave:
            if (QBString::qb_isSameAddress(command.from(), own)) {
                // The user left on another client.
                ops.groupDeleted(groupId, {}, {});
                return;
            }
            break;
        case QBIMCommandType::Dismiss:
            if (!by.isEmpty()) {
                ops.groupDismissed(groupId, by, {}, {});
                return;
            }
            break;
        case QBIMCommandType::Remove:
            ops.beKickedOffGroup(groupId, by, {}, {});
            return;
        default:
            break;
    }
    ops.groupGone(groupId, {}, {});
}

// The account is still in the group and keeps what the server holds: tell what changed.
void tellChanges(QBIMGroupOperations& ops, const QBIMCommandModel& command,
                 const QBIMGroupModel& before, const QBIMGroupModel& after) {
    if (command.cmd() == QBIMCommandType::Leave) {
        // Only the sender herself can have left, and only when the server no longer lists her.
        const auto leaver = memberNamed(before.members(), command.from());
        if (leaver && !memberNamed(after.members(), command.from())) {
            ops.userLeaveGroup(leaver->userId(), command.groupId(), {}, {});
        }
    }
    if (!before.creator().isEmpty() &&
        !QBString::qb_isSameAddress(before.creator(), after.creator())) {
        ops.groupTransferred(command.groupId(), after.creator(), {}, {});
    }
    if (bansDiffer(before, after)) {
        ops.groupBanStatus(command.groupId(), after.banStatus(), {}, {}, {}, {});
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
        QB_LOG_WARN("im", "group command {} dropped: it does not belong to its topic {}",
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
        case QBIMCommandType::Notice:
        case QBIMCommandType::Settings:
            processGroupChangedCommand(command);
            break;
        default:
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

void QBIMGroupCommandHandler::askServer(const AccountPtr& account, const CommandPtr& command) {
    const auto data = account ? m_pool.dataForAccount(account) : nullptr;
    if (!data) {
        return;
    }
    const auto groupMgr = data->groupMgr();
    const QString groupId = command->groupId();
    // This client's own command back from the group's topic: it kept the server's answer when
    // it sent it. Skipping changes nothing, so a copy under the same id bends nothing either.
    if (groupMgr->takeOwnCommand(command->messageId())) {
        return;
    }
    const auto kept = groupMgr->getGroupWithGroupId(groupId);
    // A group the account does not keep, or keeps as left, dismissed or removed, has nothing
    // left to change (an invitation brings it back through the server). One a fetch found gone
    // and nobody told yet is told now, with this command's reason: the server already agrees.
    if (!kept || kept->state() != QBIMGroupState::Normal) {
        if (kept && groupMgr->takeEndedGroup(groupId)) {
            if (const auto ops = QBIMGroupOperations::initWithAccount(account, *data, m_topics)) {
                endGroup(*ops, *command, *kept);
            }
        }
        return;
    }
    // The answer may come after the account's data is gone (signed out, engine stopped): it
    // holds the data weakly and makes the operations only when it lands.
    const std::weak_ptr<QBIMAccountData> weakData = data;
    QBIMTopicManager* topics = &m_topics;
    groupMgr->refreshGroupWithGroupId(
        groupId,
        [weakData, topics, account, command](const GroupPtr& before, const GroupPtr& group) {
            const auto data = weakData.lock();
            if (!data || !before || !group) {
                return;
            }
            const auto ops = QBIMGroupOperations::initWithAccount(account, *data, *topics);
            if (group->state() != QBIMGroupState::Normal) {
                // Told once: another command, or a sync, may have told it already.
                if (ops->groupMgr()->takeEndedGroup(group->groupId())) {
                    endGroup(*ops, *command, *before);
                }
            } else if (before->state() == QBIMGroupState::Normal) {
                tellChanges(*ops, *command, *before, *group);
            }
            QB_LOG_INFO("im", "group command {} from {} for {}: {} keeps the server's group",
                        command->cmd(), command->from(), command->groupId(), account->email());
        },
        [command, email = account->email()](const QBError& error) {
            QB_LOG_WARN("im",
                        "group command {} for {} changes nothing for {}: the group was not "
                        "fetched: {}",
                        command->cmd(), command->groupId(), email, error.text());
        });
}

void QBIMGroupCommandHandler::askServerForEveryAccount(const CommandPtr& command) {
    // Added accounts only: a stored account that is not added has no IM data to change.
    for (const AccountPtr& account : m_pool.getAllAccounts()) {
        askServer(account, command);
    }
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
        QB_LOG_WARN("im", "invitation to group {} not accepted: {}", groupId, error.text());
    });
}

void QBIMGroupCommandHandler::processLeaveCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    askServerForEveryAccount(command);
}

void QBIMGroupCommandHandler::processBeKickedOffCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    // Addressed to the removed member alone.
    if (const auto account = m_pool.accountWithEmail(command->to())) {
        askServer(account, command);
    }
}

void QBIMGroupCommandHandler::processModifyGroupNameCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    askServerForEveryAccount(command);
}

void QBIMGroupCommandHandler::processDeleteCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    askServerForEveryAccount(command);
}

void QBIMGroupCommandHandler::processBanCommand(const std::shared_ptr<QBIMCommandModel>& command) {
    askServerForEveryAccount(command);
}

void QBIMGroupCommandHandler::processTransferCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    askServerForEveryAccount(command);
}

void QBIMGroupCommandHandler::processGroupChangedCommand(
    const std::shared_ptr<QBIMCommandModel>& command) {
    askServerForEveryAccount(command);
}
