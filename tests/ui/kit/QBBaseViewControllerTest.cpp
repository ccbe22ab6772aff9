/*
 * Checks that a view controller makes its view lazily and that it can shake the window holding
 * that view. A counting subclass records how often the loading hooks run, and a helper puts such a
 * controller's view into an exposed window for the tests that need a real one. The shake tests
 * follow one course: note the resting position, start the shake, wait for the finished signal or a
 * stopped animation, then compare positions. A window that is not active takes a delayed path, so
 * the tests settle which window is active before they call shake().
 */
#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBBaseView.h"
#include "ui/kit/QBBaseViewController.h"
#include "ui/kit/QBBaseWindow.h"

namespace {

// Both overrides still call the base class, so the counters observe loading without changing it.
class CountingController : public QBBaseViewController {
public:
    int loads = 0;
    int didLoads = 0;

protected:
    QWidget* loadView() override {
        ++loads;
        return QBBaseViewController::loadView();
    }
    void viewDidLoad() override {
        QBBaseViewController::viewDidLoad();
        ++didLoads;
    }
};

// Members are destroyed in reverse order, so the controller goes before the window that shows its
// view.
struct Shown {
    std::unique_ptr<QBBaseWindow> window;
    std::unique_ptr<CountingController> controller;
};

Shown showControllerInWindow(const QPoint& at) {
    Shown shown;
    shown.window = std::make_unique<QBBaseWindow>();
    shown.controller = std::make_unique<CountingController>();
    // view() is what triggers loading here; the window is then shown with the controller's view as
    // its contents.
    shown.window->setContentView(shown.controller->view());
    shown.window->setGeometry(QRect(at, QSize(400, 300)));
    shown.window->show();
    QBTest::waitUntil(
        [&] { return shown.window->windowHandle() && shown.window->windowHandle()->isExposed(); });
    return shown;
}

}  // namespace

TEST(QBBaseViewControllerTest, ViewIsMadeOnceOnFirstUse) {
    CountingController controller;
    EXPECT_FALSE(controller.isViewLoaded());
    QWidget* view = controller.view();
    EXPECT_NE(qobject_cast<QBBaseView*>(view), nullptr);
    EXPECT_EQ(controller.view(), view);
    EXPECT_EQ(controller.loads, 1);
    EXPECT_EQ(controller.didLoads, 1);
    EXPECT_FALSE(controller.isDelayShake());
}

TEST(QBBaseViewControllerTest, ShakePathSwingsShrinkAndEndAtStart) {
    const QPoint origin(100, 50);
    // With the start at x = 100 and a width of 500, the first swing is 10 pixels, giving 90 and
    // 110, and the last is 1 pixel, giving 99 and 101. The start and end points plus 20 swing
    // points make 22.
    const QList<QPoint> path = QBBaseViewController::shakePath(origin, 500);
    ASSERT_EQ(path.size(), 22);
    EXPECT_EQ(path.front(), origin);
    EXPECT_EQ(path.back(), origin);
    EXPECT_EQ(path[1], QPoint(90, 50));  // 2 % of 500
    EXPECT_EQ(path[2], QPoint(110, 50));
    EXPECT_EQ(path[19], QPoint(99, 50));  // 0.2 % of 500
    EXPECT_EQ(path[20], QPoint(101, 50));
    for (const QPoint& p : path) {
        EXPECT_EQ(p.y(), 50);
    }
}

