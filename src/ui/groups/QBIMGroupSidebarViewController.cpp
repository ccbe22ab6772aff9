/*
 * Runs the sidebar of a group chat: name, notice, settings button, member table and a card for the
 * member pointed at. A peer handed in becomes m_group, reloadData() fills the views from it and
 * the members already known, and a server reply or a notification repeats that with newer data.
 * m_refresh numbers the setups so that a late reply for an earlier one is dropped. The user's
 * role, worked out from m_members, decides which controls show and what each action does. Hover
 * and keyboard both end in showCard(), which finds its row by address because rows can change
 * meanwhile.
 */
#include "ui/groups/QBIMGroupSidebarViewController.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "contacts/QBContactManager.h"
#include "foundation/QBBoundedName.h"
#include "foundation/QBError.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBLog.h"
#include "foundation/QBNotificationCenter.h"
#include "foundation/QBString.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMNotifications.h"
#include "model/accounts/QBAccount.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupModel.h"
#include "ui/chat/QBIMChatEnvironment.h"
#include "ui/groups/GroupMembersViewController.h"
#include "ui/groups/GroupMembersWindowController.h"
#include "ui/groups/GroupNoticeWindowController.h"
#include "ui/groups/GroupSettingWindowController.h"
#include "ui/groups/QBGroupSidebarCellView.h"
#include "ui/groups/QBGroupSidebarRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBTextField.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBContactDetailSummaryPopover.h"
#include "ui/shell/QBCreateChatOpener.h"

namespace {

// Looked up at each call and not cached, so a view built after a theme change takes the new
// theme's colours.
const QBContactListStyle& listStyle() {
    return *QBThemeManager::sharedManager().currentTheme()->contactListStyle();
}

// The parent owns the label through Qt's object tree; the caller still has to give it a geometry,
// which layoutParts() does.
QBLabel* makeHeading(const QString& text, double fontSize, QWidget* parent) {
    auto* label = new QBLabel(parent);
    label->setFontSize(fontSize);
    label->setTextColor(listStyle().titleColor);
    label->setText(text);
    return label;
}

}  // namespace

// The observers are registered before any view exists, so what they call must cope with an
// unloaded view: reloadData() returns early then, and the typing test asks isViewLoaded() first.
QBIMGroupSidebarViewController::QBIMGroupSidebarViewController(Environment environment,
                                                               QObject* parent)
    : QBIMBaseSidebarViewController(parent), m_environment(std::move(environment)) {
    // One timer serves all rows. Each start() begins the wait afresh, so a pointer sweeping over
    // several members triggers once, for the last of them.
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(kHoverDwellMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, &QBIMGroupSidebarViewController::hoverDwelled);
    if (m_environment.data) {
        // This client's invitations, removals and hand-overs change the members shown.
        m_environment.data->notifications().addObserver(
            QBIMGroupOperations::kGroupTransferChanged, this,
            [this](const QBNotification& notification) { groupTransferChange(notification); });
        // What is kept of the group changed (a fetch, a sync, a command): shown at once,
        // without asking the server again.
        m_environment.data->notifications().addObserver(
            QBIMNotifications::kGroupUpdated, this, [this](const QBNotification& notification) {
                // The group in the notification may be another object than m_group; isShowing()
                // compares ids, so it still counts as the group on show.
                const auto group = notification.object.value<GroupPtr>();
                if (!isShowing(group)) {
                    return;
                }
                // A name being typed stays as typed.
                const bool typing = isViewLoaded() && m_groupNameContentView->hasFocus() &&
                                    !m_groupNameContentView->isReadOnly();
                // Saved before reloadData(), which overwrites the field with the group's name.
                const QString typed = typing ? m_groupNameContentView->text() : QString();
                // m_group is replaced first because reloadData() reads the name, notice, state and
                // members through it.
                m_group = m_environment.keptGroup(group);
                reloadData();
                // Asked again because the reload may have found that the user no longer owns the
                // group. The field is read-only then and keeps the group's name instead of the
                // typed text.
                if (typing && !m_groupNameContentView->isReadOnly()) {
                    m_groupNameContentView->setText(typed);
                }
            });
        // Received changes: a member left, the group was dismissed or the user removed.
        m_environment.data->notifications().addObserver(
            QBIMGroupOperations::kKickedOut, this, [this](const QBNotification& notification) {
                // This notification carries a list with the group as its first entry, unlike the
                // two above, whose object is the group itself. An empty list is ignored.
                const QVariantList about = notification.object.toList();
                if (!about.isEmpty()) {
                    groupChanged(about.first().value<GroupPtr>());
                }
            });
    }
}

// The card is made on first use, so there may be none. One that is open is closed here, before Qt
// deletes this controller's children.
QBIMGroupSidebarViewController::~QBIMGroupSidebarViewController() {
    if (m_popover) {
        m_popover->close();
    }
}

// ------------------------------------------------------------------------------------ views

void QBIMGroupSidebarViewController::viewDidLoad() {
    QBIMBaseSidebarViewController::viewDidLoad();
    view()->setObjectName(QStringLiteral("QBIMGroupSidebarViewController"));
    // Has to come before reloadData(), which writes into the labels, the field and the table made
    // here.
    setupUI();
    // A group set before the view existed shows now.
    reloadData();
}

