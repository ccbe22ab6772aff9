#pragma once

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>

#include "ui/groups/GroupNoticeViewController.h"

// The group notice window: a dialog around the notice page, made for every opening and deleted
// when it closes (after a save, or by its cancel or close button).
class GroupNoticeWindowController : public QDialog {
    Q_OBJECT

public:
    using GroupPtr = GroupNoticeViewController::GroupPtr;
    using GroupBlock = GroupNoticeViewController::GroupBlock;
    using Environment = GroupNoticeViewController::Environment;

    static constexpr QSize mainWindowsDefaultSize() { return {312, 395}; }
    static constexpr QSize kMinimumSize{260, 395};

    explicit GroupNoticeWindowController(Environment environment, QWidget* parent = nullptr);
    ~GroupNoticeWindowController() override;

    // Receives the group fetched after a save.
    void setWindowBlock(GroupBlock block) { m_windowBlock = std::move(block); }
    // Fills the page; its saved group is handed on to the window block.
    void loadGroupNotice(const QString& notice, bool isOwner, const GroupPtr& group);

    GroupNoticeViewController* contentViewController() const { return m_content; }

    // Opens the window on the group's notice, application-modal and centred over the window of
    // over (also its parent); deleted when it closes. isOwner: the account may edit the notice.
    // windowBlock receives the group as stored after a save. Null without a group.
    static GroupNoticeWindowController* open(const GroupPtr& group, bool isOwner,
                                             Environment environment, QWidget* over,
                                             GroupBlock windowBlock = {});

private:
    QPointer<GroupNoticeViewController> m_content;
    GroupBlock m_windowBlock;
};
