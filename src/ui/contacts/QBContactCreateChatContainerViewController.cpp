/*
 * Runs the window where people are picked and then made into a group, sent marked messages or
 * invited into a group. m_selection holds the truth about who is picked: the picker and the panel
 * report to it through callbacks, and selectionDidChange pushes the result back to both and to the
 * OK button. setupContacts must run before confirm, as it stores the create type, group and
 * messages that confirm reads. confirm goes through its checks from cheap to specific, then starts
 * one job. Jobs that wait for an answer set m_working, which holds off a second confirm and a
 * cancel until the answer clears it.
 */
#include "ui/contacts/QBContactCreateChatContainerViewController.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageForwarder.h"
#include "im/QBIMMessageManager.h"
#include "im/QBIMMessageSender.h"
#include "im/QBIMSendPermission.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupMember.h"
#include "model/im/QBIMGroupModel.h"
#include "model/im/QBIMMessageModel.h"
#include "ui/contacts/QBContactCreateChatTopView.h"
#include "ui/contacts/QBContactListContainerViewController.h"
#include "ui/contacts/QBContactSelectedViewController.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBConversationOpener.h"
#include "ui/shell/QBForwardReport.h"

namespace {

using ConversationPtr = std::shared_ptr<QBIMConversationModel>;

}  // namespace

QBContactCreateChatContainerViewController::QBContactCreateChatContainerViewController(
    QObject* parent)
    : QBContactCreateChatContainerViewController(QBCreateChatEnvironment::forCurrentAccount(),
                                                 parent) {}

