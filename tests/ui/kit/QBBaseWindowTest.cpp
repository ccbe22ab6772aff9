/*
 * Checks a frameless window that draws its own close, minimize and maximize buttons over its
 * contents. Button placement comes from a layout text with a left and a right side parted by a
 * colon, set on the window itself or taken from a shared desktop setting. The tests give a layout,
 * show the window and wait, then compare button geometry, since positions depend on the final
 * window size. Others send mouse events to the background or the buttons to check moving, closing
 * and maximizing, and the last reads the colours the buttons find beneath them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "foundation/QBLocalization.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBBaseWindow.h"
#include "ui/kit/QBButtonLayoutTestSupport.h"
#include "ui/kit/QBDesktopButtonLayout.h"
#include "ui/kit/QBKitTestSupport.h"
#include "ui/kit/QBLabel.h"
#include "ui/kit/QBWindowButton.h"

namespace {

using QBKitTest::layoutOf;

}  // namespace

TEST(QBBaseWindowTest, HasNoTitleBarButKeepsItsButtons) {
    QBBaseWindow window;
    // "appmenu" names none of the three buttons, so the left side stays empty while the right side
    // holds them all.
    window.setButtonLayout(layoutOf("appmenu:minimize,maximize,close"));
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    window.resize(400, 300);
    auto* contents = new QBBaseView();
    auto* layout = new QVBoxLayout(contents);
    auto* label = new QBLabel();
    label->setFontSize(14);
    label->setText(QStringLiteral("Contents at the very top · 顶部内容"));
    layout->addWidget(label);
    layout->addStretch();
    window.setContentView(contents);
    // Shown before the margins are set, because they are computed from the button area of the
    // laid-out window.
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    // A page keeps the buttons' corner free.
    layout->setContentsMargins(12, 12, window.width() - window.buttonArea(Qt::RightEdge).left(),
                               12);
    // Applies the new margins at once; otherwise the label would keep its old geometry until the
    // layout's event is handled.
    layout->activate();

    // Contents reach the top edge; the buttons sit above them at the top right.
    EXPECT_EQ(window.contentView()->geometry(), window.rect());
    EXPECT_EQ(contents->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(contents->size(), window.size());
    for (QBWindowButton* button :
         {window.closeButton(), window.minimizeButton(), window.maximizeButton()}) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(window.rect().contains(button->geometry()));
        EXPECT_GT(button->x(), window.width() / 2);
        // childAt() returns the topmost child at a point, so this proves the button lies above the
        // contents that fill the whole window.
        EXPECT_EQ(window.childAt(button->geometry().center()), button);
    }
    EXPECT_TRUE(window.buttonArea(Qt::RightEdge).contains(window.minimizeButton()->geometry()));
    // QRect's right edge is its last pixel, left + width - 1, so a window 400 wide ends at x =
    // 399.
    EXPECT_EQ(window.buttonArea(Qt::RightEdge).topRight(), QPoint(399, 0));
    EXPECT_TRUE(window.buttonArea(Qt::LeftEdge).isEmpty());
    EXPECT_FALSE(label->geometry().intersects(window.buttonArea(Qt::RightEdge)));
    EXPECT_GT(window.closeButton()->x(), window.maximizeButton()->x());
    EXPECT_GT(window.maximizeButton()->x(), window.minimizeButton()->x());
    QBTest::saveSnapshot(&window, QStringLiteral("base-window"));

    // They stay in the corner as the window grows.
    window.resize(500, 300);
    EXPECT_EQ(window.closeButton()->geometry().right(), 499 - QBBaseWindow::kButtonInset);
}

TEST(QBBaseWindowTest, CloseButtonClosesTheWindow) {
    QBBaseWindow window;
    window.setButtonLayout(layoutOf(":close"));
    window.resize(300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    // Sends a press and a release at the button's centre, as a user's click would.
    QTest::mouseClick(window.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

// Pixels run from 0 to 299 across and 0 to 199 down. Position (2, 2) still touches two edges and x
// = 5 touches none, so the grab band is 3 to 5 pixels wide. Near a corner both edges are reported
// together, and positions just outside, x = -1 or x = 300, give no edge at all.
TEST(QBBaseWindowTest, ResizeEdges) {
    const QSize size(300, 200);
    struct Case {
        QPoint pos;
        Qt::Edges edges;
    };
    const Case cases[] = {
        {{150, 100}, {}},
        {{0, 100}, Qt::LeftEdge},
        {{299, 100}, Qt::RightEdge},
        {{150, 0}, Qt::TopEdge},
        {{150, 199}, Qt::BottomEdge},
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
        {{297, 198}, Qt::RightEdge | Qt::BottomEdge},
        {{5, 100}, {}},
        {{-1, 100}, {}},
        {{300, 100}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBBaseWindow::resizeEdgesAt(size, c.pos), c.edges)
            << c.pos.x() << "," << c.pos.y();
    }
}

// Where the window system cannot move a window for us, dragging the background moves it.
TEST(QBBaseWindowTest, DraggingTheBackgroundMovesTheWindow) {
    QBBaseWindow window;
    window.setGeometry(100, 100, 300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    // The drag is measured from the position the window actually got, not from the geometry
    // requested above.
    const QPoint start = window.pos();
    QWidget* background = window.contentView();
    const QPoint grab(150, 100);
    QTest::mousePress(background, Qt::LeftButton, {}, grab);
    // A move is caused by no button, so the button argument is NoButton; the held left button goes
    // into the buttons argument, which marks this as a drag. The global position is given as well
    // because local coordinates shift when the window moves under the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(40, 25)),
                     QPointF(background->mapToGlobal(grab + QPoint(40, 25))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(background, &move);
    QTest::mouseRelease(background, Qt::LeftButton, {}, grab + QPoint(40, 25));
    // The window system may apply the move later, so the test waits for the offset of (40, 25) to
    // appear.
    EXPECT_TRUE(QBTest::waitUntil([&] { return window.pos() == start + QPoint(40, 25); }))
        << window.pos().x() << "," << window.pos().y();
}

TEST(QBBaseWindowTest, PressOnAChildThatTakesItDoesNotMove) {
    QBBaseWindow window;
    window.setButtonLayout(layoutOf("minimize:close"));
    window.setGeometry(100, 100, 300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    const QPoint start = window.pos();
    // The press goes to the button rather than to the background, so the drag that follows must
    // not be taken as moving the window.
    QTest::mousePress(window.minimizeButton(), Qt::LeftButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 30),
                     QPointF(window.minimizeButton()->mapToGlobal(QPoint(30, 30))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.minimizeButton(), &move);
    QTest::mouseRelease(window.minimizeButton(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(window.pos(), start);
}

// The buttons sit in the layout's order on its sides, close to the corners; those the layout
// leaves out do not show.
TEST(QBBaseWindowTest, ButtonsFollowTheDesktopsLayoutOnEitherSide) {
    using Kind = QBWindowButton::Kind;
    // Both lists are in order from left to right on screen, so the outermost button is the first
    // one on the left side and the last one on the right side.
    struct Case {
        const char* layout;
        QList<Kind> left;
        QList<Kind> right;
    };
    // The cases cover all buttons on one side, buttons split over both sides, names that are not
    // buttons ("appmenu", "menu"), and a layout that shows no button at all.
    const Case cases[] = {
        {"appmenu:minimize,maximize,close", {}, {Kind::Minimize, Kind::Maximize, Kind::Close}},
        {"close,minimize,maximize:", {Kind::Close, Kind::Minimize, Kind::Maximize}, {}},
        {"close:", {Kind::Close}, {}},
        {"menu:close", {}, {Kind::Close}},
        {"close:maximize,minimize", {Kind::Close}, {Kind::Maximize, Kind::Minimize}},
        {"appmenu:", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        QBBaseWindow window;
        window.resize(400, 300);
        window.setButtonLayout(layoutOf(c.layout));
        ASSERT_TRUE(QBKitTest::showAndWait(&window));
        for (const Kind kind : {Kind::Close, Kind::Minimize, Kind::Maximize}) {
            // The button objects exist whatever the layout says, so one left out is checked as
            // hidden rather than as null.
            EXPECT_EQ(window.button(kind)->isVisible(),
                      c.left.contains(kind) || c.right.contains(kind));
        }
        // The left side is laid out from the window's edge inwards: the first button starts at the
        // inset, and the next starts one button size plus one spacing further right.
        int x = QBBaseWindow::kButtonInset;
        for (const Kind kind : c.left) {
            EXPECT_EQ(window.button(kind)->geometry().topLeft(),
                      QPoint(x, QBBaseWindow::kButtonInset));
            x += QBWindowButton::kSize + QBBaseWindow::kButtonSpacing;
        }
        // The right side is also measured from its edge inwards. x is a button's left edge, so the
        // outermost one starts at width - inset - size.
        x = window.width() - QBBaseWindow::kButtonInset - QBWindowButton::kSize;
        // Walked backwards because the last button named is nearest the corner: for
        // "minimize,maximize,close" close is checked first, then maximize and minimize, each one
        // step further left.
        for (auto kind = c.right.crbegin(); kind != c.right.crend(); ++kind) {
            EXPECT_EQ(window.button(*kind)->geometry().topLeft(),
                      QPoint(x, QBBaseWindow::kButtonInset));
            x -= QBWindowButton::kSize + QBBaseWindow::kButtonSpacing;
        }
        // Each side's area holds its buttons and reaches into its corner.
        const QRect leftArea = window.buttonArea(Qt::LeftEdge);
        const QRect rightArea = window.buttonArea(Qt::RightEdge);
        EXPECT_EQ(leftArea.isEmpty(), c.left.isEmpty());
        EXPECT_EQ(rightArea.isEmpty(), c.right.isEmpty());
        for (const Kind kind : c.left) {
            EXPECT_TRUE(leftArea.contains(window.button(kind)->geometry()));
        }
        for (const Kind kind : c.right) {
            EXPECT_TRUE(rightArea.contains(window.button(kind)->geometry()));
        }
        // An empty area has no meaningful corner, so corners are compared only for sides that hold
        // buttons.
        if (!leftArea.isEmpty()) {
            EXPECT_EQ(leftArea.topLeft(), QPoint(0, 0));
        }
        if (!rightArea.isEmpty()) {
            EXPECT_EQ(rightArea.topRight(), QPoint(399, 0));
        }
        // They keep their corners as the window grows.
        window.resize(520, 300);
        // At a width of 520 the last pixel is 519. Only the outermost button is checked, as it
        // alone sits exactly one inset from the edge.
        if (!c.right.isEmpty()) {
            EXPECT_EQ(window.button(c.right.last())->geometry().right(),
                      519 - QBBaseWindow::kButtonInset);
        }
        if (!c.left.isEmpty()) {
            EXPECT_EQ(window.button(c.left.first())->x(), QBBaseWindow::kButtonInset);
        }
    }
}

// GNOME's preference comes from the portal after windows have shown: those that follow the
// desktop move their buttons then; a window given a layout of its own keeps it.
TEST(QBBaseWindowTest, WindowsTakeTheDesktopsLayoutWhenItArrivesLater) {
    using Kind = QBWindowButton::Kind;
    QBDesktopButtonLayout& desktop = QBDesktopButtonLayout::shared();
    // The desktop layout is shared by the whole process, so the value found here is put back at
    // the end of the test to keep other tests unaffected.
    const QBWindowButtonLayout known = desktop.layout();
    desktop.setLayout(layoutOf(":minimize,maximize,close"));
    QBBaseWindow following;
    following.resize(400, 300);
    QBBaseWindow own;
    own.resize(400, 300);
    // Giving a window its own layout detaches it from the desktop's, even though it was created
    // while following it.
    own.setButtonLayout(layoutOf(":close"));
    ASSERT_TRUE(QBKitTest::showAndWait(&following));
    ASSERT_TRUE(QBKitTest::showAndWait(&own));
    const QRect ownClose = own.closeButton()->geometry();
    // Half of the 400-pixel width, so the close button starts out on the right and its later place
    // on the left is a real move.
    EXPECT_GT(following.closeButton()->x(), 200);
    // Created after the windows have settled, so that only moves caused by the next layout change
    // are counted.
    QSignalSpy moved(&following, &QBBaseWindow::buttonsMoved);

    desktop.setLayout(layoutOf("close,minimize:"));
    EXPECT_EQ(following.buttonLayout(), layoutOf("close,minimize:"));
    EXPECT_EQ(following.closeButton()->geometry().topLeft(),
              QPoint(QBBaseWindow::kButtonInset, QBBaseWindow::kButtonInset));
    EXPECT_TRUE(following.minimizeButton()->isVisible());
    EXPECT_FALSE(following.maximizeButton()->isVisible());
    // One layout change gives one signal, although two buttons moved and a third was hidden.
    EXPECT_EQ(moved.size(), 1);
    EXPECT_EQ(own.buttonLayout(), layoutOf(":close"));
    EXPECT_EQ(own.closeButton()->geometry(), ownClose);
    EXPECT_FALSE(own.button(Kind::Minimize)->isVisible());
    // A window made later starts from it.
    QBBaseWindow later;
    EXPECT_EQ(later.buttonLayout(), layoutOf("close,minimize:"));
    desktop.setLayout(known);
}

// A window of fixed size has no maximize button, a dialog no minimize button, and a window
// that offers none keeps them hidden whatever happens to it.
TEST(QBBaseWindowTest, OnlyTheButtonsThatApplyShow) {
    using Kind = QBWindowButton::Kind;
    const QBWindowButtonLayout all = layoutOf(":minimize,maximize,close");

    QBBaseWindow fixed;
    fixed.setButtonLayout(all);
    // Sets minimum and maximum size to the same value, which leaves no room to maximize even
    // though the layout names that button.
    fixed.setFixedSize(360, 240);
    ASSERT_TRUE(QBKitTest::showAndWait(&fixed));
    EXPECT_TRUE(fixed.closeButton()->isVisible());
    EXPECT_TRUE(fixed.minimizeButton()->isVisible());
    EXPECT_FALSE(fixed.maximizeButton()->isVisible());
    // The minimize button closes up to the close button.
    EXPECT_EQ(fixed.minimizeButton()->geometry().right() + 1 + QBBaseWindow::kButtonSpacing,
              fixed.closeButton()->x());

    QBBaseWindow owner;
    owner.resize(500, 400);
    ASSERT_TRUE(QBKitTest::showAndWait(&owner));
    // Being created with an owner window is what makes this one a dialog here; its fixed size then
    // removes the maximize button as well.
    auto* dialog = new QBBaseWindow(&owner);
    dialog->setButtonLayout(all);
    dialog->setFixedSize(300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(dialog));
    EXPECT_TRUE(dialog->closeButton()->isVisible());
    EXPECT_FALSE(dialog->minimizeButton()->isVisible());
    EXPECT_FALSE(dialog->maximizeButton()->isVisible());

    QBBaseWindow modal;
    modal.setButtonLayout(all);
    // Set before showing, since Qt applies a change of modality only when a window is next shown.
    // Modality alone hides the minimize button, without an owner, while the maximize button stays
    // because the window can be resized.
    modal.setWindowModality(Qt::ApplicationModal);
    modal.resize(300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&modal));
    EXPECT_FALSE(modal.minimizeButton()->isVisible());
    EXPECT_TRUE(modal.maximizeButton()->isVisible());
    // An application-modal window blocks input to the others, so it is closed before the next
    // window is shown.
    modal.close();

    QBBaseWindow bare;
    bare.setButtonLayout(all);
    for (const Kind kind : {Kind::Close, Kind::Minimize, Kind::Maximize}) {
        // Withdraws the buttons one by one, overriding the layout, which still names all three.
        bare.setOffersButton(kind, false);
    }
    bare.resize(300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&bare));
    // Resizing, setting the layout again and handling pending events are the occasions on which
    // buttons could be placed and shown again; they must stay hidden through all of them.
    bare.resize(420, 260);
    bare.setButtonLayout(all);
    QApplication::processEvents();
    for (const Kind kind : {Kind::Close, Kind::Minimize, Kind::Maximize}) {
        EXPECT_FALSE(bare.button(kind)->isVisible());
    }
    EXPECT_TRUE(bare.buttonArea(Qt::RightEdge).isEmpty());
}

// A double click on the background of the title area toggles maximizing, as on a title bar;
// lower down, or on a window of fixed size, it does nothing.
TEST(QBBaseWindowTest, DoubleClickOnTheTitleAreaMaximizes) {
    // The accessible names and tooltips below are compared as English texts, so the language is
    // fixed first.
    QBLocalization::shared().setLanguage(QStringLiteral("en"));
    QBBaseWindow window;
    window.setButtonLayout(layoutOf(":minimize,maximize,close"));
    window.setGeometry(100, 100, 400, 300);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    QWidget* background = window.contentView();
    EXPECT_EQ(window.maximizeButton()->accessibleName(), QStringLiteral("Maximize"));

    // y = 150 is halfway down the 300-pixel window, well below the title area; y = 10 further down
    // lies inside it.
    QTest::mouseDClick(background, Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_FALSE(window.isMaximized());

    QTest::mouseDClick(background, Qt::LeftButton, {}, QPoint(150, 10));
    // Maximizing is carried out by the window system, so the state is waited for before the
    // button's texts are read.
    ASSERT_TRUE(QBTest::waitUntil([&] { return window.isMaximized(); }));
    EXPECT_TRUE(window.maximizeButton()->restores());
    EXPECT_EQ(window.maximizeButton()->accessibleName(), QStringLiteral("Restore"));
    EXPECT_EQ(window.maximizeButton()->toolTip(), QStringLiteral("Restore"));
    // The buttons follow to the maximized window's corner.
    ASSERT_TRUE(QBTest::waitUntil([&] {
        // width - 1 is the last pixel column. This waits too, because the new size and the
        // buttons' new places may follow after the maximized state is reported.
        return window.closeButton()->geometry().right() ==
               window.width() - 1 - QBBaseWindow::kButtonInset;
    }));

    QTest::mouseDClick(background, Qt::LeftButton, {}, QPoint(150, 10));
    ASSERT_TRUE(QBTest::waitUntil([&] { return !window.isMaximized(); }));
    EXPECT_EQ(window.maximizeButton()->accessibleName(), QStringLiteral("Maximize"));

    // The maximize button does the same.
    QTest::mouseClick(window.maximizeButton(), Qt::LeftButton);
    ASSERT_TRUE(QBTest::waitUntil([&] { return window.isMaximized(); }));
    QTest::mouseClick(window.maximizeButton(), Qt::LeftButton);
    ASSERT_TRUE(QBTest::waitUntil([&] { return !window.isMaximized(); }));

    QBBaseWindow fixed;
    fixed.setFixedSize(300, 200);
    ASSERT_TRUE(QBKitTest::showAndWait(&fixed));
    // The click is at the same height that maximized the other window, so only the fixed size can
    // make the difference.
    QTest::mouseDClick(fixed.contentView(), Qt::LeftButton, {}, QPoint(150, 10));
    QApplication::processEvents();
    EXPECT_FALSE(fixed.isMaximized());
}

// Each button takes the colour of what lies under it: light glyphs over a dark panel, dark
// ones over a light one, whatever the palette says.
TEST(QBBaseWindowTest, ButtonsStandOutOnWhatLiesUnderThem) {
    QBBaseWindow window;
    window.setButtonLayout(layoutOf("close:minimize,maximize"));
    window.resize(400, 300);
    auto* contents = new QBBaseView();
    QBKitTest::fillBackground(contents, Qt::white);
    auto* layout = new QHBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget();
    // The panel covers x = 0 to 69, under the close button on the left. Minimize and maximize sit
    // at the right end over plain white, so one window shows both cases at once.
    panel->setFixedWidth(70);
    QBKitTest::fillBackground(panel, QColor(0x2B, 0x2F, 0x36));
    layout->addWidget(panel);
    layout->addStretch();
    window.setContentView(contents);
    ASSERT_TRUE(QBKitTest::showAndWait(&window));
    // The backdrop colour may not be known as soon as the window shows, so the close button's
    // value is waited for before the others are compared.
    ASSERT_TRUE(QBTest::waitUntil(
        [&] { return window.closeButton()->backdrop() == QColor(0x2B, 0x2F, 0x36); }));
    EXPECT_EQ(window.minimizeButton()->backdrop(), QColor(Qt::white));
    EXPECT_EQ(window.maximizeButton()->backdrop(), QColor(Qt::white));
    // Lightness runs from 0 to 255: above 200 means a light glyph for the dark panel, below 60 a
    // dark glyph for the white area.
    EXPECT_GT(QBWindowButton::glyphColor(window.closeButton()->backdrop()).lightness(), 200);
    EXPECT_LT(QBWindowButton::glyphColor(window.minimizeButton()->backdrop()).lightness(), 60);
    QBTest::saveSnapshot(&window, QStringLiteral("base-window-buttons-both-sides"));
}
