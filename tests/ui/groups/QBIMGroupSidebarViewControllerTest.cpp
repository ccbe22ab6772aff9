// The group sidebar against the local service: bob owns a group of alice (an administrator)
// and carol; each of them looks at it from their own engine. What each role sees and may do,
// the members and their marks, a switch between groups while the service fails, renaming,
// leaving, the windows it opens and the card raised by resting the pointer on a member.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "QBBobsGroupTestWorld.h"
#include "QBGroupTestPeople.h"
#include "contacts/QBContactManager.h"
#include "foundation/QBLocalization.h"
#include "foundation/QBReachabilityManager.h"
#include "foundation/QBUDID.h"
#include "foundation/QBUserDefaults.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMMessageSender.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMCommandModel.h"
#include "model/im/QBIMConversationModel.h"
#include "model/im/QBIMConversationType.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBContactEndpoints.h"
#include "server/QBGroupEndpoints.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMConversationContainerViewController.h"
#include "ui/chat/QBIMConversationTopView.h"
#include "ui/groups/GroupMembersViewController.h"
#include "ui/groups/GroupMembersWindowController.h"
#include "ui/groups/GroupNoticeWindowController.h"
#include "ui/groups/GroupSettingViewController.h"
#include "ui/groups/GroupSettingWindowController.h"
#include "ui/groups/QBGroupSidebarCellView.h"
#include "ui/groups/QBGroupSidebarRowView.h"
#include "ui/groups/QBIMGroupNoticeTextView.h"
#include "ui/groups/QBIMGroupSidebarViewController.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactMarkImportantButton.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPopover.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/QBTextField.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/shell/QBContactDetailSummaryPopover.h"
#include "ui/shell/QBContactDetailSummaryViewController.h"
#include "ui/shell/QBDetailViewController.h"
#include "ui/shell/QBSplitViewController.h"

namespace {

using Sidebar = QBIMGroupSidebarViewController;

// What a screen reader says a control is: its accessible name.
QString spokenName(QWidget* widget) {
    // Qt hands back null for a null widget or one without an accessible interface. Both give an
    // empty string here, so a caller may pass the focus widget directly even when nothing has the
    // focus.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

}  // namespace

// Fixture for sidebars that run on the real test engines. The base world supplies the engines `a`
// and `b`, `groupId` and the request log; this class adds the sidebars and the pointer. A typical
// case calls makeGroup(), takes a sidebar from showGroup(), changes something through an engine
// and waits with eventually() until the sidebar follows. The waiting is needed because replies and
// notifications arrive through the event loop.
class QBIMGroupSidebarViewControllerTest : public QBBobsGroupTestWorld {
protected:
    void TearDown() override {
        // Windows opened from a sidebar are top-level widgets of the whole application. One left
        // standing would be found by openWindow() in the next test and taken for its own.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(window) != nullptr ||
                qobject_cast<QMessageBox*>(window) != nullptr) {
                delete window;
            }
        }
        // The sidebars were built on an environment taken from an engine, so they go before the
        // base class tears its world down.
        sidebars.clear();
        QBBobsGroupTestWorld::TearDown();
    }

    // A sidebar on that engine account, 200 points wide as in the chat pane.
    Sidebar* makeSidebar(QBIMTestEngine* engine, const QString& email) {
        // Away from where an earlier case pointed: a pointer resting on a row raises a card,
        // which stores the member's contact.
        QCursor::setPos(kAway);
        // Ownership goes to `sidebars` and the caller gets a plain pointer. The vector holds
        // pointers, so adding a second sidebar does not move the first and a test can keep two in
        // hand. The pointers end with sidebars.clear() or TearDown().
        auto sidebar = std::make_unique<Sidebar>(environment(engine, email));
        sidebar->view()->resize(kWidth, kHeight);
        sidebar->setupBackgrounColor(
            QBThemeManager::sharedManager().currentTheme()->contactListStyle()->backgroundColor);
        sidebar->view()->show();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sidebar->view()));
        sidebars.push_back(std::move(sidebar));
        return sidebars.back().get();
    }

    // The sidebar of that account on the group as its engine keeps it, refreshed once.
    Sidebar* showGroup(QBIMTestEngine* engine, const QString& email) {
        // The work goes in a fixed order: show an empty sidebar, give it the conversation, empty
        // the request log, give it the group, then wait until the fetch this starts has been
        // answered and merged. When it returns, a test can clear the log and count from zero
        // without a leftover of the opening refresh slipping in.
        Sidebar* sidebar = makeSidebar(engine, email);
        const GroupPtr group = kept(engine, email);
        EXPECT_TRUE(group);
        if (!group) {
            // The caller still gets a usable pointer, though without a group. The failed
            // expectation above has already marked the test, and the caller's own checks on rows
            // stop it from there.
            return sidebar;
        }
        const auto conversation =
            engine->data(email)->conversationMgr()->conversationForGroup(group);
        sidebar->setConversationModel(conversation);
        // Emptied just before the group is set. Earlier and the log could hold fetches from making
        // the group; later and it could lose the very request the next wait looks for.
        clearRequests();
        sidebar->setupWithModel(group);
        // Two waits, in this order: the request has been seen at the service, and then the engine
        // is no longer updating. The second alone could pass before the fetch had started.
        EXPECT_TRUE(eventually([&] { return !requests(QBGroupEndpoints::kGroupPath).isEmpty(); }));
        EXPECT_TRUE(eventually([&] { return !engine->data(email)->groupMgr()->updatingGroup(); }));
        // The sidebar's reply is merged off the main thread: a fetch asked after it settles the
        // kept group, which the sidebar follows.
        const auto settled = outcome<GroupPtr>();
        // `settled` is shared with the callbacks and holds either the group or the error, so
        // done() ends on both and the message can print the reason.
        engine->data(email)->groupMgr()->updateGroupInfoWithGroupId(groupId, true, ok(settled),
                                                                    fail(settled));
        EXPECT_TRUE(done(settled)) << settled->error.text().toStdString();
        // Lets notifications still queued for the main thread reach the sidebar before the caller
        // looks at it.
        QCoreApplication::processEvents();
        return sidebar;
    }

    // Empties the service's log of requests. What requests() returns afterwards counts from this
    // call, so a test calls it right before the step it wants to measure.
    void clearRequests() { stack->control(QStringLiteral("requests/clear")); }

    // Another group of bob's with these members; null (and a failure) when it was not made.
    GroupPtr anotherGroup(const QString& name, const QStringList& members) {
        // Bob makes the group and need not be named among the members: {kCarol} gives a group of
        // two, bob and carol, and an empty list gives bob alone. `groupId` is left as it was, so
        // kept() goes on meaning the first group unless a test sets the id itself.
        QList<std::shared_ptr<QBContactModel>> contacts;
        for (const QString& member : members) {
            contacts << QBContactModel::contactWithEmail(member, QString());
        }
        const auto o = outcome<GroupPtr>();
        ops(b, kBob)->createGroupWithGroupName(name, contacts, ok(o), fail(o));
        EXPECT_TRUE(done(o)) << o->error.text().toStdString();
        return o->value;
    }

    // The addresses come in the order of the table's rows, so indexOf() on the result is also the
    // row number that cellAt(), rectOfRow() and pointAt() take. It is -1 for somebody who is not
    // listed.
    static QStringList shownAddresses(const Sidebar& sidebar) {
        QStringList addresses;
        for (const Sidebar::Member& row : sidebar.rows()) {
            addresses << row.member.userId();
        }
        return addresses;
    }

    // Null when the row has no view or a view of another class; callers check before using it.
    static QBGroupSidebarCellView* cellAt(Sidebar* sidebar, int row) {
        return qobject_cast<QBGroupSidebarCellView*>(sidebar->tableView()->viewAtRow(row));
    }

    // Looks through the whole application, not just the windows of one sidebar, and passes over
    // hidden ones. With two visible windows of the type, whichever Qt lists first is returned, so
    // tests delete one before opening the next of its kind.
    template <typename Window>
    static Window* openWindow() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<Window*>(window); found && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }

    // Rests the pointer on the member's row (or anywhere when row is -1: outside the sidebar).
    void pointAt(Sidebar* sidebar, int row) {
        // The cursor is moved first and the widgets are told afterwards, since they are asked to
        // check the mouse against where it now is.
        QBBaseTableView* table = sidebar->tableView();
        if (row < 0) {
            QCursor::setPos(table->viewport()->mapToGlobal(QPoint(-300, -300)));
        } else {
            // The row's rectangle is measured in the scrolled content, the cursor in what is
            // visible, so the scroll offset is taken off. A row centred at 300 in a table scrolled
            // by 120 is pointed at 180 below the viewport's top.
            const QRect rect = table->rectOfRow(row);
            QCursor::setPos(table->viewport()->mapToGlobal(QPoint(
                rect.center().x(), rect.center().y() - table->verticalScrollBar()->value())));
        }
        // Offscreen windows get no enter and leave events from a moved cursor: the rows and the
        // table hear of it as they would.
        const auto [first, last] = table->rowsInViewport();
        // Goes over all the rows in view and not just the target, because the row the pointer has
        // left must notice it too. A negative `first`, when no row is in view, ends the loop
        // before it begins.
        for (int shown = first; shown >= 0 && shown <= last; ++shown) {
            QBViewExtension::recheckMouse(table->rowViewAtRow(shown));
        }
        QBViewExtension::recheckMouse(table);
    }

    static constexpr int kWidth = 200;
    static constexpr int kHeight = 560;
    // In screen coordinates, far to the right of and below where the tests put a sidebar; the
    // furthest is moved to (600, 100) and is 200 by 560.
    static constexpr QPoint kAway{3000, 3000};
    // Owns the sidebars of the running test. Loops that show one per round clear it at the end of
    // the round, after which pointers from showGroup() must not be used.
    std::vector<std::unique_ptr<Sidebar>> sidebars;
};

