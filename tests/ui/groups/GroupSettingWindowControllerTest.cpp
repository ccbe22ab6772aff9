// The group settings window against the local service: bob owns a group of alice (an
// administrator) and carol. He switches "ban all" on and off, opens the members picker and
// dismisses the group; engine a, where alice and carol live, sees the outcome.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <memory>

#include "QBBobsGroupTestWorld.h"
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
#include "ui/groups/GroupMembersWindowController.h"
#include "ui/groups/GroupSettingViewController.h"
#include "ui/groups/GroupSettingWindowController.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBHighlightButton.h"
#include "ui/kit/QBKeyboardReach.h"
#include "ui/kit/QBSheet.h"
#include "ui/kit/ZRHudAlert.h"

namespace {

using Page = GroupSettingViewController;

// Ways a person flips a switch: the mouse, a screen reader's toggle, or Space once Tab has
// reached it.
enum class Way { Click, AccessibleToggle, SpaceAfterTab };

const char* nameOf(Way way) {
    switch (way) {
        case Way::Click:
            return "click";
        case Way::AccessibleToggle:
            return "accessible toggle";
        case Way::SpaceAfterTab:
            return "Space after Tab";
    }
    // Reached only by a value outside the enumeration, as the switch returns for all three ways.
    return "";
}

// One of the three switches: its getter and the key its value has in the service's group.
struct SwitchRow {
    // Goes into the trace of a failing check.
    const char* name;
    // A getter instead of a button, because each opened window has its own buttons: call it as
    // (page->*row.button)(). Comparing it with &Page::bannedBtn also picks out the ban switch,
    // which has its own request path and kind of value.
    QBHighlightButton* (Page::*button)() const;
    const char* serverKey;
};

// Built on first use and shared by the tests that go through all switches. A new row needs a look
// at alicesValue() too, which takes whatever is neither the ban nor the add switch for the
// internal one.
const std::vector<SwitchRow>& switchRows() {
    static const std::vector<SwitchRow> rows = {
        {"only administrators speak", &Page::bannedBtn, "banned"},
        {"only administrators add", &Page::addBtn, "add"},
        {"internal members only", &Page::internalBtn, "internal"},
    };
    return rows;
}

}  // namespace

// Each test opens the settings on the group makeGroup() prepared, acts on the page, and then
// compares up to four places: the switch or window itself, the model bob's engine keeps, the state
// the service holds, and the model in alice's engine. These are reached one after another, so the
// later ones are waited for and not read at once.
class GroupSettingWindowControllerTest : public QBBobsGroupTestWorld {
protected:
    void SetUp() override {
        QBBobsGroupTestWorld::SetUp();
        // A failed ASSERT in the base set-up does not stop this function, and makeGroup() needs
        // the finished world.
        if (HasFatalFailure()) {
            return;
        }
        makeGroup();
    }

    void TearDown() override {
        // Deleting null does nothing, so this also fits tests whose window has already gone. It
        // comes before the base tear-down because the window uses the engines' data.
        delete window.data();
        QBBobsGroupTestWorld::TearDown();
    }

    // Opens the settings on bob's group as his engine keeps it now.
    Page* open(bool owner = true) {
        // Looked up at each opening, so changes made earlier in a test are in the window. The
        // owner flag is independent of the group: with false, bob's own group is shown as an
        // administrator would see it.
        const GroupPtr group = kept(b, kBob);
        EXPECT_TRUE(group);
        if (!group) {
            return nullptr;
        }
        const auto conversation = bobsConversations()->conversationForGroup(group);
        // The member list is optional; without one the window gets an empty list.
        window = GroupSettingWindowController::open(
            group, conversation, group->members().value_or(QList<QBIMGroupMember>()), owner,
            environment(), host.get());
        EXPECT_TRUE(window);
        if (!window) {
            return nullptr;
        }
        // Key presses, focus and geometry mean something only once the window is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window->contentViewController();
    }

