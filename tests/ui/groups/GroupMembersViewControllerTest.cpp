// The members picker against the local service: bob owns a group of alice (an administrator),
// carol, dave (no stored contact) and erin (invited, not joined). He bans and unbans, hands the
// group over and removes members; engine a, where alice and carol live, sees the outcome.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <memory>

#include "QBBobsGroupTestWorld.h"
#include "QBGroupTestPeople.h"
#include "contacts/QBContactManager.h"
#include "contacts/QBContactsSetup.h"
#include "foundation/QBLocalization.h"
#include "im/QBIMAccountData.h"
#include "im/QBIMGroupManager.h"
#include "im/QBIMGroupOperations.h"
#include "im/QBIMTopicManager.h"
#include "model/contacts/QBContactModel.h"
#include "model/im/QBIMGroupModel.h"
#include "server/QBGroupEndpoints.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/groups/GroupMembersCellView.h"
#include "ui/groups/GroupMembersViewController.h"
#include "ui/groups/GroupMembersWindowController.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

using Picker = GroupMembersViewController;
using GroupPtr = std::shared_ptr<QBIMGroupModel>;

// Sorted, so tests can compare it with a list in fixed order whatever order the members come in. A
// null group and a group without a member list both give an empty result.
QStringList bannedIn(const GroupPtr& group) {
    QStringList list;
    for (const auto& m :
         group ? group->members().value_or(QList<QBIMGroupMember>()) : QList<QBIMGroupMember>()) {
        if (m.isBan()) {
            list << m.userId();
        }
    }
    list.sort();
    return list;
}

