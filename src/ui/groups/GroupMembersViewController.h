#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "im/QBIMGroupOperations.h"
#include "model/im/QBIMGroupMember.h"
#include "ui/groups/QBIMGroupEnvironment.h"
#include "ui/kit/ExtendedTableViewDelegate.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBTableViewDataSource.h"

class QBBaseTableView;
class QBContactManager;
class QBContactModel;
class QBError;
class QBHandCursorButton;
class QBIMAccountData;
class QBIMConversationManager;
class QBIMConversationModel;
class QBIMGroupManager;
class QBIMGroupModel;
class QBLabel;

// The content of the members picker: the members of one group, one 40-point row each with a
// mark, and the confirm and cancel buttons. It bans and unbans members (mode 0), hands the
// group over to one member (mode 1) or removes members (mode 2).
//
// Every member is listed, also one without a stored contact (a contact is made for display).
// What a member is in this group (its type, its mark) stays in the page's rows; the shared
// cached contacts are only read. While a request runs the buttons are disabled and the marks
// cannot change; a failure shows an error HUD and leaves the picker as it was, a success tells
// the opener and closes the window.
class GroupMembersViewController : public QBBaseViewController,
                                   public QBTableViewDataSource,
                                   public ExtendedTableViewDelegate {
    Q_OBJECT

public:
    using GroupPtr = std::shared_ptr<QBIMGroupModel>;
    using ConversationPtr = std::shared_ptr<QBIMConversationModel>;
    using ContactPtr = std::shared_ptr<QBContactModel>;

    enum OperationType : quint64 { Ban = 0, Transfer = 1, Remove = 2 };

    // Member types of a row.
    static constexpr quint64 kMemberType = 1;
    static constexpr quint64 kNotJoinedType = 2;
    static constexpr quint64 kAdminType = 3;

    using Environment = QBIMGroupEnvironment;

    // One listed member: its address, the contact shown (the stored one, else one made for
    // display) and its type in this group.
    struct Member {
        QString address;
        ContactPtr contact;
        quint64 memberType = kMemberType;
        bool isBan = false;
    };

    static constexpr int kRowHeight = 40;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 30;
    static constexpr int kButtonBottom = 10;
    static constexpr int kCancelRight = 42;
    static constexpr int kButtonGap = 40;
    static constexpr double kButtonFontSize = 16;
    static constexpr int kNotJoinedTipMs = 1000;
    static constexpr int kHeadingHeight = 36;
    static constexpr int kHeadingSideMargin = 16;
    static constexpr double kHeadingFontSize = 15;
    static inline const QString kNotJoinedTipKey = QStringLiteral("PM_IMChat_OwnOfTheNotJionTip");
    static inline const QString kTransferSuccessKey =
        QStringLiteral("PM_IMChat_TransferGroupSuccess");
    static inline const QString kTransferQuestionKey = QStringLiteral("PM_Group_TransferQuestion");
    static inline const QString kRemoveQuestionKey = QStringLiteral("是否删除该成员");
    // The picker's title and heading per mode: what the marked members are for.
    static inline const QString kBanTitleKey = QStringLiteral("PM_Group_BanMembers");
    static inline const QString kTransferTitleKey = QStringLiteral("PM_Group_TransferTitle");
    static inline const QString kRemoveTitleKey = QStringLiteral("PM_Group_DeleteMembers");
    static QString titleKeyOf(quint64 operationType);

    explicit GroupMembersViewController(Environment environment, QObject* parent = nullptr);
    ~GroupMembersViewController() override;

    // Builds the rows: the owner is never listed, administrators are not listed in mode 0.
    // Mode 0 starts with the banned members marked; the other modes with nobody marked.
    void setupConversation(const ConversationPtr& conversation, const GroupPtr& group,
                           quint64 operationType, const QList<QBIMGroupMember>& members);

    // Carries out the mode's operation on the marked members.
    void confirm();
    // Closes without a change.
    void cancel();
    void banPart();
    // Asks before handing the group to the marked member; "Transfer" hands it over.
    void transferGroup();
    // Asks before removing; "OK" with members marked removes them.
    void delAndExit();

    // A click on the row: modes 0 and 2 toggle its mark; mode 1 makes it the only mark, except
    // for a member who has not joined (a HUD says why).
    void clickRow(int row);
    // The only mark becomes the row's.
    void selectOneWithModel(int row);
    // Toggles the row's mark.
    void selectMutableWithModel(int row);

    quint64 operationType() const { return m_operationType; }
    const GroupPtr& group() const { return m_group; }
    const ConversationPtr& conversation() const { return m_conversation; }
    const QList<QBIMGroupMember>& groupMembers() const { return m_groupMembers; }
    const QList<Member>& members() const { return m_members; }
    // Addresses of the marked rows in the order they were marked.
    const QStringList& selectedAddresses() const { return m_selectedContactArray; }
    bool isSelected(const QString& address) const {
        return m_selectedContactDict.contains(address);
    }
    // A request is running.
    bool isBusy() const { return m_busy; }
    QBBaseTableView* membersTable() const;
    QBLabel* headingLabel() const;
    QBHandCursorButton* confirmButton() const;
    QBHandCursorButton* cancelButton() const;

    // ---- the list ----
    int numberOfRowsInTableView(QBBaseTableView* tableView) override;
    int heightOfRow(QBBaseTableView* tableView, int row) override;
    QWidget* viewForRow(QBBaseTableView* tableView, int row) override;
    QBBaseTableRowView* rowViewForRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidClickedRow(QBBaseTableView* tableView, int row) override;
    void tableViewDidRightClickedRow(QBBaseTableView*, int) override {}

Q_SIGNALS:
    // The operation went through; group: the group as the account now keeps it.
    void groupChanged(const std::shared_ptr<QBIMGroupModel>& group);
    // The window should close: cancelled, nothing to send, or done.
    void closeWindow();

protected:
    void viewDidLoad() override;
    void viewDidLayout() override;

private:
    void setupUI();
    void layoutButtons();
    void updateButtons();
    void updateHeading();
    void setBusy(bool busy);
    void rebindRows(const QStringList& addresses);
    void transferGroupTo(const QString& newOwner);
    int rowOfAddress(const QString& address) const;
    using Success = QBIMGroupOperations::Success;
    using Failure = QBIMGroupOperations::Failure;
    using Request = std::function<void(QBIMGroupOperations& op, const GroupPtr& group,
                                       Success success, Failure failure)>;
    // Runs one request of the group operations with the picker busy: success hands on the group
    // as the account now keeps it (then afterSuccess, when the picker may already be closing),
    // a failure leaves everything as it was.
    void runRequest(const Request& request, std::function<void()> afterSuccess = {});
    // The group as kept now, made the conversation's peer and stored with it.
    GroupPtr refreshGroup();
    void succeeded(const GroupPtr& group);
    void failed(const QBError& error);
    // Where HUDs show: the opener's window once the picker is gone, else the picker's.
    QWidget* hudWindow() const;

    Environment m_environment;
    ConversationPtr m_conversation;
    GroupPtr m_group;
    quint64 m_operationType = Ban;
    QList<QBIMGroupMember> m_groupMembers;
    QList<Member> m_members;
    QHash<QString, int> m_rowOfAddress;
    QSet<QString> m_selectedContactDict;
    QStringList m_selectedContactArray;
    bool m_busy = false;

    QPointer<QBLabel> m_headingLabel;
    QPointer<QBBaseTableView> m_membersTable;
    QPointer<QBHandCursorButton> m_confirmButton;
    QPointer<QBHandCursorButton> m_cancelButton;
};