    bool closed() {
        // The window deletes itself on closing, so null means closed. One that is only hidden, as
        // while the members picker is up, does not count.
        return eventually([&] { return window.isNull(); });
    }

    // The window takes the keys, as a person's click into it gives them.
    bool activate() {
        // Activation is a request to the window system and takes effect later. Until then
        // QApplication::focusWidget() may be null, so tests that send keys must wait for it and
        // check the result.
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

    // The service's state in seed form.
    static QJsonObject stackState() {
        // Asked anew on each call, so a caller can poll it and see the service's state move.
        return stack->control(QStringLiteral("state"), {}, false)
            .value(QStringLiteral("state"))
            .toObject();
    }

    // The group as the service keeps it.
    QJsonObject serverGroup() const {
        // A missing group gives an empty object, which serverValue() then reads as off.
        return stackState().value(QStringLiteral("groups")).toObject().value(groupId).toObject();
    }

    // Whether the service holds the switch's setting on ("banned" is 1 for all banned).
    bool serverValue(const SwitchRow& row) const {
        const QJsonValue value = serverGroup().value(QString::fromLatin1(row.serverKey));
        // The service may hold a setting as a boolean or as a number, and toBool() on a number
        // gives false whatever its value, so the two are told apart first. A number other than 1,
        // or a missing key, is off.
        return value.isBool() ? value.toBool() : value.toInt() == 1;
    }

    // The lines the service's chat log holds for the group: the tips lines a change sends.
    int groupLines() const {
        // Counts all lines addressed to the group, whatever their kind, so a caller compares with
        // the count taken before its change.
        const QJsonArray messages = stackState().value(QStringLiteral("messages")).toArray();
        int count = 0;
        for (const auto& message : messages) {
            const QJsonObject body = message.toObject().value(QStringLiteral("b")).toObject();
            if (body.value(QStringLiteral("to")).toString() == groupId) {
                ++count;
            }
        }
        return count;
    }

    // Alice's engine has the group with the switch's setting as given (the change's command).
    bool alicesValue(const SwitchRow& row, bool on) {
        return eventually([&] {
            // Fetched again on each try, because the change arrives by a command at some later
            // moment. A group not there yet is a reason to go on waiting, not a failure.
            const GroupPtr group = kept(a, kAlice);
            if (!group) {
                return false;
            }
            // The ban has more than two states, so off means exactly None: a group with some
            // members banned matches neither value of on.
            if (row.button == &Page::bannedBtn) {
                return group->banStatus() ==
                       (on ? QBIMGroupBanStatus::AdminsOnly : QBIMGroupBanStatus::None);
            }
            return (row.button == &Page::addBtn ? group->add() : group->internal()) == on;
        });
    }

    // Flips the switch that way; Space comes after Tab has walked to it from where the window
    // opened.
    void flip(Page* page, QBHighlightButton* button, Way way) {
        // The ASSERTs here end only this helper, so callers check HasFatalFailure() right after
        // it.
        switch (way) {
            case Way::Click:
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            case Way::AccessibleToggle: {
                // Goes through the interface a screen reader uses and not through the button's own
                // click(). The interface belongs to Qt and must not be deleted here.
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
                ASSERT_NE(node, nullptr);
                ASSERT_NE(node->actionInterface(), nullptr);
                const QString action = QAccessibleActionInterface::toggleAction();
                // The action has to be on offer first; without this check, asking for an unknown
                // one could pass unnoticed and show up later as a switch that did not move.
                ASSERT_TRUE(node->actionInterface()->actionNames().contains(action));
                node->actionInterface()->doAction(action);
                return;
            }
            case Way::SpaceAfterTab: {
                ASSERT_TRUE(activate());
                // The button the window opens on. From there an owner's Tab goes over transfer and
                // exit to the switches: 3 presses to the first, 4 to the second, 5 to the third.
                page->banBtn()->setFocus(Qt::OtherFocusReason);
                // The bound of 8 leaves some slack over those 5 and ends the walk if the switch is
                // not in the tab chain at all.
                for (int i = 0; i < 8 && QApplication::focusWidget() != button; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                }
                ASSERT_EQ(QApplication::focusWidget(), button);
                QTest::keyClick(button, Qt::Key_Space);
                return;
            }
        }
    }

    // Turns null by itself when the window is deleted, which closed() relies on.
    QPointer<GroupSettingWindowController> window;
};

TEST_F(GroupSettingWindowControllerTest, OpensModalAtItsSizeWithTheGroupsValues) {
    // Some members banned is not "ban all".
    {
        const auto o = outcome();
        // Carol's ban has to be in bob's model before open(), since the page takes its values from
        // the group it is given.
        ops(b, kBob)->groupBanPart(kept(b, kBob), {kCarol}, {}, ok(o), fail(o));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    }
    // Makes sure the starting point is real: with nobody banned, the unchecked switch below would
    // prove nothing.
    ASSERT_EQ(kept(b, kBob)->banStatus(), QBIMGroupBanStatus::SomeMembers);
    Page* page = open();
    ASSERT_TRUE(page);
    EXPECT_EQ(window->size(), GroupSettingWindowController::mainWindowsDefaultSize());
    EXPECT_EQ(window->minimumSize(), GroupSettingWindowController::kMinimumSize);
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    for (QBHighlightButton* button : {page->bannedBtn(), page->addBtn(), page->internalBtn()}) {
        EXPECT_TRUE(button->isCheckable());
        EXPECT_FALSE(button->isChecked());
        EXPECT_TRUE(button->isEnabled());
    }
    // A screen reader names each switch by its row's text.
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window));
    EXPECT_EQ(page->bannedBtn()->accessibleName(), QBLocalized(QStringLiteral("AllowedToSpeak")));
    EXPECT_EQ(page->addBtn()->accessibleName(), QBLocalized(QStringLiteral("AllowedToAddMembers")));
    EXPECT_EQ(page->internalBtn()->accessibleName(),
              QBLocalized(QStringLiteral("InternalMembersAreAllowed")));
}

