/*
 * Shows three switches and a row of buttons for a group and carries out what they ask. loadGourp()
 * stores the group and role, builds the controls once and sets the switches. A switch goes through
 * changeSetting(), which sends one request and afterwards shows the group's own value. Banning and
 * handing over open the member picker in place of this window; leaving and dismissing ask first,
 * then run through endMembership(). The controller does not hide or close its window itself but
 * emits hideWindow and closeWindow for that.
 */
#include "ui/groups/GroupSettingViewController.h"

#include <QApplication>
#include <QEvent>

#include <iterator>

#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMConversationManager.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/groups/GroupMembersWindowController.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"

GroupSettingViewController::GroupSettingViewController(Environment environment, QObject* parent)
    : QBBaseViewController(parent), m_environment(std::move(environment)) {}

GroupSettingViewController::~GroupSettingViewController() = default;

void GroupSettingViewController::viewDidLoad() {
    QBBaseViewController::viewDidLoad();
    QBViewExtension::setBackgroundColor(view(), Qt::white);
}

// The role must be stored before setupUI(), which lays out the buttons by it, and the switches
// must exist before showGroupValues() can set them.
void GroupSettingViewController::loadGourp(const GroupPtr& group,
                                           const ConversationPtr& conversation,
                                           const QList<QBIMGroupMember>& members,
                                           bool isGroupOwner) {
    m_group = group;
    m_conversation = conversation;
    m_members = members;
    m_isGroupOwner = isGroupOwner;
    setupUI();
    showGroupValues();
}

void GroupSettingViewController::setupUI() {
    QWidget* root = view();
    if (m_titleView) {
        // Built once; a second load only changes the role-dependent row.
        layoutControls();
        return;
    }
    m_titleView = new QBLabel(root);
    m_titleView->setFontSize(kFontSize);
    m_titleView->setTextColor(Qt::black);
    m_titleView->setAlignment(Qt::AlignCenter);
    m_titleView->setText(QBLocalized(QStringLiteral("GroupSetting")));

    // One table ties together a text, the member that will hold the switch and the setting it
    // changes. Its order is the order on screen, and layoutControls() pairs labels and switches by
    // that same order.
    const struct {
        const char* key;
        QPointer<QBHighlightButton>* button;
        Setting setting;
    } rows[] = {
        {"AllowedToSpeak", &m_bannedBtn, Setting::BanAll},
        {"AllowedToAddMembers", &m_addBtn, Setting::Add},
        {"InternalMembersAreAllowed", &m_internalBtn, Setting::Internal},
    };
    for (const auto& row : rows) {
        auto* label = new QBLabel(root);
        label->setFontSize(kFontSize);
        label->setTextColor(Qt::black);
        label->setText(QBLocalized(QString::fromLatin1(row.key)));
        m_labels << label;
        auto* button = new QBHighlightButton(root);
        // The switch is what a screen reader reaches: it says what it switches.
        button->setAccessibleName(label->text());
        button->setCheckable(true);
        button->useSwitchImages();
        button->setCursor(Qt::PointingHandCursor);
        const Setting setting = row.setting;
        // clicked is not emitted by setChecked(), so showing the group's values or restoring a
        // switch after a failure sends no request.
        connect(button, &QAbstractButton::clicked, this,
                [this, setting](bool checked) { changeSetting(setting, checked); });
        *row.button = button;
    }

    // Made without a text: groupOwner() or groupAdmin() sets it, as the role may differ at the
    // next load.
    m_exitBtn = QBHandCursorButton::secondaryButton(QString(), kFontSize, root);
    m_transformBtn = QBHandCursorButton::secondaryButton(QBLocalized(QStringLiteral("Transfer")),
                                                         kFontSize, root);
    m_banBtn =
        QBHandCursorButton::secondaryButton(QBLocalized(QStringLiteral("Banned")), kFontSize, root);
    connect(m_exitBtn, &QAbstractButton::clicked, this, &GroupSettingViewController::exitAction);
    connect(m_transformBtn, &QAbstractButton::clicked, this,
            &GroupSettingViewController::transfromAction);
    connect(m_banBtn, &QAbstractButton::clicked, this, &GroupSettingViewController::banAction);
    // The window opens on "Banned", and Return presses only that: dismissing, leaving and
    // handing over take a press of their own button.
    m_exitBtn->setAutoDefault(false);
    m_transformBtn->setAutoDefault(false);
    // Reading order: the switches from the top, then the buttons below from the left.
    QWidget* const order[] = {m_bannedBtn, m_addBtn, m_internalBtn,
                              m_banBtn,    m_transformBtn, m_exitBtn};
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
    m_banBtn->setFocus(Qt::OtherFocusReason);
    layoutControls();
}