// Creates the parts as children of the sidebar without placing them; layoutParts() does that at
// the end. The controls that depend on a role start hidden or locked, and reloadData() opens them
// once the members are known.
void QBIMGroupSidebarViewController::setupUI() {
    QWidget* sidebar = view();
    const QBContactListStyle& style = listStyle();

    m_groupNameTitleView = makeHeading(QBLocalized(kGroupNameKey), kTitleFontSize, sidebar);
    m_groupNameContentView = new QBTextField(sidebar);
    m_groupNameContentView->setAccessibleName(QBLocalized(kGroupNameKey));
    m_groupNameContentView->setFont(QBLabel::systemFont(kTitleFontSize - 1));
    QPalette namePalette = m_groupNameContentView->palette();
    namePalette.setColor(QPalette::Text, style.subtitleColor);
    m_groupNameContentView->setPalette(namePalette);
    // Locked and out of the focus order until reloadData() finds that the user owns an open group.
    m_groupNameContentView->setReadOnly(true);
    m_groupNameContentView->setFocusPolicy(Qt::NoFocus);
    connect(m_groupNameContentView, &QLineEdit::returnPressed, this,
            &QBIMGroupSidebarViewController::renameGroupName);

    m_modifyButton = new QBHoverImageButton(kModifyImage, kModifyHighlightedImage,
                                            kModifyHighlightedImage, kRenameKey, sidebar);
    m_modifyButton->setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click leaves the keys with the name being edited.
    m_modifyButton->setFocusPolicy(Qt::TabFocus);
    m_modifyButton->hide();
    connect(m_modifyButton, &QAbstractButton::clicked, this,
            &QBIMGroupSidebarViewController::modifyAction);

    m_groupNoticeTitleView = makeHeading(QBLocalized(kGroupNoticeKey), kTitleFontSize, sidebar);
    m_groupNoticeContentView = new QBLabel(sidebar);
    m_groupNoticeContentView->setFontSize(kSubtitleFontSize);
    m_groupNoticeContentView->setTextColor(style.subtitleColor);
    // A transparent button over the notice label makes the whole line clickable. It is created
    // after the label, so it lies above it, and layoutParts() gives both the same rectangle.
    m_groupNoticeContentButton = new QPushButton(sidebar);
    m_groupNoticeContentButton->setFlat(true);
    m_groupNoticeContentButton->setCursor(Qt::PointingHandCursor);
    QBKeyboardReach::makeReachable(m_groupNoticeContentButton);
    m_groupNoticeContentButton->setAccessibleName(QBLocalized(kGroupNoticeKey));
    m_groupNoticeContentButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_groupNoticeContentButton, &QAbstractButton::clicked, this,
            &QBIMGroupSidebarViewController::groupNoticeContentAction);

    m_settingButton = new QBHandCursorButton(QBLocalized(kGroupSettingKey), sidebar);
    m_settingButton->setFont(QBLabel::systemFont(kTitleFontSize));
    // The accent as title and outline on the sidebar's own colour.
    m_settingButton->setStyleSheet(
        QStringLiteral("QPushButton { color: #%1; background: transparent; border: 1px solid #%1; "
                       "border-radius: %3px; }"
                       "QPushButton:pressed { color: #%2; border-color: #%2; }")
                .arg(QString::number(QBHandCursorButton::kAccentColor, 16),
                     QString::number(QBHandCursorButton::kAccentPressedColor, 16))
                .arg(QBHandCursorButton::kCornerRadius) +
        QBKeyboardReach::focusRingStyleSheet());
    connect(m_settingButton, &QAbstractButton::clicked, this,
            &QBIMGroupSidebarViewController::groupSettingAction);

    // Empty for now; reloadData() writes the member count into it.
    m_memberCountTextView = makeHeading(QString(), kTitleFontSize, sidebar);

    m_addView =
        makeMemberRow(kAddMembersImage, kAddMembersKey, &QBIMGroupSidebarViewController::addAction);
    m_delView = makeMemberRow(kDeleteMembersImage, kDeleteMembersKey,
                              &QBIMGroupSidebarViewController::delAction);
    m_delView->hide();

    // Created last of all the parts: layoutParts() takes a table that exists as the sign that
    // everything else does too. A part added after it would break that.
    m_tableView = new QBBaseTableView(sidebar);
    m_tableView->setObjectName(QStringLiteral("qb_groupSidebarMembers"));
    m_tableView->setAccessibleName(QBLocalized(kMembersKey));
    m_tableView->setDataSource(this);
    m_tableView->setExtendedDelegate(this);
    // Leaving the members for anywhere but the card puts the card away.
    QBViewExtension::setMouseExited(m_tableView, [this] { closeCardLater(false); });
    layoutParts();
}

// Builds an icon and a title under one button that is created last, so it lies on top and takes
// clicks anywhere on the row. The row gets a size but no position, since its place depends on
// which rows are visible; layoutParts() moves it.
QWidget* QBIMGroupSidebarViewController::makeMemberRow(const QString& image,
                                                       const QString& titleKey, Action action) {
    auto* row = new QWidget(view());
    auto* icon = new QLabel(row);
    icon->setPixmap(QBImageResource::pixmap(image, QSize(kMemberRowHeight, kMemberRowHeight)));
    icon->setGeometry(0, 0, kMemberRowHeight, kMemberRowHeight);
    auto* title = new QBLabel(row);
    title->setFontSize(kSubtitleFontSize);
    title->setTextColor(listStyle().titleColor);
    title->setText(QBLocalized(titleKey));
    const int titleLeft = kMemberRowHeight + kSmallGap;
    // At least 50 pixels for the title: a text that needs 32 gets 50, one that needs 120 gets 120
    // and may widen the row beyond kMemberRowWidth, so a long translation is not cut.
    const int titleWidth = std::max(50, title->sizeHint().width());
    title->setGeometry(titleLeft, 0, titleWidth, kMemberRowHeight);
    // The whole row is the button; it is as wide as its title needs, at least the usual width.
    auto* button = new QBHighlightButton(row);
    button->setAccessibleName(QBLocalized(titleKey));
    button->setCursor(Qt::PointingHandCursor);
    QBKeyboardReach::makeReachable(button);
    const int width = std::max(kMemberRowWidth, titleLeft + titleWidth);
    button->setGeometry(0, 0, width, kMemberRowHeight);
    row->resize(width, kMemberRowHeight);
    connect(button, &QAbstractButton::clicked, this, action);
    return row;
}