TEST_F(GroupSettingWindowControllerTest, BanAllOnAndOffReachesTheOtherEngine) {
    Page* page = open();
    ASSERT_TRUE(page);
    QBHighlightButton* ban = page->bannedBtn();
    // On comes first because the group starts with nobody banned; the second round then undoes the
    // first and leaves the group as it was.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        QTest::mouseClick(ban, Qt::LeftButton);
        EXPECT_EQ(ban->isChecked(), on);
        // A switch shows the wanted value at once and is disabled while its request runs. Its
        // being enabled again is the sign that the answer is in, and the value is checked a second
        // time then, because a refusal would have turned it back.
        EXPECT_FALSE(ban->isEnabled());
        ASSERT_TRUE(eventually([&] { return ban->isEnabled(); }));
        EXPECT_EQ(ban->isChecked(), on);
        const qint64 status = on ? QBIMGroupBanStatus::AdminsOnly : QBIMGroupBanStatus::None;
        EXPECT_EQ(kept(b, kBob)->banStatus(), status);
        // After the change the page must hold the model the engine keeps now, or the next switch
        // would work from an old one.
        EXPECT_EQ(page->group(), kept(b, kBob));
        // Alice learns of it by a command of her own, which may come after bob's answer, hence a
        // separate wait.
        EXPECT_TRUE(eventually([&] {
            const GroupPtr alices = kept(a, kAlice);
            return alices && alices->banStatus() == status;
        }));
    }
    // The add switch goes its own way.
    QTest::mouseClick(page->addBtn(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return page->addBtn()->isEnabled(); }));
    // The setting is on while the ban stays off: the two are sent and kept apart.
    EXPECT_TRUE(kept(b, kBob)->add());
    EXPECT_TRUE(page->addBtn()->isChecked());
    EXPECT_FALSE(page->bannedBtn()->isChecked());
}

