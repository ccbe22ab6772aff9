/*
 * Drives the mention picker over a real chat-like window: members go in through setMembers, the
 * picker opens above the input, and a pick comes back through the members block into the list
 * called picked. The fixture builds the window and a picker whose block records the member and
 * closes it; show() and clickRow() are the usual way to open it and to pick. The tests check
 * sizes, drawing, selection, closing and what a screen reader hears. Throughout, the input must
 * keep the keyboard focus, so keys reach the picker by way of moveSelection and chooseSelected or
 * through the input itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "contacts/QBContactsSetup.h"
#include "model/contacts/QBContactAllMember.h"
#include "model/contacts/QBContactModel.h"
#include "support/QBAccessibleEventRecorder.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMMentionMenbersCellView.h"
#include "ui/chat/QBIMMentionMenbersRowView.h"
#include "ui/chat/QBIMMentionMenbersViewController.h"
#include "ui/kit/QBAvatarImageView.h"
#include "ui/kit/QBBaseTableRowView.h"
#include "ui/kit/QBBaseTableView.h"
#include "ui/kit/QBContactListStyle.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBPopover.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"

namespace {

using Member = QBIMMentionMenbersViewController::Member;
using Members = QBIMMentionMenbersViewController::Members;

// The address is built from the index, all in lower case. The owner's address below is written
// with capitals, so row 1 gets its mark only if addresses are compared without regard to case.
Member makeMember(const QString& name, int index) {
    auto contact = std::make_shared<QBContactModel>();
    contact->setAccount(QStringLiteral("member%1@corp.example.com").arg(index));
    contact->setEnterpriseUserName(name);
    return contact;
}

// The owner of every group below: the first member after everyone.
const QString kOwner = QStringLiteral("Member0@Corp.example.com");

// What the input area hands over: everyone first, then the owner, then the others.
Members groupOf(int others, const QStringList& names = {}) {
    // The result has others + 1 entries, so groupOf(0) is everyone alone. Where names runs out,
    // the rest are called "Member k": groupOf(3) with two names ends with "Member 2".
    Members members;
    members.append(std::make_shared<QBContactAllMember>());
    for (int k = 0; k < others; ++k) {
        const QString name = k < names.size() ? names.at(k) : QStringLiteral("Member %1").arg(k);
        members.append(makeMember(name, k));
    }
    return members;
}

// Five names: a group of three uses the first three, while a group of eight goes on with "Member
// 5" to "Member 7".
const QStringList kCjkNames = {QStringLiteral("王小明"), QStringLiteral("李娜"),
                               QStringLiteral("张伟伟伟伟伟伟"), QStringLiteral("陈静"),
                               QStringLiteral("Zoë Ångström")};

// A chat window stand-in: the input has the keyboard, the picker hangs over it.
class QBIMMentionMenbersViewControllerTest : public ::testing::Test {
public:
    // A failed ASSERT here keeps the test body from running; TearDown still runs and copes with a
    // picker that was not made yet.
    void SetUp() override {
        // Letter avatars while the pictures load.
        QBContactsSetup::installAvatarProvider();
        main = std::make_unique<QWidget>();
        // The window starts 300 pixels down so that the list, at most 190 high plus its frame, has
        // room above the input.
        main->setGeometry(100, 300, 420, 200);
        // The layout and both line edits are children of the window, which deletes them; the raw
        // pointers below are valid as long as main is.
        auto* layout = new QVBoxLayout(main.get());
        other = new QLineEdit(main.get());
        other->setAccessibleName(QStringLiteral("Other"));
        input = new QLineEdit(main.get());
        input->setAccessibleName(QStringLiteral("Message"));
        layout->addWidget(other);
        layout->addWidget(input);
        ASSERT_TRUE(QBKitTest::showAndWait(main.get()));
        main->activateWindow();
        input->setFocus();
        // Activation is granted by the window system some time after it is asked for, so the
        // picker is made once the window really is active.
        ASSERT_TRUE(QBTest::waitUntil([&] { return QApplication::activeWindow() == main.get(); }));
        picker = std::make_unique<QBIMMentionMenbersViewController>();
        // By default a pick also closes the picker, so a test that wants it to stay open has to
        // set its own block.
        picker->setMenbersBlock([this](const Member& member) {
            picked.append(member);
            picker->close();
        });
    }

    void TearDown() override {
        // The picker goes first, so that it does not outlive the input it was shown over.
        picker.reset();
        main.reset();
    }

    // Gives the picker a list and opens it above the input. The result is false when the window is
    // not exposed in time, so callers wrap it in ASSERT_TRUE; the name checks inside report a
    // failure but let the test go on.
    bool show(const Members& members) {
        picker->setMembers(members, kOwner);
        picker->showRelativeToRect(input->rect(), input, Qt::TopEdge);
        QWidget* window = picker->popover()->window();
        // Its window is named like its list, for a screen reader announcing it.
        EXPECT_FALSE(window->accessibleName().isEmpty());
        EXPECT_EQ(window->accessibleName(), picker->tableView()->accessibleName());
        // The native window handle can still be null just after showing, so it is tested before it
        // is asked whether it is exposed.
        return picker->isShown() && QBTest::waitUntil([&] {
                   return window->windowHandle() && window->windowHandle()->isExposed();
               });
    }

    // Null when the row has no view or holds another kind of cell, which is why callers check it
    // before use.
    QBIMMentionMenbersCellView* cellAt(int row) const {
        return qobject_cast<QBIMMentionMenbersCellView*>(picker->tableView()->viewAtRow(row));
    }

    // Clicks the middle of a row as a mouse would. The row is scrolled into sight first, since a
    // point outside the viewport would hit nothing. A failed ASSERT leaves this helper but not the
    // calling test, so the tests also check what was picked.
    void clickRow(int row) {
        QBBaseTableView* table = picker->tableView();
        table->scrollRowToVisible(row);
        QBBaseTableRowView* rowView = table->rowViewAtRow(row);
        ASSERT_NE(rowView, nullptr);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowView->geometry().center());
    }

    std::unique_ptr<QWidget> main;
    QLineEdit* other = nullptr;
    QLineEdit* input = nullptr;
    std::unique_ptr<QBIMMentionMenbersViewController> picker;
    // Shared pointers, so comparing an entry with the list handed in tells whether the very same
    // member object came back.
    Members picked;
};

TEST_F(QBIMMentionMenbersViewControllerTest, RowsAndSizesFollowTheMembers) {
    // The height is 30 for each row plus 10, up to 190. One row gives 40, four give 130, six give
    // exactly 190 without scrolling; seven would need 220, so the height stays at 190 and the list
    // scrolls.
    const struct {
        int others;
        int rows;
        int height;
        bool scrolls;
    } cases[] = {
        {0, 1, 40, false}, {3, 4, 130, false},  {5, 6, 190, false},
        {6, 7, 190, true}, {10, 11, 190, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.others);
        const Members members = groupOf(c.others);
        ASSERT_TRUE(show(members));
        QBBaseTableView* table = picker->tableView();
        EXPECT_EQ(table->numberOfRows(), c.rows);
        // This static size knows only the row count, so its width is the minimum of 100; the
        // popover's own size may be wider.
        EXPECT_EQ(QBIMMentionMenbersViewController::contentSizeForRowCount(c.rows),
                  QSize(100, c.height));
        // At least as wide, wider where a name and the scroll bar need it.
        const QSize shown = picker->popover()->contentSize();
        EXPECT_EQ(shown.height(), c.height);
        EXPECT_GE(shown.width(), 100);
        EXPECT_LE(shown.width(), QBIMMentionMenbersViewController::kMaxWidth);
        // The view has to fill the popover's content exactly, whatever width was chosen.
        EXPECT_EQ(picker->view()->size(), shown);
        EXPECT_EQ(table->verticalScrollBar()->maximum() > 0, c.scrolls);
        for (int row = 0; row < c.rows; ++row) {
            EXPECT_EQ(table->rectOfRow(row).height(), 30);
        }
        // In the given order, everyone first; only the owner's row has the mark.
        for (int row = 0; row < c.rows; ++row) {
            // In a long list the lower rows are out of sight, and the view is asked for after its
            // row has been scrolled to.
            table->scrollRowToVisible(row);
            QBIMMentionMenbersCellView* cell = cellAt(row);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->member(), members.at(row));
            EXPECT_EQ(cell->nameLabel()->text(), members.at(row)->displayName());
            // The displayed text is the one after cutting to the available width; equal texts mean
            // that the width chosen for the list leaves these names whole.
            EXPECT_EQ(cell->nameLabel()->displayedText(), cell->nameLabel()->text());
            // Row 0 is everyone, so the owner, member 0, sits in row 1. A group of no others has
            // no such row, and then no mark is expected.
            EXPECT_EQ(cell->isOwn(), row == 1);
            // isVisibleTo asks whether the mark would show if the cell were shown, so the answer
            // does not depend on the windows around it.
            EXPECT_EQ(cell->ownImageView()->isVisibleTo(cell), row == 1);
            // The 20 pixel avatar is centred in the 30 pixel row: (30 - 20) / 2 gives the 5 at the
            // top.
            EXPECT_EQ(cell->avatarImageView()->geometry(), QRect(8, 5, 20, 20));
            EXPECT_FALSE(cell->avatarImageView()->shownImage().isNull());
            EXPECT_NE(qobject_cast<QBIMMentionMenbersRowView*>(table->rowViewAtRow(row)), nullptr);
        }
        table->scrollRowToVisible(0);
        ASSERT_NE(cellAt(0), nullptr);
        EXPECT_EQ(cellAt(0)->member()->account(), QBContactAllMember::kAddress);
        picker->close();
    }
    // Opening, scrolling and closing must not count as a pick.
    EXPECT_TRUE(picked.isEmpty());
}

// An "@" typed at the start of the line: the list opens inside the chat pane, not over its
// border, and shows "Everyone" whole in either language, beside the scroll bar of a long list
// too.
TEST_F(QBIMMentionMenbersViewControllerTest, TheListStaysInThePaneAndEveryoneIsWhole) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        SCOPED_TRACE(language.toStdString());
        // The language is set before the members are given and the list is measured, since the
        // width has to fit the word in that language.
        QBTest::LanguageScope scope(language);
        // Four rows fit without a scroll bar; thirteen need one, which takes width away from the
        // names.
        for (const int others : {3, 12}) {
            SCOPED_TRACE(others);
            picker->setMembers(groupOf(others), kOwner);
            // The bounds must be set before showing, as the window is placed while it is being
            // shown.
            picker->popover()->setHorizontalBounds(main.get());
            // A rectangle one pixel wide at the input's left end stands for the place of the "@".
            // The list is at least 100 wide, so its place has to be fitted to the pane and not
            // just to this sliver.
            picker->showRelativeToRect(QRect(0, 2, 1, input->height() - 4), input, Qt::TopEdge);
            QWidget* window = picker->popover()->window();
            ASSERT_TRUE(QBTest::waitUntil(
                [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
            EXPECT_GE(window->geometry().left(), main->geometry().left());
            EXPECT_LE(window->geometry().right(), main->geometry().right());
            picker->tableView()->scrollRowToVisible(0);
            QBIMMentionMenbersCellView* everyone = cellAt(0);
            ASSERT_NE(everyone, nullptr);
            EXPECT_EQ(everyone->nameLabel()->displayedText(), everyone->nameLabel()->text());
            // Both sides are inclusive pixel positions: the last column of a window 120 wide is
            // 119, hence the minus one.
            EXPECT_LE(everyone->mapTo(window, everyone->rect().bottomRight()).x(),
                      window->width() - 1);
            QBTest::saveSnapshot(
                window,
                QStringLiteral("mention-picker-at-start-%1-%2").arg(language).arg(others + 1));
            picker->close();
        }
    }
}

TEST_F(QBIMMentionMenbersViewControllerTest, TheOwnerMarkFollowsTheNameAndStaysInTheRow) {
    ASSERT_TRUE(show(groupOf(3, {QStringLiteral("王"), QStringLiteral("李娜")})));
    QBIMMentionMenbersCellView* owner = cellAt(1);
    ASSERT_NE(owner, nullptr);
    const QRect name = owner->nameLabel()->geometry();
    // Left margin 8, avatar 20 and gap 5 put the name at 33.
    EXPECT_EQ(name.left(), 8 + 20 + 5);
    // QRect::right() is the last pixel inside the name, so one is added to step past it, then the
    // gap of 5. The top is (30 - 15) / 2, which is 7 in whole numbers.
    EXPECT_EQ(owner->ownImageView()->geometry(),
              QRect(name.right() + 1 + 5, (30 - 15) / 2, 15, 15));
    // A long name is cut so the mark still fits.
    picker->setMembers(groupOf(2, {QStringLiteral("张伟伟伟伟伟伟伟伟伟伟伟")}), kOwner);
    // New members can replace the row views, so the cell is fetched again and the earlier pointer
    // is not used.
    owner = cellAt(1);
    ASSERT_NE(owner, nullptr);
    EXPECT_LE(owner->ownImageView()->geometry().right(), owner->width() - 1);
    // The displayed text differing from the full one shows that the name gave way, not the mark.
    EXPECT_NE(owner->nameLabel()->displayedText(), owner->nameLabel()->text());
    // The everyone entry never has the mark, whatever address is named the owner.
    picker->setMembers({std::make_shared<QBContactAllMember>()}, QBContactAllMember::kAddress);
    ASSERT_NE(cellAt(0), nullptr);
    EXPECT_FALSE(cellAt(0)->isOwn());
}

TEST_F(QBIMMentionMenbersViewControllerTest, AClickPicksItsMemberOnce) {
    const Members members = groupOf(4);
    // The first, a middle and the last of the five rows.
    for (const int row : {0, 2, 4}) {
        SCOPED_TRACE(row);
        // The picks of the previous round would otherwise add to the count below.
        picked.clear();
        ASSERT_TRUE(show(members));
        clickRow(row);
        ASSERT_EQ(picked.size(), 1);
        EXPECT_EQ(picked.first(), members.at(row));
        EXPECT_FALSE(picker->isShown());
    }
}

TEST_F(QBIMMentionMenbersViewControllerTest, TheSameMemberCanBePickedTwiceInARow) {
    const Members members = groupOf(3);
    ASSERT_TRUE(show(members));
    clickRow(2);
    ASSERT_TRUE(show(members));
    // Showing again puts the selection back on the first row. Were row 2 still selected, a pick
    // that depended on the selection changing would miss the second click.
    EXPECT_EQ(picker->selectedRow(), 0);
    clickRow(2);
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked.at(0), members.at(2));
    EXPECT_EQ(picked.at(1), members.at(2));
}

TEST_F(QBIMMentionMenbersViewControllerTest, NewMembersWhileShownAreShownAtOnce) {
    ASSERT_TRUE(show(groupOf(2)));
    // Moves off row 0, so the check for row 0 after the new list proves a reset.
    picker->moveSelection(1);
    // Three rows now, a content height of 100; the nine rows to come are held at 190.
    const QRect before = picker->popover()->window()->geometry();
    const Members more = groupOf(8, kCjkNames);
    picker->setMembers(more);
    EXPECT_TRUE(picker->isShown());
    EXPECT_EQ(picker->tableView()->numberOfRows(), 9);
    EXPECT_EQ(picker->selectedRow(), 0);
    EXPECT_EQ(cellAt(1)->nameLabel()->text(), kCjkNames.at(0));
    const QRect after = picker->popover()->window()->geometry();
    // 190 for the list and 2 for the window around it.
    EXPECT_EQ(after.height(), 190 + 2);
    // Still above the input: it grew upwards.
    EXPECT_EQ(after.bottom(), before.bottom());
    EXPECT_TRUE(picked.isEmpty());
    // Given while hidden, a list waits for the next showing.
    picker->close();
    picker->setMembers(groupOf(1));
    // Still the nine rows from before: the two-row list is not in the table yet.
    EXPECT_EQ(picker->tableView()->numberOfRows(), 9);
    ASSERT_TRUE(show(groupOf(1)));
    EXPECT_EQ(picker->tableView()->numberOfRows(), 2);
}

TEST_F(QBIMMentionMenbersViewControllerTest, TheInputKeepsTheKeyboardWhileItIsShown) {
    ASSERT_TRUE(show(groupOf(3)));
    QWidget* window = picker->popover()->window();
    // A Qt::Popup window would grab mouse and keyboard from the input; a tool window shown without
    // activating does not.
    EXPECT_EQ(window->windowType(), Qt::Tool);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Focus changes arrive through the event loop, so the state is waited for before it is
    // checked.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return QApplication::activeWindow() == main.get() && !window->isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), input);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("@li"));
    EXPECT_EQ(input->text(), QStringLiteral("@li"));
    EXPECT_TRUE(picker->isShown());
    // A click on a row leaves the keyboard where it was.
    picker->setMenbersBlock([this](const Member& member) { picked.append(member); });
    clickRow(1);
    EXPECT_EQ(picked.size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), input);
    EXPECT_TRUE(picker->isShown());
}

TEST_F(QBIMMentionMenbersViewControllerTest, TheKeysMoveTheHighlightAndReturnPicks) {
    const Members members = groupOf(3);
    // Return at once picks the first row, the one highlighted.
    ASSERT_TRUE(show(members));
    EXPECT_EQ(picker->selectedRow(), 0);
    // Picking runs the members block, which closes the picker; it has to be shown again for the
    // moves below.
    EXPECT_TRUE(picker->chooseSelected());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first(), members.at(0));
    picked.clear();
    ASSERT_TRUE(show(members));
    // Moves stop at the ends and do not wrap. Of rows 0 to 3, -1 from row 0 stays at 0, 10 from
    // row 1 ends at 3, and -10 comes back to 0.
    const struct {
        int delta;
        int row;
    } moves[] = {{-1, 0}, {1, 1}, {1, 2}, {-1, 1}, {10, 3}, {-10, 0}, {0, 0}};
    for (const auto& m : moves) {
        picker->moveSelection(m.delta);
        EXPECT_EQ(picker->selectedRow(), m.row) << m.delta;
    }
    // Moving the highlight alone picks nothing.
    EXPECT_TRUE(picked.isEmpty());
    picker->moveSelection(2);
    EXPECT_TRUE(picker->chooseSelected());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first(), members.at(2));
    // A click on the highlighted row picks it.
    ASSERT_TRUE(show(members));
    picker->moveSelection(3);
    EXPECT_EQ(picker->selectedRow(), 3);
    clickRow(3);
    // The pick by chooseSelected above is still in the list, so the click makes two.
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked.at(1), members.at(3));
    // Nothing to move over, nothing to pick.
    ASSERT_TRUE(show({}));
    picker->moveSelection(1);
    EXPECT_EQ(picker->selectedRow(), -1);
    EXPECT_FALSE(picker->chooseSelected());
    EXPECT_EQ(picked.size(), 2);
}

// While the arrows move the highlight, a screen reader is told each highlighted member has the
// focus, and the row reads as selected and focused; the input keeps the keys.
TEST_F(QBIMMentionMenbersViewControllerTest, TheArrowsTellAScreenReaderTheHighlightedMember) {
    // Made before the list is shown, so it is already listening when the rows appear.
    QBTest::QBAccessibleEventRecorder recorder;
    ASSERT_TRUE(show(groupOf(3, kCjkNames)));
    QBBaseTableView* table = picker->tableView();
    // Looked up anew at each call, so the state read is that of the row's present view.
    const auto rowNode = [&](int row) {
        return QAccessible::queryAccessibleInterface(table->rowViewAtRow(row));
    };
    const struct {
        int delta;
        int row;
        const char* name;
    } moves[] = {{1, 1, "王小明"}, {1, 2, "李娜"}, {-1, 1, "王小明"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.row);
        // Drops earlier events, so that the last focus event can only come from this move.
        recorder.clear();
        picker->moveSelection(m.delta);
        ASSERT_EQ(picker->selectedRow(), m.row);
        const auto* focus = recorder.last(QAccessible::Focus);
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->object, table->rowViewAtRow(m.row));
        EXPECT_TRUE(focus->name.contains(QString::fromUtf8(m.name))) << focus->name.toStdString();
        EXPECT_TRUE(rowNode(m.row)->state().selected);
        EXPECT_TRUE(rowNode(m.row)->state().focused);
        // Row 0 had the highlight when the list opened and is not a target of these moves, so it
        // must have given up the focused state.
        EXPECT_FALSE(rowNode(0)->state().focused);
        // The focus told to the screen reader is not the keyboard focus, which stays in the input.
        EXPECT_EQ(QApplication::focusWidget(), input);
    }
}

TEST_F(QBIMMentionMenbersViewControllerTest, TheHighlightedRowIsSeenAndStartsOnTheFirst) {
    // The palette belongs to the whole application and is put back at the end for the tests that
    // follow.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        ASSERT_TRUE(show(groupOf(3, kCjkNames)));
        // Read after the palette is set, since the current theme depends on it.
        const QColor highlight =
            QBThemeManager::sharedManager().currentTheme()->contactListStyle()->highlightColor;
        QBBaseTableView* table = picker->tableView();
        // The colour at the left end of a row, before its avatar and beside the bar that marks
        // the row the arrows moved to.
        const auto rowColour = [&](int row) {
            QBBaseTableRowView* rowView = table->rowViewAtRow(row);
            EXPECT_NE(rowView, nullptr);
            if (rowView == nullptr) {
                // An ASSERT cannot be used in a lambda that returns a value, so a missing row is
                // reported above and an invalid colour is returned.
                return QColor();
            }
            const QImage image = table->viewport()->grab().toImage();
            // Two pixels past the keyboard mark, so the sample is the row's fill and not the bar.
            const QPoint at(rowView->geometry().left() + QBBaseTableRowView::kKeyboardMarkWidth + 2,
                            rowView->geometry().center().y());
            // A grab is in device pixels: at a ratio of 2, the point x = 10 is read at 20.
            const qreal ratio = image.devicePixelRatio();
            return image.pixelColor(qRound(at.x() * ratio), qRound(at.y() * ratio));
        };
        EXPECT_EQ(picker->selectedRow(), 0);
        QBTest::saveSnapshot(picker->popover()->window(),
                             QStringLiteral("mention-picker-first-highlighted-%1")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        EXPECT_EQ(rowColour(0), highlight);
        EXPECT_NE(rowColour(1), highlight);
        // The first row is highlighted because the list opened, not through the keys, so it has no
        // bar.
        EXPECT_FALSE(table->rowViewAtRow(0)->isKeyboardMarked());
        picker->moveSelection(1);
        EXPECT_NE(rowColour(0), highlight);
        EXPECT_EQ(rowColour(1), highlight);
        // The arrows moved it: it is marked as the keys' row.
        EXPECT_TRUE(table->rowViewAtRow(1)->isKeyboardMarked());
        QBTest::saveSnapshot(picker->popover()->window(),
                             QStringLiteral("mention-picker-arrowed-%1")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        picker->close();
    }
    QApplication::setPalette(saved);
}

TEST_F(QBIMMentionMenbersViewControllerTest, AnOutsidePressOrEscapeClosesIt) {
    // Three ways to close the picker, each given the fixture so that it can reach the widgets of
    // the running test.
    const struct {
        const char* what;
        std::function<void(QBIMMentionMenbersViewControllerTest&)> act;
    } cases[] = {
        {"a press elsewhere",
         [](QBIMMentionMenbersViewControllerTest& t) {
             QTest::mouseClick(t.other, Qt::LeftButton);
         }},
        {"Escape",
         [](QBIMMentionMenbersViewControllerTest& t) { QTest::keyClick(t.input, Qt::Key_Escape); }},
        {"the owner", [](QBIMMentionMenbersViewControllerTest& t) { t.picker->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int closedSignals = 0;
        // Disconnected at the end of the round, because the lambda refers to this round's counter,
        // which is gone after it.
        const auto connection = QObject::connect(
            picker.get(), &QBIMMentionMenbersViewController::closed, [&] { ++closedSignals; });
        ASSERT_TRUE(show(groupOf(3)));
        c.act(*this);
        EXPECT_FALSE(picker->isShown());
        // One closing gives one signal, even where both a press and the hiding that follows could
        // report it.
        EXPECT_EQ(closedSignals, 1);
        EXPECT_TRUE(picked.isEmpty());
        QObject::disconnect(connection);
    }
}

TEST_F(QBIMMentionMenbersViewControllerTest, Snapshots) {
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        // Four rows without a scroll bar and nine with one.
        for (const int others : {3, 8}) {
            ASSERT_TRUE(show(groupOf(others, kCjkNames)));
            picker->moveSelection(2);
            QWidget* window = picker->popover()->window();
            const QImage image = window->grab().toImage();
            // Dividing by the pixel ratio brings the image back to the window's own units.
            EXPECT_EQ(image.size() / image.devicePixelRatio(), window->size());
            QBTest::saveSnapshot(window,
                                 QStringLiteral("mention-picker-%1-%2")
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(others + 1));
            // The avatars and names are drawn: the rows are not a plain fill.
            const QColor background = image.pixelColor(image.width() - 3, image.height() - 3);
            EXPECT_GT(QBKitTest::pixelsUnlike(image, background), 200);
            picker->close();
        }
    }
    QApplication::setPalette(saved);
}

}  // namespace
