#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

#include "model/contacts/QBBranchInfo.h"
#include "ui/contacts/QBContactListEnvironment.h"
#include "ui/kit/QBBaseViewController.h"

class QBContactModel;
class QBEnterpriseAddressManager;
class QBHandCursorButton;
class QBLabel;
class QLabel;

// The detail side's page for a branch of the directory: its picture, name and head count, and
// a button that makes the whole department (the branch's own people and everyone below it)
// into a new group chat named after the branch, then opens that chat. The people are gathered
// off the main thread and pass the create-chat window's limit and permission check; the button
// is off from the confirmation until the request has answered.
class QBContactDetailDepartmentViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;

    static constexpr int kImageSize = 160;
    static constexpr int kImageTop = 50;
    static constexpr int kNameSpacing = 10;
    static constexpr int kButtonSpacing = 30;
    static constexpr int kButtonWidth = 140;
    static constexpr int kButtonHeight = 40;
    static constexpr int kButtonPadding = 16;
    static constexpr double kNameFontSize = 20;
    static constexpr double kButtonFontSize = 15;
    static constexpr double kCountFontSize = 15;
    static inline const QString kImage = QStringLiteral("ContactDepartment");
    static inline const QString kCountFormatKey = QStringLiteral("总%1人");
    static inline const QString kGroupChatKey = QStringLiteral("NewGroupChat");
    static inline const QString kConfirmKey = QStringLiteral("ConfirmCreateGroup");
    static inline const QString kDeniedKey = QStringLiteral("PM_Login_CreateGroupDeniedInfo");
    static inline const QString kFailKey = QStringLiteral("CreateGroupFail");

    // The current account's.
    explicit QBContactDetailDepartmentViewController(QObject* parent = nullptr);
    explicit QBContactDetailDepartmentViewController(QBContactListEnvironment environment,
                                                     QObject* parent = nullptr);

    void setupWithBranch(const QBBranchInfo& branch);
    const QBBranchInfo& brachInfo() const { return m_brachInfo; }

    // The button's action: asks for confirmation, then creates the group.
    void clickGroupChat();
    // Creates the branch's group and opens its conversation; a refusal or a failure is told in
    // a sheet on the page's window.
    void createGroupConversation();
    // Who the group is made of: the branch's own people, then everyone below it, each once,
    // without the user.
    Contacts groupMembers() const;
    // The same for any branch, on any thread.
    static Contacts gatherMembers(const QBEnterpriseAddressManager& directory,
                                  const QString& branchId, const QString& ownAddress);
    // The people are being gathered or the group made: the button is off.
    bool isWorking() const { return m_working; }

    QLabel* imageView();
    QBLabel* departmentLabel();
    QBLabel* parentDepartmentLabel();
    QBLabel* countLabel();
    QBHandCursorButton* groupChatButton();

protected:
    QWidget* loadView() override;

private:
    void setWorking(bool working);
    QString ownAddress() const;
    // After the gathering: the limit and permission checks, then the request.
    void createGroupWithMembers(const QString& name, const Contacts& members);
    void showSheet(const QString& messageText, const QString& informativeText);

    QBContactListEnvironment m_environment;
    bool m_working = false;
    QBBranchInfo m_brachInfo;
    QPointer<QLabel> m_imageView;
    QPointer<QBLabel> m_departmentLabel;
    QPointer<QBLabel> m_parentDepartmentLabel;
    QPointer<QBLabel> m_countLabel;
    QPointer<QBHandCursorButton> m_groupChatButton;
};