// Whichever way a switch is flipped, it does what a click does: the service keeps the setting,
// the group gets its tips line, the other member's engine learns it, and the switch reads as
// the group's value, on and off again.
TEST_F(GroupSettingWindowControllerTest, EveryWayOfFlippingASwitchAppliesItAsAClickDoes) {
    Page* page = open();
    ASSERT_TRUE(page);
    // One window serves all 3 x 3 x 2 = 18 flips. Each pair goes on and then off, so the next
    // switch or way finds everything off again.
    for (const Way way : {Way::Click, Way::AccessibleToggle, Way::SpaceAfterTab}) {
        for (const SwitchRow& row : switchRows()) {
            for (const bool on : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << nameOf(way) << ", " << row.name << (on ? " on" : " off"));
                QBHighlightButton* button = (page->*row.button)();
                // Guards the order of the rounds: a switch left over from the round before would
                // make the flip go the other way.
                ASSERT_EQ(button->isChecked(), !on);
                const int lines = groupLines();
                flip(page, button, way);
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_TRUE(eventually([&] { return serverValue(row) == on; }))
                    << QJsonDocument(serverGroup()).toJson().toStdString();
                ASSERT_TRUE(eventually([&] { return button->isEnabled(); }));
                EXPECT_EQ(button->isChecked(), on);
                // Qt takes the focus from a widget that gets disabled, as the switch is during its
                // request, so the page has to give it back afterwards.
                if (way == Way::SpaceAfterTab) {
                    // The keys are back on the switch: a second Space flips it, not the next.
                    EXPECT_EQ(QApplication::focusWidget(), button);
                }
                // Reads what a screen reader would be told, which has to agree with the button
                // after the answer too.
                QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(bool(node->state().checked), on);
                // Exactly one line for a flip. Waiting for it here also keeps a late one from
                // being counted in the next round's starting number.
                EXPECT_TRUE(eventually([&] { return groupLines() == lines + 1; }))
                    << groupLines() << " lines, " << lines << " before";
                EXPECT_TRUE(alicesValue(row, on));
            }
        }
    }
}

// A screen reader's toggle that the service refuses reads as the group's value again, with the
// error shown, as a refused click does.
TEST_F(GroupSettingWindowControllerTest, ARefusedAccessibleToggleReadsAsTheGroupsValueAgain) {
    Page* page = open();
    ASSERT_TRUE(page);
    for (const SwitchRow& row : switchRows()) {
        SCOPED_TRACE(row.name);
        // The ban has a request path of its own, while the other two switches share one. Each
        // refusal is good for one request, so it is used up by its own row and does not reach the
        // next.
        addBehavior(QJsonObject{{"path", row.button == &Page::bannedBtn
                                             ? QBGroupEndpoints::kGroupBanPath
                                             : QBGroupEndpoints::kGroupSettingPath},
                                {"mode", "code"},
                                {"code", 1},
                                {"error", "服务器拒绝了"},
                                {"once", true}});
        QBHighlightButton* button = (page->*row.button)();
        // Clears the error of the row before, which would otherwise satisfy the check for this
        // one.
        forgetHud();
        const int sent = static_cast<int>(requests().size());
        flip(page, button, Way::AccessibleToggle);
        ASSERT_FALSE(HasFatalFailure());
        // The request went out: the toggle took the click's path.
        EXPECT_GT(static_cast<int>(requests().size()), sent);
        ASSERT_TRUE(eventually([&] { return button->isEnabled(); }));
        // Off is the group's value in each row, since no change is accepted anywhere in this test.
        EXPECT_FALSE(button->isChecked());
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->state().checked);
        EXPECT_EQ(ZRHudAlert::shared().alertType(), ZRHudAlert::kTypeError);
        EXPECT_FALSE(serverValue(row));
    }
}

