#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "ui/contacts/QBCreateChatEnvironment.h"
#include "ui/contacts/QBCreateChatSelection.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/shell/QBCreateChatRequest.h"
#include "ui/shell/QBForwardReport.h"

class QBContactCreateChatTopView;
class QBContactListContainerViewController;
class QBContactModel;
class QBContactSelectedViewController;
class QBError;
class QBHandCursorButton;
class QBIMConversationModel;
class QBIMGroupModel;
class QBIMGroupOperations;
class QBIMMessageForwarder;
class QBIMMessageModel;

// The content of the create-chat window: the title bar, the contacts picker on the left, the
// picked people on the right, and cancel and confirm. Confirm makes a new group of the picked
// people, forwards marked messages to each of them, or invites them into a group, by the
// request's create type; the window closes (closeWindow) when the job is done or started, and
// stays open with the selection as it was when it fails.
class QBContactCreateChatContainerViewController : public QBBaseViewController {
    Q_OBJECT

public:
    using Contact = std::shared_ptr<QBContactModel>;
    using Contacts = QList<Contact>;
    using Group = std::shared_ptr<QBIMGroupModel>;
    using Message = std::shared_ptr<QBIMMessageModel>;
    using Messages = QList<Message>;

    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 30;
    static constexpr int kButtonBottom = 10;
    static constexpr int kButtonRight = 20;
    static constexpr int kButtonSpacing = 20;
    static constexpr int kPanelToButtons = 10;
    static constexpr double kButtonFontSize = 14;
    static inline const QString kMergeSucceededNotification =
        QBCreateChatRequest::kForwardStartedNotification;
    static inline const QString kLimitKey = QStringLiteral("GroupCountMoreThanLimit");
    static inline const QString kConfirmCancelKey = QStringLiteral("ConfirmCancelNewChat");
    static inline const QString kCreateGroupFailKey = QStringLiteral("CreateGroupFail");
    static inline const QString kOnlyAdminsAddKey = QStringLiteral("GroupOnlyAdminsAdd");
    static inline const QString kSentKey = QBForwardReport::kSentKey;
    static inline const QString kForwardFailedKey = QBForwardReport::kForwardFailedKey;
    static inline const QString kFailedToSendKey = QBForwardReport::kFailedToSendKey;

    // The current account's.
    explicit QBContactCreateChatContainerViewController(QObject* parent = nullptr);
    explicit QBContactCreateChatContainerViewController(QBCreateChatEnvironment environment,
                                                        QObject* parent = nullptr);
    ~QBContactCreateChatContainerViewController() override;

    // The opener's job; after the view has loaded, so preselected people show at once.
    void setupContacts(const Contacts& contacts, const Group& group, quint32 createType,
                       const Messages& messages, const QString& peerId, qint64 sourceFrom);
    void setupWithRequest(const QBCreateChatRequest& request);
    // Preselected people: picked without the limit, removable like any other.
    void setContacts(const Contacts& contacts);

    // The buttons' actions.
    void confirm();
    void cancel();

    // What the picker and the panel report (public for tests).
    void didSelectContact(const Contact& contact);
    // What a change of the selection shows: the pages and panel updated, or the limit alert.
    void showOutcome(QBCreateChatSelection::Outcome outcome);
    bool shouldSelectPeople(qsizetype newPeople);
    void didSelectContacts(const Contacts& contacts);
    void didUnselectContacts(const Contacts& contacts);
    void didDeleteAddress(const QString& address);

    quint32 createType() const { return m_createType; }
    const QBCreateChatSelection& selection() const { return m_selection; }
    const QBCreateChatEnvironment& environment() const { return m_environment; }
    QBContactCreateChatTopView* topView() const;
    QBContactListContainerViewController* contactListContainer() const;
    QBContactSelectedViewController* contactSelected() const;
    QBHandCursorButton* confirmButton() const;
    QBHandCursorButton* cancelButton() const;
    // A job is under way (confirm, cancel and Escape are off until it ends).
    bool isWorking() const { return m_working; }

Q_SIGNALS:
    // The window should close: accepted after a job, not after a cancel.
    void closeWindow(bool accepted);

protected:
    void viewDidLoad() override;

private:
    void selectionDidChange(bool updatePanel);
    void updateConfirmButton();
    void alertLimit();
    void showSheet(const QString& messageText, const QString& informativeText);
    void showHud(int type, const QString& message);
    bool mayInvite() const;
    Group keptGroup() const;
    QStringList memberAddresses() const;
    void setWorking(bool working);

    void createGroup();
    void createNewChat();
    void inviteNewGroupMembers();
    void sendMergedRecords(const Contacts& recipients);
    void closeAfterForward();

    QBCreateChatEnvironment m_environment;
    QBCreateChatSelection m_selection;
    Contacts m_contacts;
    quint32 m_createType = QBCreateChatRequest::kNewGroup;
    Group m_group;
    Messages m_messages;
    QString m_peerId;
    qint64 m_sourceFrom = QBCreateChatRequest::kNotForwarding;
    bool m_working = false;

    QPointer<QBContactCreateChatTopView> m_topView;
    QPointer<QBContactListContainerViewController> m_contactListContainer;
    QPointer<QBContactSelectedViewController> m_contactSelected;
    QPointer<QBHandCursorButton> m_confirmButton;
    QPointer<QBHandCursorButton> m_cancelButton;
    // Held while their requests run; they go with the window.
    std::shared_ptr<QBIMGroupOperations> m_groupOperations;
    std::unique_ptr<QBIMMessageForwarder> m_forwarder;
};
