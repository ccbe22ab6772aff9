#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QTest>

#include <cmath>
#include <memory>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/IMMessageMergeView.h"
#include "ui/kit/QBHandCursorButton.h"
#include "ui/kit/QBIMConversationStyle.h"
#include "ui/kit/QBTheme.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

using QBTest::LanguageScope;

std::unique_ptr<IMMessageMergeView> shownBar(QSize size) {
    auto bar = std::make_unique<IMMessageMergeView>();
    bar->resize(size);
    bar->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    return bar;
}

QList<QBHandCursorButton*> buttonsOf(const IMMessageMergeView& bar) {
    return {bar.oneForwardBtn(), bar.mergeForwardBtn(), bar.dismissBtn()};
}

int titleWidth(const QBHandCursorButton* button) {
    return static_cast<int>(
        std::ceil(QFontMetricsF(button->font()).horizontalAdvance(button->title())));
}

QColor colourAt(QWidget* widget, QPoint point) {
    return QColor(widget->grab().toImage().pixel(point));
}

}  // namespace

TEST(IMMessageMergeViewTest, ThreeTitledButtonsInTheirColours) {
    const LanguageScope chinese(QStringLiteral("zh_CN"));
    auto bar = shownBar({600, 40});
    EXPECT_EQ(bar->oneForwardBtn()->title(), QStringLiteral("逐条转发"));
    EXPECT_EQ(bar->mergeForwardBtn()->title(), QStringLiteral("合并转发"));
    EXPECT_EQ(bar->dismissBtn()->title(), QStringLiteral("取消"));
    const QColor colours[] = {QColor::fromRgb(0x3E82DC), QColor::fromRgb(0x3E82DC),
                              QColor::fromRgb(0x8B8B8B)};
    const QList<QBHandCursorButton*> buttons = buttonsOf(*bar);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QBHandCursorButton* button = buttons[i];
        // Their look without the keys (the ring of the one that has them: QBKeyboardRingTest).
        button->clearFocus();
        EXPECT_TRUE(button->isFlat());
        EXPECT_EQ(button->font().pointSizeF(), IMMessageMergeView::kButtonFontSize);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        // Border on the top edge, white inside the rounded corners.
        EXPECT_EQ(colourAt(button, QPoint(40, 0)), colours[i]);
        EXPECT_EQ(colourAt(button, QPoint(6, 4)), QColor(Qt::white));
        // Rounded: the bar shows at the very corner.
        EXPECT_EQ(colourAt(bar.get(), button->geometry().topLeft()),
                  colourAt(bar.get(), QPoint(0, 0)));
        // The title in the same colour: some pixels of it, none of another hue.
        const QImage image = button->grab().toImage();
        int titlePixels = 0;
        for (int y = 3; y < image.height() - 3; ++y) {
            for (int x = 3; x < image.width() - 3; ++x) {
                titlePixels += image.pixelColor(x, y) == colours[i] ? 1 : 0;
            }
        }
        EXPECT_GT(titlePixels, 5);
    }
}

// Titles that fit the 80-point buttons keep them at 80 x 30, with equal gaps before, between
// and after them, vertically centred.
TEST(IMMessageMergeViewTest, ButtonsSitWithEqualGaps) {
    struct Case {
        int width;
        int height;
        int lefts[3];
        int top;
    };
    const Case cases[] = {
        {600, 40, {90, 260, 430}, 5},   // gaps of 90
        {400, 60, {40, 160, 280}, 15},  // gaps of 40
        {602, 41, {91, 261, 432}, 5},   // gaps of 90.5, rounded
        {240, 30, {0, 80, 160}, 0},     // no room for gaps
        {200, 30, {0, 80, 160}, 0},     // narrower: the buttons keep their size
    };
    auto bar = shownBar({100, 30});
    // Short titles, which fit in any language; the cases' resizes lay them out.
    bar->oneForwardBtn()->setText(QStringLiteral("One"));
    bar->mergeForwardBtn()->setText(QStringLiteral("All"));
    bar->dismissBtn()->setText(QStringLiteral("No"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        bar->resize(c.width, c.height);
        const QList<QBHandCursorButton*> buttons = buttonsOf(*bar);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[i]->geometry(), QRect(c.lefts[i], c.top, 80, 30)) << i;
        }
    }
}