void QBIMGroupSidebarViewController::viewDidLayout() {
    QBIMBaseSidebarViewController::viewDidLayout();
    layoutParts();
}

// Stacks the parts from top to bottom with y as the running edge, so a taller font or a hidden row
// shifts all that follows. It runs after setup, on each layout of the view and after each reload,
// and must give the same result when repeated.
void QBIMGroupSidebarViewController::layoutParts() {
    // A layout can be asked for before setupUI() has run; there is nothing to place then.
    if (!m_tableView) {
        return;
    }
    const int width = view()->width();
    // Clamped at 0 for a very narrow sidebar: with an inset of 20, a width of 30 would otherwise
    // give -10.
    const int textWidth = std::max(0, width - 2 * kInset);
    int y = kTitleTop;
    const int titleHeight = m_groupNameTitleView->sizeHint().height();
    m_groupNameTitleView->setGeometry(kInset, y, textWidth, titleHeight);
    y += titleHeight + kSmallGap;
    const int nameHeight = m_groupNameContentView->sizeHint().height();
    const int nameWidth = std::max(0, width - kNameLeft - kNameRight);
    m_groupNameContentView->setGeometry(kNameLeft, y, nameWidth, nameHeight);
    // Centred on the name's height: a field 24 high and a button of 16 put it 4 below the field's
    // top. It sits in the strip that kNameRight leaves free, so kNameRight has to cover kSmallGap
    // plus kModifySize.
    m_modifyButton->setGeometry(kNameLeft + nameWidth + kSmallGap,
                                y + (nameHeight - kModifySize) / 2, kModifySize, kModifySize);
    y += nameHeight + kSectionGap;
    m_groupNoticeTitleView->setGeometry(kInset, y, textWidth, titleHeight);
    y += titleHeight + kSmallGap;
    // One line of the notice, tall enough for any script at its size.
    const int noticeHeight = std::max(static_cast<int>(std::ceil(kNoticeLineHeight)),
                                      QFontMetrics(m_groupNoticeContentView->font()).height());
    m_groupNoticeContentView->setGeometry(kInset, y, textWidth, noticeHeight);
    m_groupNoticeContentButton->setGeometry(kInset, y, textWidth, noticeHeight);
    y += noticeHeight + kSectionGap;
    m_settingButton->setGeometry(kSettingInset, y, std::max(0, width - 2 * kSettingInset),
                                 kSettingHeight);
    y += kSettingHeight + kSectionGap;
    const int countHeight = std::max(kCountHeight, m_memberCountTextView->sizeHint().height());
    m_memberCountTextView->setGeometry(kInset, y, textWidth, countHeight);
    y += countHeight;
    // The members start under the lowest of the count, the add row and the remove row.
    for (QWidget* row : {m_addView.data(), m_delView.data()}) {
        // isVisibleTo() tells whether the row would show if the sidebar did, so the layout is
        // right even before the window is on screen, when isVisible() is still false. A hidden row
        // takes no room, and the members move up.
        if (row->isVisibleTo(view())) {
            y += kMemberRowGap;
            row->move(kMemberRowLeft, y);
            y += kMemberRowHeight;
        }
    }
    // A little room between the last of those rows and the first member.
    y += kSmallGap;
    // The table gets the height that is left, or 0 when the parts above already fill the view.
    m_tableView->setGeometry(0, y, width, std::max(0, view()->height() - y));
}

// This and the accessors below call view() first because it loads the view on first use; until
// setupUI() has run the member holds no widget to return.
QBLabel* QBIMGroupSidebarViewController::groupNameTitleView() {
    view();
    return m_groupNameTitleView;
}

QBTextField* QBIMGroupSidebarViewController::groupNameContentView() {
    view();
    return m_groupNameContentView;
}

QBHoverImageButton* QBIMGroupSidebarViewController::modifyButton() {
    view();
    return m_modifyButton;
}

QBLabel* QBIMGroupSidebarViewController::groupNoticeTitleView() {
    view();
    return m_groupNoticeTitleView;
}

QBLabel* QBIMGroupSidebarViewController::groupNoticeContentView() {
    view();
    return m_groupNoticeContentView;
}

QPushButton* QBIMGroupSidebarViewController::groupNoticeContentButton() {
    view();
    return m_groupNoticeContentButton;
}

QBHandCursorButton* QBIMGroupSidebarViewController::settingButton() {
    view();
    return m_settingButton;
}

QBLabel* QBIMGroupSidebarViewController::memberCountTextView() {
    view();
    return m_memberCountTextView;
}

QWidget* QBIMGroupSidebarViewController::addView() {
    view();
    return m_addView;
}

QWidget* QBIMGroupSidebarViewController::delView() {
    view();
    return m_delView;
}

QBBaseTableView* QBIMGroupSidebarViewController::tableView() {
    view();
    return m_tableView;
}