// Answers false for a null group or an absent member list as well, not just for an address that is
// not among the members.
bool listedIn(const GroupPtr& group, const QString& address) {
    for (const auto& m :
         group ? group->members().value_or(QList<QBIMGroupMember>()) : QList<QBIMGroupMember>()) {
        if (m.userId() == address) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Holds one picker window at a time. SetUp prepares the contacts and the group, open shows a
// picker and starts a fresh record of its groupChanged signals, and closed waits until that window
// is gone, after which the next one can be opened.
class GroupMembersViewControllerTest : public QBBobsGroupTestWorld {
protected:
    void SetUp() override {
        QBBobsGroupTestWorld::SetUp();
        // A failed ASSERT in the base class only leaves the base class's SetUp. Without this check
        // the lines below would go on with engines that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        // Stored contacts of bob's; dave has none.
        storeContact(kAlice, QStringLiteral("爱丽丝"));
        storeContact(kCarol, QStringLiteral("陈卡罗"));
        storeContact(kErin, QStringLiteral("王二"));
        // The service also knows dave and the invited erin.
        makeGroup(QJsonArray{QJsonObject{{"email", kDave}, {"name", "戴维"}}}, QJsonArray{kErin});
    }

    void TearDown() override {
        // Goes before the base class's TearDown, because the window was opened on the host and
        // environment that the base class provides. If the window has already closed, the pointer
        // is null and the delete does nothing.
        delete window.data();
        QBBobsGroupTestWorld::TearDown();
    }

    // Sets the name as the note name too and then saves the contact, so the picker finds a stored
    // name for this address. It returns nothing because ASSERT_TRUE can only be used in a void
    // function.
    void storeContact(const QString& email, const QString& name) {
        QBContactManager contacts(b->data(kBob)->account(), b->data(kBob)->contactContext());
        const auto contact = contacts.getOrCreateContactWithEmail(email, name);
        ASSERT_TRUE(contact);
        contact->setNoteDisplayName(name);
        contacts.updateContact(contact);
    }

    // Opens the picker in that mode on bob's group as his engine keeps it now.
    Picker* open(quint64 mode) {
        // A missing group is recorded as a failure and answered with null, since ASSERT cannot be
        // used in a function that returns a value. Callers therefore check the returned picker
        // with their own ASSERT_TRUE.
        const GroupPtr group = kept(b, kBob);
        EXPECT_TRUE(group);
        if (!group) {
            return nullptr;
        }
        const auto conversation = bobsConversations()->conversationForGroup(group);
        window = GroupMembersWindowController::open(
            conversation, group, mode, group->members().value_or(QList<QBIMGroupMember>()),
            environment(), host.get());
        EXPECT_TRUE(window);
        if (!window) {
            return nullptr;
        }
        // Drops what an earlier window announced, so a test can open several pickers in turn and
        // count the changes of the latest alone.
        changed.clear();
        // The window is both sender and context of the connection, which therefore ends along with
        // it, while the list it fills belongs to the fixture and can still be read after the
        // window has closed.
        QObject::connect(window, &GroupMembersWindowController::groupChanged, window,
                         [this](const GroupPtr& g) { changed << g; });
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window->contentViewController();
    }

    // Keeps the order of the picker's list, so a comparison checks the order of the rows and not
    // just who is in them.
    static QStringList listed(const Picker* picker) {
        QStringList addresses;
        for (const auto& m : picker->members()) {
            addresses << m.address;
        }
        return addresses;
    }

    // Gives -1 for an address that is not listed.
    static int rowOf(const Picker* picker, const QString& address) {
        return static_cast<int>(listed(picker).indexOf(address));
    }

    // A real click on the member's row.
    static void click(Picker* picker, const QString& address) {
        // The row is scrolled into view first, as a click outside the viewport would reach no row.
        // An unlisted address stops this helper before the click, though not the test that called
        // it.
        QBBaseTableView* table = picker->membersTable();
        const int row = rowOf(picker, address);
        ASSERT_GE(row, 0) << address.toStdString();
        table->scrollRowToVisible(row);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->rectOfRow(row).center());
    }

    // Does not scroll. The table makes views only for the rows on screen, so this suits the short
    // lists of these tests and not an arbitrary row of a long one.
    static GroupMembersCellView* cellOf(Picker* picker, const QString& address) {
        return qobject_cast<GroupMembersCellView*>(
            picker->membersTable()->viewAtRow(rowOf(picker, address)));
    }

    // Counts every request made to the path so far. Tests note the number first and compare it
    // later to show that a step sent nothing.
    int requestCount(const QString& path) { return static_cast<int>(requests(path).size()); }

    // The window is destroyed when it closes, so the pointer turning null is the sign to wait for.
    bool closed() {
        return eventually([&] { return window.isNull(); });
    }

    // Clears itself when the window is destroyed, which lets closed and TearDown look at it at any
    // time.
    QPointer<GroupMembersWindowController> window;
    // One entry for each groupChanged signal of the window opened last; it stays empty when a
    // picker is cancelled or has nothing to change.
    QList<GroupPtr> changed;
};

TEST_F(GroupMembersViewControllerTest, EachModeListsItsMembersAndStartsWithItsMarks) {
    struct Case {
        quint64 mode;
        QStringList listed;
        QStringList marked;
        bool confirmEnabled;
    };
    // Carol is banned first, so mode 0 opens with her marked; nobody else is pre-marked.
    {
        // Bans her through the group operations and not through a picker, and waits for the
        // answer, so the mark must come from the group's stored state.
        const auto o = outcome();
        ops(b, kBob)->groupBanPart(kept(b, kBob), {kCarol}, {}, ok(o), fail(o));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    }
    // Bob, the owner, is in none of the lists, and alice, an administrator, is missing from the
    // ban list only. Hand-over cannot be confirmed until somebody is marked, while the other two
    // modes can be confirmed from the start.
    const std::vector<Case> cases = {
        {Picker::Ban, {kCarol, kDave, kErin}, {kCarol}, true},
        {Picker::Transfer, {kAlice, kCarol, kDave, kErin}, {}, false},
        {Picker::Remove, {kAlice, kCarol, kDave, kErin}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Picker* picker = open(c.mode);
        ASSERT_TRUE(picker);
        EXPECT_EQ(listed(picker), c.listed);
        EXPECT_EQ(picker->selectedAddresses(), c.marked);
        EXPECT_EQ(picker->confirmButton()->isEnabled(), c.confirmEnabled);
        EXPECT_EQ(window->size(), GroupMembersWindowController::mainWindowsDefaultSize());
        EXPECT_TRUE(window->isModal());
        EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
        // The length is the horizontal plus the vertical distance between the two centres; up to 4
        // is allowed for rounding and window frames.
        EXPECT_LE(
            (window->frameGeometry().center() - host->frameGeometry().center()).manhattanLength(),
            4);

        // Dave has no stored contact: one made for display, named as the service names him.
        GroupMembersCellView* dave = cellOf(picker, kDave);
        ASSERT_TRUE(dave);
        EXPECT_EQ(dave->nameLabel()->text(), QStringLiteral("戴维"));
        // The question is whether the icon would show if its cell did, so the answer does not
        // depend on the window being visible. The icon is for members who have not joined: hidden
        // for dave, shown for erin.
        EXPECT_FALSE(dave->noJionImageView()->isVisibleTo(dave));
        GroupMembersCellView* erin = cellOf(picker, kErin);
        ASSERT_TRUE(erin);
        EXPECT_EQ(erin->nameLabel()->text(), QStringLiteral("王二"));
        EXPECT_TRUE(erin->noJionImageView()->isVisibleTo(erin));
        EXPECT_EQ(cellOf(picker, kCarol)->isSelect(), c.marked.contains(kCarol));
        // A screen reader reads each mark as its row's checked state.
        for (const QString& address : {kCarol, kDave, kErin}) {
            // The checked state belongs to the row view, which is the parent of the cell, so the
            // screen reader's node is looked up there.
            GroupMembersCellView* cell = cellOf(picker, address);
            QAccessibleInterface* row = QAccessible::queryAccessibleInterface(cell->parentWidget());
            ASSERT_TRUE(row);
            EXPECT_TRUE(row->state().checkable) << address.toStdString();
            EXPECT_EQ(bool(row->state().checked), cell->isSelect()) << address.toStdString();
        }
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));

        // Cancelling closes the window without a groupChanged signal, which the empty list below
        // confirms for each mode.
        picker->cancelButton()->click();
        EXPECT_TRUE(closed());
        EXPECT_TRUE(changed.isEmpty());
    }
    // The shared cached contacts carry nothing of this group.
    QBContactManager contacts(b->data(kBob)->account(), b->data(kBob)->contactContext());
    EXPECT_FALSE(contacts.getContactWithEmail(kCarol)->isSelect());
    EXPECT_EQ(contacts.getContactWithEmail(kErin)->groupMemberType(), 0u);
}

