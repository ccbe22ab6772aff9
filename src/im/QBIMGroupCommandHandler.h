#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "im/QBIMHandleProtocol.h"

class QBAccount;
class QBIMAccountDataPool;
class QBIMCommandModel;
class QBIMGroupModel;
class QBIMGroupOperations;
class QBIMTopicManager;

// The handler of received group commands (service type 1): applies them to the added accounts
// through their group operations and group managers.
//
// Invitations and removals travel on the named member's own system topic, every other command
// on its group's system topic; a command on any other topic is dropped. A rename, dismissal,
// removal, ban or hand-over is applied only when its sender is the group's owner (or one of its
// admins, except for a dismissal or a hand-over). The roles the account keeps decide first;
// when they are unknown or refuse the command (they may predate a hand-over), the group is
// fetched once from the server and its roles decide. A leave ends the group for the account
// that sent it (on another client) and takes the sender, when a member, off the others' lists.
// Addresses are compared in their normal form.
class QBIMGroupCommandHandler : public QBIMHandleProtocol {
public:
    // Both must outlive the handler.
    QBIMGroupCommandHandler(QBIMAccountDataPool& pool, QBIMTopicManager& topics);

    bool acceptsTopic(const QBIMDataModel& model, const QString& topic) const override;
    void processData(const std::shared_ptr<QBIMDataModel>& model) override;

    void processJoinCommand(const std::shared_ptr<QBIMCommandModel>& command);
    void processDeleteCommand(const std::shared_ptr<QBIMCommandModel>& command);
    void processLeaveCommand(const std::shared_ptr<QBIMCommandModel>& command);
    void processBeKickedOffCommand(const std::shared_ptr<QBIMCommandModel>& command);
    void processModifyGroupNameCommand(const std::shared_ptr<QBIMCommandModel>& command);
    void processBanCommand(const std::shared_ptr<QBIMCommandModel>& command);
    void processTransferCommand(const std::shared_ptr<QBIMCommandModel>& command);

    // Whether user may send cmd in the group: its owner, or an admin for everything but a
    // dismissal and a hand-over.
    static bool mayCommand(const QBIMGroupModel& group, const QString& user, quint64 cmd);
    // Whether the group names its owner and its members.
    static bool knowsRoles(const QBIMGroupModel& group);

private:
    using AccountPtr = std::shared_ptr<QBAccount>;
    std::shared_ptr<QBIMGroupOperations> operations(const AccountPtr& account) const;
    // Runs apply for the account's kept normal group once the sender's right is established.
    // settled: whether a group already shows what the command would change (nothing is
    // applied then, and an up-to-date group from the server lets the command through).
    void whenAllowed(const AccountPtr& account, const std::shared_ptr<QBIMCommandModel>& command,
                     std::function<void(QBIMGroupOperations&)> apply,
                     std::function<bool(const QBIMGroupModel&)> settled = {});

    QBIMAccountDataPool& m_pool;
    QBIMTopicManager& m_topics;
};