// The view() call also makes sure the table exists before the next line uses it, so the two lines
// must keep their order.
void QBIMGroupSidebarViewController::setupBackgrounColor(const QColor& color) {
    QBViewExtension::setBackgroundColor(view(), color);
    m_tableView->setBackgroundColor(color);
}

// ---------------------------------------------------------------------------------- loading

void QBIMGroupSidebarViewController::setupWithModel(
    const std::shared_ptr<QBIMPeerModelProtocol>& peer) {
    // Gives null both for no peer and for a peer that is not a group; both take the path without a
    // group below.
    const auto group = std::dynamic_pointer_cast<QBIMGroupModel>(peer);
    // Raised before either path is chosen, so a reply still under way for the previous group is
    // dropped even when no new request follows.
    ++m_refresh;
    if (!group) {
        // A group chat whose group is not known yet: nothing of the previous group stays
        // shown or reachable; the server may still name it.
        m_group = nullptr;
        if (m_popover) {
            m_popover->close();
        }
        reloadData();
        // Without a group object, the conversation's peer id is the one key left to ask the server
        // with. Conversations of other types are not asked about.
        const auto& conversation = conversationModel();
        if (conversation && conversation->type() == QBIMConversationType::Group) {
            refreshFromServer(conversation->peerId());
        }
        return;
    }
    // The stored group and its stored members show at once, so what the sidebar shows (and
    // what its windows act on) is never the previous group's while the server answers.
    m_group = m_environment.keptGroup(group);
    reloadData();
    // Reads the id from m_group, so keptGroup() has to give back a group for the one passed in.
    // The request comes after m_refresh was raised and therefore carries the new number.
    refreshFromServer(m_group->groupId());
}

// Like setupWithModel() but for a group that has just been fetched: it shows the group without
// asking the server again. A peer that is not a group leaves the sidebar as it is.
void QBIMGroupSidebarViewController::setupWithFetchedModel(
    const std::shared_ptr<QBIMPeerModelProtocol>& peer) {
    const auto group = std::dynamic_pointer_cast<QBIMGroupModel>(peer);
    if (!group) {
        return;
    }
    m_group = m_environment.keptGroup(group);
    // A reply still out for an earlier setup is older than this.
    ++m_refresh;
    reloadData();
}

// Compares ids and not pointers, because the same group may arrive as another object. False when
// either side is missing.
bool QBIMGroupSidebarViewController::isShowing(const GroupPtr& group) const {
    return group && m_group && group->groupId() == m_group->groupId();
}

// Asks for the group and shows it when the answer lands. It does not raise m_refresh itself, so a
// caller that switches groups must do that first. On failure the stored group stays on show.
void QBIMGroupSidebarViewController::refreshFromServer(const QString& groupId) {
    if (!m_environment.data || groupId.isEmpty()) {
        return;
    }
    // The number this request belongs to. If it is 4 here and the user opens another chat,
    // m_refresh becomes 5 and the answer still carrying 4 is ignored.
    const quint64 refresh = m_refresh;
    const QPointer<QBIMGroupSidebarViewController> self(this);
    m_environment.data->groupMgr()->updateGroupInfoWithGroupId(
        groupId, true,
        [self, refresh](const GroupPtr& group) {
            // Another group may be shown by now.
            if (!self || refresh != self->m_refresh || !group) {
                return;
            }
            // The members are not in this callback's hands: reloadData() reads them from the group
            // manager through m_group, so m_group has to be set first.
            self->m_group = group;
            self->reloadData();
        },
        [groupId](const QBError& error) {
            QB_LOG_INFO("groups", "sidebar keeps the stored group {}: {}", groupId, error.text());
        });
}

void QBIMGroupSidebarViewController::groupTransferChange(const QBNotification& notification) {
    const auto group = notification.object.value<GroupPtr>();
    // Only a change of the group shown concerns this sidebar.
    if (!isShowing(group)) {
        return;
    }
    // A full setup and not just a reload, so the server is asked again for the members this change
    // has altered.
    setupWithModel(group);
}

// Also the target of the settings and member windows' signals. Such a window may report on a group
// after the user has moved to another chat, hence the check.
void QBIMGroupSidebarViewController::groupChanged(const GroupPtr& group) {
    if (isShowing(group)) {
        setupWithModel(group);
    }
}

// Rewrites the whole sidebar from m_group. loadGroupInfo() has to run first, since the count, both
// role tests and the table use the lists it fills; the layout follows once the visibility of the
// rows is settled.
void QBIMGroupSidebarViewController::reloadData() {
    if (!isViewLoaded()) {
        // Filled when the view loads.
        return;
    }
    loadGroupInfo();
    // Replaces whatever is in the field, so a caller that wants to keep a name being typed must
    // save it and put it back.
    m_groupNameContentView->setText(m_group ? m_group->groupName() : QString());
    // setText() leaves the caret at the end, which would scroll a long name to its tail; position
    // 0 shows its beginning.
    m_groupNameContentView->setCursorPosition(0);
    showNotice();
    const QString countFormat = QBLocalized(kMemberCountKey);
    // The first arg() fills the lower-numbered place with the word for members, the second fills
    // the other with the count: with a format of "%1 (%2)" and 12 rows the number lands in the
    // brackets.
    m_memberCountTextView->setText(
        countFormat.arg(QBLocalized(kMembersKey)).arg(static_cast<qint64>(m_rows.size())));

    // Nobody acts on a group that is dismissed or that the user is out of.
    const bool open = m_group && m_group->state() == QBIMGroupState::Normal;
    // Both roles are false unless the group is open, so a dismissed group hides every control that
    // hangs on them, whatever the member list says.
    const bool owner = open && isGroupOwner();
    const bool admin = open && isGroupAdmin();
    m_modifyButton->setVisible(owner);
    m_groupNameContentView->setReadOnly(!owner);
    // The owner's field takes focus by click but not by Tab; from the keyboard the modify button
    // leads to it through startRenaming().
    m_groupNameContentView->setFocusPolicy(owner ? Qt::ClickFocus : Qt::NoFocus);
    // The owner and the administrators reach the settings; an ordinary member can only leave.
    m_settingButton->setText(QBLocalized(owner || admin ? kGroupSettingKey : kExitGroupKey));
    // Without a group there is nothing to act on.
    m_settingButton->setVisible(open);
    // Needs a group but not an open one: the notice can still be opened after the group was
    // dismissed.
    m_groupNoticeContentButton->setEnabled(m_group != nullptr);
    m_delView->setVisible(owner);
    // When only administrators may add members, ordinary members lose the add row.
    m_addView->setVisible(open && (owner || admin || !m_group->add()));
    // Needed after the visibility changes above, because the top of the table depends on which of
    // the add and remove rows show.
    layoutParts();
    m_tableView->reloadData();
}

