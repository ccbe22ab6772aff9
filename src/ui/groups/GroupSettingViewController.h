#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

#include "im/QBIMGroupOperations.h"
#include "model/im/QBIMGroupMember.h"
#include "ui/groups/GroupMembersViewController.h"
#include "ui/groups/GroupMembersWindowController.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"

class QBError;
class QBIMConversationModel;
class QBIMGroupModel;
class QBTextView;

// The content of the group settings window: three switches (only administrators speak, only
// administrators add members, internal members only) and the buttons below them. The owner
// bans members, hands the group over and dismisses it; an administrator bans members and
// leaves the group.
//
// The switches show the group's values. While a change is asked for, its switch is disabled; a
// failure shows an error HUD and the switch shows the group's value again.
class GroupSettingViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using Environment = GroupMembersViewController::Environment;
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

    static constexpr int kMargin = 10;
    static constexpr int kLabelLeft = 48;
    static constexpr int kLabelWidth = 262;
    static constexpr int kRowHeight = 30;
    static constexpr int kFirstRowGap = 20;
    static constexpr int kRowGap = 10;
    static constexpr int kSwitchGap = 14;
    static constexpr int kSwitchWidth = 60;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 30;
    static constexpr int kButtonBottom = 10;
    static constexpr int kOwnerButtonGap = 48;
    static constexpr int kAdminRight = 91;
    static constexpr int kAdminButtonGap = 90;
    static constexpr double kFontSize = 14;

    explicit GroupSettingViewController(Environment environment, QObject* parent = nullptr);
    ~GroupSettingViewController() override;

    // Keeps them, builds the controls and sets the switches from the group.
    void loadGourp(const GroupPtr& group, const ConversationPtr& conversation,
                   const QList<QBIMGroupMember>& members, bool isGroupOwner);

    // The switch changes, each asking for the value given.
    void onlyAllowAdminSpeak(bool value);
    void onlyAllowAdminAdd(bool value);
    void onlyAllowAdminAddInternal(bool value);
    void alertNetworkError(const QString& message);

    // "Banned" and "Transfer": the members picker in its ban or transfer mode.
    void banAction();
    void transfromAction();
    // The owner dismisses the group, an administrator leaves it; both after a question.
    void exitAction();

    const GroupPtr& group() const { return m_group; }
    const ConversationPtr& conversationModel() const { return m_conversation; }
    const QList<QBIMGroupMember>& members() const { return m_members; }
    bool isGroupOwner() const { return m_isGroupOwner; }

    QBLabel* titleView() const { return m_titleView; }
    QBHighlightButton* bannedBtn() const { return m_bannedBtn; }
    QBHighlightButton* addBtn() const { return m_addBtn; }
    QBHighlightButton* internalBtn() const { return m_internalBtn; }
    QBHandCursorButton* banBtn() const { return m_banBtn; }
    QBHandCursorButton* transformBtn() const { return m_transformBtn; }
    QBHandCursorButton* exitBtn() const { return m_exitBtn; }
    // The picker opened from here while it is open.
    GroupMembersWindowController* membersWindow() const { return m_membersWindow; }

Q_SIGNALS:
    // A change went through; group: the group as the account now keeps it.
    void groupChanged(const std::shared_ptr<QBIMGroupModel>& group);
    // The window hides (the picker or a dismissal takes over) or closes for good.
    void hideWindow();
    void closeWindow();

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    enum class Setting { BanAll, Add, Internal };

    void setupUI();
    void layoutControls();
    void groupOwner();
    void groupAdmin();
    void showGroupValues();
    bool groupValue(Setting setting) const;
    QBHighlightButton* switchOf(Setting setting) const;
    void changeSetting(Setting setting, bool value);
    void openMembers(quint64 mode);
    void dismissGroup();
    void leaveGroup();
    // Dismissing (the owner) and leaving (an administrator) end alike: the window hides, and a
    // failure says so with the key's text.
    using Ending = void (QBIMGroupOperations::*)(const GroupPtr&, QBIMGroupOperations::GroupSuccess,
                                                 QBIMGroupOperations::Failure);
    void endMembership(Ending ending, const QString& failureKey);
    GroupPtr refreshGroup();
    // Where HUDs show: this window while visible, else its opener's.
    QWidget* hudWindow() const;

    Environment m_environment;
    GroupPtr m_group;
    ConversationPtr m_conversation;
    QList<QBIMGroupMember> m_members;
    bool m_isGroupOwner = false;

    QPointer<QBLabel> m_titleView;
    QList<QPointer<QBLabel>> m_labels;
    QPointer<QBHighlightButton> m_bannedBtn;
    QPointer<QBHighlightButton> m_addBtn;
    QPointer<QBHighlightButton> m_internalBtn;
    QPointer<QBHandCursorButton> m_banBtn;
    QPointer<QBHandCursorButton> m_transformBtn;
    QPointer<QBHandCursorButton> m_exitBtn;
    QPointer<GroupMembersWindowController> m_membersWindow;
};