TEST(QBBaseViewControllerTest, ShakeOfActiveWindowPlaysAtOnceAndEndsWhereItBegan) {
    Shown shown = showControllerInWindow(QPoint(200, 150));
    shown.window->activateWindow();
    // Activation arrives asynchronously from the window system. Without this wait shake() could
    // meet an inactive window and be delayed instead of playing at once.
    ASSERT_TRUE(QBTest::waitUntil([&] { return shown.window->isActiveWindow(); }));
    // Read after showing, since the window system may place the window elsewhere than asked.
    const QPoint start = shown.window->pos();

    QSignalSpy finished(shown.controller.get(), &QBBaseViewController::shakeFinished);
    shown.controller->shake();
    EXPECT_FALSE(shown.controller->isDelayShake());
    ASSERT_NE(shown.controller->shakeAnimation(), nullptr);
    EXPECT_EQ(shown.controller->shakeAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(shown.controller->shakeAnimation()->duration(), 800);

    // It swings away from the start while playing...
    bool moved = false;
    // The position is sampled inside the wait because the window is back at its start by the end,
    // when a single comparison would show no movement.
    ASSERT_TRUE(QBTest::waitUntil([&] {
        moved = moved || shown.window->pos() != start;
        return finished.count() == 1;
    }));
    EXPECT_TRUE(moved);
    // ...and ends where it began.
    EXPECT_TRUE(QBTest::waitUntil([&] { return shown.window->pos() == start; }));
}

TEST(QBBaseViewControllerTest, ShakeOfBackgroundWindowWaitsUntilItIsActive) {
    Shown shown = showControllerInWindow(QPoint(200, 150));
    Shown front = showControllerInWindow(QPoint(700, 150));
    front.window->activateWindow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return front.window->isActiveWindow(); }));
    // The delayed path is only exercised if this window really is in the background when shake()
    // is called.
    ASSERT_FALSE(shown.window->isActiveWindow());
    const QPoint start = shown.window->pos();

    QSignalSpy finished(shown.controller.get(), &QBBaseViewController::shakeFinished);
    shown.controller->shake();
    // Brought to the front first; the shake comes once it is active.
    ASSERT_TRUE(QBTest::waitUntil([&] { return shown.window->isActiveWindow(); }));
    // By the time the wait notices the activation, the shake may still be pending or may already
    // have begun, so either state is accepted.
    EXPECT_TRUE(shown.controller->isDelayShake() || shown.controller->shakeAnimation());
    ASSERT_TRUE(QBTest::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(shown.controller->isDelayShake());
    EXPECT_TRUE(QBTest::waitUntil([&] { return shown.window->pos() == start; }));

    // Another window becoming active later does not shake this one again.
    front.window->activateWindow();
    ASSERT_TRUE(QBTest::waitUntil([&] { return front.window->isActiveWindow(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

TEST(QBBaseViewControllerTest, ShakeWithoutShownWindowDoesNothing) {
    CountingController controller;
    // No view has been loaded yet, so there is no window to shake and nothing is left pending for
    // later.
    controller.shake();
    EXPECT_FALSE(controller.isDelayShake());
    EXPECT_EQ(controller.shakeAnimation(), nullptr);
    // Now the view exists but sits in no shown window; calling shakeWindow() directly must still
    // create no animation.
    controller.view();
    controller.shakeWindow();
    EXPECT_EQ(controller.shakeAnimation(), nullptr);
}

// A second shake during the first starts again from the resting place, so shakes never drift.
TEST(QBBaseViewControllerTest, RepeatedShakesDoNotDrift) {
    Shown shown = showControllerInWindow(QPoint(200, 150));
    const QPoint start = shown.window->pos();
    QSignalSpy finished(shown.controller.get(), &QBBaseViewController::shakeFinished);
    shown.controller->shakeWindow();
    // The second shake has to begin while the window is off its resting place; only then would
    // taking the current position as the new origin show up as drift.
    ASSERT_TRUE(QBTest::waitUntil([&] { return shown.window->pos() != start; }));
    shown.controller->shakeWindow();
    ASSERT_TRUE(QBTest::waitUntil([&] {
        // The interrupted shake may or may not count as finished, so the signal count alone is not
        // enough; the stopped state shows that the last shake is over.
        return finished.count() >= 1 &&
               shown.controller->shakeAnimation()->state() == QAbstractAnimation::Stopped;
    }));
    EXPECT_TRUE(QBTest::waitUntil([&] { return shown.window->pos() == start; }));
}
