/*
 * Turns a group's member list into rows with marks and sends the marked members to the group
 * operations. setupConversation builds the rows and may run before or after the view is loaded, so
 * the methods it shares with setupUI check that their widgets exist. The table pulls its content
 * through the data source methods, and a click changes the marks and rebinds just the rows
 * concerned. confirm picks the operation by mode; transfer and removal ask in a sheet first. These
 * paths meet in runRequest, which holds m_busy until succeeded or failed clears it.
 */
#include "ui/groups/GroupMembersViewController.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/groups/GroupMembersCellView.h"
#include "ui/groups/GroupMembersRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"

GroupMembersViewController::GroupMembersViewController(Environment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

GroupMembersViewController::~GroupMembersViewController() = default;

QBBaseTableView* GroupMembersViewController::membersTable() const {
    return m_membersTable;
}

QBLabel* GroupMembersViewController::headingLabel() const {
    return m_headingLabel;
}

QString GroupMembersViewController::titleKeyOf(quint64 operationType) {
    switch (operationType) {
        case Transfer:
            return kTransferTitleKey;
        case Remove:
            return kRemoveTitleKey;
        // Ban lands here, and so does a value outside the enum.
        default:
            return kBanTitleKey;
    }
}

QBHandCursorButton* GroupMembersViewController::confirmButton() const {
    return m_confirmButton;
}

QBHandCursorButton* GroupMembersViewController::cancelButton() const {
    return m_cancelButton;
}

void GroupMembersViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    setupUI();
}

// Builds the widgets as children of the root view, which owns them. The members are QPointers, so
// they turn null when the view is destroyed, and the null checks elsewhere hold before loading and
// after.
void GroupMembersViewController::setupUI() {
    QWidget* root = view();
    QBViewExtension::setBackgroundColor(root, Qt::white);

    m_headingLabel = new QBLabel(root);
    m_headingLabel->setFontSize(kHeadingFontSize);
    // font() gives read-only access, so the bold flag is set on a copy that is then put back.
    QFont bold = m_headingLabel->font();
    bold.setBold(true);
    m_headingLabel->setFont(bold);
    m_headingLabel->setTextColor(QColor(0x22, 0x22, 0x22));
    m_headingLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_headingLabel->setElideMode(Qt::ElideRight);

    m_membersTable = new QBBaseTableView(root);
    m_membersTable->setBackgroundColor(Qt::white);
    m_membersTable->setDataSource(this);
    m_membersTable->setExtendedDelegate(this);

    // OK stands left of Cancel: made first, Tab reaches it first.
    m_confirmButton =
        QBHandCursorButton::primaryButton(QBLocalized(QStringLiteral("OK")), kButtonFontSize, root);
    m_cancelButton = QBHandCursorButton::secondaryButton(QBLocalized(QStringLiteral("Cancel")),
                                                         kButtonFontSize, root);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &GroupMembersViewController::cancel);
    connect(m_confirmButton, &QAbstractButton::clicked, this, &GroupMembersViewController::confirm);
    layoutButtons();
    // Catches up with a setupConversation that ran before the view was loaded, when both updates
    // returned without doing anything.
    updateHeading();
    updateButtons();
}

void GroupMembersViewController::viewDidLayout() {
    layoutButtons();
}

// Places the buttons from the bottom right corner and gives the table what is left. In an area of
// 400 x 500 the button top is 500 - 10 - 30 = 460, Cancel starts at 400 - 42 - 80 = 278 and OK at
// 278 - 40 - 80 = 158. The table runs from 36 with height 460 - 10 - 36 = 414. qMax keeps sizes
// from going negative in a small window.
void GroupMembersViewController::layoutButtons() {
    if (!m_membersTable) {
        return;
    }
    const QRect area = view()->rect();
    const int buttonTop = area.height() - kButtonBottom - kButtonHeight;
    const int cancelLeft = area.width() - kCancelRight - kButtonWidth;
    m_cancelButton->setGeometry(cancelLeft, buttonTop, kButtonWidth, kButtonHeight);
    m_confirmButton->setGeometry(cancelLeft - kButtonGap - kButtonWidth, buttonTop, kButtonWidth,
                                 kButtonHeight);
    m_headingLabel->setGeometry(kHeadingSideMargin, 0,
                                qMax(0, area.width() - 2 * kHeadingSideMargin), kHeadingHeight);
    m_membersTable->setGeometry(0, kHeadingHeight, area.width(),
                                qMax(0, buttonTop - kButtonBottom - kHeadingHeight));
}