// Ban, hand-over and removal share the list: the window's title and the heading over the list
// say which one it is, in the language of the client.
TEST_F(GroupMembersViewControllerTest, EachModeSaysWhatItIsFor) {
    struct Case {
        quint64 mode;
        const char* language;
        const char* title;
    };
    const Case cases[] = {
        {Picker::Ban, "en", "Mute members"},      {Picker::Transfer, "en", "Hand over the group"},
        {Picker::Remove, "en", "Remove members"}, {Picker::Ban, "zh_CN", "禁言成员"},
        {Picker::Transfer, "zh_CN", "转让群主"},  {Picker::Remove, "zh_CN", "删除成员"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.title);
        // Has to be in force before the picker opens, as the title and heading are compared with
        // fixed texts in that language.
        QBTest::LanguageScope language(QString::fromUtf8(c.language));
        Picker* picker = open(c.mode);
        ASSERT_TRUE(picker);
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(window->windowTitle(), title);
        ASSERT_TRUE(picker->headingLabel());
        EXPECT_EQ(picker->headingLabel()->text(), title);
        EXPECT_TRUE(picker->headingLabel()->isVisible());
        // The heading sits above the list, whole.
        EXPECT_LE(picker->headingLabel()->geometry().bottom(),
                  picker->membersTable()->geometry().top());
        // The label must be at least as wide as its text when drawn in its own font, or the end of
        // the heading would be cut off.
        EXPECT_GE(picker->headingLabel()->width(),
                  picker->headingLabel()->fontMetrics().horizontalAdvance(title));
        QBTest::saveSnapshot(
            window,
            QStringLiteral("group-members-%1-%2").arg(c.mode).arg(QString::fromUtf8(c.language)));
        // Removes the window at once, with no need to wait for it to close. The pointer is cleared
        // by this, so the next case starts without an open modal window.
        delete window.data();
    }
}