// Both constructors end here, so withDefaults is applied whichever way the controller is made.
QBContactCreateChatContainerViewController::QBContactCreateChatContainerViewController(
    QBCreateChatEnvironment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(environment.withDefaults()) {
    // Without an account the own address stays unset in the selection; confirm still passes the
    // missing account on to the permission check.
    if (const std::shared_ptr<QBAccount>& account = m_environment.account()) {
        m_selection.setOwnAddress(account->email());
    }
}

// Defaulted here and not in the header, because m_forwarder is a unique_ptr to a class the header
// only declares; its deleter needs the full type, which this file includes.
QBContactCreateChatContainerViewController::~QBContactCreateChatContainerViewController() = default;

// This accessor and the four after it return null until viewDidLoad has made the widgets, and
// again once a widget is destroyed, since the fields are QPointers. Callers have to check.
QBContactCreateChatTopView* QBContactCreateChatContainerViewController::topView() const {
    return m_topView;
}

QBContactListContainerViewController*
QBContactCreateChatContainerViewController::contactListContainer() const {
    return m_contactListContainer;
}

QBContactSelectedViewController* QBContactCreateChatContainerViewController::contactSelected()
    const {
    return m_contactSelected;
}

QBHandCursorButton* QBContactCreateChatContainerViewController::confirmButton() const {
    return m_confirmButton;
}

QBHandCursorButton* QBContactCreateChatContainerViewController::cancelButton() const {
    return m_cancelButton;
}

// Builds the whole window once: title on top, then picker and panel side by side, with the buttons
// under the panel. The pages' callbacks are set before their views are asked for, so nothing they
// report while loading is lost.
void QBContactCreateChatContainerViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QWidget* root = view();
    const QColor background =
        QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor;
    QBViewExtension::setBackgroundColor(root, background);

    m_topView = new QBContactCreateChatTopView(root);
    m_topView->setFixedHeight(QBContactCreateChatTopView::kHeight);

    auto* picker = new QBContactListContainerViewController(m_environment.contacts, this);
    // Picker mode has to be set before picker->view() below loads the page, as the list pages read
    // it when their view loads and expect it not to change later.
    picker->setIsEdit(true);
    m_contactListContainer = picker;
    // The callbacks hold a QPointer instead of a bare this, so a late report does nothing once the
    // controller is gone.
    const QPointer<QBContactCreateChatContainerViewController> self(this);
    picker->setDidSelectedEmplyoeesBlock([self](const Contact& contact) {
        if (self) {
            self->didSelectContact(contact);
        }
    });
    // The answer is no when the controller is gone, so nothing gets picked without a selection to
    // hold it.
    picker->setShouldSelectMultipleEmplyoeesBlock(
        [self](qsizetype newPeople) { return self && self->shouldSelectPeople(newPeople); });
    picker->setDidSelectedMultipleEmplyoeesBlock([self](const Contacts& contacts) {
        if (self) {
            self->didSelectContacts(contacts);
        }
    });
    picker->setDidUnselectedMultipleEmplyoeesBlock([self](const Contacts& contacts) {
        if (self) {
            self->didUnselectContacts(contacts);
        }
    });

    // OK stands left of Cancel: made first, Tab reaches it first.
    m_confirmButton =
        QBHandCursorButton::primaryButton(QBLocalized(QStringLiteral("OK")), kButtonFontSize, root);
    m_cancelButton = QBHandCursorButton::secondaryButton(QBLocalized(QStringLiteral("Cancel")),
                                                         kButtonFontSize, root);
    for (QBHandCursorButton* button : {m_cancelButton.data(), m_confirmButton.data()}) {
        button->setFixedSize(kButtonWidth, kButtonHeight);
    }
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirm(); });

    auto* panel = new QBContactSelectedViewController(this);
    // The panel gets the same limit constant as the selection class, so what it shows cannot drift
    // from the limit that is enforced.
    panel->setMaxSelectCount(QBCreateChatSelection::kMaxSelectCount);
    panel->setDeleteBlock([self](const QString& address) {
        if (self) {
            self->didDeleteAddress(address);
        }
    });
    m_contactSelected = panel;

    // Two equal halves whatever the pages would like to be.
    QWidget* pickerView = picker->view();
    QWidget* panelView = panel->view();
    auto* right = new QWidget(root);
    // The Ignored policy drops the size hints and the zero minimum lets a half shrink freely, so
    // only the equal stretch factors below share out the width. In a window 801 wide the divider
    // takes 1 and each half gets 400. Without this a page with a wide hint would push the other
    // aside.
    for (QWidget* half : {pickerView, right}) {
        half->setMinimumWidth(0);
        half->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    }
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, kPanelToButtons, kButtonRight, kButtonBottom);
    buttons->setSpacing(kButtonSpacing);
    // The stretch before the buttons takes up the spare width and keeps both at the right edge.
    buttons->addStretch(1);
    buttons->addWidget(m_confirmButton);
    buttons->addWidget(m_cancelButton);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    // The stretch factor of 1 gives the panel all height the button row leaves over.
    rightLayout->addWidget(panelView, 1);
    rightLayout->addLayout(buttons);

    auto* halves = new QHBoxLayout();
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);
    halves->addWidget(pickerView, 1);
    // A hairline between the halves: both wear the same page colour.
    auto* divider = new QWidget(root);
    divider->setFixedWidth(1);
    QBViewExtension::setBackgroundColor(
        divider, QBThemeManager::sharedManager().currentTheme()->contactListStyle()->sectionColor);
    halves->addWidget(divider);
    halves->addWidget(right, 1);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topView);
    layout->addLayout(halves, 1);
    // Sets the first state of OK: with nobody picked yet it starts disabled.
    updateConfirmButton();
}

void QBContactCreateChatContainerViewController::setupWithRequest(
    const QBCreateChatRequest& request) {
    setupContacts(request.contacts, request.group, request.createType, request.messages,
                  request.peerId, request.sourceFrom);
}