void GroupMembersViewController::updateHeading() {
    if (!m_headingLabel) {
        return;
    }
    const QString title = QBLocalized(titleKeyOf(m_operationType));
    m_headingLabel->setText(title);
    m_headingLabel->setAccessibleName(title);
    m_membersTable->setAccessibleName(title);
}

// Must run after each change of m_busy, the mode or the marks, since the enabled state is worked
// out from these three. An empty selection blocks OK in Transfer mode alone: in Ban mode it is a
// real choice, which lifts the ban of the listed members.
void GroupMembersViewController::updateButtons() {
    if (!m_confirmButton) {
        return;
    }
    m_cancelButton->setEnabled(!m_busy);
    // Nobody is handed the group by default: the user marks one first.
    const bool needsMark = m_operationType == Transfer && m_selectedContactArray.isEmpty();
    m_confirmButton->setEnabled(!m_busy && !needsMark);
}

// The flag and the buttons change together here. clickRow, cancel and confirm test the flag
// themselves as well, because they can be called without going through a button.
void GroupMembersViewController::setBusy(bool busy) {
    m_busy = busy;
    updateButtons();
}

void GroupMembersViewController::setupConversation(const ConversationPtr& conversation,
                                                   const GroupPtr& group, quint64 operationType,
                                                   const QList<QBIMGroupMember>& members) {
    m_conversation = conversation;
    m_group = group;
    m_operationType = operationType;
    m_groupMembers = members;
    // Rows, index and marks are cleared together: a mark left from an earlier setup could name an
    // address that has no row any more.
    m_members.clear();
    m_rowOfAddress.clear();
    m_selectedContactDict.clear();
    m_selectedContactArray.clear();

    QList<QBIMGroupMember> listed;
    listed.reserve(members.size());
    for (const QBIMGroupMember& member : members) {
        // Skips members without an address and repeated addresses, since the address is the key
        // for rows and marks; of duplicates the first one stays.
        if (member.isOwner() || (operationType == Ban && member.isAdmin()) ||
            member.userId().isEmpty() || m_rowOfAddress.contains(member.userId())) {
            continue;
        }
        // The size before the append is the index the member is about to get. In Ban mode the
        // members owner, A, administrator, B give A row 0 and B row 1. The second loop appends to
        // m_members in the same order, so the index fits that list too.
        m_rowOfAddress.insert(member.userId(), static_cast<int>(listed.size()));
        listed << member;
    }

    // One batch lookup for every member; the contacts stay as the cache shares them.
    const QHash<QString, ContactPtr> contacts = m_environment.contactsOfMembers(listed);

    m_members.reserve(listed.size());
    for (const QBIMGroupMember& member : listed) {
        Member row;
        row.address = member.userId();
        row.contact = contacts.value(row.address);
        row.memberType = member.isAdmin() ? kAdminType : kMemberType;
        // Tested after the administrator check so that it wins: an administrator who has not
        // joined is shown as not joined and cannot be given the group.
        if (member.joinState() == 0) {
            row.memberType = kNotJoinedType;
        }
        row.isBan = member.isBan();
        // The marks start as the present bans, so banPart can later read the user's changes as the
        // difference between marks and isBan.
        if (operationType == Ban && row.isBan) {
            m_selectedContactDict.insert(row.address);
            m_selectedContactArray << row.address;
        }
        m_members << row;
    }
    if (m_membersTable) {
        m_membersTable->reloadData();
    }
    updateHeading();
    updateButtons();
}

