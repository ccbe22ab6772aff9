#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSize>

#include <memory>

#include "model/im/QBIMGroupMember.h"
#include "ui/groups/GroupSettingViewController.h"

class QBIMConversationModel;
class QBIMGroupModel;

// The group settings window: a dialog around GroupSettingViewController, made for every
// opening, application-modal, centred over its opener and deleted when it closes. It hides
// while the members picker it opened is on screen and closes when the picker is gone, and
// closes after a dismissal or a leave has been answered.
class GroupSettingWindowController : public QDialog {
    Q_OBJECT

public:
    using Environment = GroupSettingViewController::Environment;
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    static constexpr QSize mainWindowsDefaultSize() { return {432, 245}; }
    static constexpr QSize kMinimumSize{360, 245};

    explicit GroupSettingWindowController(Environment environment, QWidget* parent = nullptr);
    ~GroupSettingWindowController() override;

    // Hands them to the content.
    void loadGourp(const GroupPtr& group, const ConversationPtr& conversation,
                   const QList<QBIMGroupMember>& members, bool isGroupOwner);

    GroupSettingViewController* contentViewController() const { return m_content; }

    // Opens the settings over the window of over (also its parent); null without a group.
    static GroupSettingWindowController* open(const GroupPtr& group,
                                              const ConversationPtr& conversation,
                                              const QList<QBIMGroupMember>& members,
                                              bool isGroupOwner, Environment environment,
                                              QWidget* over);

Q_SIGNALS:
    // A change went through; group: the group as the account now keeps it.
    void groupChanged(const std::shared_ptr<QBIMGroupModel>& group);

private:
    QPointer<GroupSettingViewController> m_content;
};