// Fills just the notice line, so the notice window's callback can refresh it without reloading the
// members. A blank notice gets a placeholder text.
void QBIMGroupSidebarViewController::showNotice() {
    const QString notice = m_group ? m_group->notice() : QString();
    if (QBString::isBlank(notice)) {
        m_groupNoticeContentView->setText(QBLocalized(kNoGroupNoticeKey));
        return;
    }
    // One line: the start of the notice's first line, cut short and cleaned as a name is (a
    // direction control cannot turn it round).
    const QString start = notice.left(QBBoundedName::kMaxScanned);
    // The text was bounded before the first line is looked for, so a huge notice costs little. For
    // "Meet at nine \nBring papers" the label is given "Meet at nine", the trailing space trimmed
    // away.
    m_groupNoticeContentView->setText(
        QBBoundedName::shown(start.section(QLatin1Char('\n'), 0, 0).trimmed()));
}

// Fills m_members and m_rows side by side, in the same order and of the same length. Both are
// cleared first, so each early return leaves no rows and no role for the user.
void QBIMGroupSidebarViewController::loadGroupInfo() {
    m_members.clear();
    m_rows.clear();
    if (!m_group || !m_environment.data) {
        return;
    }
    // Nobody is left in a dismissed group, whichever answer brought its members before.
    if (m_group->state() == QBIMGroupState::Dismissed) {
        return;
    }
    // The members learnt since this sign-in, the owner first; none (and no roles) until the
    // fetch the sidebar starts has landed.
    const std::shared_ptr<QBIMGroupManager> groups = m_environment.data->groupMgr();
    // When the members are not known yet this is an empty list: the count shows 0 and both role
    // tests say no until a later reload.
    m_members = groups ? groups->knownMembers(m_group).value_or(QList<QBIMGroupMember>())
                       : QList<QBIMGroupMember>();
    // The user id is the key for the contact lookup, the hover and the card, so an entry without
    // one could not be matched to anything.
    m_members.removeIf([](const QBIMGroupMember& member) { return member.userId().isEmpty(); });

    // One lookup for all members, keyed by user id. A member without an entry gets a default
    // ContactPtr and still has a row.
    const QHash<QString, ContactPtr> contacts = m_environment.contactsOfMembers(m_members);
    m_rows.reserve(m_members.size());
    for (const QBIMGroupMember& member : m_members) {
        Member row;
        row.member = member;
        row.contact = contacts.value(member.userId());
        // The owner is tested first, so a member flagged as both owner and administrator is listed
        // as owner.
        if (member.isOwner()) {
            row.memberType = QBGroupSidebarCellView::kOwnerType;
        } else if (member.isAdmin()) {
            row.memberType = QBGroupSidebarCellView::kAdminType;
        } else {
            row.memberType = QBGroupSidebarCellView::kMemberType;
        }
        // Comes after the role so that it wins: an invited administrator with join state 0 is
        // listed as not joined. The role itself stays readable in row.member.
        if (member.joinState() == 0) {
            row.memberType = QBGroupSidebarCellView::kNotJoinedType;
        }
        m_rows << row;
    }
}

// Empty without account data or a signed-in account; isGroupOwner() checks for that before it
// compares.
QString QBIMGroupSidebarViewController::accountEmail() const {
    return m_environment.data && m_environment.data->account()
               ? m_environment.data->account()->email()
               : QString();
}

// The first member marked as owner decides: if that is someone else the answer is no, without
// looking further. An empty member list or an unknown account address also gives false.
bool QBIMGroupSidebarViewController::isGroupOwner() const {
    const QString email = accountEmail();
    for (const QBIMGroupMember& member : m_members) {
        if (member.isOwner()) {
            return !email.isEmpty() && QBString::qb_isSameAddress(member.userId(), email);
        }
    }
    return false;
}