void GroupSettingViewController::viewDidLayout() {
    layoutControls();
}

void GroupSettingViewController::layoutControls() {
    // A layout can come before the first loadGourp(), when there are no controls yet.
    if (!m_titleView) {
        return;
    }
    const QRect area = view()->rect();
    const int titleHeight = m_titleView->sizeHint().height();
    m_titleView->setGeometry(kMargin, kMargin, qMax(0, area.width() - 2 * kMargin), titleHeight);
    // Must stay in the order of the rows in setupUI(), since m_labels is matched to it by index.
    const QBHighlightButton* switches[] = {m_bannedBtn, m_addBtn, m_internalBtn};
    int top = kMargin + titleHeight + kFirstRowGap;
    // One column wide enough for the longest text, the switches in line beside it and inside
    // the window.
    int textWidth = 0;
    for (const auto& label : m_labels) {
        textWidth = qMax(textWidth, label->sizeHint().width());
    }
    const int room = area.width() - kLabelLeft - kSwitchGap - kSwitchWidth - kMargin;
    // The column takes the longest text but no more than the room, and never less than
    // kLabelWidth. If kLabelWidth were 100, a text of 150 with room for 130 would give 130, and
    // with room for 80 still 100.
    const int labelWidth = qMax(kLabelWidth, qMin(textWidth, room));
    for (int i = 0; i < m_labels.size(); ++i) {
        m_labels[i]->setGeometry(kLabelLeft, top, labelWidth, kRowHeight);
        const_cast<QBHighlightButton*>(switches[i])
            ->setGeometry(kLabelLeft + labelWidth + kSwitchGap, top, kSwitchWidth, kRowHeight);
        top += kRowHeight + kRowGap;
    }
    // Decided on every layout, so the buttons also change when a later load brings another role.
    if (m_isGroupOwner) {
        groupOwner();
    } else {
        groupAdmin();
    }
}