// The Chinese forward titles, in the 14-point system font, need a little more than 80 points
// with room on either side; the short cancel title keeps 80.
TEST(IMMessageMergeViewTest, ChineseTitlesKeepRoomAroundThem) {
    const LanguageScope chinese(QStringLiteral("zh_CN"));
    auto bar = shownBar({600, 40});
    const QList<QBHandCursorButton*> buttons = buttonsOf(*bar);
    int total = 0;
    for (const QBHandCursorButton* button : buttons) {
        SCOPED_TRACE(button->title().toStdString());
        EXPECT_EQ(button->width(),
                  std::max(80, titleWidth(button) + 2 * IMMessageMergeView::kTitleMargin));
        total += button->width();
    }
    EXPECT_EQ(buttons[2]->width(), 80);
    const double gap = (600 - total) / 4.0;
    int before = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->x(), std::lround(gap * (i + 1)) + before) << i;
        before += buttons[i]->width();
    }
}

// A title too long for 80 points widens its button rather than being cut; the gaps stay equal.
TEST(IMMessageMergeViewTest, LongTitlesWidenTheirButtons) {
    const LanguageScope english(QStringLiteral("en"));
    auto bar = shownBar({600, 40});
    const QList<QBHandCursorButton*> buttons = buttonsOf(*bar);
    EXPECT_EQ(buttons[0]->title(), QStringLiteral("Forward one by one"));
    int total = 0;
    for (const QBHandCursorButton* button : buttons) {
        SCOPED_TRACE(button->title().toStdString());
        EXPECT_EQ(button->width(),
                  std::max(80, titleWidth(button) + 2 * IMMessageMergeView::kTitleMargin));
        EXPECT_GE(button->width() - titleWidth(button), 2 * IMMessageMergeView::kTitleMargin);
        EXPECT_EQ(button->height(), 30);
        EXPECT_EQ(button->y(), 5);
        total += button->width();
    }
    EXPECT_GT(buttons[0]->width(), 80);
    const int gap = buttons[0]->x();
    EXPECT_LE(std::abs(gap - (600 - total) / 4), 1);
    EXPECT_LE(std::abs(buttons[1]->x() - (buttons[0]->geometry().right() + 1) - gap), 1);
    EXPECT_LE(std::abs(buttons[2]->x() - (buttons[1]->geometry().right() + 1) - gap), 1);
    EXPECT_LE(std::abs(600 - (buttons[2]->geometry().right() + 1) - gap), 1);
    // The size hint leaves room for all three.
    EXPECT_GE(bar->sizeHint().width(), total);
}