// Looks for the user's own entry, where isGroupOwner() looks for the owner's. Someone who is also
// marked as owner does not count as administrator here.
bool QBIMGroupSidebarViewController::isGroupAdmin() const {
    const QString email = accountEmail();
    for (const QBIMGroupMember& member : m_members) {
        if (QBString::qb_isSameAddress(member.userId(), email)) {
            return member.isAdmin() && !member.isOwner();
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------- actions

QWidget* QBIMGroupSidebarViewController::hudWindow() {
    return view()->window();
}

// One button both starts and finishes a rename: an unchanged text starts the editing, a changed
// one is sent.
void QBIMGroupSidebarViewController::modifyAction() {
    if (!m_group || m_renaming || !isGroupOwner()) {
        return;
    }
    // Compared untrimmed, so "Team " against "Team" counts as changed. renameGroupName() then
    // trims it, finds the same name and puts "Team" back without asking the server.
    if (m_groupNameContentView->text() != m_group->groupName()) {
        renameGroupName();
        return;
    }
    startRenaming();
}

// Makes the field writable, focuses it and selects the whole name, so the first key typed replaces
// it. Does nothing for anyone but the owner or while a rename is under way.
void QBIMGroupSidebarViewController::startRenaming() {
    if (!m_group || m_renaming || !isGroupOwner()) {
        return;
    }
    m_groupNameContentView->setReadOnly(false);
    m_groupNameContentView->setFocus(Qt::OtherFocusReason);
    m_groupNameContentView->selectAll();
}

// Reached by Return in the field and by the modify button. It checks the name, locks further
// renames and sends it; both callbacks unlock, then show the name the group really has.
void QBIMGroupSidebarViewController::renameGroupName() {
    if (!m_group || m_renaming || !isGroupOwner()) {
        return;
    }
    const QString name = m_groupNameContentView->text().trimmed();
    // A blank or unchanged name is not sent; the field goes back to the group's name, which also
    // removes stray spaces.
    if (QBString::isBlank(name) || name == m_group->groupName()) {
        m_groupNameContentView->setText(m_group->groupName());
        return;
    }
    const auto op = m_environment.groupOp();
    if (!op) {
        return;
    }
    // Set once nothing can return early any more, because it is cleared in the callbacks alone.
    // Until one of them runs, every further rename is refused.
    m_renaming = true;
    m_modifyButton->setEnabled(false);
    // Held by the callbacks, so the reply is matched to the group it was sent for even if the
    // sidebar has moved on.
    const GroupPtr group = m_group;
    const QPointer<QBIMGroupSidebarViewController> self(this);
    // Shared by success and failure. Dropping the focus also ends the state the group-updated
    // observer treats as typing, so later updates may write the field again.
    const auto finished = [self] {
        if (self) {
            self->m_renaming = false;
            self->m_modifyButton->setEnabled(true);
            self->m_groupNameContentView->clearFocus();
        }
    };
    op->changeGroupName(
        group, name,
        [self, group, finished] {
            finished();
            // Compared by pointer, unlike isShowing(): once m_group is another object, even for
            // the same id, this reply leaves the field alone. Otherwise the name is read back from
            // the kept group and not from the typed text.
            if (self && self->m_group == group) {
                self->m_group = self->m_environment.keptGroup(group);
                self->m_groupNameContentView->setText(self->m_group->groupName());
            }
        },
        [self, group, finished](const QBError& error) {
            finished();
            if (!self) {
                return;
            }
            QB_LOG_INFO("groups", "rename refused: {}", error.text());
            ZRHudAlert::alertWithWindow(self->hudWindow(), ZRHudAlert::kTypeError,
                                        QBLocalized(kRenameFailedKey));
            // The group keeps its name: the field shows it again.
            if (self->m_group) {
                // By now m_group may be another group than the one renamed; its current name is
                // the right text for the field either way.
                self->m_groupNameContentView->setText(self->m_group->groupName());
            }
        });
}

void QBIMGroupSidebarViewController::groupNoticeContentAction() {
    if (!m_group) {
        return;
    }
    GroupNoticeWindowController::Environment notice;
    notice.data = m_environment.data;
    notice.groupOp = m_environment.groupOp();
    const QPointer<QBIMGroupSidebarViewController> self(this);
    // Open to every member; the second argument tells the window whether the user owns the group.
    GroupNoticeWindowController::open(m_group, isGroupOwner(), notice, view(),
                                      [self](const GroupPtr& group) {
                                          // Another chat may be shown by now: its group and
                                          // members stay as they are.
                                          if (self && self->isShowing(group)) {
                                              // The window hands back its own group object. Just
                                              // the notice line is redrawn, as the member list
                                              // does not depend on it.
                                              self->m_group = group;
                                              self->showNotice();
                                          }
                                      });
}

// The one button has two meanings, matching its title from reloadData(): the owner and
// administrators get the settings window, anyone else is asked whether to leave.
void QBIMGroupSidebarViewController::groupSettingAction() {
    if (!m_group) {
        return;
    }
    const bool owner = isGroupOwner();
    if (owner || isGroupAdmin()) {
        auto* window = GroupSettingWindowController::open(m_group, conversationModel(), m_members,
                                                          owner, m_environment, view());
        // No window may come back, and there is nothing to connect then.
        if (window != nullptr) {
            connect(window, &GroupSettingWindowController::groupChanged, this,
                    &QBIMGroupSidebarViewController::groupChanged);
        }
        return;
    }
    // Taken before the question is asked, so the answer applies to the group it was about even if
    // another chat is open when the user replies.
    const GroupPtr group = m_group;
    const QPointer<QBIMGroupSidebarViewController> self(this);
    QBSheet::showDestructive(
        view(), QString(), QBLocalized(kExitQuestionKey),
        {QBLocalized(QStringLiteral("OK")), QBLocalized(QStringLiteral("Cancel"))},
        [self, group](int response) {
            // OK is the first of the two buttons, so Cancel and any other way out of the sheet
            // leave the group alone.
            if (!self || response != QBSheet::kFirstButtonReturn) {
                return;
            }
            const auto op = self->m_environment.groupOp();
            if (!op) {
                return;
            }
            // Leaving ends the chat: the conversation list hears of it from the
            // group operations and moves on.
            op->leaveGroup(
                group, [](const GroupPtr&) {},
                [self](const QBError& error) {
                    QB_LOG_INFO("groups", "leaving refused: {}", error.text());
                    if (self) {
                        ZRHudAlert::alertWithWindow(self->hudWindow(), ZRHudAlert::kTypeError,
                                                    QBLocalized(kExitFailedKey));
                    }
                });
        });
}

void QBIMGroupSidebarViewController::addAction() {
    if (!m_group) {
        return;
    }
    QBCreateChatRequest request;
    // The group goes along with the invite type, so the opener has the group the new people are
    // meant for.
    request.group = m_group;
    request.createType = QBCreateChatRequest::kInvite;
    QBCreateChatOpener::open(request, view());
}

// Asks for the owner again although the row is hidden from others, because the role may have
// changed since the last reload.
void QBIMGroupSidebarViewController::delAction() {
    if (!m_group || !isGroupOwner()) {
        return;
    }
    // The owner is in the list too, so a size of 1 means that nobody else is there to remove.
    if (m_members.size() <= 1) {
        ZRHudAlert::alertWithWindow(hudWindow(), ZRHudAlert::kTypeError,
                                    QBLocalized(kNoMemberToDeleteKey));
        return;
    }
    // Passes on the members as last loaded. The window reports its changes through groupChanged,
    // which sets this sidebar up again.
    auto* window = GroupMembersWindowController::open(conversationModel(), m_group,
                                                      GroupMembersViewController::Remove, m_members,
                                                      m_environment, view());
    if (window != nullptr) {
        connect(window, &GroupMembersWindowController::groupChanged, this,
                &QBIMGroupSidebarViewController::groupChanged);
    }
}

// ---------------------------------------------------------------------------- member table

int QBIMGroupSidebarViewController::numberOfRowsInTableView(QBBaseTableView*) {
    return static_cast<int>(m_rows.size());
}

int QBIMGroupSidebarViewController::heightOfRow(QBBaseTableView*, int) {
    return kRowHeight;
}

QBBaseTableRowView* QBIMGroupSidebarViewController::rowViewForRow(QBBaseTableView* tableView,
                                                                  int row) {
    // The view comes from a pool and may have served another member, so its address and its hover
    // callback are both set on every use.
    auto* rowView = tableView->dequeueView<QBGroupSidebarRowView>();
    const QString address =
        row >= 0 && row < m_rows.size() ? m_rows.at(row).member.userId() : QString();
    rowView->setAddress(address);
    const QPointer<QBIMGroupSidebarViewController> self(this);
    // Captures the address and not the row number, which may point to someone else after a reload.
    // An empty address, given for a row out of range, is ignored by memberHovered().
    rowView->setShouldPopover([self, address] {
        if (self) {
            self->memberHovered(address);
        }
    });
    return rowView;
}

QWidget* QBIMGroupSidebarViewController::viewForRow(QBBaseTableView* tableView, int row) {
    auto* cell = tableView->dequeueView<QBGroupSidebarCellView>();
    if (row >= 0 && row < m_rows.size()) {
        const Member& member = m_rows.at(row);
        // The last argument comes from the member's real role, so an invited administrator passes
        // true here even though memberType says not joined.
        cell->configureWithContact(member.contact, member.memberType,
                                   member.member.isOwner() || member.member.isAdmin());
    }
    return cell;
}

// ------------------------------------------------------------------------------------ hover

void QBIMGroupSidebarViewController::memberHovered(const QString& address) {
    if (address.isEmpty()) {
        return;
    }
    m_hoverAddress = address;
    // Restarts the wait if it is already running, so the dwell is counted for the member stored
    // just above.
    m_hoverTimer.start();
}

// Tells whether the pointer is over this member's row right now. It is asked after the dwell and
// again after the fetch, since the pointer may have moved or the rows may have been reloaded in
// between.
bool QBIMGroupSidebarViewController::pointerOnMember(const QString& address) const {
    if (!m_tableView || address.isEmpty() ||
        !QBViewExtension::mouseInView(m_tableView->viewport())) {
        return false;
    }
    // Rows are pooled: the member under the pointer is matched by address.
    const int row = m_tableView->rowAtPoint(m_tableView->viewport()->mapFromGlobal(QCursor::pos()));
    return row >= 0 && row < m_rows.size() && m_rows.at(row).member.userId() == address;
}

// The keyboard counterpart of pointerOnMember(): the selected row stands for the pointer. Without
// a table the row is -1 and the answer is no.
bool QBIMGroupSidebarViewController::keysOnMember(const QString& address) const {
    const int row = m_tableView ? m_tableView->selectedRow() : -1;
    return !address.isEmpty() && row >= 0 && row < m_rows.size() &&
           m_rows.at(row).member.userId() == address;
}

void QBIMGroupSidebarViewController::hoverDwelled() {
    const QString address = m_hoverAddress;
    // Leaving a row does not stop the timer, so the pointer may be elsewhere by the time it fires.
    if (!pointerOnMember(address)) {
        return;
    }
    requestCard(address, false);
}

// A right click takes the same path as activating a row, so the card it raises has the keys and is
// not closed when the pointer leaves.
void QBIMGroupSidebarViewController::tableViewDidRightClickedRow(QBBaseTableView*, int row) {
    openCardWithKeys(row);
}

void QBIMGroupSidebarViewController::tableViewDidActivateRow(QBBaseTableView*, int row) {
    openCardWithKeys(row);
}

void QBIMGroupSidebarViewController::openCardWithKeys(int row) {
    if (row < 0 || row >= m_rows.size()) {
        return;
    }
    // Stops a pending hover, which could otherwise ask for a second card just after this one.
    m_hoverTimer.stop();
    requestCard(m_rows.at(row).member.userId(), true);
}

// Shows a member's card, fetching the contact first if this sidebar has not done so yet. Once an
// address is in m_cardFetched its card opens at once; without account data the contact in the row
// has to do.
void QBIMGroupSidebarViewController::requestCard(const QString& address, bool withKeys) {
    if (m_cardFetched.contains(address) || !m_environment.data) {
        showCard(address, withKeys);
        return;
    }
    const std::shared_ptr<QBIMAccountData> data = m_environment.data;
    const QPointer<QBIMGroupSidebarViewController> self(this);
    QBContactManager contacts(data->account(), data->contactContext());
    contacts.synNewPersonalContactWithEmail(
        address,
        [self, address, withKeys](const QBContactDetailInfoConfig&) {
            if (!self) {
                return;
            }
            // Recorded even if the card is no longer wanted, so the next request opens at once. A
            // failed fetch is not recorded, and the next hover tries again.
            self->m_cardFetched.insert(address);
            // Only where the pointer still rests on that member, or the keys are still on it.
            if (withKeys ? self->keysOnMember(address) : self->pointerOnMember(address)) {
                self->showCard(address, withKeys);
            }
        },
        [address](const QBError& error) {
            QB_LOG_INFO("groups", "no card for {}: {}", address, error.text());
        });
}

// Searches for the row again by address, because a fetch may lie between the request and this
// call. No card is shown if the member has gone or the table gives no view for the row.
void QBIMGroupSidebarViewController::showCard(const QString& address, bool withKeys) {
    int row = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).member.userId() == address) {
            row = i;
            break;
        }
    }
    QWidget* rowView = row >= 0 ? m_tableView->rowViewAtRow(row) : nullptr;
    if (rowView == nullptr) {
        return;
    }
    ContactPtr contact = m_rows.at(row).contact;
    if (m_environment.data) {
        const QBContactManager contacts(m_environment.data->account(),
                                        m_environment.data->contactContext());
        // Preferred over the row's contact, which dates from the last reload and may be older than
        // the details just fetched.
        if (const ContactPtr stored = contacts.getContactWithEmail(address)) {
            contact = stored;
        }
    }
    QBContactDetailSummaryPopover* card = cardPopover();
    card->setupWithContact(contact);
    // Beside the sidebar's left edge, level with the member.
    const QPoint at = rowView->mapTo(view(), QPoint(10, 10));
    // Only the height is taken from the row: if its top is at 300 in the sidebar, the point inside
    // it is at 310 and the one-pixel anchor lies at (0, 310), on the left edge.
    const QRect anchor(QPoint(0, at.y()), QSize(1, 1));
    if (withKeys) {
        card->showWithKeysRelativeToRect(anchor, view(), Qt::LeftEdge);
    } else if (!card->hasKeys()) {
        // A hover does not show the card again while it has the keys, so the pointer cannot take
        // them from someone using the keyboard.
        card->showRelativeToRect(anchor, view(), Qt::LeftEdge);
    }
}