TEST_F(GroupMembersViewControllerTest, BansAndUnbansTheListedMembersOnly) {
    // Ban carol and dave.
    Picker* picker = open(Picker::Ban);
    ASSERT_TRUE(picker);
    // A click on an unmarked row marks it, and a second click takes the mark away again, as the
    // next part does with carol.
    click(picker, kCarol);
    click(picker, kDave);
    EXPECT_EQ(picker->selectedAddresses(), (QStringList{kCarol, kDave}));
    EXPECT_TRUE(cellOf(picker, kCarol)->isSelect());
    picker->confirmButton()->click();
    ASSERT_TRUE(closed());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(bannedIn(changed.first()), (QStringList{kCarol, kDave}));
    EXPECT_EQ(bannedIn(kept(b, kBob)), (QStringList{kCarol, kDave}));
    // Alice's engine keeps the bans the server holds: dave's too, though the service added him
    // without a word to her engine.
    EXPECT_TRUE(eventually([&] {
        return bannedIn(kept(a, kAlice)) == (QStringList{kCarol, kDave});
    }));

    // Unmark carol: only she is unbanned.
    picker = open(Picker::Ban);
    ASSERT_TRUE(picker);
    // The new picker starts with both marked because the bans of the first round are now in bob's
    // stored group.
    EXPECT_EQ(picker->selectedAddresses(), (QStringList{kCarol, kDave}));
    click(picker, kCarol);
    picker->confirmButton()->click();
    ASSERT_TRUE(closed());
    EXPECT_EQ(bannedIn(kept(b, kBob)), QStringList{kDave});
    EXPECT_TRUE(eventually([&] { return bannedIn(kept(a, kAlice)) == QStringList{kDave}; }));

    // While the request runs, Escape and the close button leave the window open.
    addBehavior(QJsonObject{{"path", QBGroupEndpoints::kGroupBanPath},
                            {"mode", "delay"},
                            {"seconds", 1},
                            {"once", true}});
    picker = open(Picker::Ban);
    ASSERT_TRUE(picker);
    // Carol was unbanned just before, so this click marks her again. The delay set up above keeps
    // the request running for about a second, long enough to try closing the window in the
    // meantime.
    click(picker, kCarol);
    picker->confirmButton()->click();
    // Checked first, because the attempts to close below mean something only while the request is
    // still running.
    ASSERT_TRUE(picker->isBusy());
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    EXPECT_FALSE(picker->cancelButton()->isEnabled());
    QTest::keyClick(window, Qt::Key_Escape);
    window->close();
    // Lets the two attempts take effect if they are going to, before the window is checked for
    // still being there.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(closed());
    EXPECT_EQ(bannedIn(kept(b, kBob)), (QStringList{kCarol, kDave}));

    // No change: nothing is sent and the window closes.
    const int sent = requestCount(QBGroupEndpoints::kGroupBanPath);
    picker = open(Picker::Ban);
    ASSERT_TRUE(picker);
    picker->confirmButton()->click();
    ASSERT_TRUE(closed());
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(requestCount(QBGroupEndpoints::kGroupBanPath), sent);
}

TEST_F(GroupMembersViewControllerTest, HandsTheGroupOverOnlyOnceAJoinedMemberIsMarked) {
    Picker* picker = open(Picker::Transfer);
    ASSERT_TRUE(picker);
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    const int sent = requestCount(QBGroupEndpoints::kTransferGroupPath);
    // A disabled button ignores clicks, so the method is called directly to show that it refuses
    // by itself to act without a marked member.
    picker->confirm();
    EXPECT_EQ(requestCount(QBGroupEndpoints::kTransferGroupPath), sent);

    // Erin has not joined: she cannot take the group.
    forgetHud();
    click(picker, kErin);
    // The click is answered with a tip instead of a mark, so the confirm button stays disabled as
    // well.
    EXPECT_TRUE(hudSays(ZRHudAlert::kTypeError, QBLocalized(Picker::kNotJoinedTipKey)));
    EXPECT_TRUE(picker->selectedAddresses().isEmpty());
    EXPECT_FALSE(picker->confirmButton()->isEnabled());

    // One mark at a time.
    click(picker, kAlice);
    // Marking carol takes the mark off alice, since a group can be handed to one person only.
    click(picker, kCarol);
    EXPECT_EQ(picker->selectedAddresses(), QStringList{kCarol});
    EXPECT_FALSE(cellOf(picker, kAlice)->isSelect());
    ASSERT_TRUE(picker->confirmButton()->isEnabled());

    // A question comes first, naming her; Return answers Cancel and nothing is sent.
    picker->confirmButton()->click();
    QMessageBox* sheet = nullptr;
    // The question does not have to be up as soon as the click returns, so the test waits for it
    // and keeps the box found by the last try.
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(picker->view())) != nullptr; }));
    QString carolsName;
    // Takes the name from the picker's own entry, so the question is held to the same display name
    // as the list. An entry without a contact has no name to give and is passed over.
    for (const Picker::Member& member : picker->members()) {
        if (member.address == kCarol && member.contact) {
            carolsName = member.contact->displayName();
        }
    }
    ASSERT_FALSE(carolsName.isEmpty());
    EXPECT_TRUE(sheet->text().contains(carolsName)) << sheet->text().toStdString();
    // Cancel must be the default button: a hasty press of Return then keeps the group with bob,
    // since a hand-over is not something he can take back himself.
    ASSERT_NE(sheet->defaultButton(), nullptr);
    EXPECT_EQ(sheet->defaultButton()->text(), QBLocalized(QStringLiteral("Cancel")));
    QTest::keyClick(sheet->defaultButton(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestCount(QBGroupEndpoints::kTransferGroupPath), sent);
    EXPECT_FALSE(window.isNull());
    // The mark survives the cancelled question, so the hand-over can be confirmed below without
    // choosing her again.
    EXPECT_EQ(picker->selectedAddresses(), QStringList{kCarol});

    forgetHud();
    picker->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(picker->view())) != nullptr; }));
    EXPECT_EQ(sheet->buttons().size(), 2);
    // Answer 0 is the button that goes ahead.
    QBSheet::answer(sheet, 0);
    ASSERT_TRUE(closed());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first()->creator(), kCarol);
    EXPECT_TRUE(hudSays(ZRHudAlert::kTypeSuccess, QBLocalized(Picker::kTransferSuccessKey)));
    // Alice's engine hears of the new owner on its own time, so this waits. The null check covers
    // a moment in which her engine has no group to show.
    EXPECT_TRUE(eventually([&] {
        const GroupPtr alices = kept(a, kAlice);
        return alices && alices->creator() == kCarol;
    }));
}

