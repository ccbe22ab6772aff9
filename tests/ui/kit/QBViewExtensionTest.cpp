/*
 * Tests helpers that give plain widgets a background colour, a bottom line and enter and exit
 * callbacks without subclassing them. Hover tests use either the real cursor or events sent
 * straight to the widget, and count the callbacks in the fixture. The rule under test is that
 * enters and exits alternate, even when a widget is hidden, reparented or repainted with the
 * pointer elsewhere. The cursor is shared by the whole desktop, so each test first parks it away
 * from the window. The last test draws pictures for viewing and checks one pixel of the line.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "foundation/QBImage.h"
#include "support/QBTestSupport.h"
#include "ui/kit/QBViewExtension.h"

namespace {

// Well away from every test window.
const QPoint kFarAway(3000, 3000);

// Setting the position may take effect late, so this waits until the cursor reads back as asked
// and then lets the resulting enter and leave events run. The result of the wait is not checked,
// so a cursor that cannot be moved shows up as a failure in the test itself.
void moveCursor(const QPoint& global) {
    QCursor::setPos(global);
    QBTest::waitUntil([&] { return QCursor::pos() == global; });
    QCoreApplication::processEvents();
}

// Lets queued work (paint checks, synthetic enter and leave) run; bounded by work, not time.
void settle() {
    // Several rounds are needed because handling one event can queue another, such as a check
    // queued by a paint.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct HoverCounts {
    int entered = 0;
    int exited = 0;
};

class QBViewExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Parking comes before the window exists, so showing it cannot produce an enter that a
        // test did not ask for.
        moveCursor(kFarAway);
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 300, 200);
        target = new QWidget(window.get());
        // The target covers x 50 to 149 and y 50 to 109 of the window, which leaves a margin where
        // the pointer is in the window but off the target.
        target->setGeometry(50, 50, 100, 60);
    }

    void showWindow() {
        window->show();
        // The native window handle is null until the window has been created, so it is tested
        // before being asked whether it is exposed.
        ASSERT_TRUE(QBTest::waitUntil(
            [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        settle();
    }

    // The callbacks hold the fixture pointer and add to its counts. Tests call this late when they
    // need hover state to exist before any callback does.
    void watch(QWidget* widget) {
        QBViewExtension::setMouseEntered(widget, [this] { ++counts.entered; });
        QBViewExtension::setMouseExited(widget, [this] { ++counts.exited; });
    }

    // Worked out on each call, since the window system may place the shown window elsewhere than
    // requested.
    QPoint insideTarget() const { return target->mapToGlobal(target->rect().center()); }

    std::unique_ptr<QWidget> window;
    // Owned by the window as its child, except in the removal test, which takes it over.
    QWidget* target = nullptr;
    HoverCounts counts;
};

// ---- Background and bottom line ----

TEST_F(QBViewExtensionTest, BackgroundColourIsKeptAndPainted) {
    EXPECT_FALSE(QBViewExtension::backgroundColor(target).isValid());
    const QColor colour(0x3E, 0x82, 0xDC);
    QBViewExtension::setBackgroundColor(target, colour);
    EXPECT_EQ(QBViewExtension::backgroundColor(target), colour);
    EXPECT_TRUE(target->autoFillBackground());
    showWindow();
    EXPECT_EQ(target->grab().toImage().pixelColor(10, 10), colour);

    // An invalid colour means "none": it clears the stored colour and turns the background fill
    // off again.
    QBViewExtension::setBackgroundColor(target, QColor());
    EXPECT_FALSE(QBViewExtension::backgroundColor(target).isValid());
    EXPECT_FALSE(target->autoFillBackground());
}

TEST_F(QBViewExtensionTest, ReadersDoNotAttach) {
    EXPECT_FALSE(QBViewExtension::hasBottomLine(target));
    EXPECT_EQ(QBViewExtension::bottomLineHeight(target), 0.0);
    EXPECT_FALSE(QBViewExtension::mouseEntered(target));
    // Having no children shows that asking for values did not create the line widget or any other
    // helper object under the target.
    EXPECT_TRUE(target->children().isEmpty());
}

TEST_F(QBViewExtensionTest, TurningLineOffMakesItHidden) {
    QBViewExtension::setHasBottomLine(target, false);
    EXPECT_FALSE(QBViewExtension::hasBottomLine(target));
    QWidget* line = QBViewExtension::bottomLineView(target);
    ASSERT_NE(line, nullptr);
    // The window is not shown yet, so isVisible would be false in any case. isHidden tells whether
    // the line itself was hidden.
    EXPECT_TRUE(line->isHidden());
    showWindow();
    EXPECT_FALSE(line->isVisible());

    QBViewExtension::setHasBottomLine(target, true);
    EXPECT_TRUE(QBViewExtension::hasBottomLine(target));
    EXPECT_TRUE(line->isVisible());
    // Switching the line on reuses the widget made earlier, so a pointer to it stays good across
    // the change.
    EXPECT_EQ(QBViewExtension::bottomLineView(target), line);
}

TEST_F(QBViewExtensionTest, LineIsFaintGreyAndFollowsResizeAndHeight) {
    showWindow();
    QWidget* line = QBViewExtension::bottomLineView(target);
    EXPECT_EQ(line->palette().color(QPalette::Window), QBViewExtension::bottomLineColor());
    EXPECT_EQ(QBViewExtension::bottomLineColor().red(), 128);
    // The tolerance covers storage in 8 bits: 0.08 of 255 rounds to 20, and 20 / 255 is about
    // 0.0784.
    EXPECT_NEAR(QBViewExtension::bottomLineColor().alphaF(), 0.08, 0.002);
    EXPECT_EQ(line->geometry(), QRect(0, 59, 100, 1));

    struct Step {
        QSize size;
        // Empty means the height is not set in this step, so the one from the step before must
        // survive the resize.
        std::optional<double> height;
        QRect expected;
        double keptHeight;
    };
    // The height kept and the height drawn can differ: 0 and 0.5 are both drawn as one pixel but
    // read back unchanged. The line sits on the bottom edge, so height 3 in a target 50 tall
    // starts at 50 - 3 = 47, and after shrinking to 30 it starts at 27.
    const Step steps[] = {
        {{200, 50}, {}, {0, 49, 200, 1}, 0.0},
        {{200, 50}, 3.0, {0, 47, 200, 3}, 3.0},
        {{80, 30}, {}, {0, 27, 80, 3}, 3.0},
        {{80, 30}, 0.5, {0, 29, 80, 1}, 0.5},
    };
    for (const Step& step : steps) {
        target->resize(step.size);
        if (step.height) {
            QBViewExtension::setBottomLineHeight(target, *step.height);
        }
        EXPECT_EQ(line->geometry(), step.expected);
        EXPECT_EQ(QBViewExtension::bottomLineHeight(target), step.keptHeight);
    }
}

TEST_F(QBViewExtensionTest, LineStaysAboveLaterChildrenAndPassesPointerThrough) {
    showWindow();
    QBViewExtension::setHasBottomLine(target, true);
    auto* cover = new QWidget(target);
    cover->setGeometry(target->rect());
    // The size must really change, from 60 to 61, because Qt sends no resize event for an equal
    // size. Afterwards the line must be the last child, which Qt draws on top, although the cover
    // was added later.
    target->resize(100, 61);
    EXPECT_EQ(target->children().indexOf(QBViewExtension::bottomLineView(target)),
              target->children().size() - 1);
    EXPECT_TRUE(
        QBViewExtension::bottomLineView(target)->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// ---- Hover ----

enum class Send { Enter, Leave };

// A sequence of events with the number of callbacks it should cause. Events that repeat the
// current state are expected to cause none.
struct HoverCase {
    const char* name;
    std::vector<Send> events;
    int entered;
    int exited;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const HoverCase& c, std::ostream* out) {
    *out << c.name;
}

class QBViewExtensionHoverTest : public QBViewExtensionTest,
                                 public ::testing::WithParamInterface<HoverCase> {};

TEST_P(QBViewExtensionHoverTest, EnterAndExitAlternate) {
    showWindow();
    watch(target);
    for (const Send send : GetParam().events) {
        if (send == Send::Enter) {
            const QPointF local(5, 5);
            // The events go straight to the widget while the cursor stays far away. They are
            // delivered at once and the counts are read without running the event loop, so a
            // queued pointer check cannot add an exit of its own.
            QEnterEvent enter(local, local, target->mapToGlobal(local));
            QCoreApplication::sendEvent(target, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(target, &leave);
        }
    }
    EXPECT_EQ(counts.entered, GetParam().entered);
    EXPECT_EQ(counts.exited, GetParam().exited);
}

// In the last case the second of two leaves in a row is ignored, so five events give two enters
// and two exits. The case names become part of the test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sequences, QBViewExtensionHoverTest,
    ::testing::Values(HoverCase{"EnterThenLeave", {Send::Enter, Send::Leave}, 1, 1},
                      HoverCase{"EnterTwice", {Send::Enter, Send::Enter}, 1, 0},
                      HoverCase{"LeaveWithoutEnter", {Send::Leave}, 0, 0},
                      HoverCase{"TwoVisits",
                                {Send::Enter, Send::Leave, Send::Leave, Send::Enter, Send::Leave},
                                2,
                                2}),
    [](const ::testing::TestParamInfo<HoverCase>& info) { return std::string(info.param.name); });

TEST_F(QBViewExtensionTest, PointerMovesRunBlocks) {
    showWindow();
    watch(target);
    moveCursor(insideTarget());
    EXPECT_TRUE(QBTest::waitUntil([&] { return counts.entered == 1; }));
    EXPECT_TRUE(QBViewExtension::mouseInView(target));
    // This point is still inside the window but off the target, so the exit comes from leaving the
    // widget and not the window.
    moveCursor(window->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(QBTest::waitUntil([&] { return counts.exited == 1; }));
    EXPECT_FALSE(QBViewExtension::mouseInView(target));
    EXPECT_EQ(counts.entered, 1);
}

TEST_F(QBViewExtensionTest, HidingHoveredWidgetExitsOnceAndShowingEntersAgain) {
    showWindow();
    watch(target);
    moveCursor(insideTarget());
    ASSERT_TRUE(QBTest::waitUntil([&] { return counts.entered == 1; }));

    target->hide();
    settle();
    EXPECT_EQ(counts.exited, 1);
    EXPECT_FALSE(QBViewExtension::mouseInView(target));

    // The pointer has not moved, so the second enter comes from the widget appearing under it. The
    // exit count must stay at 1.
    target->show();
    settle();
    EXPECT_EQ(counts.entered, 2);
    EXPECT_EQ(counts.exited, 1);
}

TEST_F(QBViewExtensionTest, HidingTheWindowExitsHoveredChild) {
    showWindow();
    watch(target);
    moveCursor(insideTarget());
    ASSERT_TRUE(QBTest::waitUntil([&] { return counts.entered == 1; }));
    // The target is not hidden by a call of its own here. It must notice that it vanished along
    // with its window.
    window->hide();
    settle();
    EXPECT_EQ(counts.exited, 1);
}

TEST_F(QBViewExtensionTest, RemovalFromWindowExits) {
    showWindow();
    watch(target);
    moveCursor(insideTarget());
    ASSERT_TRUE(QBTest::waitUntil([&] { return counts.entered == 1; }));
    // Once it has no parent the window no longer deletes the target, so this pointer takes over
    // and frees it at the end of the test.
    std::unique_ptr<QWidget> removed(target);
    target->setParent(nullptr);
    settle();
    EXPECT_EQ(counts.exited, 1);
    EXPECT_EQ(counts.entered, 1);
}

TEST_F(QBViewExtensionTest, RepaintWithPointerOutsideExits) {
    showWindow();
    watch(target);
    // An enter the pointer never followed, as when a widget moves out from under it.
    const QPointF local(5, 5);
    QEnterEvent enter(local, local, target->mapToGlobal(local));
    QCoreApplication::sendEvent(target, &enter);
    ASSERT_EQ(counts.entered, 1);
    // Painting triggers a check of where the pointer really is, and its result is waited for
    // because it arrives later. The second repaint must not report the exit again.
    target->repaint();
    EXPECT_TRUE(QBTest::waitUntil([&] { return counts.exited == 1; }));
    target->repaint();
    settle();
    EXPECT_EQ(counts.exited, 1);
}

TEST_F(QBViewExtensionTest, RepaintWithPointerInsideKeepsHover) {
    showWindow();
    watch(target);
    moveCursor(insideTarget());
    ASSERT_TRUE(QBTest::waitUntil([&] { return counts.entered == 1; }));
    target->repaint();
    settle();
    EXPECT_EQ(counts.exited, 0);
}

TEST_F(QBViewExtensionTest, PointerOverChildStillCountsAsInside) {
    auto* child = new QWidget(target);
    child->setGeometry(target->rect());
    child->setAutoFillBackground(true);  // opaque, covering the whole container
    showWindow();
    watch(target);
    // Qt sends no leave to a parent when the pointer moves onto its child, and the check after a
    // repaint must likewise count the covered area as inside.
    moveCursor(insideTarget());
    ASSERT_TRUE(QBTest::waitUntil([&] { return counts.entered == 1; }));
    EXPECT_TRUE(QBViewExtension::mouseInView(target));
    target->repaint();
    settle();
    EXPECT_EQ(counts.exited, 0);
}

TEST_F(QBViewExtensionTest, ClippedPartIsNotInView) {
    target->setGeometry(250, 50, 100, 60);  // right 50 pixels lie outside the window
    showWindow();
    // The window is 300 wide and the target starts at 250, so x 25 in the target is 275 and
    // visible, while x 75 is 325 and cut off. Both lie within the target's own rectangle, so
    // testing that alone would not be enough.
    moveCursor(target->mapToGlobal(QPoint(25, 30)));
    EXPECT_TRUE(QBViewExtension::mouseInView(target));
    moveCursor(target->mapToGlobal(QPoint(75, 30)));
    EXPECT_FALSE(QBViewExtension::mouseInView(target));
}

TEST_F(QBViewExtensionTest, BlocksSetUnderPointerWaitForNextEvent) {
    showWindow();
    QBViewExtension::setBackgroundColor(target, Qt::white);  // attached, no blocks
    moveCursor(insideTarget());
    settle();
    watch(target);
    target->repaint();
    settle();
    EXPECT_EQ(counts.entered, 0);
    EXPECT_EQ(counts.exited, 0);
    // The enter happened before the callbacks were set and is not reported afterwards, but the
    // state was tracked, so leaving does report an exit. Code using the callbacks can thus see an
    // exit without a matching enter.
    moveCursor(window->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(QBTest::waitUntil([&] { return counts.exited == 1; }));
    EXPECT_EQ(counts.entered, 0);
}

TEST_F(QBViewExtensionTest, UnsetBlocksDoNothing) {
    showWindow();
    QBViewExtension::setMouseEntered(target, [this] { ++counts.entered; });
    // An empty function removes the callback set just before, and the moves below must then run
    // without calling anything.
    QBViewExtension::setMouseEntered(target, {});
    moveCursor(insideTarget());
    settle();
    target->hide();
    target->show();
    moveCursor(kFarAway);
    settle();
    EXPECT_EQ(counts.entered, 0);
    EXPECT_EQ(counts.exited, 0);
}

// Counts the hover events its own overrides receive, to show that attaching the helpers neither
// swallows nor doubles them.
class OwnHover : public QWidget {
public:
    using QWidget::QWidget;
    int enters = 0;
    int leaves = 0;

protected:
    void enterEvent(QEnterEvent* event) override {
        ++enters;
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        ++leaves;
        QWidget::leaveEvent(event);
    }
};

TEST_F(QBViewExtensionTest, WidgetKeepsItsOwnHoverHandling) {
    auto* own = new OwnHover(window.get());
    own->setGeometry(200, 20, 60, 60);
    showWindow();
    watch(own);
    moveCursor(own->mapToGlobal(own->rect().center()));
    ASSERT_TRUE(QBTest::waitUntil([&] { return counts.entered == 1; }));
    moveCursor(kFarAway);
    ASSERT_TRUE(QBTest::waitUntil([&] { return counts.exited == 1; }));
    EXPECT_EQ(own->enters, 1);
    EXPECT_EQ(own->leaves, 1);
}

// ---- Pictures for a person to look at ----

TEST(QBViewExtensionPictures, RenderTiledImageAndBottomLine) {
    // The temporary folder goes away with the test program; name a folder to keep them.
    QString dir = qEnvironmentVariable("QB_TEST_PICTURES_DIR");
    // The folder is created as part of the test, so a name that is unset or cannot be created both
    // lead to the temporary folder.
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        dir = QBTest::makeTempDir(QStringLiteral("kit-pictures"));
    }

    QList<QImage> squares;
    for (const QColor& colour :
         {QColor(0xE0, 0x40, 0x40), QColor(0x40, 0xB0, 0x40), QColor(0x3E, 0x82, 0xDC)}) {
        QImage square(40, 40, QImage::Format_ARGB32_Premultiplied);
        square.fill(colour);
        squares.append(square);
    }
    const QImage row =
        QBImage::imageBorderedWithOutset(QBImage::imageByTilingImages(squares, 6, 6, false), 4);
    const QImage column =
        QBImage::imageBorderedWithInset(QBImage::imageByTilingImages(squares, 6, 6, true), 3);
    const QImage blurred = QBImage::gaussianBlurImage(row);
    // The extra 30 is three gaps of 10: before, between and after the pictures. The draw positions
    // below follow from it, with the column starting at the blurred width plus 20.
    QImage sheet(blurred.width() + column.width() + 30,
                 std::max(row.height() + blurred.height(), column.height()) + 30,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    {
        // The inner block ends the painter before the sheet is saved, so that the drawing is
        // finished by then.
        QPainter painter(&sheet);
        painter.drawImage(10, 10, row);
        painter.drawImage(10, row.height() + 20, blurred);
        painter.drawImage(blurred.width() + 20, 10, column);
    }
    const QString imagePath = QDir(dir).filePath(QStringLiteral("tiled-bordered-blurred.png"));
    ASSERT_TRUE(sheet.save(imagePath));

    QWidget panel;
    panel.resize(240, 96);
    QBViewExtension::setBackgroundColor(&panel, Qt::white);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const char* text : {"First row", "Second row"}) {
        // The label has no parent at first. Adding it to the layout makes it a child of the panel,
        // which then deletes it, and the line set before that must survive the move.
        auto* rowWidget = new QLabel(QString::fromLatin1(text));
        rowWidget->setContentsMargins(12, 0, 0, 0);
        QBViewExtension::setHasBottomLine(rowWidget, true);
        layout->addWidget(rowWidget);
    }
    const QString widgetPath = QDir(dir).filePath(QStringLiteral("bottom-line.png"));
    const QImage grabbed = panel.grab().toImage();
    // Only the saved copy is enlarged, and the pixel test below reads the original size.
    ASSERT_TRUE(grabbed.scaled(grabbed.size() * 4).save(widgetPath));
    // Two equal rows share 96 pixels, so the first covers y 0 to 47 and its line lies at 47. Grey
    // 128 at 0.08 over white gives about 0.08 * 128 + 0.92 * 255 = 245, which lies between the two
    // limits.
    const QColor lineColour = grabbed.pixelColor(100, 47);
    EXPECT_LT(lineColour.red(), 250);  // faint, but there
    EXPECT_GT(lineColour.red(), 235);

    std::cout << "Pictures: " << imagePath.toStdString() << "\n          "
              << widgetPath.toStdString() << std::endl;
}

}  // namespace
