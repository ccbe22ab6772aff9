/*
 * Drives the emoji picker as a user would, with synthetic clicks, key presses and mouse moves sent
 * to its popup, and reads back the picked tokens, the highlighted index and whether it is still
 * open. Most tests start from ShownPicker, which shows a real chat tool bar, hangs the picker from
 * it and records each pick. Positions are plain indexes into a grid of 13 columns, and tokenAt
 * turns an index into the token that a pick should deliver. The palette test changes
 * application-wide state and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/cells/QBIMUtility.h"
#include "ui/chat/QBIMEmojiColletionViewItem.h"
#include "ui/chat/QBIMEmojiViewController.h"
#include "ui/chat/QBIMInputToolView.h"
#include "ui/kit/QBHoverImageButton.h"

namespace {

// With 76 emoji this gives five full rows and a last one of 11 cells, indexes 65 to 75. The key
// tests rely on that short last row.
constexpr int kColumns = 13;

// The tool bar the picker hangs from, near the bottom of the screen like a chat input.
std::unique_ptr<QBIMInputToolView> shownToolBar() {
    // The bar must really be on screen, since the picker refuses an anchor that isn't shown.
    // Placed 200 above the bottom edge, it leaves the room above it that the popup needs.
    auto bar = std::make_unique<QBIMInputToolView>();
    bar->resize(500, QBIMInputToolView::kHeight);
    bar->setType(QBIMInputToolView::kTypeSingle);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    bar->move(screen.left() + 300, screen.bottom() - 200);
    bar->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    return bar;
}

// In the bar's own coordinates. It spans the bar's full height, so a popup above this rectangle is
// clear of the whole bar.
QRect anchorRect(const QBIMInputToolView& bar) {
    return {0, 0, bar.emojiButtonCenterFrame().width(), bar.height()};
}

// A picker shown over the bar, with its picks counted.
struct ShownPicker {
    // Declared before the picker so that it is built first and destroyed after it: the anchor
    // outlives the popup that hangs from it.
    std::unique_ptr<QBIMInputToolView> bar = shownToolBar();
    QBIMEmojiViewController picker;
    QStringList picks;

    // Tokens are appended and not overwritten, so a pick reported twice shows up as two entries.
    ShownPicker() {
        picker.setSelectedEmojiName([this](const QString& token) { picks.append(token); });
        picker.showRelativeToRect(anchorRect(*bar), bar.get());
        EXPECT_TRUE(picker.isShown());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(picker.popupWindow()));
    }
};

// The colour at a point of the widget, at whatever pixel ratio it is drawn.
QColor colourAt(const QImage& image, QPoint point) {
    // Grabbed images hold device pixels. At a ratio of 2, point (4, 4) of the widget is pixel (8,
    // 8) of the image.
    const qreal ratio = image.devicePixelRatio();
    return QColor(image.pixel(qRound(point.x() * ratio), qRound(point.y() * ratio)));
}

// Goes from index to emoji name to token. The index must lie within the array, 0 to 75.
QString tokenAt(QBIMEmojiViewController& picker, int index) {
    return QBIMUtility::chatEmojiDict().value(picker.emojiArray().at(index));
}

}  // namespace

TEST(QBIMEmojiViewControllerTest, GridHoldsTheSeventySixEmojiInOrderLaidOutBeforeItIsShown) {
    QBIMEmojiViewController picker;
    const auto items = picker.items();
    ASSERT_EQ(items.size(), QBIMEmojiViewController::kEmojiCount);
    ASSERT_EQ(picker.emojiArray().size(), QBIMEmojiViewController::kEmojiCount);
    // The frames below are read while the view is still hidden, so the layout must not depend on a
    // first show.
    EXPECT_FALSE(picker.view()->isVisible());
    EXPECT_EQ(picker.emojiArray().at(0), QStringLiteral("emoji_001"));
    EXPECT_EQ(picker.emojiArray().at(9), QStringLiteral("emoji_010"));
    EXPECT_EQ(picker.emojiArray().at(75), QStringLiteral("emoji_076"));

    // 13 columns of 30-point cells overlapping by a point, centred in the 398 x 198 panel.
    const QRect first = picker.itemFrame(0);
    // Cells advance by 29, so 13 columns take 13 * 29 + 1 = 378 and leave 10 on each side of 398.
    // Six rows take 175 of 198, which leaves 23, and half of that rounds down to 11.
    EXPECT_EQ(first, QRect(10, 11, 30, 30));
    for (int index = 0; index < items.size(); ++index) {
        SCOPED_TRACE(index);
        const QBIMEmojiColletionViewItem* item = items.at(index);
        // Index 14, for example, is row 1 and column 1, so its cell starts at (39, 40).
        EXPECT_EQ(item->geometry(), QRect(first.x() + (index % kColumns) * 29,
                                          first.y() + (index / kColumns) * 29, 30, 30));
        EXPECT_TRUE(picker.view()->rect().contains(item->geometry()));
        const QString name = picker.emojiArray().at(index);
        const QString token = QBIMUtility::chatEmojiDict().value(name);
        // Stops the test at an emoji without a token, because an empty one would make the
        // comparisons below meaningless.
        ASSERT_FALSE(token.isEmpty());
        EXPECT_EQ(item->toolTip(), token);
        // Screen readers get the token without its square brackets, while the tooltip keeps them.
        EXPECT_EQ(QStringLiteral("[%1]").arg(item->accessibleName()), token);
        // Equal cache keys mean that the cell shares the utility's pixmap and hasn't loaded a copy
        // of its own.
        EXPECT_EQ(item->image().cacheKey(), QBIMUtility::emojiPixmap(name).cacheKey());
        EXPECT_FALSE(item->image().isNull());
    }
    // The first emoji's token also draws as that emoji in text.
    EXPECT_EQ(QBIMUtility::quillBoxEmojiDict().value(tokenAt(picker, 0)),
              QStringLiteral("emoji_001"));
    EXPECT_EQ(QBIMEmojiColletionViewItem::identifier(),
              QStringLiteral("QBIMEmojiColletionViewItem"));
}

TEST(QBIMEmojiViewControllerTest, PopupHangsAboveTheAnchorAndClosesOnEscapeWithoutPicking) {
    ShownPicker shown;
    QWidget* popup = shown.picker.popupWindow();
    EXPECT_EQ(popup->size(), QBIMEmojiViewController::kPopoverSize);
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::Popup));
    // The anchor in global coordinates, to compare with the popup's frame, which is global as
    // well.
    const QRect anchor(shown.bar->mapToGlobal(QPoint(0, 0)), anchorRect(*shown.bar).size());
    // Together these two allow a gap of up to about ten pixels between popup and bar, but no
    // overlap.
    EXPECT_LE(popup->frameGeometry().bottom(), anchor.top());
    EXPECT_GE(popup->frameGeometry().bottom(), anchor.top() - 10);
    EXPECT_TRUE(QBTest::accessibleTreeIsUsable(popup));

    QSignalSpy closed(&shown.picker, &QBIMEmojiViewController::closed);
    // Highlights a cell first, so Escape is tested in the state where a pick would have been
    // possible.
    QTest::keyClick(popup, Qt::Key_Right);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(shown.picker.isShown());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(shown.picks.isEmpty());

    // Shown again: no highlight left over; close() closes it, once.
    shown.picker.showRelativeToRect(anchorRect(*shown.bar), shown.bar.get());
    EXPECT_TRUE(shown.picker.isShown());
    EXPECT_EQ(shown.picker.highlightedIndex(), -1);
    shown.picker.close();
    shown.picker.close();
    EXPECT_FALSE(shown.picker.isShown());
    // One signal from Escape and one from the first close(). The second close() finds the picker
    // already closed and must not emit again.
    EXPECT_EQ(closed.count(), 2);
}

TEST(QBIMEmojiViewControllerTest, ClickReturnAndSpacePickTheRightTokenOnce) {
    struct Case {
        const char* how;
        int index;
    };
    // By keyboard, index 14 takes one Down and one Right after the first cell, and 75 takes five
    // Down and ten Right. Return and Enter are separate keys in Qt, so both are tried.
    const Case cases[] = {{"click", 0}, {"click", 40}, {"Return", 14}, {"Space", 75}, {"Enter", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.index));
        // A fresh picker for each case, so neither picks nor a highlight carry over.
        ShownPicker shown;
        QWidget* popup = shown.picker.popupWindow();
        const QString how = QString::fromLatin1(c.how);
        if (how == QStringLiteral("click")) {
            QBIMEmojiColletionViewItem* item = shown.picker.items().at(c.index);
            // Near the lower left corner of the 30-pixel cell, so the whole cell has to respond
            // and not just its middle, while staying off the edge pixels shared with its
            // neighbours.
            QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(3, 27));
        } else {
            // Right to the first cell, then on by rows and columns.
            QTest::keyClick(popup, Qt::Key_Right);
            EXPECT_EQ(shown.picker.highlightedIndex(), 0);
            for (int row = 0; row < c.index / kColumns; ++row) {
                QTest::keyClick(popup, Qt::Key_Down);
            }
            for (int column = 0; column < c.index % kColumns; ++column) {
                QTest::keyClick(popup, Qt::Key_Right);
            }
            EXPECT_EQ(shown.picker.highlightedIndex(), c.index);
            EXPECT_TRUE(shown.picker.items().at(c.index)->isHighlighted());
            const Qt::Key key = how == QStringLiteral("Return")  ? Qt::Key_Return
                                : how == QStringLiteral("Space") ? Qt::Key_Space
                                                                 : Qt::Key_Enter;
            QTest::keyClick(popup, key);
        }
        // Comparing the whole list checks both that the token is right and that it was delivered
        // once.
        EXPECT_EQ(shown.picks, QStringList{tokenAt(shown.picker, c.index)});
        // The picker stays open for the next one.
        EXPECT_TRUE(shown.picker.isShown());
    }
}

TEST(QBIMEmojiViewControllerTest, ArrowsStopAtTheEdgesAndReturnWithoutHighlightPicksNothing) {
    ShownPicker shown;
    QWidget* popup = shown.picker.popupWindow();
    QTest::keyClick(popup, Qt::Key_Return);
    QTest::keyClick(popup, Qt::Key_Space);
    EXPECT_TRUE(shown.picks.isEmpty());

    struct Step {
        Qt::Key key;
        int expected;
    };
    // The first arrow lands on cell 0 whatever its direction. Left and Right move through the rows
    // in sequence, so 13 goes back to 12. Down from 66 would be 79, beyond the last index, and
    // therefore stays put.
    const Step steps[] = {{Qt::Key_Up, 0},    {Qt::Key_Left, 0},   {Qt::Key_Up, 0},
                          {Qt::Key_Down, 13}, {Qt::Key_Left, 12},  {Qt::Key_Right, 13},
                          {Qt::Key_Down, 26}, {Qt::Key_Down, 39},  {Qt::Key_Down, 52},
                          {Qt::Key_Down, 65}, {Qt::Key_Right, 66}, {Qt::Key_Down, 66},
                          {Qt::Key_Up, 53}};
    for (const Step& step : steps) {
        QTest::keyClick(popup, step.key);
        EXPECT_EQ(shown.picker.highlightedIndex(), step.expected) << step.key;
    }
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(popup, Qt::Key_Right);
    }
    // From 53, twenty steps lead to 73. Three more would make 76, so the last of them has to stop
    // at 75.
    EXPECT_EQ(shown.picker.highlightedIndex(), 73);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(popup, Qt::Key_Right);
    }
    EXPECT_EQ(shown.picker.highlightedIndex(), 75);
    QTest::keyClick(popup, Qt::Key_Right);
    EXPECT_EQ(shown.picker.highlightedIndex(), 75);
    // One cell highlighted at a time.
    int highlighted = 0;
    // Counts the cells themselves, because highlightedIndex() could be right while an earlier cell
    // still showed its highlight.
    for (const auto* item : shown.picker.items()) {
        highlighted += item->isHighlighted() ? 1 : 0;
    }
    EXPECT_EQ(highlighted, 1);
}

TEST(QBIMEmojiViewControllerTest, KeysThePickerDoesNotUseGoOnToTheKeyTarget) {
    ShownPicker shown;
    QWidget* popup = shown.picker.popupWindow();
    QLineEdit target;
    // The line edit is never shown or focused. Text can reach it only if the picker passes the key
    // events on.
    shown.picker.setKeyTarget(&target);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expectedText;
        int expectedHighlight;
    };
    // Letters, Space and Return type while no cell is highlighted; once the arrows highlight
    // one, Space picks it; Tab stays with the picker.
    const Step steps[] = {
        {Qt::Key_A, Qt::NoModifier, "a", -1},       {Qt::Key_B, Qt::NoModifier, "ab", -1},
        {Qt::Key_Space, Qt::NoModifier, "ab ", -1}, {Qt::Key_Backspace, Qt::NoModifier, "ab", -1},
        {Qt::Key_Tab, Qt::NoModifier, "ab", -1},    {Qt::Key_Right, Qt::NoModifier, "ab", 0},
        {Qt::Key_Space, Qt::NoModifier, "ab", 0},   {Qt::Key_C, Qt::NoModifier, "abc", 0},
    };
    for (const Step& step : steps) {
        QTest::keyClick(popup, step.key, step.modifiers);
        EXPECT_EQ(target.text(), QString::fromLatin1(step.expectedText)) << step.key;
        EXPECT_EQ(shown.picker.highlightedIndex(), step.expectedHighlight) << step.key;
    }
    // Space was pressed twice, but only the press after the highlight appeared counts as a pick.
    // The first one typed a blank.
    EXPECT_EQ(shown.picks, QStringList{tokenAt(shown.picker, 0)});
    EXPECT_TRUE(shown.picker.isShown());

    // Without a target the keys are dropped, as before.
    shown.picker.setKeyTarget(nullptr);
    QTest::keyClick(popup, Qt::Key_X);
    EXPECT_EQ(target.text(), QStringLiteral("abc"));
}

TEST(QBIMEmojiViewControllerTest, ClosesOnChooseWhenAskedAndAPickWithoutBlockDoesNothing) {
    ShownPicker shown;
    shown.picker.setClosesOnChoose(true);
    QTest::mouseClick(shown.picker.items().at(5), Qt::LeftButton);
    EXPECT_EQ(shown.picks, QStringList{tokenAt(shown.picker, 5)});
    EXPECT_FALSE(shown.picker.isShown());

    // Never shown and given no block. A pick must cope with the missing callback, and the index
    // functions with values outside 0 to 75: 76 is the first one past the end, and a highlight of
    // 200 leaves the index at -1.
    QBIMEmojiViewController bare;
    bare.items().at(3)->click();  // no block: nothing happens
    bare.selectEmojiAtIndex(-1);
    bare.selectEmojiAtIndex(76);
    bare.setHighlightedIndex(200);
    EXPECT_EQ(bare.highlightedIndex(), -1);
    EXPECT_TRUE(bare.itemFrame(76).isEmpty());
}

TEST(QBIMEmojiViewControllerTest, APressOnTheAnchorClosesThePickerWithoutReachingTheButton) {
    ShownPicker shown;
    int emojiClicks = 0;
    shown.bar->setClickEmojiBlock([&emojiClicks] { ++emojiClicks; });
    QWidget* popup = shown.picker.popupWindow();
    // An open popup receives mouse presses made outside it, so the click goes to the popup with
    // the button's position translated into the popup's coordinates, where it lies outside its
    // area.
    const QPoint onButton = popup->mapFromGlobal(
        shown.bar->emojiBtn()->mapToGlobal(shown.bar->emojiBtn()->rect().center()));
    QTest::mouseClick(popup, Qt::LeftButton, {}, onButton);
    EXPECT_FALSE(shown.picker.isShown());
    // If the same press also reached the button, its handler would run straight after the picker
    // had closed.
    EXPECT_EQ(emojiClicks, 0);
    EXPECT_TRUE(shown.picks.isEmpty());
}

TEST(QBIMEmojiViewControllerTest, AnAnchorThatIsNotShownShowsNothingAndItsDeletionCloses) {
    QBIMEmojiViewController picker;
    // Exists but has never been shown. This and the null anchor must both be ignored without
    // opening anything.
    QWidget hidden;
    picker.showRelativeToRect(QRect(0, 0, 10, 10), &hidden);
    picker.showRelativeToRect(QRect(0, 0, 10, 10), nullptr);
    EXPECT_FALSE(picker.isShown());

    auto bar = shownToolBar();
    picker.showRelativeToRect(anchorRect(*bar), bar.get());
    EXPECT_TRUE(picker.isShown());
    // Deletes the anchor while the popup is open. The picker has to notice and close without
    // touching the widget again.
    bar.reset();
    EXPECT_FALSE(picker.isShown());
}

TEST(QBIMEmojiViewControllerTest, HoverTintsACellGreyAndLeavingClearsIt) {
    ShownPicker shown;
    QBIMEmojiColletionViewItem* item = shown.picker.items().at(20);
    QBIMEmojiColletionViewItem* other = shown.picker.items().at(22);
    EXPECT_FALSE(item->isHoverTinted());
    QTest::mouseMove(item, QPoint(15, 15));
    EXPECT_TRUE(QBTest::waitUntil([&] { return item->isHoverTinted(); }));
    // A point near the cell's corner. Red below 240 shows that the white is tinted, and red equal
    // to blue that the tint leans towards neither.
    const QColor tint = colourAt(item->grab().toImage(), QPoint(4, 4));
    EXPECT_LT(tint.red(), 240);
    EXPECT_EQ(tint.red(), tint.blue());
    QTest::mouseMove(other, QPoint(15, 15));
    EXPECT_TRUE(QBTest::waitUntil([&] { return !item->isHoverTinted(); }));
    EXPECT_TRUE(other->isHoverTinted());
    EXPECT_TRUE(shown.picks.isEmpty());
}

TEST(QBIMEmojiViewControllerTest, LooksRightInBothPalettes) {
    // The palette belongs to the whole application, so tests that run later would inherit the dark
    // one if it weren't restored.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        // Built after the palette is set, so the picker is created and shown under the colours
        // being tested.
        ShownPicker shown;
        // The first Down highlights cell 0 and the second moves on to 13. With the mouse over cell
        // 5, the snapshot shows a highlight and a hover tint together.
        QTest::keyClick(shown.picker.popupWindow(), Qt::Key_Down);
        QTest::keyClick(shown.picker.popupWindow(), Qt::Key_Down);
        QTest::mouseMove(shown.picker.items().at(5), QPoint(15, 15));
        EXPECT_TRUE(QBTest::waitUntil([&] { return shown.picker.items().at(5)->isHoverTinted(); }));
        const QImage image = shown.picker.popupWindow()->grab().toImage();
        // White panel inside a grey border, under any desktop colours.
        EXPECT_EQ(colourAt(image, QPoint(3, 3)), QColor(Qt::white));
        EXPECT_NE(colourAt(image, QPoint(0, 0)), QColor(Qt::white));
        QBTest::saveSnapshot(shown.picker.popupWindow(),
                             QStringLiteral("emoji-picker-%1")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    QApplication::setPalette(saved);
}