// Takes over one request. The order matters: the group and type are stored before the members are
// looked up, the locked people are set before the picked ones, and the picked ones come last
// because they rebind the picker's rows.
void QBContactCreateChatContainerViewController::setupContacts(
    const Contacts& contacts, const Group& group, quint32 createType, const Messages& messages,
    const QString& peerId, qint64 sourceFrom) {
    // Called for its effect, not its result: it makes sure the view is loaded, so the title bar
    // and the pages exist for the lines below.
    view();
    m_createType = createType;
    m_group = group;
    m_messages = messages;
    m_peerId = peerId;
    m_sourceFrom = sourceFrom;
    if (m_topView) {
        m_topView->setTitle(QBLocalized(QBCreateChatRequest::titleKeyOf(createType)));
    }
    // The group's members show ticked and stay so; they are never invited.
    if (m_createType == QBCreateChatRequest::kInvite) {
        // Locks come from the fullest member list known, see keptGroup. The picker then gets the
        // selection's own locked dictionary, so both work from the same set.
        m_selection.setLockedAddresses(memberAddresses());
        if (m_contactListContainer) {
            m_contactListContainer->setLockedAccountDict(m_selection.lockedContactDict());
        }
    }
    setContacts(contacts);
    // setContacts returns early for an empty list, so this call is what shows the locked ticks and
    // settles the OK button when nobody is preselected. With preselected people the refresh just
    // runs a second time.
    selectionDidChange(true);
}

// An empty list leaves the selection as it is; it does not clear it.
void QBContactCreateChatContainerViewController::setContacts(const Contacts& contacts) {
    m_contacts = contacts;
    if (contacts.isEmpty()) {
        return;
    }
    m_selection.preselect(contacts);
    selectionDidChange(true);
}

// Picks the best copy of the request's group: the group manager's if it has a member list,
// otherwise the one that came with the request. Returns null only when the request had no group.
// It looks the group up on each call, so members synced while the window is open count at confirm.
QBContactCreateChatContainerViewController::Group
QBContactCreateChatContainerViewController::keptGroup() const {
    if (!m_group) {
        return nullptr;
    }
    // The group manager's copy carries the members and roles as last synced.
    const auto& groups = m_environment.contacts.search.groupManager;
    // Both the getter and the manager it returns may be missing; either case falls through to the
    // request's own copy.
    if (const auto manager = groups ? groups() : nullptr) {
        // A kept copy without a member list is passed over, as it would lock nobody and hide the
        // user's own role from mayInvite.
        if (Group kept = manager->getGroupWithGroupId(m_group->groupId());
            kept && kept->members()) {
            return kept;
        }
    }
    return m_group;
}

// Lists everyone already in the group. The result is empty without a group, and holds only the
// creator while no member list is known.
QStringList QBContactCreateChatContainerViewController::memberAddresses() const {
    QStringList addresses;
    const Group group = keptGroup();
    if (!group) {
        return addresses;
    }
    if (const auto members = group->members()) {
        for (const QBIMGroupMember& member : *members) {
            addresses.append(member.userId());
        }
    }
    // The creator is added separately so the owner is locked even if the member list is missing or
    // leaves them out; an owner who is also listed appears twice.
    if (!group->creator().isEmpty()) {
        addresses.append(group->creator());
    }
    return addresses;
}

// Tells whether the user may add people to the group. When add() is false anyone may; when it is
// true the user must be the creator, or be listed as owner or administrator. A user listed as a
// plain member, or not listed at all, is refused. With no group it answers true, and
// inviteNewGroupMembers then reports the failure.
bool QBContactCreateChatContainerViewController::mayInvite() const {
    const Group group = keptGroup();
    if (!group || !group->add()) {
        return true;
    }
    // Only administrators add: the owner and the administrators.
    const QString own = m_selection.ownAddress();
    // Both sides go through keyOf, the selection's own form of an address, so they are compared
    // the same way as picked people. Checking the creator first lets the owner through even when
    // no member list is known.
    if (QBCreateChatSelection::keyOf(group->creator()) == QBCreateChatSelection::keyOf(own)) {
        return true;
    }
    if (const auto members = group->members()) {
        for (const QBIMGroupMember& member : *members) {
            if (m_selection.isOwn(member.userId())) {
                return member.isOwner() || member.isAdmin();
            }
        }
    }
    return false;
}