// Six cases, three roles with and without the rule that only administrators add members. The rule
// changes one thing in the table: a plain member loses the row for adding. Renaming and the row
// for removing depend on being the owner alone, and the settings button turns into leaving for
// somebody who is neither owner nor administrator.
TEST_F(QBIMGroupSidebarViewControllerTest, EachRoleSeesItsControls) {
    makeGroup();
    struct Case {
        const char* who;
        // Bob lives on engine b, alice and carol on engine a.
        bool bobsEngine;
        QString email;
        bool onlyAdminsAdd;
        bool owner;
        bool admin;
        QString settingTitleKey;
        bool addRow;
        bool deleteRow;
    };
    const std::vector<Case> cases = {
        {"owner", true, kBob, false, true, false, Sidebar::kGroupSettingKey, true, true},
        {"administrator", false, kAlice, false, false, true, Sidebar::kGroupSettingKey, true,
         false},
        {"member", false, kCarol, false, false, false, Sidebar::kExitGroupKey, true, false},
        {"owner, only admins add", true, kBob, true, true, false, Sidebar::kGroupSettingKey, true,
         true},
        {"administrator, only admins add", false, kAlice, true, false, true,
         Sidebar::kGroupSettingKey, true, false},
        {"member, only admins add", false, kCarol, true, false, false, Sidebar::kExitGroupKey,
         false, false},
    };
    // Follows the rule as the service has it, which starts off. The cases are sorted by it, so the
    // loop changes it once, before the fourth: the first three find false and false, the fourth
    // finds true and false and asks bob's engine, the last two find true and true.
    bool adding = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        if (c.onlyAdminsAdd != adding) {
            const auto o = outcome();
            ops(b, kBob)->groupAdd(kept(b, kBob), c.onlyAdminsAdd, ok(o), fail(o));
            ASSERT_TRUE(done(o)) << o->error.text().toStdString();
            adding = c.onlyAdminsAdd;
        }
        Sidebar* sidebar = showGroup(c.bobsEngine ? b : a, c.email);
        ASSERT_TRUE(eventually([&] { return sidebar->rows().size() == 3; }));
        // add() is true when adding is kept to the administrators, not when adding is open to
        // everybody.
        EXPECT_EQ(sidebar->group()->add(), c.onlyAdminsAdd);
        EXPECT_EQ(sidebar->isGroupOwner(), c.owner);
        EXPECT_EQ(sidebar->isGroupAdmin(), c.admin);
        EXPECT_EQ(sidebar->modifyButton()->isVisible(), c.owner);
        EXPECT_EQ(sidebar->groupNameContentView()->isReadOnly(), !c.owner);
        EXPECT_EQ(sidebar->settingButton()->title(), QBLocalized(c.settingTitleKey));
        EXPECT_EQ(sidebar->addView()->isVisible(), c.addRow);
        EXPECT_EQ(sidebar->delView()->isVisible(), c.deleteRow);
        // The members start under the lowest row shown.
        const QWidget* lowest = c.deleteRow ? sidebar->delView()
                                : c.addRow  ? sidebar->addView()
                                            : static_cast<QWidget*>(sidebar->memberCountTextView());
        // QRect::bottom() is the last pixel inside the rectangle, hence the 1. A row at 100 with a
        // height of 30 has its bottom at 129; the first free pixel is 130, and the table starts
        // kSmallGap below that.
        EXPECT_EQ(sidebar->tableView()->geometry().top(),
                  lowest->geometry().bottom() + 1 + Sidebar::kSmallGap);
        EXPECT_EQ(sidebar->groupNameContentView()->text(), QStringLiteral("项目组"));
        EXPECT_EQ(sidebar->groupNoticeContentView()->text(),
                  QBLocalized(Sidebar::kNoGroupNoticeKey));
        // The next case starts without this sidebar, so the fetch that showGroup() waits for is
        // not one an older sidebar made in answer to the changed rule.
        sidebars.clear();
    }
}

// Five rows are expected: bob, alice and carol from the usual group, dave who joined and erin who
// is still invited. The invited one counts as a row and in the number shown.
TEST_F(QBIMGroupSidebarViewControllerTest, ListsEveryMemberOwnerFirstWithTheirMarks) {
    // Dave has joined but bob keeps no contact of him; erin was invited and has not joined.
    makeGroup(QJsonArray{kDave}, QJsonArray{kErin});
    Sidebar* sidebar = showGroup(b, kBob);
    ASSERT_TRUE(eventually([&] { return sidebar->rows().size() == 5; }));
    const QStringList addresses = shownAddresses(*sidebar);
    EXPECT_EQ(addresses.first(), kBob);
    // The owner's place is fixed; the others are compared as a set, so their order among
    // themselves is left open.
    EXPECT_EQ(QSet<QString>(addresses.begin(), addresses.end()),
              (QSet<QString>{kBob, kAlice, kCarol, kDave, kErin}));
    // The translated text has two places, and the chained arg() calls fill the lower numbered one
    // first: the word for members, then the 5.
    EXPECT_EQ(sidebar->memberCountTextView()->text(),
              QBLocalized(Sidebar::kMemberCountKey).arg(QBLocalized(Sidebar::kMembersKey)).arg(5));

    struct Mark {
        QString address;
        quint64 type;
        QString image;
    };
    // The owner and an administrator carry the same picture, so the picture alone cannot tell them
    // apart. The type is checked beside it for that reason. An empty image name stands for a row
    // with no mark at all.
    const std::vector<Mark> marks = {
        {kBob, QBGroupSidebarCellView::kOwnerType, QBGroupSidebarCellView::kOwnerImage},
        {kAlice, QBGroupSidebarCellView::kAdminType, QBGroupSidebarCellView::kOwnerImage},
        {kCarol, QBGroupSidebarCellView::kMemberType, QString()},
        {kDave, QBGroupSidebarCellView::kMemberType, QString()},
        {kErin, QBGroupSidebarCellView::kNotJoinedType, QBGroupSidebarCellView::kNotJoinedImage},
    };
    for (const Mark& mark : marks) {
        SCOPED_TRACE(mark.address.toStdString());
        const auto row = static_cast<int>(addresses.indexOf(mark.address));
        ASSERT_GE(row, 0);
        EXPECT_EQ(sidebar->rows().at(row).memberType, mark.type);
        QBGroupSidebarCellView* cell = cellAt(sidebar, row);
        ASSERT_TRUE(cell);
        // isVisibleTo() asks whether the picture would show if the cell did. It does not depend on
        // the row being on screen, which isVisible() would.
        EXPECT_EQ(cell->ownImageView()->isVisibleTo(cell), !mark.image.isEmpty());
        EXPECT_FALSE(cell->nameLabel()->text().isEmpty());
        EXPECT_EQ(sidebar->tableView()->rectOfRow(row).height(), Sidebar::kRowHeight);
    }
    // Dave shows without a contact being stored for him, and no row wrote its type onto a
    // shared contact.
    const auto data = b->data(kBob);
    // A contact manager of its own on bob's account reads what is really stored, apart from what
    // the sidebar holds in its rows.
    const QBContactManager contacts(data->account(), data->contactContext());
    EXPECT_FALSE(contacts.getContactWithEmail(kDave));
    // Alice may or may not have a stored contact, and either is fine. If she has, it is shared by
    // other places that show her, and a role written on it here would follow her into groups where
    // she has another one.
    if (const auto alice = contacts.getContactWithEmail(kAlice)) {
        EXPECT_NE(alice->groupMemberType(), QBGroupSidebarCellView::kAdminType);
    }
}