// Tab walks the window in reading order: the three switches from the top, then the buttons
// below; Shift+Tab walks back.
TEST_F(GroupSettingWindowControllerTest, TabReachesTheSwitchesInReadingOrder) {
    for (const bool owner : {true, false}) {
        SCOPED_TRACE(owner ? "owner" : "administrator");
        Page* page = open(owner);
        ASSERT_TRUE(page);
        ASSERT_TRUE(activate());
        // The walk starts at the topmost switch and not at the button the window opens on, so that
        // the expected order can be read from the top.
        page->bannedBtn()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), page->bannedBtn());
        std::vector<QWidget*> expected = {page->addBtn(), page->internalBtn(), page->banBtn()};
        if (owner) {
            // Only the owner's page shows the transfer button; for an administrator Tab must go
            // straight on to exit.
            expected.push_back(page->transformBtn());
        }
        expected.push_back(page->exitBtn());
        // The first switch stands at the end as well: the chain closes, so Tab from the last
        // button starts over. The Shift+Tab below crosses the same seam backwards.
        expected.push_back(page->bannedBtn());
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next)
                << (QApplication::focusWidget()
                        ? QApplication::focusWidget()->accessibleName().toStdString()
                        : std::string("nothing"));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), page->exitBtn());
        // Deleted directly instead of closed, so the pointer is null at once and the next round
        // can open its own window.
        delete window.data();
    }
}

// The switch that has the keys shows the ring, in both languages and at a larger size.
TEST_F(GroupSettingWindowControllerTest, TheFocusedSwitchShowsItsRing) {
    struct Case {
        const char* language;
        QSize size;
    };
    // A default QSize is -1 x -1 and not valid, which here means the window keeps the size it
    // opens at.
    const std::vector<Case> cases = {{"en", {}}, {"zh_CN", {}}, {"zh_CN", {640, 360}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the window is opened, so its texts are made in this language, and undone at
        // the end of the round, after the window is gone.
        const QBTest::LanguageScope language(QString::fromLatin1(c.language));
        Page* page = open();
        ASSERT_TRUE(page);
        if (c.size.isValid()) {
            window->resize(c.size);
        }
        ASSERT_TRUE(activate());
        page->addBtn()->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage image = page->addBtn()->grab().toImage();
        const QColor ring = QColor::fromRgb(QBKeyboardReach::kRingColor);
        // The middle of the top edge, one pixel in: a spot the ring crosses whatever the width of
        // the button.
        EXPECT_EQ(image.pixelColor(image.width() / 2, 1).rgb(), ring.rgb());
        QBTest::saveSnapshot(window, QStringLiteral("group-setting-focused-switch-%1-%2")
                                         .arg(QString::fromLatin1(c.language))
                                         .arg(window->width()));
        delete window.data();
    }
}

TEST_F(GroupSettingWindowControllerTest, AFailedSwitchShowsAnErrorAndTheGroupsValueAgain) {
    struct Case {
        const char* name;
        QString path;
        QBHighlightButton* (Page::*button)() const;
    };
    // The ban is sent to one path and the two settings to another, so each refusal must be
    // scripted on the path its switch really uses.
    const std::vector<Case> cases = {
        {"ban all", QBGroupEndpoints::kGroupBanPath, &Page::bannedBtn},
        {"add", QBGroupEndpoints::kGroupSettingPath, &Page::addBtn},
        {"internal", QBGroupEndpoints::kGroupSettingPath, &Page::internalBtn},
    };
    Page* page = open();
    ASSERT_TRUE(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addBehavior(QJsonObject{{"path", c.path},
                                {"mode", "code"},
                                {"code", 1},
                                {"error", "服务器拒绝了"},
                                {"once", true}});
        QBHighlightButton* button = (page->*c.button)();
        // The three cases share one window and one HUD, so the last case's error must not pass for
        // this one's.
        forgetHud();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->isEnabled());
        ASSERT_TRUE(eventually([&] { return button->isEnabled(); }));
        EXPECT_FALSE(button->isChecked());
        EXPECT_EQ(ZRHudAlert::shared().alertType(), ZRHudAlert::kTypeError);
        // All three values are checked whichever switch was refused, as a failed change must not
        // spill over into the others.
        const GroupPtr group = kept(b, kBob);
        EXPECT_EQ(group->banStatus(), QBIMGroupBanStatus::None);
        EXPECT_FALSE(group->add());
        EXPECT_FALSE(group->internal());
        EXPECT_FALSE(window.isNull());
    }
}