void GroupSettingViewController::groupOwner() {
    const QRect area = view()->rect();
    const int buttonTop = area.height() - kButtonBottom - kButtonHeight;
    int right = area.width() - kOwnerButtonGap;
    // Placed from the right edge leftwards: exit, transfer, ban. Each is shown again because
    // groupAdmin() may have hidden the transfer button.
    for (QBHandCursorButton* button : {m_exitBtn.data(), m_transformBtn.data(), m_banBtn.data()}) {
        button->setGeometry(right - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
        button->show();
        right -= kButtonWidth + kOwnerButtonGap;
    }
    m_exitBtn->setText(QBLocalized(QStringLiteral("DeleteAndExit")));
}

void GroupSettingViewController::groupAdmin() {
    // An administrator cannot hand the group over, and leaves it rather than dismissing it.
    const QRect area = view()->rect();
    const int buttonTop = area.height() - kButtonBottom - kButtonHeight;
    const int exitRight = area.width() - kAdminRight;
    m_exitBtn->setGeometry(exitRight - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
    // Counted from the right edge of the exit button, hence two button widths with the gap between
    // them.
    m_banBtn->setGeometry(exitRight - kButtonWidth - kAdminButtonGap - kButtonWidth, buttonTop,
                          kButtonWidth, kButtonHeight);
    m_exitBtn->show();
    m_banBtn->show();
    m_transformBtn->hide();
    m_exitBtn->setText(QBLocalized(QStringLiteral("ExitGroup")));
}

// Reads what a switch should show from m_group; without a group each switch is off.
bool GroupSettingViewController::groupValue(Setting setting) const {
    if (!m_group) {
        return false;
    }
    switch (setting) {
        case Setting::BanAll:
            // Some members banned (-1) is not "all banned".
            return m_group->banStatus() == QBIMGroupBanStatus::AdminsOnly;
        case Setting::Add:
            return m_group->add();
        case Setting::Internal:
            return m_group->internal();
    }
    return false;
}

QBHighlightButton* GroupSettingViewController::switchOf(Setting setting) const {
    switch (setting) {
        case Setting::BanAll:
            return m_bannedBtn;
        case Setting::Add:
            return m_addBtn;
        case Setting::Internal:
            return m_internalBtn;
    }
    return nullptr;
}

void GroupSettingViewController::showGroupValues() {
    for (const Setting setting : {Setting::BanAll, Setting::Add, Setting::Internal}) {
        if (QBHighlightButton* button = switchOf(setting)) {
            button->setChecked(groupValue(setting));
        }
    }
}

// This call and the two below do what a click on the switch does; changeSetting() moves the switch
// to the value itself.
void GroupSettingViewController::onlyAllowAdminSpeak(bool value) {
    changeSetting(Setting::BanAll, value);
}

void GroupSettingViewController::onlyAllowAdminAdd(bool value) {
    changeSetting(Setting::Add, value);
}

void GroupSettingViewController::onlyAllowAdminAddInternal(bool value) {
    changeSetting(Setting::Internal, value);
}

// Shows the wanted value at once, then sends one request. The switch stays disabled until the
// answer, so the same setting cannot be clicked again meanwhile, while the other two remain
// usable.
void GroupSettingViewController::changeSetting(Setting setting, bool value) {
    QBHighlightButton* button = switchOf(setting);
    const auto op = m_environment.groupOp();
    const GroupPtr group = m_group;
    if (!button || !op || !group) {
        return;
    }
    button->setChecked(value);
    button->setEnabled(false);
    const QPointer<GroupSettingViewController> self(this);
    QBIMGroupOperations::Success success = [self, setting] {
        if (!self) {
            return;
        }
        // The refreshed group decides what the switch shows, not the value asked for. The signal
        // goes out last, when the switch and m_group already agree.
        const GroupPtr kept = self->refreshGroup();
        if (QBHighlightButton* b = self->switchOf(setting)) {
            b->setEnabled(true);
            b->setChecked(self->groupValue(setting));
        }
        Q_EMIT self->groupChanged(kept);
    };
    QBIMGroupOperations::Failure failure = [self, setting](const QBError& error) {
        if (!self) {
            return;
        }
        // Nothing changed: the switch shows the group's value again.
        if (QBHighlightButton* b = self->switchOf(setting)) {
            b->setEnabled(true);
            b->setChecked(self->groupValue(setting));
        }
        self->alertNetworkError(error.text());
    };
    switch (setting) {
        case Setting::BanAll:
            op->groupBanAll(group, value, std::move(success), std::move(failure));
            break;
        case Setting::Add:
            op->groupAdd(group, value, std::move(success), std::move(failure));
            break;
        case Setting::Internal:
            op->groupInternal(group, value, std::move(success), std::move(failure));
            break;
    }
}

void GroupSettingViewController::alertNetworkError(const QString& message) {
    ZRHudAlert::alertWithWindow(hudWindow(), ZRHudAlert::kTypeError, message);
}

void GroupSettingViewController::banAction() {
    openMembers(GroupMembersViewController::Ban);
}

void GroupSettingViewController::transfromAction() {
    // The transfer button is hidden for an administrator; this keeps the rule even if the action
    // is reached another way.
    if (!m_isGroupOwner) {
        return;
    }
    openMembers(GroupMembersViewController::Transfer);
}

void GroupSettingViewController::openMembers(quint64 mode) {
    // One picker at a time: a second request while it exists does nothing.
    if (!m_group || m_membersWindow) {
        return;
    }
    // The picker stands in for this window: it opens over the opener, and this window stays
    // hidden until the picker is gone, then closes.
    QWidget* window = view()->window();
    // The picker gets this window's parent, not this window, which is about to be hidden. Without
    // a parent it opens on its own.
    QWidget* over = window->parentWidget();
    m_membersWindow = GroupMembersWindowController::open(m_conversation, m_group, mode, m_members,
                                                         m_environment, over);
    if (!m_membersWindow) {
        return;
    }
    connect(m_membersWindow, &GroupMembersWindowController::groupChanged, this,
            [this](const GroupPtr& group) {
                m_group = group;
                Q_EMIT groupChanged(group);
            });
    // The picker is deleted when it closes, so destroyed covers an ending with a change as well as
    // one without.
    connect(m_membersWindow, &QObject::destroyed, this, [this] { Q_EMIT closeWindow(); });
    // Sent only once the picker exists; had open() returned null, this window would have stayed on
    // screen.
    Q_EMIT hideWindow();
}

void GroupSettingViewController::exitAction() {
    if (!m_group) {
        return;
    }
    const QString question = m_isGroupOwner ? QBLocalized(QStringLiteral("PM_Msg_GroupBreak"))
                                            : QBLocalized(QStringLiteral("PM_Msg_GroupExit"));
    const QPointer<GroupSettingViewController> self(this);
    // The answer arrives in a callback, possibly after the controller has gone. Any response but
    // the first button, OK, leaves the group as it is.
    QBSheet::showDestructive(
        view(), QString(), question,
        {QBLocalized(QStringLiteral("OK")), QBLocalized(QStringLiteral("Cancel"))},
        [self](int response) {
            if (!self || response != QBSheet::kFirstButtonReturn) {
                return;
            }
            if (self->m_isGroupOwner) {
                self->dismissGroup();
            } else {
                self->leaveGroup();
            }
        });
}

void GroupSettingViewController::dismissGroup() {
    endMembership(&QBIMGroupOperations::dismissGroup, QStringLiteral("PM_Msg_GroupBreakErr"));
}

void GroupSettingViewController::leaveGroup() {
    endMembership(&QBIMGroupOperations::leaveGroup, QStringLiteral("PM_Msg_GroupExitErr"));
}

// Shared by dismissing and leaving, which differ in the operation called and the text shown on
// failure. Both outcomes end in closeWindow, and a success sends no groupChanged.
void GroupSettingViewController::endMembership(Ending ending, const QString& failureKey) {
    const auto op = m_environment.groupOp();
    if (!op) {
        return;
    }
    Q_EMIT hideWindow();
    const QPointer<GroupSettingViewController> self(this);
    ((*op).*ending)(
        m_group,
        [self](const GroupPtr&) {
            if (self) {
                Q_EMIT self->closeWindow();
            }
        },
        [self, failureKey](const QBError&) {
            if (!self) {
                return;
            }
            // Shown before closeWindow goes out, while the view and its window are still there for
            // hudWindow() to look up. With this window hidden, the message goes over its parent's
            // window.
            self->alertNetworkError(QBLocalized(failureKey));
            Q_EMIT self->closeWindow();
        });
}

// Replaces m_group with what keptGroup() returns for it and the conversation, so a groupValue()
// call afterwards reads the new state.
GroupSettingViewController::GroupPtr GroupSettingViewController::refreshGroup() {
    m_group = m_environment.keptGroup(m_group, m_conversation);
    return m_group;
}

// Picks the window a message is shown over: this one if visible, else its parent's, else the
// active window, which can be null. The first check keeps an alert from building the view just to
// find its window.
QWidget* GroupSettingViewController::hudWindow() const {
    if (!isViewLoaded()) {
        return QApplication::activeWindow();
    }
    QWidget* window = const_cast<GroupSettingViewController*>(this)->view()->window();
    if (window->isVisible()) {
        return window;
    }
    if (window->parentWidget() != nullptr) {
        return window->parentWidget()->window();
    }
    return QApplication::activeWindow();
}
