#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSize>

#include <memory>

#include "model/im/QBIMGroupMember.h"
#include "ui/groups/GroupMembersViewController.h"

class QBIMConversationModel;
class QBIMGroupModel;

// The members picker window: a dialog around GroupMembersViewController, made for every
// opening, application-modal, centred over its opener and deleted when it closes. It is
// accepted when the operation went through (groupChanged tells the group as now kept) and
// rejected when cancelled or closed; a confirm with nothing to change closes it accepted
// without groupChanged.
class GroupMembersWindowController : public QDialog {
    Q_OBJECT

public:
    using Environment = GroupMembersViewController::Environment;
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    static constexpr QSize mainWindowsDefaultSize() { return {294, 360}; }
    static constexpr QSize kMinimumSize{245, 360};

    explicit GroupMembersWindowController(Environment environment, QWidget* parent = nullptr);
    ~GroupMembersWindowController() override;

    // Hands them to the content; operationType: GroupMembersViewController::OperationType.
    void setupConversation(const ConversationPtr& conversation, const GroupPtr& group,
                           quint64 operationType, const QList<QBIMGroupMember>& members);

    GroupMembersViewController* contentViewController() const { return m_content; }

    // Opens the picker over the window of over (also its parent); null without a group.
    static GroupMembersWindowController* open(const ConversationPtr& conversation,
                                              const GroupPtr& group, quint64 operationType,
                                              const QList<QBIMGroupMember>& members,
                                              Environment environment, QWidget* over);

    // While a request runs the window stays: Escape and the close button wait for its answer.
    void reject() override;

Q_SIGNALS:
    // The operation went through; group: the group as the account now keeps it.
    void groupChanged(const std::shared_ptr<QBIMGroupModel>& group);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<GroupMembersViewController> m_content;
    bool m_changed = false;
};
