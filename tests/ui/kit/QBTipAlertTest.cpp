/*
 * Tests the small text tip, both as an object owned by the fixture and through the shared instance
 * behind the static calls. The fixture's tip takes its timing from a fake scheduler, and each test
 * gets a fresh window to show it in.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

#include "QBAlertTestSupport.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/QBTipAlert.h"

namespace {

class QBTipAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = QBAlertTest::makeWindow();
        tip = std::make_unique<QBTipAlert>(timers.scheduler());
    }

    // Members are destroyed in reverse order, so the tip goes first, then its window, and last the
    // timers it was given a scheduler from.
    QBFakeAlertScheduler timers;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QBTipAlert> tip;
};

TEST_F(QBTipAlertTest, ABlankTextShowsAnEmptyTip) {
    // A null text, an empty one and pure white space all leave the label empty, yet the tip still
    // appears, at its minimum width.
    for (const QString& blank : {QString(), QStringLiteral(""), QStringLiteral(" \t\r\n\v ")}) {
        tip->showTip(window.get(), blank);
        EXPECT_TRUE(tip->tipLabel()->text().isEmpty());
        EXPECT_TRUE(tip->isShowing());
        EXPECT_EQ(tip->panel()->width(), QBTipAlert::kMinWidth);
    }
    // Only a wholly blank text is emptied. Spaces around real text are kept.
    tip->showTip(window.get(), QStringLiteral(" padded "));
    EXPECT_EQ(tip->tipLabel()->text(), QStringLiteral(" padded "));
}

TEST_F(QBTipAlertTest, TheSharedTipShowsAndDismisses) {
    QBTipAlert::alertWithWindow(window.get(), QStringLiteral("Copied"));
    EXPECT_TRUE(QBTipAlert::shared().isShowing());
    EXPECT_EQ(QBTipAlert::shared().panel()->cornerRadius(), QBTipAlert::kCornerRadius);
    QBTipAlert::dismiss();
    // isShowing turns false as soon as dismiss returns, while the wait below lets the shared tip
    // go before the fixture's window is destroyed.
    EXPECT_FALSE(QBTipAlert::shared().isShowing());
    EXPECT_TRUE(QBAlertTest::waitGone(QBTipAlert::shared()));
}

TEST_F(QBTipAlertTest, Snapshots) {
    const std::pair<const char*, QString> cases[] = {
        {"tip-cjk", QStringLiteral("操作过于频繁，请稍后再试")},
        {"tip-latin", QStringLiteral("The message was copied")},
    };
    for (const auto& [name, text] : cases) {
        tip->showTip(window.get(), text);
        ASSERT_TRUE(QBAlertTest::waitShown(*tip));
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.get()));
        QBTest::saveSnapshot(window.get(), QString::fromLatin1(name));
    }
}

}  // namespace