TEST_F(GroupMembersViewControllerTest, RemovesTheMarkedMembersAfterTheQuestion) {
    Picker* picker = open(Picker::Remove);
    ASSERT_TRUE(picker);
    // "OK" with nobody marked: the picker stays open.
    picker->confirmButton()->click();
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(picker->view())) != nullptr; }));
    EXPECT_EQ(sheet->text(), QStringLiteral("Remove the marked members from the group?"));
    // Noted before the answer, to show that agreeing with an empty selection sends no request.
    const int sent = requestCount(QBGroupEndpoints::kRemoveMemberPath);
    QBSheet::answer(sheet, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isNull());
    EXPECT_EQ(requestCount(QBGroupEndpoints::kRemoveMemberPath), sent);

    // "Cancel" keeps the marks.
    click(picker, kCarol);
    click(picker, kDave);
    picker->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(picker->view())) != nullptr; }));
    // Answer 1 is Cancel and 0 goes ahead, in the order of the box's buttons.
    QBSheet::answer(sheet, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->selectedAddresses(), (QStringList{kCarol, kDave}));

    picker->confirmButton()->click();
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(picker->view())) != nullptr; }));
    QBSheet::answer(sheet, 0);
    ASSERT_TRUE(closed());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_FALSE(listedIn(kept(b, kBob), kCarol));
    EXPECT_FALSE(listedIn(kept(b, kBob), kDave));
    // Carol's client learns she is out.
    EXPECT_TRUE(eventually([&] {
        const GroupPtr carols = kept(a, kCarol);
        // Her engine still keeps the group, but in the removed state, so the test looks at the
        // state and does not expect the group to vanish.
        return carols && carols->state() == QBIMGroupState::Removed;
    }));
}