// Carries the selection to everything that displays it; call it after every change to m_selection,
// or the ticks, the panel and OK fall out of step. Pass false for updatePanel only when the panel
// already shows the change.
void QBContactCreateChatContainerViewController::selectionDidChange(bool updatePanel) {
    if (m_contactListContainer) {
        m_contactListContainer->setSelectedAccountDict(m_selection.pickerDict());
    }
    if (updatePanel && m_contactSelected) {
        m_contactSelected->setupContacts(m_selection.contacts());
    }
    updateConfirmButton();
}

// OK follows recipients(), the same list confirm works on, so it is never enabled for a selection
// that confirm would ignore as empty.
void QBContactCreateChatContainerViewController::updateConfirmButton() {
    if (m_confirmButton) {
        m_confirmButton->setEnabled(!m_working && !m_selection.recipients().isEmpty());
    }
}

// Every job that calls this with true has to call it with false in both its success and its
// failure callback; a path that forgets leaves OK and Cancel disabled for good.
void QBContactCreateChatContainerViewController::setWorking(bool working) {
    m_working = working;
    updateConfirmButton();
    // A request under way cannot be called back: the window stays until it answers.
    if (m_cancelButton) {
        m_cancelButton->setEnabled(!working);
    }
}

void QBContactCreateChatContainerViewController::didSelectContact(const Contact& contact) {
    showOutcome(m_selection.toggle(contact));
}

// On OverLimit the views are not rebound, only the alert is shown; Unchanged shows nothing.
void QBContactCreateChatContainerViewController::showOutcome(
    QBCreateChatSelection::Outcome outcome) {
    switch (outcome) {
        case QBCreateChatSelection::Outcome::Changed:
            selectionDidChange(true);
            break;
        case QBCreateChatSelection::Outcome::OverLimit:
            alertLimit();
            break;
        case QBCreateChatSelection::Outcome::Unchanged:
            break;
    }
}

// Asked with the number of people about to be added. A refusal brings its own alert, so the picker
// only has to stop and needs no message.
bool QBContactCreateChatContainerViewController::shouldSelectPeople(qsizetype newPeople) {
    if (m_selection.canAdd(newPeople)) {
        return true;
    }
    alertLimit();
    return false;
}

void QBContactCreateChatContainerViewController::didSelectContacts(const Contacts& contacts) {
    showOutcome(m_selection.selectMany(contacts));
}

void QBContactCreateChatContainerViewController::didUnselectContacts(const Contacts& contacts) {
    // Unchanged means that none of these people could be taken out of the selection, which leads
    // to the group case below.
    if (m_selection.unselectMany(contacts) == QBCreateChatSelection::Outcome::Changed) {
        selectionDidChange(true);
        return;
    }
    // A branch whose only ticks are the group's members shows as partly picked, yet nothing of
    // it can be unpicked: its tick picks the others instead.
    if (m_createType == QBCreateChatRequest::kInvite) {
        // Take a branch of five where two are members and nobody else is picked: unpicking changes
        // nothing, so the other three are picked instead. This goes through selectMany and so may
        // still end in the limit alert.
        didSelectContacts(contacts);
    }
}

void QBContactCreateChatContainerViewController::didDeleteAddress(const QString& address) {
    // The panel took the row out itself.
    if (m_selection.remove(address)) {
        // The picker still has to drop its tick, so the refresh runs, but with false so the panel
        // is not rebuilt after removing its own row.
        selectionDidChange(false);
    }
}

void QBContactCreateChatContainerViewController::alertLimit() {
    QBSheet::show(view(), QBSheet::Style::Informational, QString(), QBLocalized(kLimitKey),
                  {QBLocalized(QStringLiteral("OK"))});
}