// ---- marks ----

int GroupMembersViewController::rowOfAddress(const QString& address) const {
    // An address that is not listed gives -1, which callers can tell from row 0.
    return m_rowOfAddress.value(address, -1);
}

// Reloads just the rows of these addresses, so they pick up their marks anew through viewForRow.
// Addresses without a row are left out.
void GroupMembersViewController::rebindRows(const QStringList& addresses) {
    if (!m_membersTable) {
        return;
    }
    std::vector<int> rows;
    for (const QString& address : addresses) {
        const int row = rowOfAddress(address);
        if (row >= 0) {
            rows.push_back(row);
        }
    }
    m_membersTable->reloadDataForRowIndexes(rows);
}

void GroupMembersViewController::clickRow(int row) {
    if (m_busy || row < 0 || row >= m_members.size()) {
        return;
    }
    if (m_operationType == Transfer) {
        if (m_members.at(row).memberType == kNotJoinedType) {
            ZRHudAlert::alertWithWindow(hudWindow(), ZRHudAlert::kTypeError,
                                        QBLocalized(kNotJoinedTipKey));
            // With this as the context object, the timer call is dropped if the controller is
            // destroyed first.
            QTimer::singleShot(kNotJoinedTipMs, this, [] { ZRHudAlert::dismisWindow(); });
            return;
        }
        selectOneWithModel(row);
        return;
    }
    selectMutableWithModel(row);
}

void GroupMembersViewController::selectOneWithModel(int row) {
    if (row < 0 || row >= m_members.size()) {
        return;
    }
    // The old marks are copied before clearing, because their rows must be rebound too; otherwise
    // the former choice would still look marked. Going from A to B rebinds A and B. Clicking the
    // marked row again keeps it marked.
    QStringList changed = m_selectedContactArray;
    m_selectedContactDict.clear();
    m_selectedContactArray.clear();
    const QString address = m_members.at(row).address;
    m_selectedContactDict.insert(address);
    m_selectedContactArray << address;
    changed << address;
    rebindRows(changed);
    updateButtons();
}

void GroupMembersViewController::selectMutableWithModel(int row) {
    if (row < 0 || row >= m_members.size()) {
        return;
    }
    const QString address = m_members.at(row).address;
    // QSet::remove returns true when the address was there, so one call both tests and unmarks.
    // The set answers lookups and the list keeps the order, so both change together. With A, B
    // marked, two clicks on A give B, A.
    if (m_selectedContactDict.remove(address)) {
        m_selectedContactArray.removeAll(address);
    } else {
        m_selectedContactDict.insert(address);
        m_selectedContactArray << address;
    }
    rebindRows({address});
    updateButtons();
}

// ---- confirm and cancel ----

void GroupMembersViewController::cancel() {
    // While a request runs the picker stays open, so that its outcome can still be shown here.
    if (m_busy) {
        return;
    }
    Q_EMIT closeWindow();
}

void GroupMembersViewController::confirm() {
    if (m_busy) {
        return;
    }
    switch (m_operationType) {
        case Ban:
            banPart();
            break;
        case Transfer:
            transferGroup();
            break;
        case Remove:
            delAndExit();
            break;
        // A mode outside the enum sends nothing and leaves the picker open.
        default:
            break;
    }
}

// Tries the picker's own window while it is visible, then the window of its parent, then the
// application's active window, which can be null. Without a loaded view the result is null.
QWidget* GroupMembersViewController::hudWindow() const {
    if (!isViewLoaded()) {
        return nullptr;
    }
    QWidget* window = const_cast<GroupMembersViewController*>(this)->view()->window();
    if (window->isVisible()) {
        return window;
    }
    if (window->parentWidget() != nullptr) {
        return window->parentWidget()->window();
    }
    return QApplication::activeWindow();
}

