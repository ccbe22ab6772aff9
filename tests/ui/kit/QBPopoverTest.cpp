/*
 * Tests a popover card hung from a button in a real main window, then the arithmetic that places
 * it. The fixture shows and activates the main window, gives its text field the keyboard and
 * builds the popover; showPopover() opens it and waits until it is on screen. The tests then send
 * clicks, keys and pointer moves and look at isShown(), the closed signal and the field, because
 * the card must close by its own rules without taking the keyboard. The placement test needs no
 * window: it passes plain rectangles to frameForAnchor().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBPopover.h"

namespace {

// A main window with a text field that has the keyboard, a button the card hangs from, and a
// popover with a label for its content.
class QBPopoverTest : public ::testing::Test {
public:
    // Builds everything from nothing, since ClosesOnItsOwnRules calls it again for each case. The
    // main window must be active and the field focused before the popover exists, or the focus
    // tests would have nothing to compare with.
    void SetUp() override {
        main = std::make_unique<QWidget>();
        main->setGeometry(100, 100, 400, 300);
        auto* layout = new QVBoxLayout(main.get());
        field = new QLineEdit(main.get());
        field->setAccessibleName(QStringLiteral("Message"));
        anchor = new QPushButton(QStringLiteral("Anchor"), main.get());
        layout->addWidget(field);
        layout->addWidget(anchor);
        ASSERT_TRUE(QBKitTest::showAndWait(main.get()));
        main->activateWindow();
        field->setFocus();
        // Activation comes back from the window system later, so it has to be waited for.
        ASSERT_TRUE(QBTest::waitUntil([&] { return QApplication::activeWindow() == main.get(); }));

        popover = std::make_unique<QBPopover>();
        auto* content = new QLabel(QStringLiteral("Card"));
        content->setObjectName(QStringLiteral("content"));
        popover->setContentWidget(content);
        popover->setContentSize(QSize(200, 120));
    }

    // The popover goes first, while its anchor still exists; otherwise the anchor's end would set
    // off the popover's own closing. Both resets do nothing on an empty pointer. field and anchor
    // are left dangling until SetUp assigns them again.
    void TearDown() override {
        popover.reset();
        main.reset();
    }

    // Opens the popover at the anchor. isShown() must be true at once, or the result is false
    // without any wait; after that the native window gets time to be exposed. The handle is tested
    // first because a widget may have none yet.
    bool showPopover(Qt::Edge edge = Qt::BottomEdge) {
        popover->showRelativeToRect(anchor->rect(), anchor, edge);
        return popover->isShown() && QBTest::waitUntil([&] {
                   return popover->window()->windowHandle() &&
                          popover->window()->windowHandle()->isExposed();
               });
    }

    // Owns field and anchor through Qt's parent link, so those two are plain pointers and must not
    // be used once this is reset.
    std::unique_ptr<QWidget> main;
    QLineEdit* field = nullptr;
    QPushButton* anchor = nullptr;
    std::unique_ptr<QBPopover> popover;
};

}  // namespace

TEST_F(QBPopoverTest, IsAFramelessToolWindowThatTakesNoFocus) {
    ASSERT_TRUE(showPopover());
    QWidget* window = popover->window();
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowType(), Qt::Tool);
    // A Qt::Popup window would take the mouse and keyboard for itself while open, and the field
    // behind it could not be typed in.
    EXPECT_NE(window->windowType(), Qt::Popup);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    // No mouse grab: the page beneath still gets the pointer.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(QBPopoverTest, TheWindowThatWasActiveStaysActiveAndKeepsTheKeyboard) {
    ASSERT_TRUE(showPopover());
    // Whatever the platform does on show, the person's window ends up active again.
    ASSERT_TRUE(QBTest::waitUntil([&] {
        QApplication::processEvents();
        return QApplication::activeWindow() == main.get() && !popover->window()->isActiveWindow();
    }));
    EXPECT_EQ(QApplication::focusWidget(), field);
    // The keys go to whichever widget has the focus, not to field by name, so the text arriving
    // there shows where real typing would land.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hi"));
    EXPECT_EQ(field->text(), QStringLiteral("hi"));
    EXPECT_TRUE(popover->isShown());
}

TEST_F(QBPopoverTest, ClosesOnItsOwnRules) {
    // Each action gets the fixture as an argument and reads its pointers when it runs, because the
    // widgets are replaced before every case.
    const struct {
        const char* what;
        std::function<void(QBPopoverTest&)> act;
    } cases[] = {
        {"a press outside it",
         [](QBPopoverTest& t) { QTest::mouseClick(t.field, Qt::LeftButton); }},
        {"Escape", [](QBPopoverTest& t) { QTest::keyClick(t.field, Qt::Key_Escape); }},
        {"its anchor hidden", [](QBPopoverTest& t) { t.anchor->hide(); }},
        {"its anchor's window hidden", [](QBPopoverTest& t) { t.main->hide(); }},
        {"its anchor deleted",
         [](QBPopoverTest& t) {
             // Deleting a child takes it out of its parent's list, so the main window will not
             // delete it a second time. Clearing the pointer keeps the fixture from holding a dead
             // button.
             delete t.anchor;
             t.anchor = nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // GoogleTest has already run SetUp once, so that first set is dropped here, and each case
        // starts with an open window, a live anchor and a new popover. The last set is left to the
        // normal TearDown.
        TearDown();
        SetUp();
        int closedSignals = 0;
        QObject::connect(popover.get(), &QBPopover::closed, [&] { ++closedSignals; });
        ASSERT_TRUE(showPopover());
        c.act(*this);
        // There is no wait before this check: the popover has to be closed by the time the action
        // returns, and to say so exactly once.
        EXPECT_FALSE(popover->isShown());
        EXPECT_EQ(closedSignals, 1);
    }
}

TEST_F(QBPopoverTest, APressInsideItOrAnotherKeyLeavesItOpen) {
    ASSERT_TRUE(showPopover());
    QTest::mouseClick(popover->contentWidget(), Qt::LeftButton);
    // The key goes to the field while the card is open; it must arrive there as an "a" and not
    // count as a reason to close.
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(field->text(), QStringLiteral("a"));
}

TEST_F(QBPopoverTest, EscapeClosesOnlyThePopoverAndIsTakenByIt) {
    int escapesSeen = 0;
    // Sits on the field as an event filter and counts Escape presses that get that far. Key
    // releases do not count, and returning false lets each event go on to the field.
    struct EscapeCounter : QObject {
        int* count;
        explicit EscapeCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                ++*count;
            }
            return false;
        }
    } counter(&escapesSeen);
    field->installEventFilter(&counter);
    ASSERT_TRUE(showPopover());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(popover->isShown());
    // Zero means that the popover stopped the key before this filter saw it, so a page with its
    // own use for Escape would not act on the same press.
    EXPECT_EQ(escapesSeen, 0);
    // Closed, the popover no longer looks at the keys.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(escapesSeen, 1);
}

TEST_F(QBPopoverTest, ClosingByTheOwnerAndShowingAgainWork) {
    ASSERT_TRUE(showPopover());
    popover->close();
    EXPECT_FALSE(popover->isShown());
    // The same popover opens a second time, on another edge. The Escape that follows shows that
    // its closing rules are in force again after an earlier close.
    ASSERT_TRUE(showPopover(Qt::TopEdge));
    EXPECT_TRUE(popover->isShown());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(popover->isShown());
}

TEST_F(QBPopoverTest, AHiddenAnchorRaisesNothing) {
    anchor->hide();
    // A hidden button still has a valid rect(), so the popover must look at the anchor's
    // visibility and not just at the rectangle.
    popover->showRelativeToRect(anchor->rect(), anchor, Qt::BottomEdge);
    EXPECT_FALSE(popover->isShown());
}

TEST_F(QBPopoverTest, ContentTakesTheContentSizeInsideTheFrame) {
    EXPECT_EQ(popover->contentSize(), QSize(200, 120));
    EXPECT_EQ(popover->contentWidget()->size(), QSize(200, 120));
    EXPECT_TRUE(popover->window()->rect().contains(popover->contentWidget()->geometry()));
    // A new content widget replaces and deletes the old one.
    QPointer<QWidget> old = popover->contentWidget();
    popover->setContentWidget(new QLabel(QStringLiteral("Other")));
    // QPointer turns null when its object is destroyed, so this shows that the old label was
    // deleted at once, not left for the event loop. The new label then has the 200 x 120 size
    // without another setContentSize().
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(popover->contentWidget()->size(), QSize(200, 120));
}

TEST_F(QBPopoverTest, MouseInOnlyWhileShownAndThePointerIsInside) {
    EXPECT_FALSE(popover->mouseIn());
    ASSERT_TRUE(showPopover());
    const QPoint inside = popover->window()->geometry().center();
    QCursor::setPos(inside);
    EXPECT_TRUE(popover->mouseIn());
    popover->close();
    // Where it was, but no longer shown.
    EXPECT_EQ(QCursor::pos(), inside);
    EXPECT_FALSE(popover->mouseIn());
    ASSERT_TRUE(showPopover());
    // A point just inside the main window's top left corner, away from the card that hangs from
    // the button further down.
    QCursor::setPos(main->geometry().topLeft() + QPoint(2, 2));
    EXPECT_FALSE(popover->mouseIn());
}

TEST_F(QBPopoverTest, TheExitedHandlerRunsWhenThePointerLeaves) {
    int exits = 0;
    popover->setMouseExited([&] { ++exits; });
    ASSERT_TRUE(showPopover());
    QWidget* window = popover->window();
    QCursor::setPos(window->geometry().center());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), window->mapToGlobal(QPointF(5, 5)));
    // Enter and Leave are sent by hand, so the test does not depend on the platform making them.
    // The cursor is moved to match before each one, so that the event and the real pointer
    // position agree.
    QApplication::sendEvent(window, &enter);
    QCursor::setPos(main->geometry().topLeft() + QPoint(2, 2));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window, &leave);
    EXPECT_EQ(exits, 1);
}

TEST_F(QBPopoverTest, ShownBesideTheAnchorOnItsScreen) {
    for (const Qt::Edge edge : {Qt::TopEdge, Qt::BottomEdge, Qt::LeftEdge, Qt::RightEdge}) {
        SCOPED_TRACE(edge);
        ASSERT_TRUE(showPopover(edge));
        // Placement works in global coordinates, so the button's corner is mapped to the screen
        // before it is compared with the window's frame.
        const QRect anchorGlobal(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        const QRect area = anchor->screen()->availableGeometry();
        const QRect frame = popover->window()->frameGeometry();
        // The shown window must sit exactly where frameForAnchor() puts it for the same input;
        // this ties the placement table further down to what appears on screen.
        EXPECT_EQ(frame,
                  QBPopover::frameForAnchor(anchorGlobal, popover->window()->size(), edge, area));
        EXPECT_TRUE(area.contains(frame));
        EXPECT_FALSE(frame.intersects(anchorGlobal));
        popover->close();
    }
}

TEST(QBPopoverPlacementTest, BesideTheAnchorFlippedWhenThereIsNoRoomAndKeptOnScreen) {
    const QRect screen(0, 0, 800, 600);
    // Every case uses this one size. Centred on a 40 wide anchor at x 100, the card starts at 100
    // + 20 - 100 = 20; beside a 40 high anchor at y 300, it starts at 300 + 20 - 50 = 270.
    const QSize size(200, 100);
    const int gap = QBPopover::kAnchorGap;
    const struct {
        const char* what;
        QRect anchor;
        // The preferred side. With the anchor at y 50 there are 50 pixels above it and the card
        // needs 100 plus the gap, so it flips below, to 90 + gap.
        Qt::Edge edge;
        // The part of the screen that may be used, which need not start at 0. On the second screen
        // an anchor at x 1010 has just 10 pixels to its left, as the area starts at 1000, so the
        // card goes right.
        QRect area;
        // Top left corner after flipping and sliding. If neither side has room, the roomier one
        // wins and a tie keeps the preferred side: in an area 200 high, an anchor from 80 to 120
        // leaves 80 on both sides, so the card stays on top and is pushed down to 0; one from 60
        // to 100 leaves more below, where the card is pushed up to 200 - 100 = 100.
        QPoint expected;
    } cases[] = {
        {"room below", {100, 100, 40, 40}, Qt::BottomEdge, screen, {20, 140 + gap}},
        {"room above (max-Y edge)",
         {300, 300, 40, 40},
         Qt::TopEdge,
         screen,
         {220, 300 - gap - 100}},
        {"no room above: below", {300, 50, 40, 40}, Qt::TopEdge, screen, {220, 90 + gap}},
        {"no room below: above",
         {300, 560, 40, 40},
         Qt::BottomEdge,
         screen,
         {220, 560 - gap - 100}},
        {"room right", {100, 300, 40, 40}, Qt::RightEdge, screen, {140 + gap, 270}},
        {"room left", {400, 300, 40, 40}, Qt::LeftEdge, screen, {400 - gap - 200, 270}},
        {"no room right: left", {700, 300, 40, 40}, Qt::RightEdge, screen, {700 - gap - 200, 270}},
        {"no room left: right", {50, 300, 40, 40}, Qt::LeftEdge, screen, {90 + gap, 270}},
        {"near the left edge: slid right",
         {0, 100, 40, 40},
         Qt::BottomEdge,
         screen,
         {0, 140 + gap}},
        {"near the right edge: slid left",
         {780, 100, 20, 20},
         Qt::BottomEdge,
         screen,
         {600, 120 + gap}},
        {"near the top beside: slid down", {100, 0, 40, 20}, Qt::RightEdge, screen, {140 + gap, 0}},
        {"near the bottom beside: slid up",
         {100, 590, 40, 10},
         Qt::LeftEdge,
         screen,
         {100 + 40 + gap, 500}},
        {"no room either way: the preferred side, kept on screen",
         {300, 80, 40, 40},
         Qt::TopEdge,
         QRect(0, 0, 800, 200),
         {220, 0}},
        {"no room either way: the roomier side",
         {300, 60, 40, 40},
         Qt::TopEdge,
         QRect(0, 0, 800, 200),
         {220, 100}},
        {"a second screen to the right",
         {1010, 100, 40, 40},
         Qt::LeftEdge,
         QRect(1000, 0, 800, 600),
         {1050 + gap, 70}},
        {"a screen with a panel on top",
         {300, 60, 40, 40},
         Qt::TopEdge,
         QRect(0, 32, 800, 568),
         {220, 100 + gap}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect frame = QBPopover::frameForAnchor(c.anchor, size, c.edge, c.area);
        EXPECT_EQ(frame.topLeft(), c.expected);
        // Keeping the card on screen may move it but must not shrink it.
        EXPECT_EQ(frame.size(), size);
        EXPECT_TRUE(c.area.contains(frame));
    }
}