void QBContactCreateChatContainerViewController::showSheet(const QString& messageText,
                                                           const QString& informativeText) {
    QBSheet::show(view(), QBSheet::Style::Informational, messageText, informativeText,
                  {QBLocalized(QStringLiteral("OK"))});
}

void QBContactCreateChatContainerViewController::showHud(int type, const QString& message) {
    ZRHudAlert::alertWithWindow(view(), type, message);
}

// Closes at once when nothing is picked, and otherwise asks first so a selection is not lost by a
// slip.
void QBContactCreateChatContainerViewController::cancel() {
    // The disabled button does not cover direct calls to this public method, so the flag is
    // checked here as well.
    if (m_working) {
        return;
    }
    if (m_selection.isEmpty()) {
        Q_EMIT closeWindow(false);
        return;
    }
    const QPointer<QBContactCreateChatContainerViewController> self(this);
    QBSheet::showDestructive(
        view(), QString(), QBLocalized(kConfirmCancelKey),
        {QBLocalized(QStringLiteral("OK")), QBLocalized(QStringLiteral("Cancel"))},
        [self](int response) {
            // OK is first in the button list above, so the first button's return code means yes.
            // Any other answer leaves the window open with its selection.
            if (self && response == QBSheet::kFirstButtonReturn) {
                Q_EMIT self->closeWindow(false);
            }
        });
}

// Checks in turn the recipients, the group's own rule, the general permission, the IM data and,
// for a forward, what is being sent. The first check that fails shows one message and returns
// before any job starts, so the selection stays and the user can try again.
void QBContactCreateChatContainerViewController::confirm() {
    const Contacts recipients = m_selection.recipients();
    if (m_working || recipients.isEmpty()) {
        return;
    }
    if (m_createType == QBCreateChatRequest::kInvite && !mayInvite()) {
        showSheet(QBLocalized(kOnlyAdminsAddKey), QString());
        return;
    }
    QBIMSendPermission::CreateChatSubject subject;
    subject.account = m_environment.account();
    // This switch and the one at the end must map the types alike, or one job would be checked and
    // another run. Types other than forward and invite count as a new group in both.
    switch (m_createType) {
        case QBCreateChatRequest::kForward:
            subject.job = QBIMSendPermission::CreateJob::Forward;
            break;
        case QBCreateChatRequest::kInvite:
            subject.job = QBIMSendPermission::CreateJob::Invite;
            break;
        default:
            subject.job = QBIMSendPermission::CreateJob::NewGroup;
            break;
    }
    for (const Contact& contact : recipients) {
        subject.peers.append(contact->account());
    }
    // With no network probe in the environment the network counts as reachable, and the request
    // itself will tell.
    subject.networkReachable =
        m_environment.networkReachable ? m_environment.networkReachable() : true;
    subject.operatorDomains = m_environment.operatorDomains;
    const QBIMSendPermission::Verdict verdict = QBIMSendPermission::checkCreateChat(subject);
    if (verdict != QBIMSendPermission::Verdict::Allowed) {
        showSheet(QBLocalized(QBIMSendPermission::alertKey(verdict)), QString());
        return;
    }
    // createNewChat uses m_environment.data without a check of its own, so this test must stay
    // ahead of the dispatch below.
    if (!m_environment.data) {
        QB_LOG_WARN("contacts", "create chat: the account is not in the IM engine");
        showHud(ZRHudAlert::kTypeError,
                QBLocalized(m_createType == QBCreateChatRequest::kForward ? kFailedToSendKey
                                                                          : kCreateGroupFailKey));
        return;
    }
    if (m_createType == QBCreateChatRequest::kForward) {
        // What is forwarded asks the same as in the forward window: a picture or a file needs
        // its own permission, whoever it goes to.
        for (const Contact& contact : recipients) {
            // The conversation here is a throwaway that only names the recipient for the check;
            // nothing is added to the conversation list.
            const QBIMSendPermission::Verdict asked = QBIMSendPermission::checkForward(
                *m_environment.data,
                std::make_shared<QBIMConversationModel>(contact->account(),
                                                        QBIMConversationType::Single),
                subject.networkReachable, m_messages, m_environment.operatorDomains);
            // One refusal stops the whole forward. With three recipients and the second refused,
            // none of them gets a message, because sending starts only after this loop.
            if (asked != QBIMSendPermission::Verdict::Allowed) {
                showSheet(QBLocalized(QBIMSendPermission::alertKey(asked)), QString());
                return;
            }
        }
    }
    switch (m_createType) {
        case QBCreateChatRequest::kForward:
            createNewChat();
            break;
        case QBCreateChatRequest::kInvite:
            inviteNewGroupMembers();
            break;
        default:
            createGroup();
            break;
    }
}