// The switch has two stages that must agree: what the engine has stored is shown in the same call,
// and the failed refresh afterwards must neither empty it nor bring the first group back.
TEST_F(QBIMGroupSidebarViewControllerTest, ASwitchShowsTheNewGroupAsStoredWhenItsRefreshFails) {
    makeGroup();
    const QString firstId = groupId;
    const GroupPtr second = anotherGroup(QStringLiteral("第二组"), {kCarol});
    ASSERT_TRUE(second);
    Sidebar* sidebar = showGroup(b, kBob);
    ASSERT_EQ(sidebar->group()->groupId(), firstId);
    ASSERT_EQ(sidebar->rows().size(), 3);

    // Without "once" the failure stays in force, so a repeated fetch cannot succeed and hide what
    // the sidebar does when it has stored data alone.
    addBehavior(QJsonObject{{"path", QBGroupEndpoints::kGroupPath}, {"mode", "fail"}});
    clearRequests();
    sidebar->setupWithModel(b->data(kBob)->groupMgr()->getGroupWithGroupId(second->groupId()));
    // At once, before the service has answered.
    EXPECT_EQ(sidebar->group()->groupId(), second->groupId());
    EXPECT_EQ(sidebar->groupNameContentView()->text(), QStringLiteral("第二组"));
    // Checked with no event loop turn since the switch, so these rows can come from nowhere but
    // the stored group.
    EXPECT_EQ(shownAddresses(*sidebar), (QStringList{kBob, kCarol}));
    ASSERT_TRUE(eventually([&] { return !requests(QBGroupEndpoints::kGroupPath).isEmpty(); }));
    // After the failed answer the same checks run again. The log shows that a request was made,
    // the flag that it has ended, and the event turn delivers whatever the failure posted.
    ASSERT_TRUE(eventually([&] { return !b->data(kBob)->groupMgr()->updatingGroup(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->group()->groupId(), second->groupId());
    EXPECT_EQ(shownAddresses(*sidebar), (QStringList{kBob, kCarol}));
    EXPECT_EQ(sidebar->members().size(), 2);
}

// The race is built on purpose: the first group's fetch is held back for a second while the second
// group's is answered without delay, so the older answer arrives when the sidebar has already
// moved on.
TEST_F(QBIMGroupSidebarViewControllerTest, ALateReplyForThePreviousGroupIsIgnored) {
    makeGroup();
    const GroupPtr second = anotherGroup(QStringLiteral("第二组"), {kCarol});
    ASSERT_TRUE(second);
    Sidebar* sidebar = makeSidebar(b, kBob);
    clearRequests();
    addBehavior(QJsonObject{
        {"path", QBGroupEndpoints::kGroupPath}, {"mode", "delay"}, {"seconds", 1}, {"once", true}});
    sidebar->setupWithModel(kept(b, kBob));
    // The switch waits until the first request is at the service. The delay applies once, and this
    // makes sure that the first group's fetch uses it up and not the second's.
    ASSERT_TRUE(eventually([&] { return requests(QBGroupEndpoints::kGroupPath).size() == 1; }));
    sidebar->setupWithModel(b->data(kBob)->groupMgr()->getGroupWithGroupId(second->groupId()));
    ASSERT_TRUE(eventually([&] { return requests(QBGroupEndpoints::kGroupPath).size() == 2; }));
    // The group is compared once the engine has no update running, so the held reply has had its
    // chance to do harm.
    ASSERT_TRUE(eventually([&] { return !b->data(kBob)->groupMgr()->updatingGroup(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->group()->groupId(), second->groupId());
    EXPECT_EQ(shownAddresses(*sidebar), (QStringList{kBob, kCarol}));
}

TEST_F(QBIMGroupSidebarViewControllerTest, TheNoticeWindowsResultLandsOnlyOnItsOwnGroup) {
    makeGroup();
    const GroupPtr second = anotherGroup(QStringLiteral("第二组"), {kCarol});
    ASSERT_TRUE(second);
    Sidebar* sidebar = showGroup(b, kBob);
    QTest::mouseClick(sidebar->groupNoticeContentButton(), Qt::LeftButton);
    // A QPointer turns null when the window is destroyed, which is how the test later sees that
    // confirming closed it. A plain pointer would dangle.
    QPointer<GroupNoticeWindowController> notice = openWindow<GroupNoticeWindowController>();
    ASSERT_TRUE(notice);

    // The chat moves on to the second group while the notice of the first is being written.
    clearRequests();
    // The conversation changes before the group, the same order showGroup() uses, so the sidebar
    // is not left with the new group under the old chat.
    sidebar->setConversationModel(b->data(kBob)->conversationMgr()->conversationForGroup(second));
    sidebar->setupWithModel(b->data(kBob)->groupMgr()->getGroupWithGroupId(second->groupId()));
    ASSERT_TRUE(eventually([&] { return !requests(QBGroupEndpoints::kGroupPath).isEmpty(); }));
    ASSERT_TRUE(eventually([&] { return !b->data(kBob)->groupMgr()->updatingGroup(); }));
    notice->contentViewController()->groupNoticeContentView()->setNotice(
        QStringLiteral("第一组的公告"));
    notice->contentViewController()->confirm();
    ASSERT_TRUE(eventually([&] { return notice.isNull(); }));
    // kept() still means the first group, as `groupId` has not changed. The notice must be saved
    // there even though no sidebar shows that group any more.
    ASSERT_TRUE(
        eventually([&] { return kept(b, kBob)->notice() == QStringLiteral("第一组的公告"); }));
    QCoreApplication::processEvents();

    // The sidebar still shows the second group, and its windows act on it.
    EXPECT_EQ(sidebar->group()->groupId(), second->groupId());
    EXPECT_EQ(sidebar->groupNoticeContentView()->text(), QBLocalized(Sidebar::kNoGroupNoticeKey));
    EXPECT_EQ(shownAddresses(*sidebar), (QStringList{kBob, kCarol}));
    // Opening a window after the late result shows which group the sidebar would act on, which its
    // texts alone do not prove. The second group has bob and carol; the owner is not offered for
    // removal, so one member is left.
    sidebar->delAction();
    auto* picker = openWindow<GroupMembersWindowController>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->contentViewController()->group());
    EXPECT_EQ(picker->contentViewController()->group()->groupId(), second->groupId());
    ASSERT_EQ(picker->contentViewController()->members().size(), 1);
    EXPECT_EQ(picker->contentViewController()->members().first().address, kCarol);
}

TEST_F(QBIMGroupSidebarViewControllerTest, AGroupChatWithoutItsGroupEmptiesTheSidebar) {
    makeGroup();
    const GroupPtr second = anotherGroup(QStringLiteral("第二组"), {kCarol});
    ASSERT_TRUE(second);
    // The chat is a group chat in all cases, but the model that comes with it is not a group. The
    // id in the conversation is then the one lead to the group, and the cases differ in whether
    // the service can answer for it.
    struct Case {
        const char* what;
        std::shared_ptr<QBIMPeerModelProtocol> peer;
        QString conversationPeerId;
        bool serverKnowsIt;  // the server names the chat's group afterwards
    };
    const Case cases[] = {
        {"no peer, a group the server does not answer for", nullptr,
         QStringLiteral("00000000000000000000000000000fff"), false},
        {"a person where a group belongs", QBContactModel::contactWithEmail(kAlice, QString()),
         QStringLiteral("00000000000000000000000000000ffe"), false},
        {"no peer yet, the server names it", nullptr, second->groupId(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a full sidebar with three rows and owner's rights, so that emptying it has
        // something to remove. On a fresh sidebar the checks would pass without proving anything.
        Sidebar* sidebar = showGroup(b, kBob);
        ASSERT_TRUE(sidebar->isGroupOwner());
        ASSERT_EQ(sidebar->rows().size(), 3);

        auto conversation = std::make_shared<QBIMConversationModel>();
        conversation->setType(QBIMConversationType::Group);
        conversation->setPeerId(c.conversationPeerId);
        if (!c.serverKnowsIt) {
            // Set after showGroup(), whose own fetches would otherwise use up the single failure.
            addBehavior(QJsonObject{
                {"path", QBGroupEndpoints::kGroupPath}, {"mode", "fail"}, {"once", true}});
        }
        clearRequests();
        sidebar->setConversationModel(conversation);
        sidebar->setupWithModel(c.peer);
        // At once: nothing of the previous group is shown or reachable.
        EXPECT_EQ(sidebar->group(), nullptr);
        EXPECT_TRUE(sidebar->rows().isEmpty());
        EXPECT_TRUE(sidebar->groupNameContentView()->text().isEmpty());
        EXPECT_FALSE(sidebar->modifyButton()->isVisible());
        EXPECT_FALSE(sidebar->settingButton()->isVisible());
        EXPECT_FALSE(sidebar->addView()->isVisible());
        EXPECT_FALSE(sidebar->delView()->isVisible());
        // The actions are called directly because their buttons are hidden and cannot be clicked.
        // With no group to act on, none of them may open a window.
        sidebar->delAction();
        sidebar->groupSettingAction();
        sidebar->groupNoticeContentAction();
        EXPECT_FALSE(openWindow<GroupMembersWindowController>());
        EXPECT_FALSE(openWindow<GroupSettingWindowController>());
        EXPECT_FALSE(openWindow<GroupNoticeWindowController>());
        // `c` refers to the element in the array, so comparing addresses picks out the first case.
        // The empty sidebar is recorded once and not per case.
        if (&c == &cases[0]) {
            QBTest::saveSnapshot(sidebar->view(), QStringLiteral("group-sidebar-without-group"));
        }

        ASSERT_TRUE(eventually([&] { return !requests(QBGroupEndpoints::kGroupPath).isEmpty(); }));
        ASSERT_TRUE(eventually([&] { return !b->data(kBob)->groupMgr()->updatingGroup(); }));
        QCoreApplication::processEvents();
        // When the service knows the id, the fetch alone fills the sidebar, though
        // setupWithModel() was given null. Otherwise it stays as empty as it was before the
        // answer.
        if (c.serverKnowsIt) {
            ASSERT_TRUE(sidebar->group());
            EXPECT_EQ(sidebar->group()->groupId(), second->groupId());
            EXPECT_EQ(shownAddresses(*sidebar), (QStringList{kBob, kCarol}));
        } else {
            EXPECT_EQ(sidebar->group(), nullptr);
            EXPECT_TRUE(sidebar->rows().isEmpty());
        }
        sidebars.clear();
    }
}

TEST_F(QBIMGroupSidebarViewControllerTest, MembershipChangesOfThisGroupOnlyReloadIt) {
    makeGroup();
    Sidebar* sidebar = showGroup(b, kBob);
    ASSERT_EQ(sidebar->rows().size(), 3);
    // Another group's change leaves the sidebar alone.
    const GroupPtr other = anotherGroup(QString(), {kCarol});
    ASSERT_TRUE(other);
    // Posted by hand, with no real transfer behind it. The payload is the other group, so the
    // sidebar has to compare ids before it reloads; taking the payload as it comes would switch it
    // to a group with two members.
    b->data(kBob)->notifications().post(QBIMGroupOperations::kGroupTransferChanged,
                                        QVariant::fromValue(other));
    QCoreApplication::processEvents();
    EXPECT_EQ(sidebar->group()->groupId(), groupId);
    EXPECT_EQ(sidebar->rows().size(), 3);
    // Inviting dave into this group shows him.
    const auto o = outcome();
    // A real change this time, made through bob's engine on the group that is shown. Dave is
    // looked for by address, since where his row lands is not part of the promise.
    ops(b, kBob)->inviteContacts({QBContactModel::contactWithEmail(kDave, QString())},
                                 kept(b, kBob), ok(o), fail(o));
    ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    EXPECT_TRUE(eventually([&] { return shownAddresses(*sidebar).contains(kDave); }));
    EXPECT_EQ(sidebar->group()->groupId(), groupId);
}

// Changes other clients make while the sidebar is open: a member who left is no longer listed;
// after a dismissal nothing is offered to act on the group (no Leave, no settings, no adding).
TEST_F(QBIMGroupSidebarViewControllerTest, ALeaveAndADismissalFromElsewhereShowAtOnce) {
    makeGroup();
    // Two sidebars live side by side on different engines. Alice shares engine `a` with carol, who
    // leaves, while bob's engine hears of it from outside, so both ways the news can travel are
    // covered.
    Sidebar* owner = showGroup(b, kBob);
    Sidebar* member = showGroup(a, kAlice);
    ASSERT_TRUE(shownAddresses(*owner).contains(kCarol));
    ASSERT_TRUE(shownAddresses(*member).contains(kCarol));

    const auto left = outcome<GroupPtr>();
    ops(a, kCarol)->leaveGroup(kept(a, kCarol), ok(left), fail(left));
    ASSERT_TRUE(done(left)) << left->error.text().toStdString();
    EXPECT_TRUE(eventually([&] { return !shownAddresses(*owner).contains(kCarol); }));
    EXPECT_TRUE(eventually([&] { return !shownAddresses(*member).contains(kCarol); }));
    EXPECT_TRUE(shownAddresses(*owner).contains(kAlice));
    // The leave must not cost alice her own controls. It also means that when the button
    // disappears below, the dismissal did it.
    EXPECT_TRUE(member->settingButton()->isVisible());

    const auto dismissed = outcome<GroupPtr>();
    ops(b, kBob)->dismissGroup(kept(b, kBob), ok(dismissed), fail(dismissed));
    ASSERT_TRUE(done(dismissed)) << dismissed->error.text().toStdString();
    // Waited for, because alice's client learns of the dismissal after bob's call has already
    // succeeded.
    EXPECT_TRUE(eventually([&] { return !member->settingButton()->isVisible(); }));
    // Nobody is left in a dismissed group.
    EXPECT_TRUE(eventually([&] { return shownAddresses(*member).isEmpty(); }))
        << shownAddresses(*member).join(u',').toStdString();
    EXPECT_FALSE(member->addView()->isVisible());
    EXPECT_FALSE(member->delView()->isVisible());
    EXPECT_FALSE(member->modifyButton()->isVisible());
    QBTest::saveSnapshot(member->view(), QStringLiteral("group-sidebar-dismissed"));
}

// The server changed first and only the command was published (no line in the chat): alice's
// open sidebar shows what the command's fetch brought, the name and then the notice.
TEST_F(QBIMGroupSidebarViewControllerTest, AChangeSeenOnlyAsItsCommandShowsAtOnce) {
    makeGroup();
    Sidebar* member = showGroup(a, kAlice);
    ASSERT_EQ(member->groupNameContentView()->text(), QStringLiteral("项目组"));
    // Each step pairs a change at the server with the command that announces it and a test of what
    // alice should see. The commands run one after the other on the same open sidebar.
    struct Step {
        const char* name;
        quint64 cmd;
        QJsonObject atServer;
        std::function<bool()> shown;
    };
    const Step steps[] = {
        {"rename", QBIMCommandType::Rename, QJsonObject{{"name", "新名 New"}},
         [&] { return member->groupNameContentView()->text() == QStringLiteral("新名 New"); }},
        {"notice", QBIMCommandType::Notice,
         QJsonObject{{"notice", "新公告 Notice"}, {"notice_email", kBob}},
         [&] { return member->groupNoticeContentView()->text() == QStringLiteral("新公告 Notice"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Changes the group in the service's data directly, past the engines. The command built
        // below carries the group's id and the kind of change but not the new text, so the text
        // can reach the sidebar only through a fetch.
        seedStack(QJsonObject{{"groups", QJsonObject{{groupId, step.atServer}}}});
        auto command = QBIMDataModel::create<QBIMCommandModel>();
        command->setMessageId(QBUDID::newUUID().toLower());
        command->setFrom(kBob);
        command->setCmd(step.cmd);
        command->setGroupId(groupId);
        const auto sent = outcome();
        // Sent by bob on the group's system topic, which is where alice's client hears it. Success
        // here means it was sent; whether she has acted on it is what the next wait finds out.
        b->sender(kBob)->sendCommand(command, kept(b, kBob)->sysTopic(), ok(sent), fail(sent));
        ASSERT_TRUE(done(sent)) << sent->error.text().toStdString();
        EXPECT_TRUE(eventually(step.shown));
    }
    QBTest::saveSnapshot(member->view(), QStringLiteral("group-sidebar-after-commands"));
}

// The owner removes alice while her sidebar is open: she is no longer among the members it
// lists, and it offers nothing to act on the group.
TEST_F(QBIMGroupSidebarViewControllerTest, TheRemovedMembersSidebarNoLongerListsHer) {
    // Bob, on the other engine, does the removing. Alice's row must go while bob's stays, so a
    // sidebar that was simply emptied would not pass.
    makeGroup();
    Sidebar* member = showGroup(a, kAlice);
    ASSERT_TRUE(shownAddresses(*member).contains(kAlice));
    const auto removed = outcome();
    ops(b, kBob)->removeMembers({QBContactModel::contactWithEmail(kAlice, QString())},
                                kept(b, kBob), ok(removed), fail(removed));
    ASSERT_TRUE(done(removed)) << removed->error.text().toStdString();
    EXPECT_TRUE(eventually([&] { return !shownAddresses(*member).contains(kAlice); }));
    EXPECT_TRUE(shownAddresses(*member).contains(kBob));
    // Checked without another wait: by the time her row is gone, the controls must have gone with
    // it.
    EXPECT_FALSE(member->settingButton()->isVisible());
    EXPECT_FALSE(member->addView()->isVisible());
    QBTest::saveSnapshot(member->view(), QStringLiteral("group-sidebar-removed"));
}

// A group line in the open chat (here a rename's) asks the server for the group once: the
// title and the sidebar both take that one answer. The rename's command comes back to bob's
// client too, which kept the server's answer when it sent it and asks nothing for it. (Engine
// a fetches for alice and carol, who hear the command from elsewhere: not counted here.)
TEST_F(QBIMGroupSidebarViewControllerTest, AGroupLineFetchesTheGroupOnceForTitleAndSidebar) {
    makeGroup();
    // Declared before the pane, which works with a pointer to it. Locals are destroyed in reverse
    // order, so it outlives the pane.
    QBReachabilityManager network(false);
    QBIMChatEnvironment chat;
    chat.data = b->data(kBob);
    chat.reachability = &network;
    QBIMConversationContainerViewController pane(chat);
    QBIMConversationContainerViewController::Sidebars made;
    // The pane makes its sidebar through this function and passes itself or another object as the
    // owner. This sidebar is not in the fixture's `sidebars`, so clearing that list does not touch
    // it.
    made.makeGroupSidebar = [this](QObject* owner) {
        return new Sidebar(environment(b, kBob), owner);
    };
    QTemporaryDir folder;
    // The defaults live in a temporary file, so the pane neither reads nor changes settings kept
    // by another test or by the user.
    made.defaults = std::make_shared<QBUserDefaults>(folder.filePath(QStringLiteral("d.ini")));
    pane.setSidebars(made);
    pane.view()->resize(700, 500);
    pane.view()->show();
    const GroupPtr group = kept(b, kBob);
    ASSERT_TRUE(group);
    pane.setupConversation(b->data(kBob)->conversationMgr()->conversationForGroup(group));
    ASSERT_TRUE(eventually([&] { return !requests(QBGroupEndpoints::kGroupPath).isEmpty(); }));
    // Opening the chat starts fetches of its own. This one is asked after them, and the log is
    // emptied when it is answered, so the count below starts with the rename.
    const auto settled = outcome<GroupPtr>();
    b->data(kBob)->groupMgr()->updateGroupInfoWithGroupId(groupId, true, ok(settled),
                                                          fail(settled));
    ASSERT_TRUE(done(settled));
    clearRequests();

    const auto renamed = outcome();
    ops(b, kBob)->changeGroupName(group, QStringLiteral("新名 New"), ok(renamed), fail(renamed));
    ASSERT_TRUE(done(renamed)) << renamed->error.text().toStdString();
    ASSERT_TRUE(eventually([&] { return pane.topView()->title() == QStringLiteral("新名 New"); }));
    // A fetch asked after any second one the line started is answered after it arrived.
    const auto marker = outcome<GroupPtr>();
    b->data(kBob)->groupMgr()->updateGroupInfoWithGroupId(groupId, true, ok(marker), fail(marker));
    ASSERT_TRUE(done(marker));
    QCoreApplication::processEvents();
    qsizetype bobs = 0;
    // Both engines fetch from the same service. The address in the request's keys tells bob's
    // requests from those made for alice and carol.
    for (const QJsonValue& request : requests(QBGroupEndpoints::kGroupPath)) {
        bobs += request[QStringLiteral("keys")][QStringLiteral("e")].toString() == kBob ? 1 : 0;
    }
    // One for the group line and one for the marker just asked. Separate fetches for the title and
    // the sidebar would make it 3, and so would a fetch for the rename's own command.
    EXPECT_EQ(bobs, 2);
    // The pane hands out its sidebar under a general type; the cast also shows that it is the
    // group sidebar and not another kind.
    auto* sidebar = dynamic_cast<Sidebar*>(pane.sidebarVC());
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->group()->groupName(), QStringLiteral("新名 New"));
}

TEST_F(QBIMGroupSidebarViewControllerTest, TheOwnerRenamesAndAFailureSaysSoAndKeepsTheName) {
    makeGroup();
    Sidebar* sidebar = showGroup(b, kBob);
    QBTextField* field = sidebar->groupNameContentView();

    // Blank: nothing is sent.
    clearRequests();
    // Three spaces count as no name. The field goes back to the stored name at once, with no
    // answer from the service to wait for.
    field->setText(QStringLiteral("   "));
    QTest::mouseClick(sidebar->modifyButton(), Qt::LeftButton);
    EXPECT_TRUE(requests(QBGroupEndpoints::kRenameGroupPath).isEmpty());
    EXPECT_EQ(field->text(), QStringLiteral("项目组"));

    addBehavior(QJsonObject{
        {"path", QBGroupEndpoints::kRenameGroupPath}, {"mode", "fail"}, {"once", true}});
    // Forgets earlier alerts, so the one found below can only be from this attempt.
    forgetHud();
    field->setText(QStringLiteral("不会保存"));
    QTest::mouseClick(sidebar->modifyButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually(
        [&] { return hudSays(ZRHudAlert::kTypeError, QBLocalized(Sidebar::kRenameFailedKey)); }));
    // The rejected text is dropped from the field, and the engine has kept the old name as well.
    // Were just one of them restored, the sidebar and the stored group would disagree.
    EXPECT_EQ(field->text(), QStringLiteral("项目组"));
    EXPECT_EQ(kept(b, kBob)->groupName(), QStringLiteral("项目组"));

    // The failure was set for one request, so this attempt goes through. It uses Return where the
    // attempts before used the pencil, and both have to save.
    field->setText(QStringLiteral("新名字"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return kept(b, kBob)->groupName() == QStringLiteral("新名字"); }));
    // Alice's engine learns of the name later and may have no group to give at first, hence the
    // check for null inside the wait.
    EXPECT_TRUE(eventually([&] {
        const GroupPtr alices = kept(a, kAlice);
        return alices && alices->groupName() == QStringLiteral("新名字");
    }));
    EXPECT_EQ(field->text(), QStringLiteral("新名字"));
}

TEST_F(QBIMGroupSidebarViewControllerTest, ThePencilStartsEditingTheNameAndTheKeysReachIt) {
    makeGroup();
    Sidebar* sidebar = showGroup(b, kBob);
    QWidget* window = sidebar->view()->window();
    // The chat input had the keys before.
    QLineEdit chatInput(sidebar->view());
    chatInput.setGeometry(0, kHeight - 30, kWidth, 30);
    chatInput.show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    chatInput.setFocus();
    ASSERT_TRUE(chatInput.hasFocus());

    // With the name unchanged, the pencil starts editing and does not save. The whole name is
    // selected, so the first key typed replaces it, and the log must show no rename.
    clearRequests();
    QTest::mouseClick(sidebar->modifyButton(), Qt::LeftButton);
    QBTextField* field = sidebar->groupNameContentView();
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_EQ(field->selectedText(), QStringLiteral("项目组"));
    EXPECT_TRUE(requests(QBGroupEndpoints::kRenameGroupPath).isEmpty());

    // Typed keys replace the name, not the chat's text; Return saves it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Team"));
    EXPECT_TRUE(chatInput.text().isEmpty());
    EXPECT_EQ(field->text(), QStringLiteral("Team"));
    // A change of the group that lands meanwhile (here the notice) leaves the typed name.
    const GroupPtr group = kept(b, kBob);
    // The notice is a convenient witness: once it shows, the sidebar has taken the changed group,
    // and the half-typed name must have survived that same update. Checking the field before the
    // notice had arrived would prove nothing.
    group->setNotice(QStringLiteral("通知"));
    b->data(kBob)->groupMgr()->updateGroup(group);
    ASSERT_TRUE(eventually(
        [&] { return sidebar->groupNoticeContentView()->text() == QStringLiteral("通知"); }));
    EXPECT_EQ(field->text(), QStringLiteral("Team"));
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(eventually([&] { return kept(b, kBob)->groupName() == QStringLiteral("Team"); }));

    // The pencil with a new name typed saves it, as Return does.
    QTest::mouseClick(sidebar->modifyButton(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("Crew"));
    QTest::mouseClick(sidebar->modifyButton(), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return kept(b, kBob)->groupName() == QStringLiteral("Crew"); }));
    EXPECT_TRUE(chatInput.text().isEmpty());
}

TEST_F(QBIMGroupSidebarViewControllerTest, AMemberLeavesAfterTheQuestionAndAFailureSaysSo) {
    makeGroup();
    Sidebar* sidebar = showGroup(a, kCarol);
    ASSERT_FALSE(sidebar->isGroupAdmin());

    addBehavior(
        QJsonObject{{"path", QBGroupEndpoints::kLeaveGroupPath}, {"mode", "fail"}, {"once", true}});
    forgetHud();
    QTest::mouseClick(sidebar->settingButton(), Qt::LeftButton);
    // The question is a message box attached to the sidebar's view. Its answers are picked by
    // position: 0 leaves the group, 1 cancels.
    QMessageBox* question = QBSheet::sheetOn(sidebar->view());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text(), QBLocalized(Sidebar::kExitQuestionKey));
    ASSERT_TRUE(QBSheet::answer(question, 0));
    ASSERT_TRUE(eventually(
        [&] { return hudSays(ZRHudAlert::kTypeError, QBLocalized(Sidebar::kExitFailedKey)); }));
    // A state of 0 means carol is still in the group. After the refused request it must not have
    // changed, while the successful leave at the end makes it something else.
    EXPECT_EQ(kept(a, kCarol)->state(), 0);

    // "Cancel" sends nothing.
    clearRequests();
    QTest::mouseClick(sidebar->settingButton(), Qt::LeftButton);
    ASSERT_TRUE(QBSheet::answer(QBSheet::sheetOn(sidebar->view()), 1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests(QBGroupEndpoints::kLeaveGroupPath).isEmpty());

    // The same question a third time, now with the failure used up. It also shows that neither a
    // failed attempt nor a cancelled one keeps the button from asking again.
    QTest::mouseClick(sidebar->settingButton(), Qt::LeftButton);
    ASSERT_TRUE(QBSheet::answer(QBSheet::sheetOn(sidebar->view()), 0));
    // Carol's engine keeps the group as left.
    EXPECT_TRUE(eventually([&] { return kept(a, kCarol)->state() != 0; }));
    EXPECT_FALSE(requests(QBGroupEndpoints::kLeaveGroupPath).isEmpty());
}

TEST_F(QBIMGroupSidebarViewControllerTest, OpensTheWindowsOfEachRole) {
    makeGroup();
    Sidebar* owner = showGroup(b, kBob);

    QTest::mouseClick(owner->groupNoticeContentButton(), Qt::LeftButton);
    auto* notice = openWindow<GroupNoticeWindowController>();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contentViewController()->isOwner());
    // Deleted before going on, because alice's notice window is looked for by the same type
    // further down and must not be mistaken for this one.
    delete notice;

    QTest::mouseClick(owner->settingButton(), Qt::LeftButton);
    auto* settings = openWindow<GroupSettingWindowController>();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->contentViewController()->isGroupOwner());
    EXPECT_EQ(settings->contentViewController()->members().size(), 3);
    delete settings;

    owner->delAction();
    auto* picker = openWindow<GroupMembersWindowController>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->contentViewController()->operationType(), GroupMembersViewController::Remove);
    // Three members less the owner, who cannot be removed: alice and carol.
    EXPECT_EQ(picker->contentViewController()->members().size(), 2) << "the owner is not listed";
    // Removing carol there shows in the sidebar.
    GroupMembersViewController* remove = picker->contentViewController();
    // The row is worked out from carol's place in the list, since the picker's order is not fixed
    // by this test.
    remove->clickRow(
        static_cast<int>(std::find_if(remove->members().begin(), remove->members().end(),
                                      [](const auto& member) { return member.address == kCarol; }) -
                         remove->members().begin()));
    // Confirming does not remove anybody yet. It raises a question on the picker's view, and
    // answer 0 carries the removal out.
    remove->confirm();
    ASSERT_TRUE(QBSheet::answer(QBSheet::sheetOn(remove->view()), 0));
    EXPECT_TRUE(eventually([&] { return !shownAddresses(*owner).contains(kCarol); }));

    Sidebar* admin = showGroup(a, kAlice);
    QTest::mouseClick(admin->groupNoticeContentButton(), Qt::LeftButton);
    notice = openWindow<GroupNoticeWindowController>();
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->contentViewController()->isOwner());
    delete notice;
    QTest::mouseClick(admin->settingButton(), Qt::LeftButton);
    settings = openWindow<GroupSettingWindowController>();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->contentViewController()->isGroupOwner());
    delete settings;
    // Only the owner removes members.
    admin->delAction();
    EXPECT_FALSE(openWindow<GroupMembersWindowController>());
}

// A person without a mouse reaches the notice, the settings, adding and removing members and
// the members with Tab and opens them with Return; a screen reader opens each through its
// press action.
TEST_F(QBIMGroupSidebarViewControllerTest, TheKeysAndAScreenReaderReachAndPressEveryControl) {
    makeGroup();
    Sidebar* owner = showGroup(b, kBob);
    QWidget* window = owner->view()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Adding and removing are rows with a button inside. The button is what takes the focus and
    // the press, so it is looked up and used in place of the row.
    auto* add = owner->addView()->findChild<QAbstractButton*>();
    auto* remove = owner->delView()->findChild<QAbstractButton*>();
    ASSERT_TRUE(add);
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove->isVisible());
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(owner->view()));

    owner->groupNoticeContentButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), owner->groupNoticeContentButton());
    QList<QWidget*> reached;
    // Follows Tab until it comes back to a control already seen. Twelve steps are the limit, so a
    // chain that never closes ends the loop too. The order is left open here and is checked in the
    // next test.
    for (int i = 0; i < 12 && !reached.contains(QApplication::focusWidget()); ++i) {
        reached.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* control :
         {static_cast<QWidget*>(owner->groupNoticeContentButton()),
          static_cast<QWidget*>(owner->settingButton()), static_cast<QWidget*>(add),
          static_cast<QWidget*>(remove), static_cast<QWidget*>(owner->tableView())}) {
        EXPECT_TRUE(reached.contains(control)) << control->accessibleName().toStdString();
    }

    // Return on the notice opens its window.
    owner->groupNoticeContentButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(owner->groupNoticeContentButton(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return openWindow<GroupNoticeWindowController>() != nullptr; }));
    delete openWindow<GroupNoticeWindowController>();

    // A screen reader's press opens the notice and the members to remove.
    ASSERT_TRUE(QBTest::pressAccessibly(owner->groupNoticeContentButton()));
    ASSERT_TRUE(eventually([&] { return openWindow<GroupNoticeWindowController>() != nullptr; }));
    delete openWindow<GroupNoticeWindowController>();
    ASSERT_TRUE(QBTest::pressAccessibly(remove));
    ASSERT_TRUE(eventually([&] { return openWindow<GroupMembersWindowController>() != nullptr; }));
    delete openWindow<GroupMembersWindowController>();
}