// Sends only the differences between the bans at setup and the marks now. With A and B banned and
// B and C marked, C is banned, A is unbanned and B is in neither list.
void GroupMembersViewController::banPart() {
    // Only the listed members take part: the owner and the administrators are not touched.
    QStringList bannedNow;
    for (const Member& member : m_members) {
        if (member.isBan) {
            bannedNow << member.address;
        }
    }
    QStringList ban;
    for (const QString& address : m_selectedContactArray) {
        if (!bannedNow.contains(address)) {
            ban << address;
        }
    }
    QStringList unban;
    for (const QString& address : bannedNow) {
        if (!m_selectedContactDict.contains(address)) {
            unban << address;
        }
    }
    // Marks equal to the present bans need no request: the picker closes and groupChanged is not
    // emitted.
    if (ban.isEmpty() && unban.isEmpty()) {
        Q_EMIT closeWindow();
        return;
    }
    runRequest([ban, unban](QBIMGroupOperations& op, const GroupPtr& group, Success success,
                            Failure failure) {
        op.groupBanPart(group, ban, unban, std::move(success), std::move(failure));
    });
}

void GroupMembersViewController::transferGroup() {
    // The view is needed as the parent of the sheet, and the first() below needs a mark.
    if (m_selectedContactArray.isEmpty() || !isViewLoaded()) {
        return;
    }
    // The one asked about is the one handed the group, whatever is marked by the answer.
    const QString newOwner = m_selectedContactArray.first();
    // The question shows the contact's name and falls back to the address when there is no row, no
    // contact or an empty name.
    const int row = rowOfAddress(newOwner);
    const ContactPtr contact = row >= 0 ? m_members.at(row).contact : nullptr;
    const QString name =
        contact && !contact->displayName().isEmpty() ? contact->displayName() : newOwner;
    const QPointer<GroupMembersViewController> self(this);
    QBSheet::showDestructive(
        view(), QString(), QBLocalized(kTransferQuestionKey).arg(name),
        {QBLocalized(QStringLiteral("Transfer")), QBLocalized(QStringLiteral("Cancel"))},
        [self, newOwner](int response) {
            // Checked again at the answer: the picker may be gone by then, or a request may have
            // started while the sheet was open.
            if (self && response == QBSheet::kFirstButtonReturn && !self->m_busy) {
                self->transferGroupTo(newOwner);
            }
        });
}

// Passes a second callback for the success message. It runs after closeWindow has been emitted,
// whose handler may hide or destroy the picker, hence its own check of self.
void GroupMembersViewController::transferGroupTo(const QString& newOwner) {
    const QPointer<GroupMembersViewController> self(this);
    runRequest(
        [newOwner](QBIMGroupOperations& op, const GroupPtr& group, Success success,
                   Failure failure) {
            op.transferGroup(group, newOwner, std::move(success), std::move(failure));
        },
        [self] {
            // The picker is hidden by now (deleted later): the HUD shows on its opener.
            if (self) {
                ZRHudAlert::alertWithWindow(self->hudWindow(), ZRHudAlert::kTypeSuccess,
                                            QBLocalized(kTransferSuccessKey));
            }
        });
}

// Unlike transferGroup, this reads the marks when the sheet is answered, not when it opens. The
// sheet also appears with nobody marked; OK then does nothing.
void GroupMembersViewController::delAndExit() {
    if (!isViewLoaded()) {
        return;
    }
    const QPointer<GroupMembersViewController> self(this);
    QBSheet::showDestructive(
        view(), QString(), QBLocalized(kRemoveQuestionKey),
        {QBLocalized(QStringLiteral("OK")), QBLocalized(QStringLiteral("Cancel"))},
        [self](int response) {
            if (!self || response != QBSheet::kFirstButtonReturn ||
                self->m_selectedContactArray.isEmpty() || self->m_busy) {
                return;
            }
            QBIMGroupOperations::Contacts contacts;
            for (const QString& address : self->m_selectedContactArray) {
                // A marked address has a row here: marks are taken from listed rows only, and
                // setupConversation resets rows and marks together.
                contacts << self->m_members.at(self->rowOfAddress(address)).contact;
            }
            self->runRequest([contacts](QBIMGroupOperations& op, const GroupPtr& group,
                                        Success success, Failure failure) {
                op.removeMembers(contacts, group, std::move(success), std::move(failure));
            });
        });
}