// Asks the server for a group of the picked people, without a name. On success it opens the new
// group's conversation and closes the window; on failure the window stays with its selection.
void QBContactCreateChatContainerViewController::createGroup() {
    // Kept in a member so that the operations object lives until the answer comes; a local would
    // be released when this method returns.
    m_groupOperations = m_environment.groupOperations ? m_environment.groupOperations() : nullptr;
    if (!m_groupOperations) {
        showSheet(QBLocalized(kCreateGroupFailKey), QString());
        return;
    }
    setWorking(true);
    // The answer comes later and the window may be gone by then, so both callbacks check self
    // first.
    const QPointer<QBContactCreateChatContainerViewController> self(this);
    m_groupOperations->createGroupWithGroupName(
        QString(), m_selection.recipients(),
        [self](const Group& group) {
            if (!self) {
                return;
            }
            self->setWorking(false);
            // The IM data is looked up again when the answer arrives, and a null manager is passed
            // on if there is none.
            const auto& data = self->m_environment.data;
            QBConversationOpener::openConversationWithGroup(
                data ? data->conversationMgr() : nullptr, group,
                self->m_environment.contacts.search.notificationCenter());
            Q_EMIT self->closeWindow(true);
        },
        [self](const QBError& error) {
            if (!self) {
                return;
            }
            self->setWorking(false);
            // The server's own words, as plain text.
            const QString serverText = error.userInfo().value(QStringLiteral("error")).toString();
            self->showSheet(QBLocalized(kCreateGroupFailKey),
                            serverText.isEmpty() ? error.text() : serverText);
        });
}

// Does not check whether the user may add people; confirm does that through mayInvite, so this
// should be reached only from there.
void QBContactCreateChatContainerViewController::inviteNewGroupMembers() {
    m_groupOperations = m_environment.groupOperations ? m_environment.groupOperations() : nullptr;
    const Group group = keptGroup();
    // A missing group is caught here, since mayInvite lets that case pass.
    if (!m_groupOperations || !group) {
        showHud(ZRHudAlert::kTypeError, QBLocalized(QStringLiteral("InviteIntoGroupFail")));
        return;
    }
    setWorking(true);
    const QPointer<QBContactCreateChatContainerViewController> self(this);
    m_groupOperations->inviteContacts(
        m_selection.recipients(), group,
        [self] {
            if (self) {
                self->setWorking(false);
                Q_EMIT self->closeWindow(true);
            }
        },
        [self](const QBError& error) {
            if (!self) {
                return;
            }
            self->setWorking(false);
            // Shows the error's own text when it has one, and the general failure text otherwise,
            // so the message is never blank.
            const QString text = error.text().isEmpty()
                                     ? QBLocalized(QStringLiteral("InviteIntoGroupFail"))
                                     : error.text();
            self->showHud(ZRHudAlert::kTypeError, text);
        });
}