// Tab goes down the sidebar as it is read, in the main window's pane: the pencil beside the
// name at the top, the notice, the settings, adding and removing members, then the members.
TEST_F(QBIMGroupSidebarViewControllerTest, TabGoesDownTheSidebarInTheOrderItStands) {
    makeGroup();
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        SCOPED_TRACE(language.toStdString());
        // Set before the sidebar is made, so its texts are built in this language. It lasts until
        // the end of the round.
        QBTest::LanguageScope scope(language);
        Sidebar* owner = showGroup(b, kBob);
        QBSplitViewController split;
        // The window is two sidebars wide with the divider at one, which leaves the sidebar about
        // its usual width in the right-hand pane.
        split.setDefaultPosition(kWidth);
        split.detailViewController()->setCurrentViewController(owner);
        split.view()->resize(2 * kWidth, kHeight);
        split.view()->show();
        split.view()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(split.view()));
        auto* add = owner->addView()->findChild<QAbstractButton*>();
        auto* remove = owner->delView()->findChild<QAbstractButton*>();
        ASSERT_TRUE(add);
        ASSERT_TRUE(remove);
        const QList<QWidget*> reading = {owner->modifyButton(),
                                         owner->groupNoticeContentButton(),
                                         owner->settingButton(),
                                         add,
                                         remove,
                                         owner->tableView()};
        for (QWidget* control : reading) {
            ASSERT_TRUE(control->isVisible()) << control->accessibleName().toStdString();
        }

        QWidget* first = reading.first();
        first->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), first);
        QStringList went;
        QList<QWidget*> reached;
        // Walks until the focus is back on the pencil, at most 20 steps. All stops go into `went`
        // for the failure message, while `reached` keeps the sidebar's own controls, so stops
        // elsewhere in the window do not upset the comparison.
        for (int i = 0; i < 20; ++i) {
            QWidget* now = QApplication::focusWidget();
            went << spokenName(now);
            if (reading.contains(now)) {
                reached << now;
            }
            QTest::keyClick(now, Qt::Key_Tab);
            if (QApplication::focusWidget() == first) {
                break;
            }
        }
        QStringList names;
        for (QWidget* w : reached) {
            names << spokenName(w);
        }
        QStringList expected;
        for (QWidget* w : reading) {
            expected << spokenName(w);
        }
        // Spoken names are compared in place of pointers, so a failure reads as a list of controls
        // and shows the full path that Tab took.
        EXPECT_EQ(names, expected) << went.join(QStringLiteral(" → ")).toStdString();
        // The sidebar belongs to the fixture and not to the split view. It is taken out before
        // `split` is destroyed at the end of the round, as Qt deletes a widget's children along
        // with it.
        split.detailViewController()->setCurrentViewController(nullptr);
    }
}