// Gives the card as it is, null until the first one was needed; cardPopover() is the one that
// creates it.
QBContactDetailSummaryPopover* QBIMGroupSidebarViewController::popover() const {
    return m_popover;
}

// Creates the card on first need and uses the same one for every member after that; showCard()
// gives it the contact each time.
QBContactDetailSummaryPopover* QBIMGroupSidebarViewController::cardPopover() {
    if (!m_popover) {
        QBIMChatEnvironment chat;
        chat.data = m_environment.data;
        m_popover = new QBContactDetailSummaryPopover(chat.cardEnvironment(), this);
        // Towards the members the card stays; elsewhere it goes a moment later.
        m_popover->setMouseExited([this] { closeCardLater(true); });
    }
    return m_popover;
}

// Closes the card after a short delay, checked twice: now, and again when the delay is over. With
// keepWhileInTable, used when the pointer leaves the card, being over the members also keeps it;
// when the pointer leaves the table that is not considered.
void QBIMGroupSidebarViewController::closeCardLater(bool keepWhileInTable) {
    // A card the keys raised stays until they leave it (Escape, a press elsewhere).
    if (!m_popover || !m_popover->isShown() || m_popover->mouseIn() || m_popover->hasKeys()) {
        return;
    }
    // Reads this, so the delayed call below must not use it before it has seen that self is still
    // there.
    const auto inTable = [this] {
        return m_tableView && QBViewExtension::mouseInView(m_tableView->viewport());
    };
    if (keepWhileInTable && inTable()) {
        return;
    }
    const QPointer<QBIMGroupSidebarViewController> self(this);
    // The delay gives the pointer time to cross the gap between the table and the card. Everything
    // is tested again because the pointer may have reached the card, or the card may have been
    // given the keys, in the meantime.
    QTimer::singleShot(kCloseDelayMs, this, [self, keepWhileInTable, inTable] {
        if (!self || !self->m_popover || self->m_popover->mouseIn() ||
            self->m_popover->hasKeys()) {
            return;
        }
        if (keepWhileInTable && inTable()) {
            return;
        }
        self->m_popover->close();
    });
}