TEST_F(GroupSettingWindowControllerTest, EachRoleSeesItsButtonsInItsRow) {
    struct Case {
        bool owner;
        QString exitTitle;
        // Left edges of Banned, Transfer (-1: hidden) and the exit button at the default width.
        int banLeft;
        int transferLeft;
        int exitLeft;
    };
    // Owner: 48-point gaps from the right; administrator: 91 from the right and 90 between.
    const std::vector<Case> cases = {
        {true, QBLocalized(QStringLiteral("DeleteAndExit")), 432 - 48 * 3 - 80 * 3,
         432 - 48 * 2 - 80 * 2, 432 - 48 - 80},
        {false, QBLocalized(QStringLiteral("ExitGroup")), 432 - 91 - 80 - 90 - 80, -1,
         432 - 91 - 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        Page* page = open(c.owner);
        ASSERT_TRUE(page);
        // 245 - 10 - 30 = 205: a button 30 high with its lower edge 10 above 245.
        const int top = 245 - 10 - 30;
        // Worked out at a width of 432 with buttons 80 wide: the owner's start at 48, 176 and 304,
        // with 48 free on both sides and between them. The administrator's two start at 91 and
        // 261, with 91 free at the sides and 90 between.
        EXPECT_EQ(page->banBtn()->geometry(), QRect(c.banLeft, top, 80, 30));
        EXPECT_EQ(page->banBtn()->title(), QBLocalized(QStringLiteral("Banned")));
        EXPECT_TRUE(page->banBtn()->isVisible());
        EXPECT_EQ(page->exitBtn()->geometry(), QRect(c.exitLeft, top, 80, 30));
        EXPECT_EQ(page->exitBtn()->title(), c.exitTitle);
        // The -1 of a hidden button doubles as the test for visibility, and its place is then not
        // looked at.
        EXPECT_EQ(page->transformBtn()->isVisible(), c.transferLeft >= 0);
        if (c.transferLeft >= 0) {
            EXPECT_EQ(page->transformBtn()->geometry(), QRect(c.transferLeft, top, 80, 30));
            EXPECT_EQ(page->transformBtn()->title(), QBLocalized(QStringLiteral("Transfer")));
        }
        window->close();
        ASSERT_TRUE(closed());
    }
}

TEST_F(GroupSettingWindowControllerTest,
       EachButtonOpensThePickerInItsModeAndTheSettingsCloseAfterIt) {
    struct Case {
        QBHandCursorButton* (Page::*button)() const;
        quint64 mode;
    };
    const std::vector<Case> cases = {
        {&Page::banBtn, GroupMembersViewController::Ban},
        {&Page::transformBtn, GroupMembersViewController::Transfer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Opened again for each case, since the settings window does not outlive the picker.
        Page* page = open();
        ASSERT_TRUE(page);
        (page->*c.button)()->click();
        // The picker is there as soon as the click returns. It is held weakly because it deletes
        // itself later, and that is what the wait below looks for.
        QPointer<GroupMembersWindowController> picker = page->membersWindow();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->contentViewController()->operationType(), c.mode);
        EXPECT_EQ(picker->windowModality(), Qt::ApplicationModal);
        // Hidden, not closed: the settings page still has to be alive to notice the picker's end,
        // and it then closes without being shown again.
        EXPECT_FALSE(window->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
        // Even a cancelled picker ends the settings, so no member has to be chosen here.
        picker->contentViewController()->cancel();
        ASSERT_TRUE(eventually([&] { return picker.isNull(); }));
        EXPECT_TRUE(closed());
    }
}

TEST_F(GroupSettingWindowControllerTest, AnAdministratorLeavesTheGroup) {
    // Alice, an administrator on engine a, opens the settings of her group.
    const GroupPtr group = kept(a, kAlice);
    ASSERT_TRUE(group);
    // Put together by hand because the window must act as alice: her data, and operations on
    // engine a's topics.
    Page::Environment environment;
    environment.data = a->data(kAlice);
    QBIMTestEngine* engine = a;
    const auto data = environment.data;
    // A factory that the page calls when it needs operations. It captures plain copies of the
    // engine pointer and the data, so it does not depend on this function's environment variable.
    environment.groupOperations = [engine, data] {
        return std::make_shared<QBIMGroupOperations>(data->account(), *data, *engine->topics);
    };
    // No conversation is passed; leaving works from the group alone.
    window = GroupSettingWindowController::open(group, nullptr,
                                                group->members().value_or(QList<QBIMGroupMember>()),
                                                false, environment, host.get());
    ASSERT_TRUE(window);
    Page* page = window->contentViewController();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    page->exitBtn()->click();
    QMessageBox* sheet = nullptr;
    // The question comes up some time after the click, so the condition both looks for it and
    // stores it for the answer below.
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(page->view())) != nullptr; }));
    const int dismissals = static_cast<int>(requests(QBGroupEndpoints::kDeleteGroupPath).size());
    // Answer 0 is the confirming button; the owner's test uses 1 for cancel.
    QBSheet::answer(sheet, 0);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(eventually([&] {
        const GroupPtr alices = kept(a, kAlice);
        // An engine may drop a group that was left or keep it in another state; both count as
        // having left.
        return !alices || alices->state() != QBIMGroupState::Normal;
    }));
    EXPECT_FALSE(requests(QBGroupEndpoints::kLeaveGroupPath).isEmpty());
    // Leaving and dismissing start from the same button. An unchanged count, with bob's group
    // still in its normal state, shows that an administrator's click takes the milder path.
    EXPECT_EQ(static_cast<int>(requests(QBGroupEndpoints::kDeleteGroupPath).size()), dismissals);
    EXPECT_EQ(kept(b, kBob)->state(), QBIMGroupState::Normal);
}

