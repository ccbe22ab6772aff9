/*
 * Checks a chat input tool bar through its public accessors: where its buttons sit for each type,
 * which callback a click runs, what names and pictures they carry, and how they look in a light
 * and a dark palette. Most tests take a bar already on screen from one helper, and those that
 * treat the buttons alike loop over one table of member pointers. Expected positions are literal
 * pixels on a grid of 20-pixel buttons, 40 apart, starting at x 20. A change to the bar's layout
 * therefore has to be carried into several tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <array>
#include <functional>

#include "foundation/QBLocalization.h"
#include "support/QBAccessibleTree.h"
#include "support/QBTestSupport.h"
#include "ui/chat/QBIMInputToolView.h"
#include "ui/kit/QBHoverImageButton.h"
#include "ui/kit/QBImageResource.h"
#include "ui/kit/QBThemeManager.h"
#include "ui/kit/QBViewExtension.h"

namespace {

using QBTest::LanguageScope;

// The caller owns the bar, and dropping the pointer closes it. The wait for exposure matters
// because a child's isVisible() is true only once its window is shown, and the mouse and hover
// tests need a window on screen.
std::unique_ptr<QBIMInputToolView> shownBar(int type, int width = 500) {
    auto bar = std::make_unique<QBIMInputToolView>();
    bar->resize(width, QBIMInputToolView::kHeight);
    bar->setType(type);
    bar->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    return bar;
}

// One row per button, with member pointers in place of a bound object, so the same table serves
// every bar a test creates.
struct Button {
    const char* name;
    QBHoverImageButton* (QBIMInputToolView::*button)() const;
    void (QBIMInputToolView::*setBlock)(QBIMInputToolView::ClickBlock);
    const char* image;
    const char* toolTipKey;
};

// The colour at a point of the widget, at whatever pixel ratio it is drawn.
QColor colourAt(const QImage& image, QPoint point) {
    // A grabbed image holds physical pixels while callers pass widget coordinates: at a ratio of 2
    // the point (5, 5) is read from pixel (10, 10).
    const qreal ratio = image.devicePixelRatio();
    return QColor(image.pixel(qRound(point.x() * ratio), qRound(point.y() * ratio)));
}

// The image name is the base to which the picture test appends "_HL", and the key goes through
// QBLocalized, so neither is display text.
const std::array<Button, 5> kButtons = {{
    {"emoji", &QBIMInputToolView::emojiBtn, &QBIMInputToolView::setClickEmojiBlock, "IMEmoji",
     "Expression"},
    {"jitter", &QBIMInputToolView::jitterBtn, &QBIMInputToolView::setClickJitterBlock, "IMJitter",
     "Jitter"},
    {"image", &QBIMInputToolView::imageBtn, &QBIMInputToolView::setClickImageBlock, "IMImage",
     "SendImage"},
    {"file", &QBIMInputToolView::fileBtn, &QBIMInputToolView::setClickFileBlock, "IMFile",
     "SendFile"},
    {"screenshot", &QBIMInputToolView::screenshotBtn, &QBIMInputToolView::setClickScreenshotBlock,
     "IMScreenshot", "Screenshot"},
}};

}  // namespace

TEST(QBIMInputToolViewTest, TypeDecidesTheShakeButtonAndWhereTheOthersSit) {
    struct Case {
        int type;
        bool jitterShown;
        int imageX;
        int centerFrameWidth;
    };
    // With the shake button the row runs 20, 60, 100, 140, 180. Without it the later buttons close
    // the gap and start at 60, giving 20, 60, 100, 140.
    const Case cases[] = {{QBIMInputToolView::kTypeSingle, true, 100, 100},
                          {QBIMInputToolView::kTypeGroup, false, 60, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto bar = shownBar(c.type);
        EXPECT_EQ(bar->type(), c.type);
        EXPECT_EQ(bar->emojiBtn()->geometry(), QRect(20, 10, 20, 20));
        EXPECT_EQ(bar->jitterBtn()->isVisible(), c.jitterShown);
        if (c.jitterShown) {
            EXPECT_EQ(bar->jitterBtn()->geometry(), QRect(60, 10, 20, 20));
        }
        EXPECT_EQ(bar->imageBtn()->geometry(), QRect(c.imageX, 10, 20, 20));
        EXPECT_EQ(bar->fileBtn()->geometry(), QRect(c.imageX + 40, 10, 20, 20));
        EXPECT_EQ(bar->screenshotBtn()->geometry(), QRect(c.imageX + 80, 10, 20, 20));
        // The frame reaches from the emoji button's left edge to the image button's right edge:
        // 100 + 20 - 20 = 100 for the single type, 60 + 20 - 20 = 60 for the group type.
        EXPECT_EQ(bar->emojiButtonCenterFrame(), QRect(20, 10, c.centerFrameWidth, 20));
    }
}

TEST(QBIMInputToolViewTest, SwitchingTypesMovesTheButtonsBothWaysAndTheSameTypeChangesNothing) {
    auto bar = shownBar(QBIMInputToolView::kTypeGroup);
    bar->setType(QBIMInputToolView::kTypeSingle);
    EXPECT_TRUE(bar->jitterBtn()->isVisible());
    EXPECT_EQ(bar->imageBtn()->x(), 100);
    EXPECT_EQ(bar->screenshotBtn()->x(), 180);
    bar->setType(QBIMInputToolView::kTypeGroup);
    EXPECT_FALSE(bar->jitterBtn()->isVisible());
    EXPECT_EQ(bar->imageBtn()->x(), 60);
    EXPECT_EQ(bar->screenshotBtn()->x(), 140);

    // The same type again leaves even a button moved by hand where it is.
    bar->fileBtn()->move(300, 0);
    // The moved button is the witness: a fresh layout would have put it back at x 100.
    bar->setType(QBIMInputToolView::kTypeGroup);
    EXPECT_EQ(bar->fileBtn()->pos(), QPoint(300, 0));

    // Buttons stay centred in a taller bar.
    bar->resize(500, 60);
    // The resize lays the bar out again, with y at (60 - 20) / 2 = 20. That also brings the file
    // button back from where it was moved by hand.
    EXPECT_TRUE(QBTest::waitUntil([&] { return bar->emojiBtn()->y() == 20; }));
    EXPECT_EQ(bar->fileBtn()->geometry(), QRect(100, 20, 20, 20));
    EXPECT_EQ(bar->emojiButtonCenterFrame(), QRect(20, 20, 60, 20));
}

TEST(QBIMInputToolViewTest, BeforeTheFirstTypeThereIsNoLayoutAndOtherTypesKeepTheMiddleButtons) {
    QBIMInputToolView bar;
    bar.resize(500, QBIMInputToolView::kHeight);
    EXPECT_EQ(bar.type(), QBIMInputToolView::kTypeNone);
    EXPECT_EQ(bar.emojiBtn()->pos(), QPoint(0, 0));

    bar.setType(QBIMInputToolView::kTypeSingle);
    // 7 is neither of the laid-out types. The value is stored, but the buttons keep the single
    // layout set just before, so the expected numbers depend on that earlier call.
    bar.setType(7);
    EXPECT_EQ(bar.type(), 7);
    // This bar is never shown, so isVisible() would be false for every child; isHidden() tells
    // whether the button itself was hidden.
    EXPECT_FALSE(bar.jitterBtn()->isHidden());
    EXPECT_EQ(bar.imageBtn()->x(), 100);
    EXPECT_EQ(bar.fileBtn()->x(), 140);
    EXPECT_EQ(bar.emojiButtonCenterFrame().width(), 100);
}

TEST(QBIMInputToolViewTest, EachButtonRunsItsOwnBlockOnceAndUnsetBlocksDoNothing) {
    auto bar = shownBar(QBIMInputToolView::kTypeSingle);
    // Nothing set yet: clicks go nowhere.
    for (const Button& b : kButtons) {
        // There is no expectation here: the step passes if clicking without a block does not
        // crash.
        QTest::mouseClick((bar.get()->*b.button)(), Qt::LeftButton);
    }
    std::array<int, kButtons.size()> clicks{};
    for (size_t i = 0; i < kButtons.size(); ++i) {
        (bar.get()->*kButtons[i].setBlock)([&clicks, i] { ++clicks[i]; });
    }
    for (size_t i = 0; i < kButtons.size(); ++i) {
        SCOPED_TRACE(kButtons[i].name);
        QTest::mouseClick((bar.get()->*kButtons[i].button)(), Qt::LeftButton);
        for (size_t j = 0; j < kButtons.size(); ++j) {
            // Counts add up over the outer loop, so after the click at i = 1 they must read 1, 1,
            // 0, 0, 0. A button that ran another's block, or its own twice, breaks the pattern.
            EXPECT_EQ(clicks[j], j <= i ? 1 : 0) << kButtons[j].name;
        }
    }
}

TEST(QBIMInputToolViewTest, ButtonsAreNamedAndShowTheirPictures) {
    for (const char* language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        // The language is set before the bar is built, and a new bar is made for each one, so the
        // test does not rely on a living bar changing its texts.
        const LanguageScope scope(QString::fromLatin1(language));
        auto bar = shownBar(QBIMInputToolView::kTypeSingle);
        for (const Button& b : kButtons) {
            SCOPED_TRACE(b.name);
            QBHoverImageButton* button = (bar.get()->*b.button)();
            const QString text = QBLocalized(QString::fromLatin1(b.toolTipKey));
            // An English text may equal its key, so only the other language can show that a
            // translation was found.
            if (QString::fromLatin1(language) != QStringLiteral("en")) {
                EXPECT_NE(text, QString::fromLatin1(b.toolTipKey)) << "key missing";
            }
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.startsWith(QLatin1Char('[')));
            EXPECT_EQ(button->toolTip(), text);
            EXPECT_EQ(button->accessibleName(), text);
            const QString image = QString::fromLatin1(b.image);
            EXPECT_EQ(button->shownImageName(), image);
            for (const QString& suffix : {QString(), QStringLiteral("_HL")}) {
                EXPECT_TRUE(QBImageResource::exists(image + suffix))
                    << QString(image + suffix).toStdString();
            }
        }
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(bar.get()));
    }
}

// The capture button differs from the other two tested here: hovering shows its "_HL" picture, not
// a "_MouseEntered" one.
TEST(QBIMInputToolViewTest, HoverShowsTheHoverPictureAndTheCaptureButtonItsPressedOne) {
    auto bar = shownBar(QBIMInputToolView::kTypeSingle);
    const std::pair<QBHoverImageButton*, QString> cases[] = {
        {bar->emojiBtn(), QStringLiteral("IMEmoji_MouseEntered")},
        {bar->imageBtn(), QStringLiteral("IMImage_MouseEntered")},
        {bar->screenshotBtn(), QStringLiteral("IMScreenshot_HL")},
    };
    for (const auto& [button, hover] : cases) {
        SCOPED_TRACE(hover.toStdString());
        EXPECT_TRUE(QBImageResource::exists(hover));
        QTest::mouseMove(button, button->rect().center());
        EXPECT_TRUE(QBTest::waitUntil([&] { return button->shownImageName() == hover; }));
        // The empty right end of the bar, x 495 of 500, is well clear of the last button, which
        // ends at x 200, so the pointer really leaves.
        QTest::mouseMove(bar.get(), QPoint(bar->width() - 5, 5));
        EXPECT_TRUE(QBTest::waitUntil([&] { return button->shownImageName() != hover; }));
    }
}

TEST(QBIMInputToolViewTest, LooksRightInBothPalettes) {
    // The light round uses whatever palette the application already had. The checks below do not
    // end the test early, so the restore on the last line is reached even when one fails.
    const QPalette saved = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? QBTest::darkDesktopPalette() : saved);
        for (const int type : {QBIMInputToolView::kTypeSingle, QBIMInputToolView::kTypeGroup}) {
            auto bar = shownBar(type, 400);
            const QColor background = QBThemeManager::sharedManager()
                                          .currentTheme()
                                          ->imConversationStyle()
                                          ->conversationBackground;
            const QImage image = bar->grab().toImage();
            // (5, 5) lies left of and above the first button at (20, 10), so only background can
            // be there.
            EXPECT_EQ(colourAt(image, QPoint(5, 5)), background);
            // Something of each picture is drawn.
            for (const Button& b : kButtons) {
                const QBHoverImageButton* button = (bar.get()->*b.button)();
                // The group type hides the shake button, which would otherwise count as not drawn.
                if (!button->isVisible()) {
                    continue;
                }
                bool drawn = false;
                const QRect r = button->geometry();
                // QRect's bottom() and right() are inclusive, hence <=. One pixel unlike the
                // background is enough, and both loops stop at it.
                for (int y = r.top(); y <= r.bottom() && !drawn; ++y) {
                    for (int x = r.left(); x <= r.right() && !drawn; ++x) {
                        drawn = colourAt(image, QPoint(x, y)) != background;
                    }
                }
                EXPECT_TRUE(drawn) << b.name;
            }
            // The input has the keyboard in a chat; the bar shows no focus ring.
            if (QWidget* focus = bar->focusWidget()) {
                focus->clearFocus();
            }
            // The pixels above were grabbed before this hover, so it affects only the saved
            // snapshot, where the single type shows one button in its hover state.
            if (type == QBIMInputToolView::kTypeSingle) {
                QTest::mouseMove(bar->imageBtn(), bar->imageBtn()->rect().center());
                EXPECT_TRUE(QBTest::waitUntil([&] {
                    return bar->imageBtn()->shownImageName() ==
                           QStringLiteral("IMImage_MouseEntered");
                }));
            }
            QBTest::saveSnapshot(bar.get(),
                                 QStringLiteral("input-tool-bar-type%1-%2")
                                     .arg(type)
                                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    QApplication::setPalette(saved);
}
