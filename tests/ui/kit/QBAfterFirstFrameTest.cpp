/*
 * Hands a counting lambda to the after-first-frame runner over real widgets and pumps the event
 * loop until it has run. The first test walks five window states, then shows the window again to
 * prove the count stays at one. The second destroys the context object before any event is
 * processed and checks that the count stays zero.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "support/QBTestSupport.h"
#include "ui/kit/QBAfterFirstFrame.h"
#include "ui/kit/QBKitTestSupport.h"

namespace {

// How the window stands when the work is handed over.
enum class Window { None, ShownNotYetExposed, AlreadyOnScreen, NeverShown, ClosedBeforeShowing };

}  // namespace

// The work waits for the window's first expose, never runs inside the call, and still runs when
// the window never shows.
TEST(QBAfterFirstFrameTest, WorkRunsOnceTheWindowHasShown) {
    const struct {
        const char* what;
        Window window;
    } cases[] = {
        {"no window", Window::None},
        {"a window shown a moment ago", Window::ShownNotYetExposed},
        {"a window already on screen", Window::AlreadyOnScreen},
        {"a window that never shows", Window::NeverShown},
        {"a window deleted before it showed", Window::ClosedBeforeShowing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QObject context;
        auto window = std::make_unique<QWidget>();
        window->resize(200, 100);
        if (c.window == Window::AlreadyOnScreen) {
            ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
        } else if (c.window == Window::ShownNotYetExposed ||
                   c.window == Window::ClosedBeforeShowing) {
            window->show();
        }
        int runs = 0;
        bool exposedWhenRun = false;
        QWidget* handed = c.window == Window::None ? nullptr : window.get();
        // The limit of 50 lets the never-shown case finish by time alone, while 60000 is long
        // enough that the other cases are expected to finish by their own trigger.
        QBAfterFirstFrame::run(
            handed, &context,
            [&] {
                ++runs;
                // The handle is null until a widget has a native window, and the captured pointer
                // is read at run time, so after a reset this looks at the replacement.
                exposedWhenRun = window->windowHandle() && window->windowHandle()->isExposed();
            },
            c.window == Window::NeverShown ? 50 : 60000);
        EXPECT_EQ(runs, 0);
        if (c.window == Window::ClosedBeforeShowing) {
            window.reset(new QWidget());
        }
        ASSERT_TRUE(QBTest::waitUntil([&] { return runs > 0; }));
        if (c.window == Window::ShownNotYetExposed || c.window == Window::AlreadyOnScreen) {
            EXPECT_TRUE(exposedWhenRun);
        }
        // Once only: a later expose does not run it again.
        window->hide();
        // For the never-shown case this is the first expose, arriving after the time limit already
        // ran the work.
        ASSERT_TRUE(QBKitTest::showAndWait(window.get()));
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 1);
    }
}

TEST(QBAfterFirstFrameTest, WorkOfAContextThatWentNeverRuns) {
    for (const bool withWindow : {false, true}) {
        SCOPED_TRACE(withWindow ? "waiting for a window" : "no window");
        QWidget window;
        window.resize(200, 100);
        window.show();
        int runs = 0;
        auto context = std::make_unique<QObject>();
        QBAfterFirstFrame::run(
            withWindow ? &window : nullptr, context.get(), [&] { ++runs; }, 1);
        // No events run between the hand-over and this reset, so work that was put off is still
        // waiting when its context dies.
        context.reset();
        ASSERT_TRUE(QBKitTest::showAndWait(&window));
        // Well after the latest moment the work had.
        bool past = false;
        QTimer::singleShot(20, [&] { past = true; });
        ASSERT_TRUE(QBTest::waitUntil([&] { return past; }));
        EXPECT_EQ(runs, 0);
    }
}