TEST_F(QBIMGroupSidebarViewControllerTest, RemovingFromAGroupOfOneSaysThereIsNobody) {
    const GroupPtr alone = anotherGroup(QStringLiteral("独自"), {});
    ASSERT_TRUE(alone);
    // There is no makeGroup() here, so the id is set by hand; showGroup() and kept() then work on
    // this group of one.
    groupId = alone->groupId();
    Sidebar* sidebar = showGroup(b, kBob);
    ASSERT_EQ(sidebar->rows().size(), 1);
    ASSERT_TRUE(sidebar->isGroupOwner());
    forgetHud();
    // Taking the owner away from the single row leaves nobody to choose, so a message appears in
    // place of an empty picker.
    sidebar->delAction();
    EXPECT_TRUE(hudSays(ZRHudAlert::kTypeError, QBLocalized(Sidebar::kNoMemberToDeleteKey)));
    EXPECT_FALSE(openWindow<GroupMembersWindowController>());
}

TEST_F(QBIMGroupSidebarViewControllerTest, RestingOnAMemberRaisesTheirCardOnceAskedFor) {
    // The names are put in the service before the group is made, so the cards fetched later have
    // something to show.
    seedStack(QJsonObject{{"mailboxes", QJsonObject{{kAlice, QJsonObject{{"name", "爱丽丝"}}},
                                                    {kCarol, QJsonObject{{"name", "Carol"}}}}}});
    makeGroup();
    Sidebar* sidebar = showGroup(b, kBob);
    // With room for the card at its left.
    sidebar->view()->move(600, 100);
    const auto aliceRow = static_cast<int>(shownAddresses(*sidebar).indexOf(kAlice));
    const auto carolRow = static_cast<int>(shownAddresses(*sidebar).indexOf(kCarol));
    ASSERT_GE(aliceRow, 0);
    ASSERT_GE(carolRow, 0);
    clearRequests();
    // Counts requests for cards since the log was emptied. The total is never reset in this test,
    // so it climbs from 0 to 1 for alice and to 2 for carol.
    const auto cardRequests = [&] { return requests(QBContactEndpoints::kNewGetUserPath).size(); };

    // Passing over a member without resting asks for nothing.
    pointAt(sidebar, aliceRow);
    pointAt(sidebar, -1);
    ASSERT_TRUE(eventually([&] { return !sidebar->isHoverPending(); }));
    EXPECT_EQ(cardRequests(), 0);
    EXPECT_FALSE(sidebar->popover());

    pointAt(sidebar, aliceRow);
    ASSERT_TRUE(eventually([&] { return sidebar->popover() && sidebar->popover()->isShown(); }));
    EXPECT_EQ(cardRequests(), 1);
    // Beside the sidebar's left edge.
    EXPECT_LE(sidebar->popover()->window()->geometry().right(),
              sidebar->view()->mapToGlobal(QPoint(0, 0)).x());

    // Leaving the members and the card puts it away a moment later.
    pointAt(sidebar, -1);
    EXPECT_TRUE(eventually([&] { return !sidebar->popover()->isShown(); }));

    // Alice's card came this session: no second request.
    pointAt(sidebar, aliceRow);
    // The card is raised again from what is already held: it shows, and the count stays at 1.
    ASSERT_TRUE(eventually([&] { return sidebar->popover()->isShown(); }));
    EXPECT_EQ(cardRequests(), 1);

    // Carol's card comes while the pointer has moved on: it does not show over someone else.
    sidebar->popover()->close();
    addBehavior(QJsonObject{{"path", QBContactEndpoints::kNewGetUserPath},
                            {"mode", "delay"},
                            {"seconds", 0.5},
                            {"once", true}});
    pointAt(sidebar, carolRow);
    // The order is the point: the request is under way, then the pointer leaves, and half a second
    // after the request the answer arrives. Leaving any sooner would stop the request from being
    // made, as with alice at the start.
    ASSERT_TRUE(eventually([&] { return cardRequests() == 2; }));
    pointAt(sidebar, -1);
    // Tells that the answer has really come. Without this wait the card would be hidden simply
    // because there was nothing to show yet.
    ASSERT_TRUE(eventually([&] { return sidebar->hasNewestCard(kCarol); }));
    EXPECT_FALSE(sidebar->popover()->isShown());
}