TEST_F(GroupSettingWindowControllerTest, TheOwnerDismissesAfterTheQuestion) {
    Page* page = open();
    ASSERT_TRUE(page);
    // "Cancel" changes nothing.
    const int sent = static_cast<int>(requests(QBGroupEndpoints::kDeleteGroupPath).size());
    page->exitBtn()->click();
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(page->view())) != nullptr; }));
    // The question may stand in either text of the message box, so the two are joined before the
    // search.
    EXPECT_TRUE(QString(sheet->text() + sheet->informativeText())
                    .contains(QBLocalized(QStringLiteral("PM_Msg_GroupBreak"))));
    QBSheet::answer(sheet, 1);
    // Lets a request that should not exist go out before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(static_cast<int>(requests(QBGroupEndpoints::kDeleteGroupPath).size()), sent);
    EXPECT_EQ(kept(b, kBob)->state(), QBIMGroupState::Normal);

    // "OK": the group is dismissed and alice's engine hears of it.
    page->exitBtn()->click();
    // The question is looked up again, because the box answered above must not be used a second
    // time.
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(page->view())) != nullptr; }));
    QBSheet::answer(sheet, 0);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(eventually([&] {
        const GroupPtr alices = kept(a, kAlice);
        // Stricter than in the leaving test: alice has to keep the group and see it in another
        // state, since a group merely missing would not show that she was told.
        return alices && alices->state() != QBIMGroupState::Normal;
    }));
}

