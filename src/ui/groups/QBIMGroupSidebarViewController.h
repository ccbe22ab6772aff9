#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

#include "model/im/QBIMGroupMember.h"
#include "ui/chat/QBIMBaseSidebarViewController.h"
#include "ui/groups/QBIMGroupEnvironment.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
struct QBNotification;
class QBContactDetailSummaryPopover;
class QBContactModel;
class QBHandCursorButton;
class QBHighlightButton;
class QBHoverImageButton;
class QBIMGroupModel;
class QBLabel;
class QBTextField;
class QPushButton;

// The sidebar of an open group chat: the group's name (the owner renames it), one line of its
// notice (a click opens the notice window), the settings button (or, for an ordinary member,
// leaving), the member count, the add-member and remove-member rows and the members, the owner
// first. Resting the pointer on a member raises that person's card beside the sidebar.
//
// The chat pane keeps one sidebar and points it at each group in turn. Each group shows as
// stored at once; the server's copy replaces it when it comes, if that group is still shown.
// What a member is in this group stays in the sidebar's rows, never on the shared contact.
class QBIMGroupSidebarViewController : public QBIMBaseSidebarViewController,
                                       public QBTableViewDataSource,
                                       public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using Environment = QBIMGroupEnvironment;
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using ContactPtr = std::shared_ptr<QBContactModel>;

    // One row: the member, the contact shown and its type in this group.
    struct Member {
        QBIMGroupMember member;
        ContactPtr contact;
        quint64 memberType = 1;
    };

    static constexpr int kRowHeight = 30;
    static constexpr int kTitleTop = 20;
    static constexpr int kInset = 10;
    static constexpr int kNameLeft = 13;
    static constexpr int kNameRight = 35;
    static constexpr int kSmallGap = 5;
    static constexpr int kSectionGap = 20;
    static constexpr int kModifySize = 16;
    static constexpr double kNoticeLineHeight = 13.5;
    static constexpr int kSettingInset = 15;
    static constexpr int kSettingHeight = 30;
    static constexpr int kCountHeight = 20;
    static constexpr int kMemberRowGap = 10;
    static constexpr int kMemberRowLeft = 23;
    static constexpr int kMemberRowWidth = 75;
    static constexpr int kMemberRowHeight = 20;
    static constexpr double kTitleFontSize = 14;
    static constexpr double kSubtitleFontSize = 12;
    // How long the pointer rests on a member before the card is asked for.
    static constexpr int kHoverDwellMs = 150;
    // How long the card stays after the pointer has left it and the members.
    static constexpr int kCloseDelayMs = 200;

    static inline const QString kGroupNameKey = QStringLiteral("GroupName");
    static inline const QString kGroupNoticeKey = QStringLiteral("GroupNotice");
    static inline const QString kNoGroupNoticeKey = QStringLiteral("NoGroupNotice");
    static inline const QString kGroupSettingKey = QStringLiteral("GroupSetting");
    static inline const QString kExitGroupKey = QStringLiteral("ExitGroup");
    static inline const QString kExitQuestionKey = QStringLiteral("PM_Msg_GroupExit");
    static inline const QString kExitFailedKey = QStringLiteral("PM_Msg_GroupExitErr");
    static inline const QString kMembersKey = QStringLiteral("Members");
    static inline const QString kMemberCountKey = QStringLiteral("PM_Group_MemberCount");
    static inline const QString kAddMembersKey = QStringLiteral("PM_Group_AddMembers");
    static inline const QString kDeleteMembersKey = QStringLiteral("PM_Group_DeleteMembers");
    static inline const QString kNoMemberToDeleteKey = QStringLiteral("PM_Group_NoMemberToDelete");
    static inline const QString kRenameKey = QStringLiteral("PM_Group_Rename");
    static inline const QString kRenameFailedKey = QStringLiteral("PM_Group_RenameFailed");
    static inline const QString kModifyImage = QStringLiteral("ic_modify");
    static inline const QString kModifyHighlightedImage = QStringLiteral("ic_modify_hl");
    static inline const QString kAddMembersImage = QStringLiteral("ic_add_members");
    static inline const QString kDeleteMembersImage = QStringLiteral("ic_del_members");

    explicit QBIMGroupSidebarViewController(Environment environment, QObject* parent = nullptr);
    ~QBIMGroupSidebarViewController() override;

    // A group: shows it as stored, then as the server has it. Anything else (a group chat whose
    // group is not known) empties the sidebar and asks the server for the chat's group.
    void setupWithModel(const std::shared_ptr<QBIMPeerModelProtocol>& peer) override;
    void setupWithFetchedModel(const std::shared_ptr<QBIMPeerModelProtocol>& peer) override;
    void setupBackgrounColor(const QColor& color) override;

    // Fills the fields and the controls of the account's role from the group and the rows from
    // the stored members.
    void reloadData();
    // The rows from the group's stored members, the owner first.
    void loadGroupInfo();
    bool isGroupOwner() const;
    bool isGroupAdmin() const;

    // The actions of the sidebar's controls.
    // The pencil: with the name as the group has it, starts editing it (the field takes the
    // keys, the name selected); with a new name typed, saves it, as Return does.
    void modifyAction();
    void startRenaming();
    void renameGroupName();
    void groupNoticeContentAction();
    void groupSettingAction();
    void addAction();
    void delAction();

    const GroupPtr& group() const { return m_group; }
    const QList<QBIMGroupMember>& members() const { return m_members; }
    const QList<Member>& rows() const { return m_rows; }

    QBLabel* groupNameTitleView();
    QBTextField* groupNameContentView();
    QBHoverImageButton* modifyButton();
    QBLabel* groupNoticeTitleView();
    QBLabel* groupNoticeContentView();
    QPushButton* groupNoticeContentButton();
    QBHandCursorButton* settingButton();
    QBLabel* memberCountTextView();
    QWidget* addView();
    QWidget* delView();
    QBBaseTableView* tableView();
    // The pointer rests on a member and the card is not asked for yet.
    bool isHoverPending() const { return m_hoverTimer.isActive(); }
    // The member's newest card came this session.
    bool hasNewestCard(const QString& address) const { return m_cardFetched.contains(address); }
    // The member card, once a hover has raised it.
    QBContactDetailSummaryPopover* popover() const;

    // ---- the member table ----
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    // A click only selects the row (resting the pointer there raises the card).
    void tableViewDidClickedRow(QBBaseTableView*, int) override {}
    // Return, Space, the menu key (or a right click) and a screen reader's press on a member
    // raise the card with the keys in it.
    void tableViewDidRightClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidActivateRow(QBBaseTableView* tableView, int row) override;

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void setupUI();
    using Action = void (QBIMGroupSidebarViewController::*)();
    QWidget* makeMemberRow(const QString& image, const QString& titleKey, Action action);
    void layoutParts();
    void showNotice();
    void groupTransferChange(const QBNotification& notification);
    void refreshFromServer(const QString& groupId);
    // The group is the one shown (by id: the kept and the fetched copies differ).
    bool isShowing(const GroupPtr& group) const;
    // After a window of the sidebar changed the group.
    void groupChanged(const GroupPtr& group);
    QString accountEmail() const;
    QWidget* hudWindow();

    // Hover: the pointer came onto the member's row; after the dwell its card is asked for
    // (once a session per member) and shown if the pointer still rests on that member.
    void memberHovered(const QString& address);
    void hoverDwelled();
    bool pointerOnMember(const QString& address) const;
    // The member's card for the keys: raised over the row they are on.
    void openCardWithKeys(int row);
    // The selected row shows that member.
    bool keysOnMember(const QString& address) const;
    // Asks for the member's card (once a session) and shows it while the keys (withKeys) or
    // the pointer are still on that member.
    void requestCard(const QString& address, bool withKeys);
    void showCard(const QString& address, bool withKeys);
    QBContactDetailSummaryPopover* cardPopover();
    void closeCardLater(bool keepWhileInTable);

    Environment m_environment;
    GroupPtr m_group;
    QList<QBIMGroupMember> m_members;
    QList<Member> m_rows;
    quint64 m_refresh = 0;
    bool m_renaming = false;

    QPointer<QBLabel> m_groupNameTitleView;
    QPointer<QBTextField> m_groupNameContentView;
    QPointer<QBHoverImageButton> m_modifyButton;
    QPointer<QBLabel> m_groupNoticeTitleView;
    QPointer<QBLabel> m_groupNoticeContentView;
    QPointer<QPushButton> m_groupNoticeContentButton;
    QPointer<QBHandCursorButton> m_settingButton;
    QPointer<QBLabel> m_memberCountTextView;
    QPointer<QWidget> m_addView;
    QPointer<QWidget> m_delView;
    QPointer<QBBaseTableView> m_tableView;
    QPointer<QBContactDetailSummaryPopover> m_popover;

    QTimer m_hoverTimer;
    QString m_hoverAddress;
    // Members whose newest card came this session.
    QSet<QString> m_cardFetched;
};
