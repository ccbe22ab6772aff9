// The sending-state square beside a bubble: which mark shows for each state, the failed mark's
// click, pressed and hover images, and how it looks.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QEnterEvent>
#include <QIcon>
#include <QTest>

#include <vector>

#include "QBCellsTestSupport.h"
#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMMessageStatusView.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBIndicator.h"

namespace {

// What the failed mark shows, as an image to compare.
QImage shownMark(QAbstractButton* button) {
    // Renders at the button's own icon size, so the result can be compared pixel by pixel with
    // what markImage gives.
    return button->icon().pixmap(button->iconSize()).toImage();
}

QImage markImage(const QString& name) {
    // The picture goes through a QIcon just as the button's does, so both sides of a comparison
    // are rendered the same way.
    const QSize size(QBIMMessageStatusView::kSide, QBIMMessageStatusView::kSide);
    return QIcon(QBImageResource::pixmap(name, size)).pixmap(size).toImage();
}

// Sends the event straight to the widget, so hover can be tested without moving the real pointer.
// sendEvent delivers at once and does not take ownership, which is why the event can live on the
// stack.
void enter(QWidget* widget) {
    const QPointF local(5, 5);
    QEnterEvent event(local, local, widget->mapToGlobal(local));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// One row of the state table: the states are set in order on a single view, and the two flags tell
// what must show after the last one. The list must not be empty, since the test reads its last
// element. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
struct StateCase {
    const char* name;
    std::vector<quint64> states;
    bool markShown;
    bool spinnerShown;
};

// GoogleTest finds this by argument lookup, so it must stay in the same namespace as StateCase.
// Without it a failure would print the raw bytes of the parameter.
void PrintTo(const StateCase& c, std::ostream* out) {
    *out << c.name;
}

class QBIMMessageStatusViewStateTest : public ::testing::TestWithParam<StateCase> {};

}  // namespace

TEST(QBIMMessageStatusViewTest, SubviewsAreMadeOnFirstUseAndCoverTheSquare) {
    QBIMMessageStatusView view;
    EXPECT_EQ(view.size(), QSize(25, 25));
    EXPECT_EQ(view.sizeHint(), QSize(25, 25));
    EXPECT_EQ(view.messageState(), 0u);
    // Reading the size and the state must not make any subviews; the first known state below makes
    // both at once, even state 0, which shows neither.
    EXPECT_TRUE(view.findChildren<QAbstractButton*>().isEmpty());
    EXPECT_TRUE(view.findChildren<QBIndicator*>().isEmpty());

    view.setMessageState(0);
    ASSERT_EQ(view.findChildren<QAbstractButton*>().size(), 1);
    ASSERT_EQ(view.findChildren<QBIndicator*>().size(), 1);
    EXPECT_EQ(view.failButton(), view.findChildren<QAbstractButton*>().value(0));
    EXPECT_EQ(view.failButton(), view.failButton());
    EXPECT_EQ(view.sendingImageView(), view.sendingImageView());
    EXPECT_EQ(view.failButton()->geometry(), QRect(0, 0, 25, 25));
    // At least 20 x 20, centred.
    const QRect spinner = view.sendingImageView()->geometry();
    EXPECT_GE(spinner.width(), 20);
    EXPECT_GE(spinner.height(), 20);
    // The centres are compared as QRectF because QRect rounds its centre to whole pixels. In a
    // square of 25, a spinner 20 wide placed at 3 would pass with QRect, as both centres give 12,
    // although it sits half a pixel off.
    EXPECT_EQ(QRectF(spinner).center(), QRectF(view.rect()).center());

    const QString failed = QBLocalized(QBIMMessageStatusView::kFailedToSendKey);
    EXPECT_NE(failed, QBIMMessageStatusView::kFailedToSendKey);  // the tables have it
    EXPECT_EQ(view.failButton()->toolTip(), failed);
    EXPECT_EQ(view.failButton()->accessibleName(), failed);
    // The button shows only a picture, so the tooltip and the accessible name have to carry the
    // words.
    EXPECT_TRUE(view.failButton()->text().isEmpty());
}

TEST_P(QBIMMessageStatusViewStateTest, EachStateShowsItsMark) {
    const StateCase& c = GetParam();
    QBIMMessageStatusView view;
    for (const quint64 state : c.states) {
        view.setMessageState(state);
    }
    EXPECT_EQ(view.messageState(), c.states.back());
    // isHidden is asked instead of isVisible because the view is never shown here, and isVisible
    // would be false for every child.
    EXPECT_EQ(!view.failButton()->isHidden(), c.markShown);
    EXPECT_EQ(!view.sendingImageView()->isHidden(), c.spinnerShown);
    // The spinner must also stop when it is hidden, not keep running unseen.
    EXPECT_EQ(view.sendingImageView()->isAnimating(), c.spinnerShown);
}

// Known states switch the marks whatever came before, so 2 then 0 clears the failed mark. An
// unknown state is stored but leaves the marks as they were: 1 then 3 keeps the spinner, and 2
// then 3 keeps the failed mark. The largest 64-bit value checks that a state is not cut down to a
// smaller type on the way.
INSTANTIATE_TEST_SUITE_P(
    States, QBIMMessageStatusViewStateTest,
    ::testing::Values(StateCase{"Sent", {0}, false, false}, StateCase{"Sending", {1}, false, true},
                      StateCase{"Failed", {2}, true, false},
                      StateCase{"SendingThenTimedOut", {1, 2}, true, false},
                      StateCase{"FailedThenSent", {2, 0}, false, false},
                      StateCase{"ResentAfterFailing", {2, 1}, false, true},
                      StateCase{"UnknownWhileSending", {1, 3}, false, true},
                      StateCase{"UnknownAfterFailing", {2, 3}, true, false},
                      StateCase{"UnknownAfterSent", {0, 3}, false, false},
                      StateCase{"LargeAfterFailing", {2, 0xFFFFFFFFFFFFFFFFull}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QBIMMessageStatusViewTest, AnUnknownFirstStateMakesNothing) {
    QBIMMessageStatusView view;
    view.setMessageState(3);
    EXPECT_EQ(view.messageState(), 3u);
    // The children are searched for directly, so the check does not itself go through the
    // accessors that hand out the subviews.
    EXPECT_TRUE(view.findChildren<QAbstractButton*>().isEmpty());
    EXPECT_TRUE(view.findChildren<QBIndicator*>().isEmpty());
}

TEST(QBIMMessageStatusViewTest, ClickingTheFailedMarkAsksForAResendWhenSomeoneListens) {
    auto* view = new QBIMMessageStatusView();
    auto backdrop = QBCellsTest::chatBackdrop(view, view->size());
    view->setMessageState(2);
    QTest::mouseClick(view->failButton(), Qt::LeftButton);  // no block: nothing
    int resends = 0;
    // The block is set after the first click, so a count of exactly 1 also shows that the earlier
    // click was not saved up and delivered later.
    view->setResendBlock([&resends] { ++resends; });
    QTest::mouseClick(view->failButton(), Qt::LeftButton);
    EXPECT_EQ(resends, 1);
    // The resend's outcome comes back as a state; the click changes none itself.
    EXPECT_EQ(view->messageState(), 2u);
    EXPECT_FALSE(view->failButton()->isHidden());
}

TEST(QBIMMessageStatusViewTest, TheFailedMarkAnswersHoverAndPress) {
    auto* view = new QBIMMessageStatusView();
    auto backdrop = QBCellsTest::chatBackdrop(view, view->size());
    view->setMessageState(2);
    QAbstractButton* mark = view->failButton();
    const QImage normal = markImage(QBIMMessageStatusView::kFailImage);
    const QImage hovered = markImage(QBIMMessageStatusView::kFailHoveredImage);
    const QImage pressed = markImage(QBIMMessageStatusView::kFailPressedImage);
    // If these pictures were the same, the comparisons below would pass whichever one the button
    // showed.
    ASSERT_NE(normal, hovered);
    ASSERT_NE(normal, pressed);
    EXPECT_EQ(shownMark(mark), normal);
    EXPECT_NE(mark->cursor().shape(), Qt::PointingHandCursor);

    enter(mark);
    EXPECT_EQ(shownMark(mark), hovered);
    EXPECT_EQ(mark->cursor().shape(), Qt::PointingHandCursor);
    QBTest::saveSnapshot(backdrop.get(), QStringLiteral("status-2-hovered"));
    QTest::mousePress(mark, Qt::LeftButton);
    // The pressed picture wins over the hovered one while the button is down. After the release
    // the pointer is still over the mark, so it returns to the hovered picture, and only leaving
    // brings back the normal one.
    EXPECT_EQ(shownMark(mark), pressed);
    QBTest::saveSnapshot(backdrop.get(), QStringLiteral("status-2-pressed"));
    QTest::mouseRelease(mark, Qt::LeftButton);
    EXPECT_EQ(shownMark(mark), hovered);
    leave(mark);
    EXPECT_EQ(shownMark(mark), normal);
    EXPECT_EQ(mark->cursor().shape(), Qt::ArrowCursor);
}

TEST(QBIMMessageStatusViewTest, PicturesOfTheThreeStatesUnderBothDesktops) {
    for (const auto& desktop : QBCellsTest::kDesktops) {
        SCOPED_TRACE(desktop.suffix);
        // Set up before any view of this pass is made, and kept until all three states have been
        // pictured under it.
        QBCellsTest::DesktopPalette palette(QBCellsTest::paletteOf(desktop));
        for (const quint64 state : {0, 1, 2}) {
            SCOPED_TRACE(state);
            auto* view = new QBIMMessageStatusView();
            auto backdrop = QBCellsTest::chatBackdrop(view, view->size());
            view->setMessageState(state);
            // Only the sending state has a moving part, so the others can be pictured at once.
            if (state == 1) {
                // A few steps into the turn, so the picture shows the fading tail.
                const int start = view->sendingImageView()->step();
                // The wait ends as soon as the step differs from the first one read. If the
                // spinner never moves, the test stops here instead of saving a picture of its
                // starting position.
                ASSERT_TRUE(
                    QBTest::waitUntil([&] { return view->sendingImageView()->step() != start; }));
            }
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(backdrop.get()));
            // The name holds both the state and the desktop, so the pictures of one pass do not
            // overwrite those of another.
            QBTest::saveSnapshot(
                backdrop.get(),
                QStringLiteral("status-%1-%2").arg(state).arg(QString::fromLatin1(desktop.suffix)));
        }
    }
}