TEST_F(GroupSettingWindowControllerTest, OpensOnNoDestructiveButtonAndReturnDismissesNothing) {
    for (const bool owner : {true, false}) {
        SCOPED_TRACE(owner ? "owner" : "administrator");
        Page* page = open(owner);
        ASSERT_TRUE(page);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // The ban button just opens a picker that can be cancelled, which makes it a harmless
        // place for the first key press.
        EXPECT_EQ(focused, page->banBtn());
        for (QBHandCursorButton* button : {page->exitBtn(), page->transformBtn()}) {
            // In a dialog Return presses the default button, and an autoDefault button becomes the
            // default when it gets the focus. Both must be off, or Return could start a dismissal
            // or a transfer.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
        // Tab reaches the next button, Shift+Tab comes back.
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(),
                  owner ? static_cast<QWidget*>(page->transformBtn()) : page->exitBtn());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), page->banBtn());
        // Return, Return: at most the members picker opens; nothing is left or dismissed.
        const int sent = static_cast<int>(requests(QBGroupEndpoints::kDeleteGroupPath).size() +
                                          requests(QBGroupEndpoints::kLeaveGroupPath).size());
        QTest::keyClick(focused, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(QBSheet::sheetOn(page->view()), nullptr);
        // The second Return goes to whatever has the focus by now, which may be in the picker the
        // first one opened, or nothing at all.
        if (QWidget* now = QApplication::focusWidget()) {
            QTest::keyClick(now, Qt::Key_Return);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(static_cast<int>(requests(QBGroupEndpoints::kDeleteGroupPath).size() +
                                   requests(QBGroupEndpoints::kLeaveGroupPath).size()),
                  sent);
        EXPECT_EQ(kept(b, kBob)->state(), QBIMGroupState::Normal);
        // A picker opened by Return would block the next round with its modality, so any other
        // dialog is removed before the settings window.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window && qobject_cast<QDialog*>(top) != nullptr) {
                delete top;
            }
        }
        delete window.data();
    }
}

TEST_F(GroupSettingWindowControllerTest, AFailedDismissalSaysSo) {
    // In place before the window opens, and used by the first dismissal request alone.
    addBehavior(QJsonObject{{"path", QBGroupEndpoints::kDeleteGroupPath},
                            {"mode", "code"},
                            {"code", 1},
                            {"error", "服务器拒绝了"},
                            {"once", true}});
    Page* page = open();
    ASSERT_TRUE(page);
    forgetHud();
    page->exitBtn()->click();
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(eventually([&] { return (sheet = QBSheet::sheetOn(page->view())) != nullptr; }));
    QBSheet::answer(sheet, 0);
    // The settings close even when the dismissal fails, so the HUD is the one place left to tell
    // the owner. The check below therefore comes after the closing.
    ASSERT_TRUE(closed());
    EXPECT_TRUE(
        hudSays(ZRHudAlert::kTypeError, QBLocalized(QStringLiteral("PM_Msg_GroupBreakErr"))));
    EXPECT_EQ(kept(b, kBob)->state(), QBIMGroupState::Normal);
}

TEST_F(GroupSettingWindowControllerTest, LooksRightForEachRoleInBothPalettes) {
    {
        const auto o = outcome();
        // Turns one switch on beforehand, so the pictures show both an on and an off switch.
        ops(b, kBob)->groupBanAll(kept(b, kBob), true, ok(o), fail(o));
        ASSERT_TRUE(done(o)) << o->error.text().toStdString();
    }
    const QPalette saved = QApplication::palette();
    for (const bool owner : {true, false}) {
        for (const bool dark : {false, true}) {
            // Set before the window is opened, so it is built in that palette from the start. A
            // new window for each picture keeps the two from mixing.
            QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
            ASSERT_TRUE(open(owner));
            QCoreApplication::processEvents();
            QBTest::saveSnapshot(window,
                                 QStringLiteral("group-setting-%1-%2")
                                     .arg(owner ? QStringLiteral("owner") : QStringLiteral("admin"))
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
            window->close();
            ASSERT_TRUE(closed());
        }
    }
    // Put back before the Chinese pictures, which are taken in the ordinary palette.
    QApplication::setPalette(saved);
    // The Chinese texts fit too.
    const QBTest::LanguageScope chinese(QStringLiteral("zh_CN"));
    for (const bool owner : {true, false}) {
        ASSERT_TRUE(open(owner));
        QCoreApplication::processEvents();
        QBTest::saveSnapshot(window,
                             QStringLiteral("group-setting-%1-zh")
                                 .arg(owner ? QStringLiteral("owner") : QStringLiteral("admin")));
        window->close();
        ASSERT_TRUE(closed());
    }
}
