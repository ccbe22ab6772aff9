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
// on its group's system topic; a command on any other topic is dropped. The broker cannot tell
// who published a command, so a command is only a hint: for every account that keeps the group
// as joined, the group is fetched from the app server with its members and what the server holds
// is kept. What changed between the kept group and the server's is then told (tips lines, app
// notifications); a command the server does not bear out changes nothing. An invitation is
// checked by the server when the account joins. Addresses are compared in their normal form.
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
    // A notice or settings change: only the server's group is kept.
    void processGroupChangedCommand(const std::shared_ptr<QBIMCommandModel>& command);

    // Whether user may send cmd in the group: its owner, or an admin for everything but a
    // dismissal and a hand-over. Only says who is named as the one who removed a member.
    static bool mayCommand(const QBIMGroupModel& group, const QString& user, quint64 cmd);
    // Whether the group names its owner and its members.
    static bool knowsRoles(const QBIMGroupModel& group);

private:
    using AccountPtr = std::shared_ptr<QBAccount>;
    using CommandPtr = std::shared_ptr<QBIMCommandModel>;
    std::shared_ptr<QBIMGroupOperations> operations(const AccountPtr& account) const;
    // Fetches the group for the account, keeps the server's group and tells what changed.
    void askServer(const AccountPtr& account, const CommandPtr& command);
    void askServerForEveryAccount(const CommandPtr& command);

    QBIMAccountDataPool& m_pool;
    QBIMTopicManager& m_topics;
};
