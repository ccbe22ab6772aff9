/*
 * Drives the HUD through its types and checks its symbol, its timed dismissal, its click watch and
 * what happens when its window goes away. Most tests use a HUD on a fake scheduler, whose timers
 * run only when a test fires them. One test uses the shared HUD with real timers instead.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>

#include <memory>

#include "QBAlertTestSupport.h"
#include "support/QBAccessibleTree.h"
#include "ui/kit/ZRHudAlert.h"
#include "ui/kit/ZRHudAlertIconView.h"

namespace {

using IconKind = ZRHudAlertIconView::Kind;

// Gives each test a new window and a HUD that takes its scheduler from the fake timers.
class ZRHudAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = QBAlertTest::makeWindow();
        hud = std::make_unique<ZRHudAlert>(timers.scheduler());
    }

    // Members are destroyed in reverse order: the HUD goes first, then the window, and the timers
    // that supplied its scheduler last.
    QBFakeAlertScheduler timers;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ZRHudAlert> hud;
};

TEST_F(ZRHudAlertTest, EachTypeShowsItsSymbol) {
    struct Case {
        int type;
        IconKind kind;
        bool spinner;
    };
    // Types 0 and 7 have no symbol of their own and fall back to Information. The case after the
    // spinner also shows that its animation has ended.
    const Case cases[] = {{1, IconKind::Warning, false},     {2, IconKind::Error, false},
                          {3, IconKind::Success, false},     {4, IconKind::Spinner, true},
                          {0, IconKind::Information, false}, {7, IconKind::Information, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        hud->showAlert(window.get(), c.type, QStringLiteral("message"));
        // The type is reported as it was passed, so 7 stays 7 although the icon falls back.
        EXPECT_EQ(hud->alertType(), c.type);
        EXPECT_EQ(hud->iconView()->kind(), c.kind);
        EXPECT_EQ(hud->iconView()->isAnimating(), c.spinner);
        // Only a spinner has neither a timer nor a click watch, because it has to stay until code
        // dismisses it.
        EXPECT_EQ(hud->hasPendingDismissal(), !c.spinner);
        EXPECT_EQ(hud->watchesOutsideClicks(), !c.spinner);
    }
    // The spinner stops turning when another type replaces it.
    hud->showAlert(window.get(), ZRHudAlert::kTypeSpinner, QString());
    hud->showAlert(window.get(), ZRHudAlert::kTypeError, QString());
    EXPECT_FALSE(hud->iconView()->isAnimating());
}

TEST_F(ZRHudAlertTest, TheSpinnerStaysUntilDismissedByCode) {
    hud->showAlert(window.get(), ZRHudAlert::kTypeSpinner, QStringLiteral("Loading"));
    ASSERT_TRUE(QBAlertTest::waitShown(*hud));
    // No timer was ever scheduled, which says more than none being pending.
    EXPECT_TRUE(timers.entries.empty());
    // Tries each way another HUD could close: a press on the window, a press on the panel and a
    // fired timer.
    QBAlertTest::press(window.get(), QPoint(5, 5));
    QBAlertTest::press(hud->panel(), QPoint(10, 10));
    timers.firePending();
    EXPECT_TRUE(hud->isShowing());
    EXPECT_TRUE(hud->iconView()->isAnimating());

    hud->dismissAlert();
    // The HUD counts as not showing as soon as it is dismissed, while the panel may take longer to
    // go, hence the wait before the icon is checked.
    EXPECT_FALSE(hud->isShowing());
    EXPECT_TRUE(QBAlertTest::waitGone(*hud));
    EXPECT_FALSE(hud->iconView()->isAnimating());
}

// A spinner that follows an error HUD within its 2 seconds is not closed by that HUD's timer
// or click watch: it stays until dismissed by code.
TEST_F(ZRHudAlertTest, ASpinnerRightAfterAnotherHudIsNotClosedByThatHudsTimerOrClickWatch) {
    hud->showAlert(window.get(), ZRHudAlert::kTypeError, QStringLiteral("Failed"));
    ASSERT_EQ(timers.pendingCount(), 1);
    hud->showAlert(window.get(), ZRHudAlert::kTypeSpinner, QStringLiteral("Retrying"));
    // Showing the spinner cancelled the error HUD's one pending timer, so the firing below has
    // nothing to run.
    EXPECT_EQ(timers.pendingCount(), 0);
    EXPECT_FALSE(hud->watchesOutsideClicks());
    timers.firePending();
    QBAlertTest::press(window.get(), QPoint(5, 5));
    EXPECT_TRUE(hud->isShowing());
    ASSERT_TRUE(QBAlertTest::waitShown(*hud));
}

TEST_F(ZRHudAlertTest, ANullMessageShowsAnEmptyHudOfItsType) {
    hud->showAlert(window.get(), ZRHudAlert::kTypeSuccess, QString());
    EXPECT_TRUE(hud->messageField()->text().isEmpty());
    // With no text to make room for, the panel is at its minimum width.
    EXPECT_EQ(hud->panel()->width(), ZRHudAlert::kMinWidth);
    EXPECT_EQ(hud->iconView()->kind(), IconKind::Success);
}

TEST_F(ZRHudAlertTest, NoWindowShowsNothing) {
    hud->showAlert(nullptr, ZRHudAlert::kTypeError, QStringLiteral("nowhere"));
    // No panel is built without a window to hold it, so callers of panel() must expect null.
    EXPECT_EQ(hud->panel(), nullptr);
    EXPECT_FALSE(hud->isShowing());
}

TEST_F(ZRHudAlertTest, AWindowClosingUnderItsHudTakesThePanelAlongQuietly) {
    // A HUD raised on a dialog that has just been closed (hidden, deleted later): the panel
    // goes with the dialog while the HUD still watches clicks, and the next HUD builds a new
    // panel on another window.
    auto dialog = QBAlertTest::makeWindow();
    dialog->hide();
    hud->showAlert(dialog.get(), ZRHudAlert::kTypeError, QStringLiteral("失败"));
    dialog.reset();
    // The panel was deleted along with the dialog, so the HUD must report null here and not a
    // dangling pointer.
    EXPECT_EQ(hud->panel(), nullptr);
    hud->showAlert(window.get(), ZRHudAlert::kTypeSuccess, QStringLiteral("好"));
    ASSERT_NE(hud->panel(), nullptr);
    EXPECT_EQ(hud->panel()->parentWidget(), window.get());
    EXPECT_EQ(hud->messageField()->text(), QStringLiteral("好"));
}

TEST_F(ZRHudAlertTest, TheSharedHudGoesAfterTwoSecondsOfTheEventLoopsTimers) {
    // Started first: the HUD's timer starts after it, so the time seen is never shorter.
    QElapsedTimer elapsed;
    elapsed.start();
    ZRHudAlert::alertWithWindow(window.get(), ZRHudAlert::kTypeSuccess, QStringLiteral("Sent"));
    ASSERT_TRUE(ZRHudAlert::shared().isShowing());
    // The shared HUD does not use the fixture's fake timers, so the event loop has to run for
    // real; ten seconds is only the upper limit.
    ASSERT_TRUE(QBTest::waitUntil([] { return !ZRHudAlert::shared().isShowing(); },
                                  std::chrono::seconds(10)));
    // The bound leaves 100 ms, or 5% of 2000 ms, which is how early a coarse Qt timer may fire.
    EXPECT_GE(elapsed.elapsed(), 1900);
    EXPECT_TRUE(QBAlertTest::waitGone(ZRHudAlert::shared()));

    ZRHudAlert::alertWithWindow(window.get(), ZRHudAlert::kTypeSpinner, QStringLiteral("Wait"));
    // A spinner has no timer, so without this call the shared HUD would still be showing after the
    // test.
    ZRHudAlert::dismisWindow();
    EXPECT_FALSE(ZRHudAlert::shared().isShowing());
}

TEST_F(ZRHudAlertTest, Snapshots) {
    struct Case {
        int type;
        const char* name;
        QString text;
    };
    // Type 2 appears twice, with a short and a long text, so the snapshot's name and not its type
    // tells the two apart.
    const Case cases[] = {
        {1, "hud-1-warning", QStringLiteral("操作过于频繁，请稍后再试")},
        {2, "hud-2-error", QStringLiteral("网络连接失败，请检查网络设置")},
        {3, "hud-3-success", QStringLiteral("发送成功")},
        {4, "hud-4-spinner", QStringLiteral("正在加载…")},
        {5, "hud-5-info", QStringLiteral("Information: 已复制到剪贴板")},
        {2, "hud-2-error-long",
         QStringLiteral("文件上传失败：服务器没有响应，请稍后重试。The upload failed because the "
                        "server did not answer in time.")},
    };
    for (const Case& c : cases) {
        hud->showAlert(window.get(), c.type, c.text);
        // Waits until the HUD is fully shown, so that no snapshot catches it while it is still
        // appearing.
        ASSERT_TRUE(QBAlertTest::waitShown(*hud));
        EXPECT_TRUE(QBTest::accessibleTreeIsUsable(window.get()));
        QBTest::saveSnapshot(window.get(), QString::fromLatin1(c.name));
    }
}

}  // namespace