TEST_F(GroupMembersViewControllerTest, AFailedRequestShowsAnErrorAndLeavesEverythingAsItWas) {
    struct Case {
        quint64 mode;
        QString path;
    };
    const std::vector<Case> cases = {
        {Picker::Ban, QBGroupEndpoints::kGroupBanPath},
        {Picker::Transfer, QBGroupEndpoints::kTransferGroupPath},
        {Picker::Remove, QBGroupEndpoints::kRemoveMemberPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The service refuses the next request to this path once, with code 1 and an error text.
        // It has to be set up before the picker sends anything.
        addBehavior(QJsonObject{{"path", c.path},
                                {"mode", "code"},
                                {"code", 1},
                                {"error", "服务器拒绝了"},
                                {"once", true}});
        Picker* picker = open(c.mode);
        ASSERT_TRUE(picker);
        click(picker, kCarol);
        forgetHud();
        picker->confirmButton()->click();
        // A ban is sent straight away, while hand-over and removal ask first, so only those two
        // have a question to answer.
        if (c.mode != Picker::Ban) {
            QMessageBox* sheet = nullptr;
            ASSERT_TRUE(
                eventually([&] { return (sheet = QBSheet::sheetOn(picker->view())) != nullptr; }));
            QBSheet::answer(sheet, 0);
        }
        // The refusal may arrive before this line runs, so either a running request or an error
        // already on display is accepted.
        EXPECT_TRUE(picker->isBusy() || ZRHudAlert::shared().alertType() == ZRHudAlert::kTypeError);
        ASSERT_TRUE(eventually([&] { return !picker->isBusy(); }));
        EXPECT_EQ(ZRHudAlert::shared().alertType(), ZRHudAlert::kTypeError);
        EXPECT_FALSE(window.isNull());
        EXPECT_TRUE(changed.isEmpty());
        // The marks and both buttons have to come back as they were, so the user can try again
        // without starting over.
        EXPECT_EQ(picker->selectedAddresses(), QStringList{kCarol});
        EXPECT_TRUE(picker->confirmButton()->isEnabled());
        EXPECT_TRUE(picker->cancelButton()->isEnabled());
        const GroupPtr group = kept(b, kBob);
        // The group kept by bob's engine must be untouched too. This also lets the next case start
        // from the same group.
        EXPECT_TRUE(bannedIn(group).isEmpty());
        EXPECT_EQ(group->creator(), kBob);
        EXPECT_TRUE(listedIn(group, kCarol));
        picker->cancel();
        ASSERT_TRUE(closed());
    }
}

TEST_F(GroupMembersViewControllerTest, AGroupOfTwoThousandOpensAtOnce) {
    QList<QBIMGroupMember> members;
    // The owner is among the members handed over but is not listed, so 2001 members give the 2000
    // rows checked below.
    QBIMGroupMember owner(kBob);
    owner.setIsOwner(true);
    owner.setJoinState(1);
    members << owner;
    for (int i = 0; i < 2000; ++i) {
        QBIMGroupMember member(QStringLiteral("member%1@example.com").arg(i));
        // Every 50th member has not joined, which makes 40 of them, and every 7th is banned, which
        // makes 286. The two overlap at multiples of 350, such as member 350, so all four
        // combinations occur.
        member.setJoinState(i % 50 == 0 ? 0 : 1);
        member.setIsBan(i % 7 == 0);
        members << member;
    }
    const GroupPtr group = kept(b, kBob);
    ASSERT_TRUE(group);
    QElapsedTimer timer;
    timer.start();
    // Opened directly and not through the helper, because the made-up member list has to take the
    // place of the group's own. There is no conversation here, so null is passed.
    window = GroupMembersWindowController::open(nullptr, group, Picker::Ban, members, environment(),
                                                host.get());
    ASSERT_TRUE(window);
    // Kept inside the timed stretch, so that the first layout and drawing count towards the
    // opening time.
    QCoreApplication::processEvents();
    const qint64 elapsed = timer.elapsed();
    Picker* picker = window->contentViewController();
    EXPECT_EQ(picker->members().size(), 2000);
    // Only the rows on screen are made.
    EXPECT_LT(picker->membersTable()->rowViewCount(), 30);
    // Loose: the sanitizers slow this build several times over.
    EXPECT_LT(elapsed, 1500) << elapsed << " ms";
    // Puts the measured time into the test report, where it can be followed even while it stays
    // under the limit.
    RecordProperty("OpenMs", static_cast<int>(elapsed));
}

TEST_F(GroupMembersViewControllerTest, LooksRightInEachModeAndBothPalettes) {
    {
        // Gives the picture of the ban mode a marked row, since that mode starts with the members
        // already banned.
        const auto o = outcome();
        ops(b, kBob)->groupBanPart(kept(b, kBob), {kCarol}, {}, ok(o), fail(o));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    }
    const QPalette saved = QApplication::palette();
    for (const quint64 mode : {Picker::Ban, Picker::Transfer, Picker::Remove}) {
        for (const bool dark : {false, true}) {
            // Set before the picker is opened, so the window is built with the colours of this
            // round.
            QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
            Picker* picker = open(mode);
            ASSERT_TRUE(picker);
            // In ban mode carol is marked from the start and a click would take the mark away; the
            // other modes start empty and need the click to show one.
            if (mode != Picker::Ban) {
                click(picker, kCarol);
            }
            QCoreApplication::processEvents();
            // Builds one name per mode and palette, for example group-members-ban-dark, so no
            // picture overwrites another.
            const QString name = QStringLiteral("group-members-%1-%2")
                                     .arg(mode == Picker::Ban        ? QStringLiteral("ban")
                                          : mode == Picker::Transfer ? QStringLiteral("transfer")
                                                                     : QStringLiteral("remove"))
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QBTest::saveSnapshot(window, name);
            picker->cancel();
            ASSERT_TRUE(closed());
        }
    }
    // Puts back the colours that were in use before the loop, for the tests that follow in the
    // same process.
    QApplication::setPalette(saved);
}