// Return, Space, the menu key and a screen reader's press on a member raise the same card a
// resting pointer does, over that member; the keys go into the card, Tab walks its controls, and
// Escape puts it away with the keys back on the member.
TEST_F(QBIMGroupSidebarViewControllerTest, TheKeysAndAScreenReaderOpenAMembersCard) {
    seedStack(QJsonObject{{"mailboxes", QJsonObject{{kAlice, QJsonObject{{"name", "爱丽丝"}}}}}});
    makeGroup();
    Sidebar* sidebar = showGroup(b, kBob);
    sidebar->view()->move(600, 100);
    QWidget* window = sidebar->view()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto aliceRow = static_cast<int>(shownAddresses(*sidebar).indexOf(kAlice));
    ASSERT_GE(aliceRow, 0);
    QBBaseTableView* table = sidebar->tableView();

    const struct {
        const char* how;
        std::function<void()> open;
    } ways[] = {
        {"Return", [&] { QTest::keyClick(window->windowHandle(), Qt::Key_Return); }},
        {"Space", [&] { QTest::keyClick(window->windowHandle(), Qt::Key_Space); }},
        {"menu key",
         [&] {
             // The position is in the table's corner and not on Alice's row, as bob's comes first.
             // For a menu raised from the keyboard the selected row has to decide, not the place.
             QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                       table->mapToGlobal(QPoint(1, 1)));
             QCoreApplication::sendEvent(table, &menuKey);
         }},
        {"Shift+F10",
         [&] { QTest::keyClick(window->windowHandle(), Qt::Key_F10, Qt::ShiftModifier); }},
        {"screen reader's press",
         [&] { ASSERT_TRUE(QBTest::pressAccessibly(table->rowViewAtRow(aliceRow))); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // The keys on Alice's row, as the arrows leave them.
        table->setFocus(Qt::TabFocusReason);
        table->selectRow(-1);
        // From no selection the first Down lands on row 0, so reaching a row takes one press more
        // than its number: for row 1 the loop runs with 0 and 1 and presses twice.
        for (int i = 0; i <= aliceRow; ++i) {
            QTest::keyClick(window->windowHandle(), Qt::Key_Down);
        }
        ASSERT_EQ(table->selectedRow(), aliceRow);
        way.open();
        ASSERT_TRUE(eventually([&] { return sidebar->popover() && sidebar->popover()->isShown(); }));
        QBContactDetailSummaryPopover* card = sidebar->popover();
        // The card is identified by the contact its star button holds. That may be null, which
        // then compares as an empty address and fails with a readable message.
        const auto shown = card->contactDetailSummaryViewController()->markImportantButton()->contact();
        EXPECT_EQ(shown ? shown->account() : QString(), kAlice);
        // Beside the sidebar, level with Alice's row.
        const QRect row(table->rowViewAtRow(aliceRow)->mapToGlobal(QPoint(0, 0)),
                        table->rowViewAtRow(aliceRow)->size());
        EXPECT_LE(card->window()->geometry().right(), sidebar->view()->mapToGlobal(QPoint(0, 0)).x());
        // The card may begin above the row but not below it, which is as exact as this can be when
        // a tall card is pushed up to stay on the screen.
        EXPECT_LE(card->window()->geometry().top(), row.bottom());
        // The keys are in the card and Tab walks its controls.
        ASSERT_TRUE(eventually([&] {
            return QApplication::focusWidget() != nullptr &&
                   QApplication::focusWidget()->window() == card->window();
        }));
        QList<QWidget*> reached;
        auto* summary = card->contactDetailSummaryViewController();
        // Stops at the first control seen twice, or after six. A card with two controls gives the
        // star, the message button and then the star again, which ends the loop with two entries.
        for (int i = 0; i < 6 && !reached.contains(QApplication::focusWidget()); ++i) {
            reached.append(QApplication::focusWidget());
            if (QApplication::focusWidget() == summary->markImportantButton()) {
                QBTest::saveSnapshot(card->window(), QStringLiteral("member-card-star-focused"));
            }
            // Goes to the card's own window, since the keys left the sidebar's window when the
            // card took them.
            QTest::keyClick(card->window()->windowHandle(), Qt::Key_Tab);
        }
        // As the card reads: the star above "Send message", the first stop of all.
        ASSERT_GE(reached.size(), 2);
        EXPECT_EQ(reached.at(0), summary->markImportantButton());
        EXPECT_EQ(reached.at(1), summary->sendMsgButton());
        // Escape puts it away; the keys are back on Alice's row, which a screen reader hears.
        QTest::keyClick(card->window()->windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(card->isShown());
        ASSERT_TRUE(eventually([&] { return QApplication::focusWidget() == table; }));
        EXPECT_EQ(table->selectedRow(), aliceRow);
        // The table holds the real focus while a row is what the user is on. The row's accessible
        // node must therefore report itself focused, or a screen reader would name just the table.
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(table->rowViewAtRow(aliceRow));
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->state().focused);
        EXPECT_TRUE(table->rowViewAtRow(aliceRow)->isKeyboardMarked());
    }
}

TEST_F(QBIMGroupSidebarViewControllerTest, LooksRightInBothPalettesAndLanguages) {
    makeGroup(QJsonArray{kDave}, QJsonArray{kErin});
    // Kept so that the desktop's own palette can be put back after each language; it also serves
    // as the light one.
    const QPalette saved = QApplication::palette();
    for (const QString& language : {QStringLiteral("zh_CN"), QStringLiteral("en")}) {
        QBTest::LanguageScope scope(language);
        Sidebar* sidebar = showGroup(b, kBob);
        ASSERT_TRUE(eventually([&] { return sidebar->rows().size() == 5; }));
        // Both palettes are applied to the same open sidebar, so the pictures also show that it
        // recolours while it is on screen. The event turn lets the change arrive before the
        // picture is taken.
        for (const bool dark : {false, true}) {
            QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(
                sidebar->view(),
                QStringLiteral("group-sidebar-%1-%2").arg(language, dark ? "dark" : "light"));
        }
        QApplication::setPalette(saved);
        // Every text fits its place.
        for (QBLabel* label : {sidebar->groupNameTitleView(), sidebar->groupNoticeTitleView(),
                               sidebar->groupNoticeContentView(), sidebar->memberCountTextView()}) {
            // A label lower than one line of its own font would cut the text off. Only the height
            // is compared, so this says nothing about a text that is too wide.
            EXPECT_GE(label->height(), QFontMetrics(label->font()).height())
                << label->text().toStdString();
        }
        sidebars.clear();
    }
    // A member's view as well.
    Sidebar* member = showGroup(a, kCarol);
    ASSERT_TRUE(eventually([&] { return member->rows().size() == 5; }));
    QBTest::saveSnapshot(member->view(), QStringLiteral("group-sidebar-member"));
}