// The shared path of the three operations: it checks that there is something to work on, sets the
// picker busy, and starts the request with one callback for each outcome. Both callbacks hold a
// QPointer, so an answer that arrives after the controller is destroyed is ignored.
void GroupMembersViewController::runRequest(const Request& request,
                                            std::function<void()> afterSuccess) {
    const auto op = m_environment.groupOp();
    // Without operations or a group nothing is sent, and the user sees the same kind of error HUD
    // as for a failed request.
    if (!op || !m_group) {
        failed(QBError(QBIMGroupOperations::kErrorDomain, QBIMGroupOperations::kUnknownGroupCode,
                       QBLocalized(QBIMGroupOperations::kUnknownGroupTextKey)));
        return;
    }
    // Set before the request starts: if a callback ran at once, setting it afterwards would leave
    // the picker busy for good.
    setBusy(true);
    const QPointer<GroupMembersViewController> self(this);
    request(
        *op, m_group,
        [self, afterSuccess] {
            if (!self) {
                return;
            }
            // refreshGroup runs first, as the argument, so m_group is already up to date when
            // groupChanged reaches its listeners.
            self->succeeded(self->refreshGroup());
            if (afterSuccess) {
                afterSuccess();
            }
        },
        [self](const QBError& error) {
            if (self) {
                self->failed(error);
            }
        });
}

// Replaces m_group with what keptGroup returns, so a later request works on that group. Should it
// be null, runRequest ends in failed.
GroupMembersViewController::GroupPtr GroupMembersViewController::refreshGroup() {
    m_group = m_environment.keptGroup(m_group, m_conversation);
    return m_group;
}

// The order matters: busy is cleared first, listeners then get the new group, and closeWindow
// comes last because its handler may destroy the controller. No member is used after it.
void GroupMembersViewController::succeeded(const GroupPtr& group) {
    setBusy(false);
    Q_EMIT groupChanged(group);
    Q_EMIT closeWindow();
}

void GroupMembersViewController::failed(const QBError& error) {
    // Nothing changed on the server or in the kept group: the picker stays as it was.
    setBusy(false);
    // The marks are still in place, so the user can press OK again without choosing anew.
    ZRHudAlert::alertWithWindow(hudWindow(), ZRHudAlert::kTypeError, error.text());
}

// ---- the list ----

int GroupMembersViewController::numberOfRowsInTableView(QBBaseTableView*) {
    return static_cast<int>(m_members.size());
}

int GroupMembersViewController::heightOfRow(QBBaseTableView*, int) {
    return kRowHeight;
}

// dequeueView is given the row class, so the table's rows are painted with GroupMembersRowView's
// highlight.
QBBaseTableRowView* GroupMembersViewController::rowViewForRow(QBBaseTableView* tableView, int) {
    return tableView->dequeueView<GroupMembersRowView>();
}

QWidget* GroupMembersViewController::viewForRow(QBBaseTableView* tableView, int row) {
    if (row < 0 || row >= m_members.size()) {
        return nullptr;
    }
    const Member& member = m_members.at(row);
    auto* cell = tableView->dequeueView<GroupMembersCellView>();
    // Type and mark are handed over on each binding, because a reused cell may have shown another
    // member before. The mark is looked up in the set at this moment, which is why rebindRows is
    // enough after a change.
    cell->configureCellWithModel(member.contact, member.memberType,
                                 m_selectedContactDict.contains(member.address));
    return cell;
}

void GroupMembersViewController::tableViewDidClickedRow(QBBaseTableView*, int row) {
    // The row needs no check here: clickRow ignores one out of range, and any click while busy.
    clickRow(row);
}
