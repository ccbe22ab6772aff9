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
// removal or ban is applied only when its sender is the group's owner (or one of its admins,
// except for a dismissal) as the account keeps the group; when the account does not know the
// group's roles yet, the group is fetched from the server first. A leave is applied only when
// its sender is the account itself, on another client.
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

    // Whether user may send cmd in the group: its owner, or an admin for everything but a
    // dismissal.
    static bool mayCommand(const QBIMGroupModel& group, const QString& user, quint64 cmd);
    // Whether the group names its owner and its members.
    static bool knowsRoles(const QBIMGroupModel& group);

private:
    using AccountPtr = std::shared_ptr<QBAccount>;
    std::shared_ptr<QBIMGroupOperations> operations(const AccountPtr& account) const;
    // Runs apply for the account's kept normal group once the sender's right is established.
    void whenAllowed(const AccountPtr& account, const std::shared_ptr<QBIMCommandModel>& command,
                     std::function<void(QBIMGroupOperations&)> apply);

    QBIMAccountDataPool& m_pool;
    QBIMTopicManager& m_topics;
};