// Forwards the marked messages either as one merged record or one by one, depending on where the
// request came from. Relies on confirm having checked that the IM data exists.
void QBContactCreateChatContainerViewController::createNewChat() {
    const std::shared_ptr<QBIMConversationManager> conversations =
        m_environment.data->conversationMgr();
    m_forwarder = std::make_unique<QBIMMessageForwarder>(
        m_environment.data->imMessageSender(),
        std::make_shared<QBIMMessageManager>(m_environment.data->makeMessageManager()));
    if (m_sourceFrom == QBCreateChatRequest::kMerged) {
        // Only the merged path needs this test; when sending one by one, a missing manager leaves
        // the target list empty and is caught there.
        if (!conversations) {
            showHud(ZRHudAlert::kTypeError, QBLocalized(kFailedToSendKey));
            return;
        }
        sendMergedRecords(m_selection.recipients());
        return;
    }
    QList<ConversationPtr> targets;
    for (const Contact& contact : m_selection.recipients()) {
        // A recipient without a conversation is skipped, not fatal: if one of three has none, the
        // messages go to the other two. Only when none is left does the forward fail.
        if (ConversationPtr conversation =
                conversations ? conversations->conversationForContact(contact) : nullptr) {
            targets.append(conversation);
        }
    }
    if (targets.isEmpty()) {
        showHud(ZRHudAlert::kTypeError, QBLocalized(kFailedToSendKey));
        return;
    }
    // The window does not wait for the sending, so no working state is set; the report handler
    // tells the outcome when it finishes.
    m_forwarder->forwardOneByOne(m_messages, targets, QBForwardReport::showWhenFinished());
    closeAfterForward();
}

// Sends the messages as merged records in stages: drafts first, real conversations once the
// records exist, then the start, which closes the window. A refusal clears the working state and
// keeps the window open for another try.
void QBContactCreateChatContainerViewController::sendMergedRecords(const Contacts& recipients) {
    setWorking(true);
    // The records are made for the people first; their conversations are made (or shown again)
    // only once every record is, so a refused forward leaves none behind.
    QList<ConversationPtr> drafts;
    for (const Contact& contact : recipients) {
        drafts.append(std::make_shared<QBIMConversationModel>(contact->account(),
                                                              QBIMConversationType::Single));
    }
    // Held weakly so the handler does not keep the manager alive; if it is gone by then, every
    // entry made below is null.
    const std::weak_ptr<QBIMConversationManager> manager = m_environment.data->conversationMgr();
    const QPointer<QBContactCreateChatContainerViewController> self(this);
    QBIMMessageForwarder::MergedHandlers handlers;
    // Recipients are captured by value because the handler runs after this method may have
    // returned.
    handlers.conversationsForRecords = [manager, recipients](const QList<ConversationPtr>&) {
        QList<ConversationPtr> made;
        const auto conversations = manager.lock();
        for (const Contact& contact : recipients) {
            // A failed lookup adds a null instead of being left out, so the list keeps the order
            // and length of the drafts. For recipients A, B and C with none for B the result is A,
            // null, C.
            made.append(conversations ? conversations->conversationForContact(contact) : nullptr);
        }
        return made;
    };
    handlers.started = [self] {
        if (self) {
            self->setWorking(false);
            self->closeAfterForward();
        }
    };
    handlers.refused = [self](const QBError&) {
        if (self) {
            self->setWorking(false);
            self->showHud(ZRHudAlert::kTypeError, QBLocalized(kFailedToSendKey));
        }
    };
    // This handler holds nothing of the window, which is already told to close when sending
    // starts, so the outcome can still be shown afterwards.
    handlers.finished = QBForwardReport::showWhenFinished();
    m_forwarder->forwardMerged(m_peerId, m_messages, drafts, std::move(handlers));
}

// The common end of both forward paths, reached when sending has started and not when it is done.
// It closes as accepted, so the opener treats the job as carried out.
void QBContactCreateChatContainerViewController::closeAfterForward() {
    Q_EMIT closeWindow(true);
    // The chat's multi-select bar closes on it.
    m_environment.contacts.search.notificationCenter().post(kMergeSucceededNotification);
}