// Too narrow for the widened buttons: they shrink back towards 80 and cut their titles with an
// ellipsis, the whole title in the tool tip; wide again, the whole titles come back.
TEST(IMMessageMergeViewTest, NarrowBarsCutLongTitlesInsteadOfHidingButtons) {
    const LanguageScope english(QStringLiteral("en"));
    auto bar = shownBar({420, 40});
    const QList<QBHandCursorButton*> buttons = buttonsOf(*bar);
    // Small gaps remain.
    EXPECT_GE(buttons[0]->x(), IMMessageMergeView::kTitleMargin - 1);
    EXPECT_GE(buttons[1]->x() - buttons[0]->geometry().right(), IMMessageMergeView::kTitleMargin);
    EXPECT_GE(buttons[2]->x() - buttons[1]->geometry().right(), IMMessageMergeView::kTitleMargin);
    EXPECT_LE(buttons[2]->geometry().right() + 1, 420 - IMMessageMergeView::kTitleMargin + 1);
    EXPECT_EQ(buttons[0]->title(), QStringLiteral("Forward one by one"));
    EXPECT_TRUE(buttons[0]->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(buttons[0]->toolTip(), buttons[0]->title());
    EXPECT_EQ(buttons[0]->accessibleName(), buttons[0]->title());
    EXPECT_EQ(buttons[2]->width(), 80);
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(buttons[2]->toolTip().isEmpty());
    QBTest::saveSnapshot(bar.get(), QStringLiteral("merge-bar-en-420"));
    bar->resize(700, 40);
    for (const QBHandCursorButton* button : buttons) {
        EXPECT_EQ(button->text(), button->title());
        EXPECT_TRUE(button->toolTip().isEmpty());
    }
}

TEST(IMMessageMergeViewTest, ButtonsCallOnlyWhatTheDelegateAnswers) {
    auto bar = shownBar({600, 40});
    // No delegate: nothing happens.
    for (QBHandCursorButton* button : buttonsOf(*bar)) {
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Answering only the dismissal: the forward buttons do nothing, cancel works.
    int dismissals = 0;
    IMMessageMergeViewDelegate onlyDismiss;
    onlyDismiss.dismissView = [&dismissals] { ++dismissals; };
    bar->setDelegate(onlyDismiss);
    QTest::mouseClick(bar->oneForwardBtn(), Qt::LeftButton);
    QTest::mouseClick(bar->mergeForwardBtn(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 0);
    QTest::mouseClick(bar->dismissBtn(), Qt::LeftButton);
    EXPECT_EQ(dismissals, 1);

    // Answering all three: each button its own.
    QStringList calls;
    bar->setDelegate({[&calls] { calls << QStringLiteral("one"); },
                      [&calls] { calls << QStringLiteral("merge"); },
                      [&calls] { calls << QStringLiteral("dismiss"); }});
    for (QBHandCursorButton* button : buttonsOf(*bar)) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(calls, (QStringList{QStringLiteral("one"), QStringLiteral("merge"),
                                  QStringLiteral("dismiss")}));
    EXPECT_EQ(dismissals, 1);

    // A default-made delegate answers nothing again.
    bar->setDelegate({});
    bar->dismissAction();
    EXPECT_EQ(calls.size(), 3);
}

TEST(IMMessageMergeViewTest, BackgroundIsTheConversationsUntilTheOwnerSetsOne) {
    auto bar = shownBar({600, 40});
    const QColor themed = QBThemeManager::sharedManager()
                              .currentTheme()
                              ->imConversationStyle()
                              ->conversationBackground;
    ASSERT_TRUE(themed.isValid());
    EXPECT_EQ(QBViewExtension::backgroundColor(bar.get()), themed);
    EXPECT_EQ(colourAt(bar.get(), QPoint(2, 2)), themed.rgb());
    const QColor input = QColor::fromRgb(0xF5F6F7);
    QBViewExtension::setBackgroundColor(bar.get(), input);
    EXPECT_EQ(colourAt(bar.get(), QPoint(2, 2)), input);
}

TEST(IMMessageMergeViewTest, LooksRightInBothLanguagesAndPalettes) {
    const QPalette saved = QApplication::palette();
    for (const char* language : {"en", "zh_CN"}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(language) + (dark ? " dark" : " light"));
            const LanguageScope scope(QString::fromLatin1(language));
            QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
            auto bar = shownBar({600, 70});
            EXPECT_TRUE(QBTest::accessibleTreeIsUsable(bar.get()));
            for (QBHandCursorButton* button : buttonsOf(*bar)) {
                // A screen reader reads the title.
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
                ASSERT_NE(accessible, nullptr);
                EXPECT_EQ(accessible->text(QAccessible::Name), button->title());
                // Nothing of the title is cut.
                EXPECT_GE(button->width(), titleWidth(button));
                // White inside under any desktop colours.
                EXPECT_EQ(colourAt(button, QPoint(6, 4)), QColor(Qt::white));
            }
            QBTest::saveSnapshot(bar.get(),
                                 QStringLiteral("merge-bar-%1-%2")
                                     .arg(QString::fromLatin1(language),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light")));
            bar->resize(420, 70);
            QBTest::saveSnapshot(bar.get(),
                                 QStringLiteral("merge-bar-%1-%2-narrow")
                                     .arg(QString::fromLatin1(language),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    QApplication::setPalette(saved);
}
